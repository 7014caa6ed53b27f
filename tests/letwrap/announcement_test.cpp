#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "letwrap/tic_announcement.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::TempDir;

TEST(TicFileName, EndsInTicAnyCase) {
  const struct {
    const char* name;
    bool tic;
  } cases[] = {
      {"file.tic", true},      {"FILE.TIC", true}, {"/in/x.Tic", true}, {".tic", true},
      {"file.tics", false},    {"filetic", false}, {"tic", false},      {"", false},
      {"file.tic.txt", false}, {"file.ti", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isTicFileName(c.name), c.tic) << c.name;
}

struct TicCase {
  const char* name;
  std::string content;
  TicFields expected;
  friend void PrintTo(const TicCase& c, std::ostream* os) { *os << c.name; }
};

class TicFieldsRead : public ::testing::TestWithParam<TicCase> {};

TEST_P(TicFieldsRead, Fields) {
  TempDir dir;
  test::writeFile(dir / "in.tic", GetParam().content);
  TicFields f;
  f.file = "left over from an earlier file";
  ASSERT_TRUE(readTicFields(dir / "in.tic", f));
  const TicFields& e = GetParam().expected;
  EXPECT_EQ(f.file, e.file);
  EXPECT_EQ(f.desc, e.desc);
  EXPECT_EQ(f.area, e.area);
  EXPECT_EQ(f.origin, e.origin);
  EXPECT_EQ(f.from, e.from);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TicFieldsRead,
    ::testing::Values(
        TicCase{"AllFieldsAnyKeywordCase",
                "area UTILS\r\nFILE unzip.zip\r\nDesc Unpacker\r\norigin 2:5020/1\r\n"
                "FROM 2:5020/2\r\nCrc 12345678\r\nPath 2:5020/1 123\r\n",
                {"unzip.zip", "Unpacker", "UTILS", "2:5020/1", "2:5020/2"}},
        TicCase{"LastDescWins", "Desc first\nDesc second\nDesc third\n", {"", "third", "", "", ""}},
        TicCase{"BlanksAroundValueAndLineEnds",
                "   File    A.ZIP   \r\nDesc  two  words \r\r\n",
                {"A.ZIP", "two  words", "", "", ""}},
        TicCase{"KeywordOnlyLinesAndTabsArePassedOver",
                "Desc\nFile\tTAB.ZIP\nArea X\n",
                {"", "", "X", "", ""}},
        TicCase{"LongValuesCut",
                "File " + std::string(60, 'f') + "\nDesc " + std::string(150, 'd') + "\nArea " +
                    std::string(90, 'a') + "\nOrigin " + std::string(90, 'o') + "\nFrom " +
                    std::string(90, 'r') + "\n",
                {std::string(39, 'f'), std::string(99, 'd'), std::string(79, 'a'),
                 std::string(79, 'o'), std::string(79, 'r')}},
        // The tail of a 10,000-character line is not a line of its own, even when it looks like
        // one.
        TicCase{"RestOfALongLineIsNotALine",
                "Desc " + std::string(9995, 'x') + " File EVIL.EXE\nArea GOOD\n",
                {"", std::string(99, 'x'), "GOOD", "", ""}},
        TicCase{"ZeroByteEndsTheValue",
                std::string("Desc before\0after\nFile F.ZIP\n", 29),
                {"F.ZIP", "before", "", "", ""}},
        TicCase{"NoLineEndAtTheEnd", "Area LAST", {"", "", "LAST", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TicFieldsReadFailure, MissingReadOnlyOrDirectory) {
  TempDir dir;
  test::writeFile(dir / "ro.tic", "Desc x\n");
  std::filesystem::permissions(dir / "ro.tic", std::filesystem::perms::owner_read);
  std::filesystem::create_directory(dir / "sub.tic");
  for (const std::string& path : {dir / "none.tic", dir / "ro.tic", dir / "sub.tic"}) {
    TicFields f;
    EXPECT_FALSE(readTicFields(path, f)) << path;
  }
}

std::tm announcementTime() {
  std::tm t{};
  t.tm_year = 2005 - 1900;
  t.tm_mon = 2;
  t.tm_mday = 4;
  t.tm_hour = 8;
  t.tm_min = 9;
  return t;
}

std::string expand(const std::string& tpl) {
  std::FILE* in = std::tmpfile();
  std::fwrite(tpl.data(), 1, tpl.size(), in);
  std::rewind(in);
  std::FILE* out = std::tmpfile();
  const TicFields fields{"UNZIP.ZIP", "Info-ZIP unpacker", "UTILS", "2:5020/1", "2:5020/2"};
  expandAnnouncement(in, out, fields, FtnAddress{2, 5020, 100, 7}, announcementTime());
  std::rewind(out);
  std::string result;
  int c;
  while ((c = std::getc(out)) != EOF) result.push_back(static_cast<char>(c));
  std::fclose(in);
  std::fclose(out);
  return result;
}

TEST(Announcement, Macros) {
  const struct {
    std::string tpl;
    std::string text;
  } cases[] = {
      {"New file ~N in ~E: ~?", "New file UNZIP.ZIP in UTILS: Info-ZIP unpacker"},
      {"~O~F", "2:5020/12:5020/2"},
      {"by ~A on ~D at ~T", "by 2:5020/100.7 on 04/03/2005 at 08:09"},
      {"a~nb~Xc~~d", "abcd"},  // no macro: the tilde goes with the byte after it
      {"ends~", "ends"},
      {"line 1\r\nline 2\r\n", "line 1\r\nline 2\r\n"},
      {std::string("ze\0ro~\0N", 8), "zeroN"},
      {"100% ~N ~ ", "100% UNZIP.ZIP "},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(expand(c.tpl), c.text) << c.tpl;
}

TEST(Announcement, NothingWithoutTicOrTemplate) {
  TempDir dir;
  test::writeFile(dir / "a.tic", "File A.ZIP\n");
  test::writeFile(dir / "newtic.tpl", "File ~N\n");
  const struct {
    std::string tic;
    std::string tpl;
    std::string text;
  } cases[] = {
      {dir / "a.tic", dir / "newtic.tpl", "File A.ZIP\n"},
      {dir / "a.tic", dir / "NEWTIC.TPL", "File A.ZIP\n"},
      {dir / "none.tic", dir / "newtic.tpl", ""},
      {dir / "a.tic", dir / "none.tpl", ""},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    writeAnnouncement(out, c.tic, c.tpl, FtnAddress{1, 2, 3, 0}, announcementTime());
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    EXPECT_EQ(text, c.text) << c.tic << " " << c.tpl;
  }
}

}  // namespace
}  // namespace qrax
