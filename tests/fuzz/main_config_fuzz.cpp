// readMainConfig over one Q-RAX.CTL, then what the run start-up derives from the settings
// without touching the disk.

#include <cstddef>
#include <cstdint>

#include "config/main_config.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ScratchDir& dir = fuzz::ScratchDir::get();
  const std::string path = dir.write("Q-RAX.CTL", data, size);
  ConfigReadResult read = readMainConfig(path, dir.path());
  if (read.error) return 0;
  workingDirectories(read.config);
  for (const NodeEntry& n : read.config.nodes) findNode(read.config, n.address);
  return 0;
}
