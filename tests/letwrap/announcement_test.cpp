/*
 * Expands announcement templates with fixed TIC values and a fixed time, and compares the
 * resulting bytes. One test hands expandAnnouncement open streams through expand(); the other
 * gives writeAnnouncement paths, so finding and opening the TIC and the template are covered as
 * well.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "letwrap/tic_announcement.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::TempDir;

// tm_mon counts from 0, so 2 is March; ~D puts the day first and gives 04/03/2005, and ~T pads to
// 08:09.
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
  EXPECT_TRUE(expandAnnouncement(in, out, fields, FtnAddress{2, 5020, 100, 7}, announcementTime()));
  std::rewind(out);
  std::string result;
  int c;
  while ((c = std::getc(out)) != EOF) result.push_back(static_cast<char>(c));
  std::fclose(in);
  std::fclose(out);
  return result;
}

// The case built with a length of 8 keeps its zero bytes: the lone one is dropped, and the one
// after the tilde goes with it, leaving "zeroN".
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
    EXPECT_TRUE(writeAnnouncement(out, c.tic, c.tpl, FtnAddress{1, 2, 3, 0}, announcementTime()));
    // The write position is the output's length, so it has to be taken before the rewind.
    std::string text(static_cast<std::size_t>(std::ftell(out)), '\0');
    std::rewind(out);
    EXPECT_EQ(std::fread(text.data(), 1, text.size(), out), text.size());
    std::fclose(out);
    EXPECT_EQ(text, c.text) << c.tic << " " << c.tpl;
  }
}

}  // namespace
}  // namespace qrax
