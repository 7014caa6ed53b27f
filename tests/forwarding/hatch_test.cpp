// -Put over a node built in memory: which files of which areas are prepared for the next toss.
#include "forwarding/hatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "toss_node.h"

namespace qrax {
namespace {

using test::entries;
using test::exists;
using test::writeFile;

// Areas AREA (F.ZIP there has a kept TIC already), OTHER, one without a tag and NODL without
// downlinks; each holds NEW.ZIP. A put file gets a kept TIC and an index record of date 0 that
// names it; nothing is forwarded.
TEST(Put, FilesOfTheMaskInTheAreasAllowedWithoutAKeptTic) {
  struct Case {
    const char* mask;
    std::optional<std::string> area;
    std::vector<const char*> put;  // directories whose NEW.ZIP is put
  };
  const Case cases[] = {
      {"new.*", std::nullopt, {"area/", "other/"}},
      {"NEW.ZIP", "other", {"other/"}},
      {"*.ZIP", "AREA", {"area/"}},
      {"*.ARJ", std::nullopt, {}},
      {"NEW.ZIP", "NOSUCH", {}},
      {"NEW.ZIP", "NODL", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mask) + " " + c.area.value_or("-"));
    test::TossNode n("+I");
    n.addDueFile();
    const auto addArea = [&n](const char* dir, const char* tag, const char* downlinks) {
      AreaEntry& a = n.areas.entries.emplace_back();
      a.address = n.cfg.own.main;
      a.path.value = n.dir / dir;
      if (*tag) a.tag.value = tag;
      a.downlinks.value = downlinks;
    };
    addArea("other/", "OTHER", "2:5020/21");
    addArea("untagged/", "", "2:5020/21");
    addArea("nodl/", "NODL", "");
    const std::vector<std::string> dirs = {"area/", "other/", "untagged/", "nodl/"};
    for (const std::string& d : dirs) writeFile(n.dir / (d + "NEW.ZIP"), "new");
    PutOptions options{.description = "new tool", .magic = "M", .replace = "R", .area = c.area};

    test::LogCapture log;
    const PutResult result = putFiles(n.cfg, n.areas, n.index, n.lists, c.mask, options);
    // Records appended in a run come in with the next load.
    ASSERT_EQ(n.index.load(), FileIndex::LoadResult::kLoaded);
    EXPECT_FALSE(result.noMemory);
    for (const std::string& d : dirs) {
      SCOPED_TRACE(d);
      bool expected = false;
      for (const char* p : c.put) expected = expected || d == p;
      const std::optional<IndexHit> hit = n.index.lookup(n.dir / (d + "NEW.ZIP"));
      ASSERT_EQ(hit.has_value(), expected);
      if (!hit) continue;
      EXPECT_EQ(hit->record.date, 0);
      const std::string kept = keptTicPath(hit->record, n.cfg.ticsDir, n.cfg.ticExtension);
      ASSERT_FALSE(kept.empty());
      EXPECT_TRUE(exists(kept));
    }
    // F.ZIP keeps the TIC it had; nothing went out.
    const std::optional<IndexHit> due = n.index.lookup(n.file);
    ASSERT_TRUE(due);
    EXPECT_EQ(keptTicPath(due->record, n.cfg.ticsDir, n.cfg.ticExtension), n.kept);
    EXPECT_EQ(entries(n.cfg.ticsDir).size(), 1 + c.put.size());
    EXPECT_TRUE(entries(n.cfg.outbound).empty());
    EXPECT_FALSE(exists(n.dir / "out"));
  }
}

}  // namespace
}  // namespace qrax
