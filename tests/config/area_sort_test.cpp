/*
 * Checks the order sortAreaTable gives to the entries, and that it is stable when a table is read,
 * sorted and written over and over. The first test builds tables in memory with area() and reads
 * the order back with paths(), where the path serves only as a label. The second passes one file
 * through reader, sort and writer three times.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <optional>

#include "common/log.h"
#include "config/area_table.h"
#include "config/main_config.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::LogCapture;

AreaEntry area(const char* path, std::optional<std::string> tag) {
  AreaEntry e;
  // A null path leaves the value unset, which is how a slot counts as unused.
  if (path) e.path.value = path;
  e.tag.value = std::move(tag);
  return e;
}

std::vector<std::string> paths(const AreaTable& t) {
  std::vector<std::string> out;
  for (const AreaEntry& e : t.entries) out.push_back(e.path.value.value_or("(unused)"));
  return out;
}

TEST(SortAreaTable, OrdersByTagWithoutCase) {
  struct Case {
    const char* name;
    std::vector<AreaEntry> entries;
    std::vector<std::string> order;
  };
  const std::optional<std::string> none;
  // An absent tag and an empty one are equal and come first, and equals keep their table order.
  // "_X" comes before "A" because letters compare as lower case: '_' is 0x5F and 'a' is 0x61. Byte
  // 0xC4 comes last, so bytes compare unsigned.
  const Case cases[] = {
      {"letters fold", {area("1", "util"), area("2", "Games"), area("3", "apps")}, {"3", "2", "1"}},
      {"untagged first, in table order",
       {area("1", "B"), area("2", none), area("3", "a"), area("4", ""), area("5", none)},
       {"2", "4", "5", "3", "1"}},
      {"other bytes by value",
       {area("1", "Z"), area("2", "_X"), area("3", "a1"), area("4", "A"), area("5", "\xC4")},
       {"2", "4", "3", "1", "5"}},
      {"prefix first", {area("1", "FILESX"), area("2", "files")}, {"2", "1"}},
      {"stops at the first unused slot",
       {area("1", "C"), area("2", "B"), area(nullptr, "0"), area("4", "A")},
       {"2", "1", "(unused)", "4"}},
      {"one entry", {area("1", "X")}, {"1"}},
      {"no entries", {}, {}},
  };
  for (const Case& c : cases) {
    AreaTable table;
    table.entries = c.entries;
    // Must exist before the sort to catch its message.
    LogCapture log;
    sortAreaTable(table);
    EXPECT_EQ(paths(table), c.order) << c.name;
    EXPECT_EQ(log.text(), " \x04 Q-Rax Sort: sorting fileareas by tags.\n") << c.name;
  }
}

TEST(SortAreaTable, SortingTwiceGivesTheSameFile) {
  test::TempDir dir;
  MainConfig cfg;
  cfg.own.main = {2, 5020, 1, 0};
  const std::string name = dir / "Q-RAX.TBL";
  // /none has no Area line and /empty has one without a value, so both tie at the front.
  test::writeFile(name,
                  "Path /u\nArea util\nPath /none\nPath /g\nArea Games\nPath /empty\nArea\n"
                  "Path /a\nArea apps\n");
  std::string previous;
  for (int run = 0; run < 3; ++run) {
    AreaTable table;
    std::FILE* in = std::fopen(name.c_str(), "rb");
    ASSERT_TRUE(readAreaTable(in, cfg, table));
    std::fclose(in);
    testing::internal::CaptureStderr();
    sortAreaTable(table);
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(paths(table), (std::vector<std::string>{"/none", "/empty", "/a", "/g", "/u"}));
    std::FILE* out = std::fopen(name.c_str(), "wb");
    ASSERT_TRUE(writeAreaTable(out, table));
    std::fclose(out);
    std::string written = test::readFile(name);
    // The first run turns the handwritten text into the writer's layout; only later runs can be
    // compared.
    if (run > 0) {
      EXPECT_EQ(written, previous) << "run " << run;
    }
    previous = written;
  }
}

}  // namespace
}  // namespace qrax
