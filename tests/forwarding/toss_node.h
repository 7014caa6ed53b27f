#pragma once

// A node in a temporary directory for the toss: one area AREA with the downlink 2:5020/21, and,
// once addDueFile() is called, its file F.ZIP due to be forwarded (an index record of date 0
// that names a kept TIC).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "areas/file_index.h"
#include "areas/file_list.h"
#include "config/area_table.h"
#include "config/main_config.h"
#include "support/temp_dir.h"

namespace qrax::test {

struct TossNode {
  // The working directories OUTBOUND, TICS, DELAYED, the netmail and FlagsDir are made; the
  // Bink outbound "out" and the file boxes "boxes" are left to the first delivery.
  explicit TossNode(const std::string& downlinkFlags) : index(dir / "Q-RAX.BIN") {
    cfg.programDir = dir.path();
    cfg.own.main = {2, 5020, 999, 0};
    cfg.binkOutbound = dir / "out/";
    cfg.fileBoxes = dir / "boxes/";
    cfg.flagsDir = dir / "flags/";
    cfg.outbound = dir / "OUTBOUND/";
    cfg.ticsDir = dir / "TICS/";
    cfg.delayedDir = dir / "DELAYED/";
    cfg.mailOut = dir / "netmail/";
    cfg.nodes.push_back({{2, 5020, 21, 0}, "PW21", "A", downlinkFlags});
    for (const std::string* d :
         {&cfg.outbound, &cfg.ticsDir, &cfg.delayedDir, &cfg.mailOut, &cfg.flagsDir}) {
      std::filesystem::create_directories(*d);
    }
    AreaEntry& a = areas.entries.emplace_back();
    a.address = cfg.own.main;
    a.path.value = dir / "area/";
    a.tag.value = "AREA";
    a.downlinks.value = "2:5020/21";
  }

  // F.ZIP in the area, its kept TIC, and its record of date 0 in the loaded index.
  void addDueFile() {
    writeFile(file, "file");
    writeFile(kept, "Area AREA\r\nFile F.ZIP\r\nOrigin 2:5020/1\r\nFrom 2:5020/1\r\nDesc d\r\n");
    ASSERT_TRUE(index.open());
    ASSERT_TRUE(index.append(makeIndexRecord(file, kept, 0, 0, 0)));
    ASSERT_EQ(index.load(), FileIndex::LoadResult::kLoaded);
  }

  TempDir dir;
  MainConfig cfg;
  AreaTable areas;
  FileIndex index;
  FileListState lists;
  const std::string file = dir / "area/F.ZIP";
  const std::string kept = dir / "TICS/0000ABCD.TIC";
};

}  // namespace qrax::test
