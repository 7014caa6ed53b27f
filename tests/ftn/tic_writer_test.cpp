// The TIC writer: the order of the lines, which are optional, and the exact forms of the address,
// Path and SeenBy lines.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/version.h"
#include "ftn/tic.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::LogCapture;
using test::readFile;
using test::TempDir;
using test::writeFile;

// 16 Dec 2025 12:00:00 UTC; the date text depends on the local zone, so it is computed.
constexpr int64_t kNow = 1765886400;

std::string dateText() {
  return ftnDateText(platform::localTime(kNow));
}

// A record with the classic fields filled in, shared by several tests; size, long name and kept
// lines stay empty so that those lines can be tested apart. The CRC starts with a zero digit to
// show that it is written with all eight digits. Path lines are stored as a reader leaves them,
// keyword included and ended by a bare line feed, which the writer turns into CR LF.
TicInfo fullTic() {
  TicInfo t;
  t.fileName = "UNZIP.ZIP";
  t.description = "Unzip for all";
  t.areaTag = "UTILS";
  t.magic = "UNZIP";
  t.replaces = "UNZIP*.ZIP";
  t.crc = 0x0ABC1234;
  t.origin = "2:5020/1";
  t.pathLines = "Path 2:5020/1 1 x UTC\nPath 2:5020/5 2 y\n";
  t.receiptTo = {2, 5020, 1, 0};
  return t;
}

TEST(TicWriter, EveryLineInItsOrderForAReceiver) {
  const std::vector<FtnAddress> seenBy = {{2, 5020, 1, 0}, {2, 5020, 17, 3}, {2, 5020, 999, 0}};
  // The addressing is given by position: receiver, sender, whether SeenBy lines are 4D, the SeenBy
  // list, the password. The sender has a point, so From and the added Path line show "999.1".
  const std::string text = formatTic(
      fullTic(), {{2, 5020, 17, 3}, {2, 5020, 999, 1}, true, seenBy, "SECRET"}, kNow, "MSK");
  // The sender's own Path line comes after the received ones and holds its address, the time in
  // seconds, the date text and the zone. RRQ writes the point even when it is 0, as in "1.0",
  // while the other lines leave a zero point out.
  EXPECT_EQ(text, "Created " + dateText() + " by Q-Rax." + kPlatformName +
                      " 3.06\r\n"
                      "File UNZIP.ZIP\r\n"
                      "Desc Unzip for all\r\n"
                      "Area UTILS\r\n"
                      "Magic UNZIP\r\n"
                      "Replaces UNZIP*.ZIP\r\n"
                      "Crc 0ABC1234\r\n"
                      "Origin 2:5020/1\r\n"
                      "From 2:5020/999.1\r\n"
                      "To 2:5020/17.3\r\n"
                      "Path 2:5020/1 1 x UTC\r\n"
                      "Path 2:5020/5 2 y\r\n"
                      "Path 2:5020/999.1 1765886400 " +
                      dateText() +
                      " MSK\r\n"
                      "SeenBy 2:5020/1\r\n"
                      "SeenBy 2:5020/17.3\r\n"
                      "SeenBy 2:5020/999\r\n"
                      "Pw SECRET\r\n"
                      "RRQ 2:5020/1.0\r\n");
}

// An empty receiver address means that the TIC is addressed to nobody: Path, Pw and RRQ are left
// out even though a password and a receipt address are given. Area and To are written even when
// empty, while empty Desc, Magic, Replaces, Crc and Origin lines are not.
TEST(TicWriter, KeptTicForNobodyHasNoPathPwOrRrq) {
  TicInfo t;
  t.fileName = "A.ZIP";
  t.areaTag = "";
  t.receiptTo = {2, 5020, 1, 0};
  const std::string fourD = formatTic(t, {{}, {1, 100, 10, 0}, true, {}, "x"}, kNow, "UTC");
  EXPECT_EQ(fourD, "Created " + dateText() + " by Q-Rax." + kPlatformName +
                       " 3.06\r\nFile A.ZIP\r\nArea \r\nFrom 1:100/10\r\nTo 0:0/0\r\n");
  // The packed form differs here by one empty line, which is what it writes for an empty SeenBy
  // list.
  const std::string packed = formatTic(t, {{}, {1, 100, 10, 0}, false, {}, "x"}, kNow, "UTC");
  EXPECT_EQ(packed, fourD + "\r\n");
}

TEST(TicWriter, OwnPathLineWithoutPointAndWithoutTz) {
  TicInfo t;
  t.fileName = "A";
  const std::string text = formatTic(t, {{1, 100, 1, 0}, {1, 100, 10, 0}, true, {}, ""}, kNow, "");
  // With no zone text the blank after the date stays, and with a receiver the Pw line is written
  // even for an empty password.
  EXPECT_NE(text.find("\r\nPath 1:100/10 1765886400 " + dateText() + " \r\nPw \r\n"),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("RRQ"), std::string::npos);
  EXPECT_EQ(text.find("Crc"), std::string::npos);
}

