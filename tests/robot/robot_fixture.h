#pragma once

// The pieces the robot works on, built in memory: a configuration with a few nodes and an area
// table read from its text, as the run start-up would.

#include <cstdio>
#include <string>

#include "common/log.h"
#include "config/area_table.h"
#include "config/main_config.h"
#include "robot/report_file.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax::test {

inline NodeEntry nodeOf(const FtnAddress& a, const std::string& groups,
                        const std::string& flags = {}) {
  return NodeEntry{a, "PW", groups, flags};
}

class RobotPieces {
 public:
  RobotPieces() {
    cfg.programDir = dir.path();
    cfg.own.main = {2, 5020, 999, 0};
    cfg.mailOut = dir / "out/";
  }

  // The table as the start-up reads it from Q-RAX.TBL.
  void table(const std::string& text) {
    writeFile(dir / "Q-RAX.TBL", text);
    std::FILE* f = std::fopen((dir / "Q-RAX.TBL").c_str(), "rb");
    areas = AreaTable{};
    EXPECT_TRUE(readAreaTable(f, cfg, areas));
    std::fclose(f);
  }

  const AreaEntry& area(std::size_t i) const { return areas.entries.at(i); }

  MainConfig cfg;
  AreaTable areas;
  TempDir dir;
};

// A report file in a temp folder; text() is what it holds after its opening empty line, each
// CR LF (which every line must end in) read as "\n".
class ReportOf {
 public:
  ReportOf() { EXPECT_TRUE(file.open(dir / "REPORT.TMP")); }
  std::string text() {
    file.close();
    const std::string all = readFile(dir / "REPORT.TMP");
    EXPECT_EQ(all.substr(0, 2), "\r\n");
    std::string lines;
    for (std::size_t i = 2; i < all.size(); ++i) {
      if (all[i] == '\r' && i + 1 < all.size() && all[i + 1] == '\n') continue;
      EXPECT_NE(all[i], '\r') << "a CR without LF";
      if (all[i] == '\n') {
        EXPECT_EQ(all[i - 1], '\r') << "a LF without CR";
      }
      lines += all[i];
    }
    return lines;
  }
  ReportFile file;

 private:
  TempDir dir;
};

}  // namespace qrax::test
