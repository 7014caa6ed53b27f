/*
 * Passes the command line on to the platform layer's shell call.
 */
#include "core/run_command.h"

#include "common/platform.h"

namespace qrax {

int runCommand(const std::string& commandLine) {
  return platform::runShell(commandLine);
}

}  // namespace qrax
