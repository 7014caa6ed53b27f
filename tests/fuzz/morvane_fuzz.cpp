// Morvane's conversion of one configuration file: the lines read, converted or refused, the
// work file written and put in place with the backup.

#include <cstddef>
#include <cstdint>
#include <string>

#include "morvane/converter.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ScratchDir& dir = fuzz::ScratchDir::get();
  dir.clear();
  const std::string path = dir.write("Q-RAX.CTL", data, size);
  const int rc = convertConfiguration(path);
  // A refused file stays as it was.
  if (rc != kMorvaneDone && fuzz::readAll(path) != fuzz::asText(data, size)) __builtin_trap();
  return 0;
}
