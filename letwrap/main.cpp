#include <string>
#include <vector>

#include "common/platform.h"
#include "letwrap/letwrap_settings.h"

int main(int argc, char** argv) {
  // Names and texts of the command line in the console's code page, as the files of the
  // mail processors are; the lines of an ini file are taken as they are.
  qrax::platform::useOemFileNames();
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(qrax::platform::ansiToOem(argv[i]));
  return qrax::runLetwrap(args);
}
