// readTicFields, Letwrap's reader of the TIC it announces.

#include <cstddef>
#include <cstdint>

#include "ftn/tic.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchDir::get().write("in.tic", data, size);
  TicFields fields;
  readTicFields(path, fields);
  return 0;
}
