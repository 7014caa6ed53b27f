#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/default_home.h"
#include "core/run_state.h"

namespace qrax {

// Program directory: QRAX_HOME when set, else the build's default home when it has one, else
// the directory of the program's own path.
std::string programDirectory(const char* argv0, std::string_view defaultHome = kDefaultHome);
FileNames buildFileNames(const std::string& programDir);

// The command line read into a run request. When the line asks for the syntax text (or is wrong)
// exitCode is set and nothing else matters.
struct CommandLine {
  RunRequest request;
  std::optional<int> exitCode;
};
CommandLine parseCommandLine(const std::vector<std::string>& args);

// Reads a put options file (-T) into the options; a file that cannot be opened is ignored.
void readPutOptionsFile(const std::string& path, PutOptions& put);

void printSyntax();
// --version and --help, on standard output.
void printVersion();
void printHelp();

// The whole program: banner, command line, start-up, modes, shutdown. The exit code.
int runQrax(int argc, char** argv);

}  // namespace qrax