// The SeenBy lines alone: what follows the To line when there are no Path lines and no receiver.
std::string seenByLines(const std::vector<FtnAddress>& list, bool fourD) {
  TicInfo t;
  const std::string text = formatTic(t, {{}, {1, 1, 1, 0}, fourD, list, ""}, kNow, "");
  // "To 0:0/0" and its CR LF are ten characters, so the result starts right behind the To line.
  return text.substr(text.find("To 0:0/0\r\n") + 10);
}

TEST(TicWriter, PackedSeenByTable) {
  struct Case {
    const char* name;
    std::vector<FtnAddress> list;
    std::string expected;
  };
  std::vector<FtnAddress> many;
  // Twenty nodes of one net, 100 to 119: fourteen fill the first line and six are left for the
  // second.
  for (int16_t n = 100; n < 120; ++n) many.push_back({2, 5020, n, 0});
  const Case cases[] = {
      {"nets and nodes",
       {{1, 100, 1, 0}, {1, 100, 2, 0}, {1, 200, 5, 0}},
       "SeenBy 100/1 2 200/5\r\n"},
      {"points and zones are not written", {{1, 100, 1, 7}, {2, 100, 2, 0}}, "SeenBy 100/1 2\r\n"},
      {"cleared entries passed over",
       {{1, 100, 1, 0}, {0, 100, 2, 0}, {1, 100, 3, 0}},
       "SeenBy 100/1 3\r\n"},
      {"empty list: one empty line", {}, "\r\n"},
      // Each node adds 4 characters to "SeenBy 5020/100" (15): the 13th passes 65 and ends the
      // line; the next line starts again with net/node.
      {"break past 65 characters", many,
       "SeenBy 5020/100 101 102 103 104 105 106 107 108 109 110 111 112 113\r\n"
       "SeenBy 5020/114 115 116 117 118 119\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(seenByLines(c.list, false), c.expected) << c.name;

  // A list whose last entry ends a line gives an empty line after it.
  std::vector<FtnAddress> exact(many.begin(), many.begin() + 14);
  EXPECT_EQ(seenByLines(exact, false),
            "SeenBy 5020/100 101 102 103 104 105 106 107 108 109 110 111 112 113\r\n\r\n");
  // 4D: one line per entry, the point only when it is not 0; nothing for an empty list.
  EXPECT_EQ(seenByLines({{1, 100, 1, 0}, {1, 100, 1, 2}}, true),
            "SeenBy 1:100/1\r\nSeenBy 1:100/1.2\r\n");
  EXPECT_EQ(seenByLines({}, true), "");
}

TEST(TicWriter, WritesTheFileAndWarnsWhenTheNameIsTaken) {
  TempDir dir;
  TicInfo t = fullTic();
  const std::vector<FtnAddress> seenBy = {{2, 5020, 1, 0}};
  const TicAddressing to{{2, 5020, 17, 0}, {2, 5020, 999, 0}, false, seenBy, "PW"};
  LogCapture log;
  // writeTic takes its time and zone by itself, so the checks below look only at parts of the text
  // that do not depend on them.
  ASSERT_TRUE(writeTic(dir / "new.tic", t, to));
  const std::string first = readFile(dir / "new.tic");
  EXPECT_EQ(first.substr(0, 8), "Created ");
  EXPECT_NE(first.find("\r\nSeenBy 5020/1\r\nPw PW\r\n"), std::string::npos) << first;
  EXPECT_EQ(log.text(), "");

  // Longer than any TIC written here, so the size check at the end would catch old bytes left
  // behind the new text.
  writeFile(dir / "old.tic", std::string(5000, 'x'));
  // A name already taken is only a warning: the call still returns true and the file is replaced.
  ASSERT_TRUE(writeTic(dir / "old.tic", t, to));
  EXPECT_EQ(log.text(), " ? Q-Rax warning: Tic file " + (dir / "old.tic") + " exist");
  const std::string replaced = readFile(dir / "old.tic");
  // Sizes are compared, not contents, because the clock may have moved on between the two writes.
  EXPECT_EQ(replaced.size(), first.size());
}

TEST(TicWriter, FailedWriteLeavesNoTornFile) {
  TempDir dir;
  // This call comes before the fault is set, so it fails for the missing directory alone and
  // cannot use up the planned write failure.
  EXPECT_FALSE(writeTic(dir / "missing/dir/a.tic", fullTic(), {}));
  platform::failNth(platform::FaultOp::kWrite, 1);
  EXPECT_FALSE(writeTic(dir / "a.tic", fullTic(), {}));
  // The faults outlive the call that meets them, so they are cleared before anything else, later
  // tests included, writes a file.
  platform::clearFaults();
  EXPECT_FALSE(test::exists(dir / "a.tic"));
}

TEST(TicWriter, WrittenTicReadsBack) {
  TempDir dir;
  const std::vector<FtnAddress> seenBy = {{2, 5020, 1, 0}, {2, 5020, 17, 0}};
  ASSERT_TRUE(writeTic(dir / "a.tic", fullTic(),
                       {{2, 5020, 17, 0}, {2, 5020, 999, 0}, false, seenBy, "PW17"}));
  TicInfo back;
  OwnAddresses own;
  // The reading node is the receiver named in the To line, as it would be on the other end.
  own.main = {2, 5020, 17, 0};
  ASSERT_EQ(readTic(dir / "a.tic", back, own), TicRead::kRead);
  const TicInfo sent = fullTic();
  EXPECT_EQ(back.fileName, sent.fileName);
  EXPECT_EQ(back.description, sent.description);
  EXPECT_EQ(back.crc, sent.crc);
  EXPECT_EQ(back.replaces, sent.replaces);
  EXPECT_EQ(back.password, "PW17");
  EXPECT_EQ(back.to, (FtnAddress{2, 5020, 17, 0}));
  // The packed line "SeenBy 5020/1 17" comes back as its value with one blank added, the form in
  // which the reader joins several SeenBy lines.
  EXPECT_EQ(back.seenBy, "5020/1 17 ");
  // Only the front is compared, because the writer has added its own Path line, with the current
  // time, after the two it was given.
  EXPECT_EQ(back.pathLines.substr(0, sent.pathLines.size()), sent.pathLines);
  EXPECT_EQ(back.receiptTo, sent.receiptTo);
}

// The lines of today's file echoes come after the classic ones, as received; a Size line is
// added only where asked for and only when none came.
TEST(TicWriter, TodaysLinesAfterTheClassicOnes) {
  // What all four cases share: the classic lines, with everything optional left out. A case then
  // differs only in what follows the Pw line.
  const std::string head = "Created " + dateText() + " by Q-Rax." + kPlatformName +
                           " 3.06\r\nFile KERNEL.TXZ\r\nArea LINUX\r\nFrom 1:100/10\r\n"
                           "To 1:100/20\r\nPath 1:100/10 1765886400 " +
                           dateText() + " UTC\r\nSeenBy 1:100/10\r\nPw PW\r\n";
  TicInfo received;
  received.fileName = "KERNEL.TXZ";
  received.areaTag = "LINUX";
  received.longName = "linux-kernel.tar.xz";
  received.size = 7;
  // The writer repeats these lines as they stand, including the mixed case of the keywords. Long
  // name and size are also set as fields, as after a read, yet each must appear just once in the
  // output.
  received.extraLines = "Lfile linux-kernel.tar.xz\nSize 7\nldesc one\nLDesc two\nDate 17\n";
  TicInfo hatched;
  hatched.fileName = "KERNEL.TXZ";
  hatched.areaTag = "LINUX";
  const struct {
    const char* what;
    // A reference, so both records have to be declared before the table and live as long as it
    // does.
    const TicInfo& tic;
    // No value means that no Size line is asked for. When one is asked for, a Size among the
    // received lines takes precedence and nothing is added.
    std::optional<int64_t> sizeLine;
    std::string tail;
  } cases[] = {
      {"received lines repeated in order", received, std::nullopt,
       "Lfile linux-kernel.tar.xz\r\nSize 7\r\nldesc one\r\nLDesc two\r\nDate 17\r\n"},
      {"a received Size is not written twice", received, 7,
       "Lfile linux-kernel.tar.xz\r\nSize 7\r\nldesc one\r\nLDesc two\r\nDate 17\r\n"},
      {"Size asked for", hatched, 12345, "Size 12345\r\n"},
      {"nothing new without them", hatched, std::nullopt, ""},
  };
  const std::vector<FtnAddress> seenBy = {{1, 100, 10, 0}};
  for (const auto& c : cases) {
    const std::string text = formatTic(
        c.tic, {{1, 100, 20, 0}, {1, 100, 10, 0}, true, seenBy, "PW", c.sizeLine}, kNow, "UTC");
    EXPECT_EQ(text, head + c.tail) << c.what;
  }
}

TEST(TicWriter, TodaysLinesReadBackAsWritten) {
  TempDir dir;
  TicInfo sent = fullTic();
  // Not an 8.3 name, so the reader must give it back in its own spelling and not in upper case.
  sent.fileName = "Linux-Kernel-6.1.57-with-patches.tar.xz";
  sent.extraLines = "Size 3\nLDesc more words\nAreadesc Utilities\n";
  ASSERT_TRUE(writeTic(dir / "a.tic", sent, {{2, 5020, 17, 0}, {2, 5020, 999, 0}, false, {}, ""}));
  TicInfo back;
  OwnAddresses own;
  own.main = {2, 5020, 17, 0};
  ASSERT_EQ(readTic(dir / "a.tic", back, own), TicRead::kRead);
  EXPECT_EQ(back.fileName, sent.fileName);
  EXPECT_EQ(back.extraLines, sent.extraLines);
  // The record sent has no size and no long description of its own; both values here were parsed
  // from its kept lines on the way back.
  EXPECT_EQ(back.size, 3);
  EXPECT_EQ(back.longDescription, std::vector<std::string>{"more words"});
}

}  // namespace
}  // namespace qrax
