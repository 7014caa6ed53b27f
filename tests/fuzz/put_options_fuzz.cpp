// A put options file given by -T, read as the command line of a -Put run reads it.

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/driver.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchDir::get().write("put.opt", data, size);
  const CommandLine c = parseCommandLine({"-Put", "*.ZIP", "-Eearlier", "-T" + path, "-Alater"});
  // The switches after -T still override the file.
  if (!c.request.put.magic || *c.request.put.magic != "later") __builtin_trap();
  return 0;
}
