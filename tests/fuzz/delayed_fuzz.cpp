// One record in DELAYED of the example node, handed over by -Fix.

#include <cstddef>
#include <cstdint>

#include "example_node.h"
#include "forwarding/delayed_files.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ScratchDir& dir = fuzz::ScratchDir::get();
  const MainConfig& cfg = fuzz::exampleConfig();
  fuzz::freshNode();
  dir.write(cfg.delayedDir.substr(dir.path().size()) + "00000001.TMP", data, size);
  processDelayedFiles(cfg);
  return 0;
}
