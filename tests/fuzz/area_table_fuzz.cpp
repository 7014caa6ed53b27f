// readAreaTable over one Q-RAX.TBL with the example node's settings, then the sort and the
// rewrite a run ends with, and where each area keeps its files.

#include <cstddef>
#include <cstdint>

#include "common/file_handle.h"
#include "common/platform.h"
#include "config/area_table.h"
#include "example_node.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ScratchDir& dir = fuzz::ScratchDir::get();
  const MainConfig& cfg = fuzz::exampleConfig();
  const std::string path = dir.write("Q-RAX.TBL", data, size);
  AreaTable table;
  {
    FileHandle in(platform::openFile(path, "rb"));
    if (!in || !readAreaTable(in.get(), cfg, table)) return 0;
  }
  for (const AreaEntry& area : table.entries) {
    if (area.inUse()) areaDirectories(area, cfg.programDir);
  }
  sortAreaTable(table);
  FileHandle out(platform::openFile(dir.path() + "Q-RAX.T$$", "wb"));
  if (out) writeAreaTable(out.get(), table);
  return 0;
}
