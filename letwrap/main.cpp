#include <string>
#include <vector>

#include "letwrap/letwrap_settings.h"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  return qrax::runLetwrap(args);
}
