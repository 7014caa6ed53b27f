#pragma once

#include <string>

namespace qrax {

// Runs a command line through the system's command interpreter and waits for it: its exit code,
// -1 when it could not be started.
int runCommand(const std::string& commandLine);

}  // namespace qrax
