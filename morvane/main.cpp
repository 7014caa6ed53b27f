/*
 * Skips the program name and hands the remaining arguments to runMorvane.
 */
#include <string>
#include <vector>

#include "morvane/converter.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return qrax::runMorvane(args);
}
