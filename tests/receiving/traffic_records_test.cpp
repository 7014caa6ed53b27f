/*
 * Checks the records appended to the program directory and the clearing of passthrough files,
 * which reads one of those lists back. Expected bytes are put together by hand with le() and
 * padded(), so most layout checks do not lean on the encoders they test. Each test works in its
 * own TempDir, so no list carries over from one to the next. The clearing tests first lay down
 * area files, their records and the waiting TICs, then check the result code, which area files are
 * left and what remains of the list.
 */
#include "receiving/traffic_records.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "common/log.h"
#include "common/platform.h"
#include "receiving/area_creation.h"
#include "receiving/passthrough.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::LogCapture;
using test::readFile;
using test::TempDir;
using test::writeFile;

// tm_mon counts from 0 and tm_year from 1900, so date(31, 12, 2026) holds 11 and 126. The other
// fields, the weekday among them, stay zero.
std::tm date(int day, int month, int year) {
  std::tm t{};
  t.tm_mday = day;
  t.tm_mon = month - 1;
  t.tm_year = year - 1900;
  return t;
}

// Takes the low n bytes of v, lowest first: le(5020, 2) gives 9C 13. n may be at most 4, as a
// shift by 32 or more is undefined for a 32-bit value.
std::string le(uint32_t v, int n) {
  std::string b;
  for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
  return b;
}

// The text must not be longer than width: the subtraction is unsigned and would wrap round to a
// huge count.
std::string padded(const std::string& text, std::size_t width) {
  return text + std::string(width - text.size(), '\0');
}

TEST(TrafficRecords, StatRecordLayout) {
  TempDir dir;
  // The node of -1 has to come out as FF FF. The name is longer than its 20-byte field, so its
  // first 19 characters are kept and a zero byte ends it.
  const FileStat stat{{2, 5020, -1, 7}, "A-VERY-LONG-FILE-NAME.ZIP", "UTILS", 70000, 0xDEADBEEF};
  ASSERT_TRUE(recordFileStat(dir.path(), stat, date(1, 1, 2000)));
  const std::string expected = le(2, 2) + le(5020, 2) + le(0xFFFF, 2) + le(7, 2) + le(1, 2) +
                               le(1, 2) + le(2000, 2) + le(70000, 4) + le(0xDEADBEEF, 4) +
                               padded("A-VERY-LONG-FILE-NA", 20) + padded("UTILS", 40);
  ASSERT_EQ(expected.size(), kStatRecordSize);
  EXPECT_EQ(readFile(dir / kStatFileName), expected);
  // Later records go behind, also after odd bytes.
  writeFile(dir / kStatFileName, readFile(dir / kStatFileName) + "xyz");
  ASSERT_TRUE(recordFileStat(dir.path(), stat, date(1, 1, 2000)));
  EXPECT_EQ(readFile(dir / kStatFileName), expected + "xyz" + expected);
}

TEST(TrafficRecords, ConfirmationLayoutAndEmptyFields) {
  TempDir dir;
  LogCapture log;
  // The 50-character tag shows where the cut happens: the log line carries it whole, the record
  // only its first 39 characters and a zero byte. Unlike in the statistics record, the date stands
  // before the name and the CRC comes last.
  ASSERT_TRUE(recordConfirmation(dir.path(), {1, 2, 3, 0}, "FILE.ZIP", std::string(50, 'T'),
                                 0x01020304, date(31, 12, 2026)));
  EXPECT_EQ(log.text(), " \x10 Q-Rax Loop Stat: Node 1:2/3.0 got file FILE.ZIP (area " +
                            std::string(50, 'T') + ")\n");
  const std::string expected = le(1, 2) + le(2, 2) + le(3, 2) + le(0, 2) + le(31, 2) + le(12, 2) +
                               le(2026, 2) + padded("FILE.ZIP", 20) +
                               padded(std::string(39, 'T'), 40) + le(0x01020304, 4);
  ASSERT_EQ(expected.size(), kLoopRecordSize);
  EXPECT_EQ(readFile(dir / kLoopFileName), expected);

  log.clear();
  // With an empty tag or file name there is nothing to confirm: the call succeeds, but neither
  // logs nor appends.
  EXPECT_TRUE(recordConfirmation(dir.path(), {1, 2, 3, 0}, "FILE.ZIP", "", 0, date(1, 1, 2000)));
  EXPECT_TRUE(recordConfirmation(dir.path(), {1, 2, 3, 0}, "", "AREA", 0, date(1, 1, 2000)));
  EXPECT_EQ(log.text(), "");
  EXPECT_EQ(readFile(dir / kLoopFileName), expected);
}

TEST(TrafficRecords, UnwritableDirectoryIsReported) {
  TempDir dir;
  EXPECT_FALSE(recordFileStat(dir / "missing/", {}, date(1, 1, 2000)));
  EXPECT_FALSE(recordPassthrough(dir / "missing/", "TAG", "/a/b"));
}

// Every record or notification appended to a file of the program directory: a write that fails
// (a full disk, an I/O error) is reported as an error, not taken for success, and leaves the
// file as it was.
TEST(TrafficRecords, FailedAppendIsReportedAndLeavesTheFileAsItWas) {
  struct Case {
    const char* name;
    const char* file;
    std::function<bool(const std::string& programDir, NotifyContext& ctx)> append;
  };
  // The confirmation needs a file name and a tag here: with either one empty it returns true
  // without writing, and the injected failure would not be met.
  const Case cases[] = {
      {"statistics", kStatFileName,
       [](const std::string& d, NotifyContext&) {
         return recordFileStat(d, {{2, 5020, 1, 0}, "F.ZIP", "AREA", 4, 1}, date(1, 1, 2000));
       }},
      {"confirmation", kLoopFileName,
       [](const std::string& d, NotifyContext&) {
         return recordConfirmation(d, {2, 5020, 1, 0}, "F.ZIP", "AREA", 1, date(1, 1, 2000));
       }},
      {"passthrough", kPassthroughFileName,
       [](const std::string& d, NotifyContext&) {
         return recordPassthrough(d, "AREA", test::native("/a/F.ZIP"));
       }},
      {"new-file notification", "NOTIFY.TXT",
       [](const std::string&, NotifyContext& ctx) {
         AreaEntry area;
         // A bare name is taken relative to the program directory, which is why the loop can look
         // for it at dir / c.file like the record files.
         area.notify.value = "NOTIFY.TXT";
         TicInfo tic;
         tic.fileName = "F.ZIP";
         return notifyNewFile(tic, area, 4, ctx);
       }},
  };
  for (const int error : {ENOSPC, EIO}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.name) + ", errno " + std::to_string(error));
      TempDir dir;
      MainConfig cfg;
      cfg.programDir = dir.path();
      NotifyContext ctx{cfg, 0};
      writeFile(dir / kNewFileTemplate, "~N in ~E\r\n");
      const std::string file = dir / c.file;
      // Earlier content makes both a truncated file and a partly written record visible after the
      // failure.
      writeFile(file, "old");
      LogCapture log;
      platform::failNth(platform::FaultOp::kWrite, 1, error);
      EXPECT_FALSE(c.append(dir.path(), ctx));
      platform::clearFaults();
      EXPECT_EQ(readFile(file), "old");
      EXPECT_NE(log.text().find(" ? Q-Rax Error: Cannot write " + file + "\n"), std::string::npos)
          << log.text();
      // The next one goes in whole.
      EXPECT_TRUE(c.append(dir.path(), ctx));
      // 3 is the length of "old": the file must have grown, its new content is not compared.
      EXPECT_GT(readFile(file).size(), 3u);
    }
  }
}

TEST(Passthrough, RecordsPathAndTagAndRefusesPathsThatWouldBeCut) {
  TempDir dir;
  // A tag that is too long is cut to 39 characters and still recorded, whereas a path is stored
  // whole or not at all.
  ASSERT_TRUE(recordPassthrough(dir.path(), std::string(45, 'G'), "/files/pt/FOO.ZIP"));
  const std::string first = padded("/files/pt/FOO.ZIP", 80) + padded(std::string(39, 'G'), 40);
  EXPECT_EQ(readFile(dir / kPassthroughFileName), first);

  LogCapture log;
  // 80 characters would fill the path field and leave no byte for the closing zero. The call still
  // returns true, with a warning and no record; one character less fits, as the last append shows.
  const std::string longPath = "/" + std::string(79, 'p');
  EXPECT_TRUE(recordPassthrough(dir.path(), "TAG", longPath));
  EXPECT_NE(log.text().find(" ? Q-Rax Warning: Path " + longPath), std::string::npos);
  EXPECT_EQ(readFile(dir / kPassthroughFileName), first);
  ASSERT_TRUE(recordPassthrough(dir.path(), "TAG", longPath.substr(1)));
  EXPECT_EQ(readFile(dir / kPassthroughFileName).size(), 2 * kPassthroughRecordSize);
}

}  // namespace
}  // namespace qrax

namespace qrax {
namespace {

// Records laid out by hand: path in bytes 0-79, tag in 80-119, each ending at its first zero
// byte and never reaching into the next field.
TEST(Passthrough, DecodesTheFieldsOfARecord) {
  // Both strings are taken by value because resize() fills them with zeros, or would cut them, to
  // the exact field width.
  auto record = [](std::string path, std::string tag) {
    path.resize(80, '\0');
    tag.resize(40, '\0');
    return path + tag;
  };
  // "full fields" has no zero byte at all: the last byte of each field is then given up, so 80 and
  // 40 characters decode to 79 and 39. "zero inside" passes explicit lengths, since a plain
  // literal would already stop at its first zero.
  struct Case {
    const char* name;
    std::string bytes;
    std::string path, tag;
  } cases[] = {
      {"plain", record("/files/pt/FOO.ZIP", "PTAREA"), "/files/pt/FOO.ZIP", "PTAREA"},
      {"full fields", std::string(80, 'p') + std::string(40, 't'), std::string(79, 'p'),
       std::string(39, 't')},
      {"zero inside", record(std::string("/a\0/b", 5), std::string("T\0X", 3)), "/a", "T"},
      {"empty", std::string(120, '\0'), "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.bytes.size(), kPassthroughRecordSize);
    const PassthroughRecord r = decodePassthroughRecord(c.bytes);
    EXPECT_EQ(r.path, c.path);
    EXPECT_EQ(r.areaTag, c.tag);
  }
  const PassthroughRecord back =
      decodePassthroughRecord(encodePassthroughRecord(std::string(45, 'L'), "/x/Y.ZIP"));
  EXPECT_EQ(back.path, "/x/Y.ZIP");
  EXPECT_EQ(back.areaTag, std::string(39, 'L'));
}

// A record keeps 39 characters of a tag; a TIC waiting for the file still names it whole.
TEST(Passthrough, ALongTagStillFindsItsWaitingTic) {
  TempDir dir;
  MainConfig cfg;
  cfg.programDir = dir.path();
  cfg.outbound = dir / "out/";
  const std::string tag(45, 'L');
  writeFile(dir / "area/FOO.ZIP", "foo");
  writeFile(dir / "area/BAR.ZIP", "bar");
  ASSERT_TRUE(recordPassthrough(dir.path(), tag, dir / "area/FOO.ZIP"));
  ASSERT_TRUE(recordPassthrough(dir.path(), "other", dir / "area/BAR.ZIP"));
  // The TIC writes the name in lower case and the tag with all 45 characters, while the record
  // holds FOO.ZIP and 39 of them. The two must still match, or FOO.ZIP would be deleted while a
  // TIC waits for it.
  writeFile(dir / "out/00000001.TIC", "File foo.zip\r\nArea " + tag + "\r\n");
  FileListState lists;
  LogCapture log;
  EXPECT_EQ(clearPassthroughAreas(cfg, lists), PassResult::kDone);
  EXPECT_TRUE(test::exists(dir / "area/FOO.ZIP"));
  EXPECT_FALSE(test::exists(dir / "area/BAR.ZIP"));
  // One record of the two is left: BAR.ZIP had no waiting TIC, so its file and its record both
  // went.
  EXPECT_EQ(readFile(dir / kPassthroughFileName).size(), kPassthroughRecordSize);
}

TEST(Passthrough, AnUnreadableWaitingTicOrNoListChangesNothing) {
  TempDir dir;
  MainConfig cfg;
  cfg.programDir = dir.path();
  cfg.outbound = dir / "out/";
  FileListState lists;
  // No passthrough list exists yet. The call must stop there without leaving its temporary file
  // behind.
  EXPECT_EQ(clearPassthroughAreas(cfg, lists), PassResult::kCannotOpen);
  EXPECT_FALSE(test::exists(dir / kPassthroughTempName));

  writeFile(dir / "area/FOO.ZIP", "foo");
  ASSERT_TRUE(recordPassthrough(dir.path(), "TAG", dir / "area/FOO.ZIP"));
  const std::string before = readFile(dir / kPassthroughFileName);
  std::filesystem::create_directories(dir / "out/00000001.TIC");  // not readable as a TIC
  // Neither TIC names FOO.ZIP, so a clearing that merely skipped what it cannot read would delete
  // that file.
  writeFile(dir / "out/00000002.TIC", "File x\r\nArea y\r\n");
  // permissions() replaces the whole mode by default, so leaving out the write bits takes them
  // away.
  std::filesystem::permissions(dir / "out/00000002.TIC", std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::group_read |
                                                             std::filesystem::perms::others_read);
  // Read-only counts as unreadable, for root too.
  EXPECT_EQ(clearPassthroughAreas(cfg, lists), PassResult::kTicUnreadable);
  EXPECT_EQ(readFile(dir / kPassthroughFileName), before);
  EXPECT_TRUE(test::exists(dir / "area/FOO.ZIP"));
}

// Unread, the outbound would look as if no TIC waited: every passthrough file would go.
TEST(Passthrough, AnOutboundThatCannotBeReadDeletesNothing) {
  TempDir dir;
  MainConfig cfg;
  cfg.programDir = dir.path();
  cfg.outbound = dir / "out/";
  writeFile(dir / "area/FOO.ZIP", "foo");
  ASSERT_TRUE(recordPassthrough(dir.path(), "TAG", dir / "area/FOO.ZIP"));
  // This TIC would keep FOO.ZIP if it were seen. With the listing failing, the error code and the
  // unchanged list show that the run stopped before deciding about any file.
  writeFile(dir / "out/00000001.TIC", "File FOO.ZIP\r\nArea TAG\r\n");
  const std::string before = readFile(dir / kPassthroughFileName);
  FileListState lists;
  LogCapture log;
  platform::failNth(platform::FaultOp::kList, 1, EIO);
  EXPECT_EQ(clearPassthroughAreas(cfg, lists), PassResult::kOutboundUnreadable);
  platform::clearFaults();
  EXPECT_TRUE(test::exists(dir / "area/FOO.ZIP"));
  EXPECT_EQ(readFile(dir / kPassthroughFileName), before);
  EXPECT_EQ(log.text(), " ? Q-Rax Error: Cannot read directory " + cfg.outbound + "\n");
}

}  // namespace
}  // namespace qrax
