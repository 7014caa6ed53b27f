/*
 * Checks the packets Letwrap writes at three levels: the bytes of header and message, the handling
 * of the output file, and whole runs of writePacket. The byte tests fill settings and a context,
 * let writePacketData write to a temporary stream, and compare raw offsets or the fields
 * PacketParser reads back. The PacketFile tests go through open, writes to get() and commit, then
 * look at the folder to see what was replaced, kept or left behind. The WritePacket tests join
 * both parts, with a given moment in place of the clock. The last test pins the random numbers
 * that MSGIDs and drawn file names are built from.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "common/platform.h"
#include "letwrap/packet_writer.h"
#include "support/packet_reader.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::PacketParser;
using test::ReadPacket;
using test::TempDir;

// Rewinding goes back to the first byte and also lets a stream that was just written be read,
// since C wants a repositioning or flush between the two. Appending by count keeps the zero bytes
// a packet contains.
std::string readAll(std::FILE* f) {
  std::string bytes;
  std::rewind(f);
  char block[4096];
  std::size_t n;
  while ((n = std::fread(block, 1, sizeof block, f)) > 0) bytes.append(block, n);
  return bytes;
}

// std::tm counts years from 1900 and months from 0, so 2031 is held as 131 and November as 10. The
// numbers all differ, so two swapped time fields cannot go unnoticed in the header test.
std::tm fixedTime() {
  std::tm t{};
  t.tm_year = 2031 - 1900;
  t.tm_mon = 10;  // November
  t.tm_mday = 7;
  t.tm_hour = 23;
  t.tm_min = 5;
  t.tm_sec = 59;
  return t;
}

// The header takes its time from local and the message from dateText, so the two must be kept in
// step by hand here. The text has 19 characters, which with the closing zero make the 20 bytes of
// the date field. The msgid shows up in the expected texts as 0badcafe.
PacketContext fixedContext() {
  PacketContext ctx;
  ctx.local = fixedTime();
  ctx.dateText = "07 Nov 31  23:05:59";
  ctx.msgid = 0x0badcafe;
  return ctx;
}

// Works on the packet data alone, without PacketFile and its naming. The temporary file has no
// lasting name and vanishes at fclose, so its bytes must be read before that.
std::string packetBytes(const LetwrapSettings& s, const PacketContext& ctx) {
  std::FILE* f = std::tmpfile();
  writePacketData(f, s, ctx);
  std::string bytes = readAll(f);
  std::fclose(f);
  return bytes;
}

// A packet that does not parse is reported with the parser's message, but the test goes on with
// whatever was filled in, because EXPECT does not return.
ReadPacket parsed(const std::string& bytes) {
  ReadPacket p;
  std::string error;
  EXPECT_TRUE(PacketParser(bytes).parse(p, error)) << error;
  return p;
}

// The eight address numbers are all different, so a field filled from the wrong part of an
// address, or from the other address, fails its check. No area tag is set, which makes the message
// netmail.
LetwrapSettings netmailSettings() {
  LetwrapSettings s;
  s.orig = {3, 45, 67, 8};
  s.dest = {9, 1010, 1111, 12};
  s.subject = "Report";
  s.fromName = "Sysop";
  s.toName = "Coordinator";
  return s;
}

TEST(PacketHeader, EveryFieldInItsPlace) {
  LetwrapSettings s = netmailSettings();
  s.password = "Secret";
  const ReadPacket p = parsed(packetBytes(s, fixedContext()));
  EXPECT_EQ(p.origNode, 67);
  EXPECT_EQ(p.destNode, 1111);
  EXPECT_EQ(p.year, 2031);
  EXPECT_EQ(p.month, 10);  // counted from 0
  EXPECT_EQ(p.day, 7);
  EXPECT_EQ(p.hour, 23);
  EXPECT_EQ(p.minute, 5);
  EXPECT_EQ(p.second, 59);
  EXPECT_EQ(p.baud, 2400);
  EXPECT_EQ(p.packetType, 2);
  EXPECT_EQ(p.origNet, 45);
  EXPECT_EQ(p.destNet, 1010);
  EXPECT_EQ(p.productLow, 0xFE);
  EXPECT_EQ(p.revisionMajor, 1);
  // The length is given because a plain literal would end at the first zero: 6 letters and 2 zeros
  // fill the 8 bytes.
  EXPECT_EQ(p.password, std::string("Secret\0\0", 8));
  EXPECT_EQ(p.qOrigZone, 3);
  EXPECT_EQ(p.qDestZone, 9);
  EXPECT_EQ(p.auxNet, 0);
  // The same value as capability below with its two bytes exchanged: 0x0001 becomes 0x0100.
  EXPECT_EQ(p.capabilitySwapped, 0x0100);
  EXPECT_EQ(p.productHigh, 0);
  EXPECT_EQ(p.revisionMinor, 0);
  EXPECT_EQ(p.capability, 0x0001);
  EXPECT_EQ(p.origZone, 3);
  EXPECT_EQ(p.destZone, 9);
  EXPECT_EQ(p.origPoint, 8);
  EXPECT_EQ(p.destPoint, 12);
  EXPECT_EQ(p.productData, 0u);

  EXPECT_EQ(p.msgOrigNode, 67);
  EXPECT_EQ(p.msgDestNode, 1111);
  EXPECT_EQ(p.msgOrigNet, 45);
  EXPECT_EQ(p.msgDestNet, 1010);
  // Netmail carries 0x0101 here, while the echomail cases further down expect 0.
  EXPECT_EQ(p.attribute, 0x0101);
  EXPECT_EQ(p.cost, 0);
  EXPECT_EQ(p.dateField, std::string("07 Nov 31  23:05:59\0", 20));
  EXPECT_EQ(p.toName, "Coordinator");
  EXPECT_EQ(p.fromName, "Sysop");
  EXPECT_EQ(p.subject, "Report");
}

TEST(PacketHeader, PasswordField) {
  const struct {
    std::string password;
    std::string field;
  } cases[] = {
      {"", std::string(8, '\0')},
      {"abc", std::string("abc\0\0\0\0\0", 8)},
      {"12345678", "12345678"},  // fills the field, no zero byte
  };
  for (const auto& c : cases) {
    LetwrapSettings s = netmailSettings();
    s.password = c.password;
    const std::string bytes = packetBytes(s, fixedContext());
    // Looks at the raw bytes, since the padding matters as much as the text: the field starts at
    // offset 26 and is 8 bytes long, whatever the length of the password.
    EXPECT_EQ(bytes.substr(26, 8), c.field) << c.password;
    EXPECT_EQ(parsed(bytes).qOrigZone, 3) << c.password;  // the zone right after stays in place
  }
}

// Compares raw bytes, so an error in byte order cannot be hidden by a parser that makes the same
// one. 5020 is 0x139C and is stored as 9C 13; its low byte is above 0x7F, where a sign-extended
// char would spoil the result.
TEST(PacketHeader, NumbersAboveSignedRangeAndHighBytesAreLittleEndian) {
  LetwrapSettings s = netmailSettings();
  s.orig = {2, 5020, 1234, 0};
  s.dest = {2, 0x1234, 0x5678, 0};
  const std::string bytes = packetBytes(s, fixedContext());
  EXPECT_EQ(bytes.substr(2, 2), "\x78\x56");
  EXPECT_EQ(bytes.substr(22, 2), "\x34\x12");
  EXPECT_EQ(bytes.substr(20, 2), std::string("\x9c\x13", 2));  // 5020
}

TEST(PacketHeader, EmptySubjectIsOneZeroByte) {
  LetwrapSettings s = netmailSettings();
  s.subject.clear();
  const std::string bytes = packetBytes(s, fixedContext());
  const std::size_t names = 58 + 14 + 20;
  EXPECT_EQ(bytes.substr(names, 25), std::string("Coordinator\0Sysop\0\0\x01MSGID", 25));
}

// One row of the message text table. The setup function changes the shared defaults just before
// the packet is written, and gets the folder so that it can create the files its settings name.
struct TextCase {
  // Also becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores.
  const char* name;
  std::function<void(LetwrapSettings&, PacketContext&, const TempDir&)> setup;
  int attribute;
  std::string text;  // exact message text
  // Lets GoogleTest print the case by name instead of dumping the bytes of the struct.
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class PacketText : public ::testing::TestWithParam<TextCase> {};

// Starts from 1:100/1 to 1:100/3 without points, so a case states only what it changes. The text
// is compared whole, which pins the order of the control lines as well as their content. The
// folder must outlive packetBytes, because the text file is opened only while the packet is
// written.
TEST_P(PacketText, ControlLinesTextTearAndOrigin) {
  const TextCase& c = GetParam();
  TempDir dir;
  LetwrapSettings s;
  s.orig = {1, 100, 1, 0};
  s.dest = {1, 100, 3, 0};
  PacketContext ctx = fixedContext();
  c.setup(s, ctx, dir);
  const ReadPacket p = parsed(packetBytes(s, ctx));
  EXPECT_EQ(p.attribute, c.attribute);
  EXPECT_EQ(p.text, c.text);
}

// Follows the MSGID line in each expected text. The letter after \x01 matters in these literals: P
// is no hexadecimal digit, so the escape ends where it should.
const std::string kPid = "\x01PID: Letwrap ver 1.8\r";

INSTANTIATE_TEST_SUITE_P(
    Cases, PacketText,
    ::testing::Values(
        TextCase{"NetmailFromPointHasFmptOnly",
                 [](LetwrapSettings& s, PacketContext&, const TempDir&) {
                   // Only the sender has a point, so FMPT 2 appears and TOPT does not. INTL names
                   // the destination first and leaves points out. The expected text writes \001
                   // before FMPT because F is a hexadecimal digit and \x01F would be read as a
                   // single character.
                   s.orig = {1, 100, 1, 2};
                 },
                 0x0101,
                 "\x01MSGID: 1:100/1.2 0badcafe\r" + kPid +
                     "\001FMPT 2\r\x01INTL 1:100/3 1:100/1\r"
                     "\r--- Letwrap utility 1.8\r * Origin:  (1:100/1.2)\r"},
        TextCase{"NetmailToPointHasToptOnly",
                 [](LetwrapSettings& s, PacketContext&, const TempDir&) {
                   // The sender's point is 0: it gives no FMPT line, yet MSGID and the origin line
                   // still print it as 2:5020/1.0.
                   s.orig = {2, 5020, 1, 0};
                   s.dest = {2, 5030, 2, 7};
                 },
                 0x0101,
                 "\x01MSGID: 2:5020/1.0 0badcafe\r" + kPid +
                     "\x01TOPT 7\r\x01INTL 2:5030/2 2:5020/1\r"
                     "\r--- Letwrap utility 1.8\r * Origin:  (2:5020/1.0)\r"},
        TextCase{"NetmailBetweenPointsAcrossZones",
                 [](LetwrapSettings& s, PacketContext&, const TempDir&) {
                   // With both points set the order is FMPT, TOPT, INTL, and INTL carries the two
                   // different zones.
                   s.orig = {1, 100, 1, 4};
                   s.dest = {2, 5020, 9, 5};
                 },
                 0x0101,
                 "\x01MSGID: 1:100/1.4 0badcafe\r" + kPid +
                     "\001FMPT 4\r\x01TOPT 5\r\x01INTL 2:5020/9 1:100/1\r"
                     "\r--- Letwrap utility 1.8\r * Origin:  (1:100/1.4)\r"},
        TextCase{"EchomailHasAreaSeenByAndPathButNoAddressLines",
                 [](LetwrapSettings& s, PacketContext&, const TempDir&) {
                   // Both addresses have points, yet no FMPT, TOPT or INTL is expected, because
                   // the area tag turns the message into echomail. AREA comes before MSGID, and
                   // SEEN-BY and PATH close the text with the sender's net and node, without zone
                   // or point.
                   s.orig = {2, 5020, 1, 3};
                   s.dest = {2, 5020, 2, 4};
                   s.areaTag = "R50.SYSOP";
                 },
                 0,
                 "AREA:R50.SYSOP\r\x01MSGID: 2:5020/1.3 0badcafe\r" + kPid +
                     "\r--- Letwrap utility 1.8\r * Origin:  (2:5020/1.3)\r"
                     "SEEN-BY: 5020/1\r\x01PATH: 5020/1\r"},
        TextCase{"TextFileBytesKeptZeroBytesDropped",
                 [](LetwrapSettings& s, PacketContext&, const TempDir& d) {
                   // The 25 bytes include a zero inside the second line and two at the end. All
                   // three must go, since a zero would end the message text early, while CR and LF
                   // pass through unchanged.
                   test::writeFile(d / "news.txt",
                                   std::string("Line one\r\nLine\0 two\nend\0\0", 25));
                   s.textFile = d / "news.txt";
                 },
                 0x0101,
                 "\x01MSGID: 1:100/1.0 0badcafe\r" + kPid +
                     "\x01INTL 1:100/3 1:100/1\rLine one\r\nLine two\nend"
                     "\r--- Letwrap utility 1.8\r * Origin:  (1:100/1.0)\r"},
        TextCase{"TextLargerThanOneReadBlock",
                 [](LetwrapSettings& s, PacketContext&, const TempDir& d) {
                   // The two zeros lie on either side of offset 8192, so a reader working in
                   // blocks of that size meets one as the last byte of a block and the other as
                   // the first byte of the next. Dropping both leaves 19998 of the 20000 bytes.
                   std::string big(20000, 'x');
                   big[8191] = '\0';
                   big[8192] = '\0';
                   test::writeFile(d / "big.txt", big);
                   s.textFile = d / "big.txt";
                   s.areaTag = "BIG";
                 },
                 0,
                 "AREA:BIG\r\x01MSGID: 1:100/1.0 0badcafe\r" + kPid + std::string(19998, 'x') +
                     "\r--- Letwrap utility 1.8\r * Origin:  (1:100/1.0)\r"
                     "SEEN-BY: 100/1\r\x01PATH: 100/1\r"},
        TextCase{"OriginTextAndMissingTextFile",
                 [](LetwrapSettings& s, PacketContext& ctx, const TempDir& d) {
                   // The origin text goes between "Origin: " and the address; when it is empty, as
                   // in the other cases, two spaces remain there. A text file that does not exist
                   // leaves the body empty and the packet otherwise complete.
                   ctx.originText = "Moscow Node";
                   s.textFile = d / "gone.txt";
                 },
                 0x0101,
                 "\x01MSGID: 1:100/1.0 0badcafe\r" + kPid +
                     "\x01INTL 1:100/3 1:100/1\r"
                     "\r--- Letwrap utility 1.8\r * Origin: Moscow Node (1:100/1.0)\r"},
        TextCase{"MsgidHasEightLowerCaseDigits",
                 [](LetwrapSettings&, PacketContext& ctx, const TempDir&) { ctx.msgid = 0xA1; },
                 0x0101,
                 "\x01MSGID: 1:100/1.0 000000a1\r" + kPid +
                     "\x01INTL 1:100/3 1:100/1\r"
                     "\r--- Letwrap utility 1.8\r * Origin:  (1:100/1.0)\r"},
        TextCase{"TicFileGivesTheAnnouncement",
                 [](LetwrapSettings& s, PacketContext& ctx, const TempDir& d) {
                   // The lines of the .tic file do not reach the message themselves. They supply
                   // the values for the template: ~N gives UNZIP.ZIP, ~E gives UTILS and ~T gives
                   // 23:05 from the fixed time.
                   test::writeFile(d / "a.tic", "Area UTILS\r\nFile UNZIP.ZIP\r\n");
                   test::writeFile(d / "tpl", "New: ~N in ~E at ~T\r\n");
                   s.textFile = d / "a.tic";
                   ctx.templatePath = d / "tpl";
                 },
                 0x0101,
                 "\x01MSGID: 1:100/1.0 0badcafe\r" + kPid +
                     "\x01INTL 1:100/3 1:100/1\rNew: UNZIP.ZIP in UTILS at 23:05\r\n"
                     "\r--- Letwrap utility 1.8\r * Origin:  (1:100/1.0)\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// Values that reach the packet from outside must not break its zero-terminated layout.
TEST(PacketText, LongAndZeroHoldingValuesKeepTheLayout) {
  LetwrapSettings s = netmailSettings();
  // The settings are filled directly here, past the cutting that argument handling does. If the
  // zero inside the subject were written out, "ject" would be read as the start of the message
  // text; the subject has to end at that zero.
  s.subject = std::string("Sub\0ject", 8);
  s.toName = std::string(35, 'T');
  s.fromName = std::string(35, 'F');
  s.areaTag = std::string(99, 'A');
  PacketContext ctx = fixedContext();
  ctx.originText = std::string(50, 'O');
  const ReadPacket p = parsed(packetBytes(s, ctx));
  EXPECT_EQ(p.subject, "Sub");
  EXPECT_EQ(p.toName, std::string(35, 'T'));
  EXPECT_EQ(p.fromName, std::string(35, 'F'));
  EXPECT_EQ(test::splitAtCr(p.text).front(), "AREA:" + std::string(99, 'A'));
  // The origin line is searched for by its whole content, so 50 characters of origin text must
  // arrive uncut and still be followed by the full address.
  EXPECT_NE(p.text.find(" * Origin: " + std::string(50, 'O') + " (3:45/67.8)\r"),
            std::string::npos);
}

TEST(PacketFile, NameIsDrawnAgainWhileTakenByAPacketOrAnUnfinishedOne) {
  TempDir dir;
  // The names seed 4711 draws after the two numbers of the first MSGID, worked out by hand from
  // state = state * 1103515245 + 12345, (state >> 16) & 0x7FFF: r1 in the high half, r2 low.
  const std::string first = "30df0ff1.pkt", second = "32a27df6.pkt", third = "70f80912.pkt";
  // The first drawn name is taken by a finished packet and the second only by its temporary name
  // with .$$$ added. Both must count as taken, so the third name is used.
  test::writeFile(dir / first, "older packet");
  test::writeFile(dir / (second + ".$$$"), "packet being written");

  PacketRandom rng(4711);
  // This draws the first two numbers of the sequence, so it has to run before open() for the
  // expected names to match. The value is then replaced by the number of the file name, which
  // keeps the two equal: 70f80912.pkt goes with 0x70f80912.
  uint32_t msgid = firstMessageId(rng, 1);
  PacketFile file;
  // Without the trailing separator the existing directory is still the place.
  std::string place = dir.path();
  place.pop_back();
  ASSERT_TRUE(file.open(place, rng, msgid));
  EXPECT_EQ(msgid, 0x70f80912u);
  EXPECT_EQ(file.path(), dir / third);
  std::fputs("new", file.get());
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(test::readFile(dir / third), "new");
  EXPECT_EQ(test::readFile(dir / first), "older packet");
  EXPECT_EQ(test::readFile(dir / (second + ".$$$")), "packet being written");
  EXPECT_FALSE(test::exists(dir / (third + ".$$$")));
}

// When the output names a file, nothing is drawn and msgid comes back as it went in. The new
// content is much shorter than the old, so bytes left over from the old packet would be noticed.
TEST(PacketFile, NamedFileIsReplacedAndMsgidKept) {
  TempDir dir;
  test::writeFile(dir / "out.pkt", "an old packet that is longer than the new one");
  PacketRandom rng(1);
  uint32_t msgid = 0x12345678;
  PacketFile file;
  ASSERT_TRUE(file.open(dir / "out.pkt", rng, msgid));
  EXPECT_EQ(msgid, 0x12345678u);
  std::fputs("new", file.get());
  // Until the packet is complete, the old file is still whole under its name.
  EXPECT_EQ(test::readFile(dir / "out.pkt"), "an old packet that is longer than the new one");
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(test::readFile(dir / "out.pkt"), "new");
  EXPECT_FALSE(test::exists(dir / "out.pkt.$$$"));
}

TEST(PacketFile, NamedFileFoundInAnyLetterCase) {
  TempDir dir;
  test::writeFile(dir / "out.pkt", "old");
  PacketRandom rng(1);
  uint32_t msgid = 0;
  PacketFile file;
  // The name differs from the existing file only in case, and commit() must replace that file
  // under the spelling it already has.
  ASSERT_TRUE(file.open(dir / "OUT.PKT", rng, msgid));
  std::fputs("new", file.get());
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(test::readFile(dir / "out.pkt"), "new");
  // No second file in the other spelling (which a case-ignoring file system could not tell).
  EXPECT_EQ(test::entries(dir.path()), (std::vector<std::string>{"out.pkt"}));
}

TEST(PacketFile, UncreatableLeavesNothing) {
  TempDir dir;
  test::writeFile(dir / "locked.pkt", "keep");
  // In a folder that can be written, a rename would replace even a write-protected file. The
  // refusal therefore has to come from the permissions of the file itself, before anything is put
  // in its place.
  std::filesystem::permissions(
      dir / "locked.pkt", std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  const std::string cases[] = {dir / "missing/x.pkt", dir / "locked.pkt"};
  for (const std::string& output : cases) {
    PacketRandom rng(1);
    uint32_t msgid = 0;
    PacketFile file;
    EXPECT_FALSE(file.open(output, rng, msgid)) << output;
    // The path still holds the requested name after a failure, so a caller can report it.
    EXPECT_EQ(file.path(), output);
  }
  EXPECT_EQ(test::readFile(dir / "locked.pkt"), "keep");
  // One entry means that only locked.pkt is there: neither failed attempt left a temporary file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(PacketFile, AbandonedPacketLeavesNothing) {
  TempDir dir;
  PacketRandom rng(9);
  uint32_t msgid = 0;
  {
    // The block ends the life of the PacketFile without a commit(), and its destructor has to
    // remove the temporary file before the folder is checked.
    PacketFile file;
    ASSERT_TRUE(file.open(dir.path(), rng, msgid));
    std::fputs("half a packet", file.get());
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(PacketFile, LinkedNameReplacesTheFileItNames) {
  QRAX_POSIX_FILES_ONLY();
  namespace fs = std::filesystem;
  // A newly created file would get its mode from the process defaults, so these bits on the new
  // packet show that the mode of the old one was carried over.
  const fs::perms mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  for (bool absolute : {false, true}) {
    TempDir dir;
    test::writeFile(dir / "spool/real.pkt", "an old packet");
    fs::permissions(dir / "spool/real.pkt", mode);
    // The relative target counts from the folder of the link, not from the current directory, so
    // the code has to resolve it that way to reach spool/real.pkt.
    const std::string link = absolute ? dir / "spool/real.pkt" : "spool/real.pkt";
    fs::create_symlink(link, dir / "out.pkt");
    PacketRandom rng(1);
    uint32_t msgid = 7;
    PacketFile file;
    ASSERT_TRUE(file.open(dir / "out.pkt", rng, msgid)) << absolute;
    std::fputs("new", file.get());
    EXPECT_EQ(test::readFile(dir / "spool/real.pkt"), "an old packet") << absolute;
    ASSERT_TRUE(file.commit()) << absolute;
    EXPECT_EQ(msgid, 7u);
    // Renaming onto out.pkt would have put a plain file in place of the link; the link must
    // survive with its target text unchanged.
    ASSERT_TRUE(fs::is_symlink(dir / "out.pkt")) << absolute;
    EXPECT_EQ(fs::read_symlink(dir / "out.pkt"), link) << absolute;
    EXPECT_EQ(test::readFile(dir / "spool/real.pkt"), "new") << absolute;
    EXPECT_EQ(fs::status(dir / "spool/real.pkt").permissions(), mode) << absolute;
    EXPECT_EQ(test::entries(dir.path()), (std::vector<std::string>{"out.pkt", "spool"}));
    EXPECT_EQ(test::entries(dir / "spool"), std::vector<std::string>{"real.pkt"});
  }
}

// Reads a FIFO to its end in a thread, through a second name of the FIFO: should the writer
// never open it, finish() still ends the wait (a FIFO opened for reading and writing never
// blocks), and the reader gets nothing.
class FifoReader {
 public:
  explicit FifoReader(std::string path)
      : path_(std::move(path)), thread_([this] {
          // Opening a FIFO for reading waits for a writer, and opening it for writing waits for a
          // reader, so one thread could not do both. Reading ends once the last writer has closed.
          std::ifstream in(path_, std::ios::binary);
          got_.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }) {}
  // A std::thread that is still joinable ends the program when destroyed, so the join must also
  // happen when a failed ASSERT leaves the test early.
  ~FifoReader() { finish(); }
  // Joining before got_ is read makes the thread's result visible here. A second call finds the
  // thread joined and returns the same bytes, so the destructor can follow an explicit call.
  std::string finish() {
    if (thread_.joinable()) {
      if (std::FILE* f = std::fopen(path_.c_str(), "r+")) std::fclose(f);
      thread_.join();
    }
    return got_;
  }

 private:
  std::string path_;
  std::string got_;
  // Members are initialised in the order of declaration, so the thread has to stay last: it uses
  // path_ and got_ as soon as it starts.
  std::thread thread_;
};

TEST(PacketFile, FifoIsWrittenAsItIs) {
  QRAX_POSIX_FILES_ONLY();
  namespace fs = std::filesystem;
  for (bool linked : {false, true}) {
    TempDir dir;
    const std::string fifo = dir / "pipe";
    ASSERT_EQ(std::system(("mkfifo '" + fifo + "'").c_str()), 0);
    // The second name keeps the FIFO reachable even if the first were replaced by a plain file;
    // the reader could then still be released instead of hanging.
    fs::create_hard_link(fifo, dir / "pipe.other");
    const std::string output = linked ? dir / "out.pkt" : fifo;
    if (linked) fs::create_symlink("pipe", output);
    // Must exist before open() is called, because opening the FIFO for writing waits until someone
    // reads.
    FifoReader reader(dir / "pipe.other");
    PacketRandom rng(1);
    uint32_t msgid = 0;
    PacketFile file;
    // Kept in a variable rather than asserted, so that a failed open skips the write but the later
    // checks still report what became of the FIFO.
    const bool opened = file.open(output, rng, msgid);
    EXPECT_TRUE(opened) << linked;
    if (opened) std::fputs("packet bytes", file.get());
    EXPECT_TRUE(file.commit()) << linked;
    EXPECT_EQ(reader.finish(), "packet bytes") << linked;
    EXPECT_TRUE(fs::is_fifo(fifo)) << linked;
    if (linked) {
      ASSERT_TRUE(fs::is_symlink(output));
      EXPECT_EQ(fs::read_symlink(output), "pipe");
    }
    std::vector<std::string> names = {"pipe", "pipe.other"};
    // The expected names are in alphabetical order, so out.pkt goes in front of pipe.
    if (linked) names.insert(names.begin(), "out.pkt");
    EXPECT_EQ(test::entries(dir.path()), names) << linked;
  }
}

// When no temporary file can be made beside a writable packet, the packet is written in place.
// A directory under the temporary name bars it for every user; a directory without write
// permission only for a user other than root.
TEST(PacketFile, WritableFileWithoutRoomForATemporaryIsOverwritten) {
  namespace fs = std::filesystem;
  for (bool locked : {false, true}) {
    TempDir dir;
    test::writeFile(dir / "spool/out.pkt", "an old packet");
    std::vector<std::string> left = {"out.pkt"};
    if (!locked) {
      fs::create_directory(dir / "spool/out.pkt.$$$");
      left.push_back("out.pkt.$$$");
    }
    if (locked) fs::permissions(dir / "spool", fs::perms::owner_read | fs::perms::owner_exec);
    // Gives the folder its write permission back so that its contents can be deleted. It is
    // declared after dir and therefore destroyed before it, also when the loop continues early.
    struct Unlock {
      std::string path;
      ~Unlock() { fs::permissions(path, fs::perms::owner_all); }
    } unlock{dir / "spool"};
    // If a file can be created in the locked folder, the permissions are not enforced for this
    // user and the case would prove nothing.
    if (locked && std::ofstream(dir / "spool/probe")) {
      std::printf("directory permissions do not bind here (root): only the blocked name is run\n");
      continue;
    }
    PacketRandom rng(1);
    uint32_t msgid = 0;
    PacketFile file;
    ASSERT_TRUE(file.open(dir / "spool/out.pkt", rng, msgid)) << locked;
    std::fputs("new", file.get());
    ASSERT_TRUE(file.commit()) << locked;
    EXPECT_EQ(test::readFile(dir / "spool/out.pkt"), "new") << locked;
    EXPECT_EQ(test::entries(dir / "spool"), left) << locked;
  }
}

TEST(WritePacket, HeaderAndMessageCarryTheSameMoment) {
  const struct {
    int year, month, day, hour, minute, second;
    const char* text;
  } cases[] = {
      {2031, 10, 7, 23, 5, 59, "07 Nov 31  23:05:59"},
      {2000, 0, 1, 0, 0, 0, "01 Jan 00  00:00:00"},
      {2099, 11, 31, 23, 59, 59, "31 Dec 99  23:59:59"},
  };
  for (const auto& c : cases) {
    std::tm t{};
    t.tm_year = c.year - 1900;
    t.tm_mon = c.month;
    t.tm_mday = c.day;
    t.tm_hour = c.hour;
    t.tm_min = c.minute;
    t.tm_sec = c.second;
    // Lets mktime decide whether summer time applies. A fixed 0 could move the hour in zones where
    // it does, and the packet would then not show the hour of the table.
    t.tm_isdst = -1;
    const std::time_t moment = std::mktime(&t);
    TempDir dir;
    LetwrapSettings s = netmailSettings();
    s.output = dir / "one.pkt";
    ASSERT_EQ(writePacket(s, moment), 0) << c.text;
    const ReadPacket p = parsed(test::readFile(s.output));
    EXPECT_EQ(p.year, c.year) << c.text;
    EXPECT_EQ(p.month, c.month) << c.text;
    EXPECT_EQ(p.day, c.day) << c.text;
    EXPECT_EQ(p.hour, c.hour) << c.text;
    EXPECT_EQ(p.minute, c.minute) << c.text;
    EXPECT_EQ(p.second, c.second) << c.text;
    EXPECT_EQ(p.dateField, std::string(c.text) + '\0');
  }
}

// Runs of one script in one second, to one packet name or to a directory whose packets the
// tosser has taken already: a tosser keeps the first of two messages with one MSGID and drops
// the other as a duplicate, so only the same message may draw the same MSGID.
TEST(WritePacket, OnlyTheSameMessageDrawsTheSameMsgidInOneSecond) {
  struct Run {
    const char* what;
    const char* text;  // the text file's bytes
    const char* subject;
    bool sameAsFirst;  // the MSGID of the first run comes again
  };
  const Run runs[] = {{"first", "news of Monday\r", "News", true},
                      {"the same message again", "news of Monday\r", "News", true},
                      {"another text", "news of Tuesday\r", "News", false},
                      {"another subject", "news of Monday\r", "Old news", false}};
  for (const bool toDirectory : {false, true}) {
    TempDir dir;
    std::string first;
    for (const Run& r : runs) {
      SCOPED_TRACE(std::string(r.what) + (toDirectory ? ", to a directory" : ", to a file"));
      // The file keeps its name in every run, so only its bytes can tell one text from another.
      test::writeFile(dir / "news.txt", r.text);
      LetwrapSettings s = netmailSettings();
      s.subject = r.subject;
      s.textFile = dir / "news.txt";
      s.output = toDirectory ? dir / "out" : dir / "one.pkt";
      if (toDirectory) std::filesystem::create_directories(s.output);
      // All runs get the same moment, so a difference in the MSGID must come from the message
      // itself.
      ASSERT_EQ(writePacket(s, 1700000000), kLetwrapOk);
      std::string packet = s.output;
      if (toDirectory) {
        const std::vector<std::string> names = test::entries(s.output);
        // The name in the directory is drawn and not known here. It can be found because the
        // packet of the previous run was removed.
        ASSERT_EQ(names.size(), 1u);
        packet = dir / ("out/" + names[0]);
      }
      const std::string text = parsed(test::readFile(packet)).text;
      // The marker takes 8 characters, the address 3:45/67.8 takes 9, then come a space and 8
      // digits: 26 in all. The remaining 4 are the start of the PID line, the same in every run.
      const std::string msgid = text.substr(text.find("\x01MSGID: "), 30);
      if (toDirectory) std::filesystem::remove(packet);  // the tosser took it
      if (first.empty()) first = msgid;
      EXPECT_EQ(msgid == first, r.sameAsFirst) << msgid << " / " << first;
    }
  }
}

// A write that fails anywhere in the packet leaves the packet that was there before.
TEST(WritePacket, FailedWriteKeepsTheOldPacket) {
  TempDir dir;
  test::writeFile(dir / "one.pkt", "an old packet");
  test::writeFile(dir / "news.txt", "some news\r\n");
  LetwrapSettings s = netmailSettings();
  s.output = dir / "one.pkt";
  s.textFile = dir / "news.txt";
  int failed = 0;
  for (int nth = 1; nth < 20; ++nth) {
    // Each round lets one more write succeed before the failure, until the whole packet gets
    // through and the loop ends. The upper limit of 20 stops the loop if it never does.
    platform::failNth(platform::FaultOp::kWrite, nth);
    if (writePacket(s, 0) == kLetwrapOk) break;
    ++failed;
    EXPECT_EQ(test::readFile(dir / "one.pkt"), "an old packet") << nth;
    EXPECT_EQ(test::entries(dir.path()), (std::vector<std::string>{"news.txt", "one.pkt"})) << nth;
  }
  // The last round ends with a fault that was set but never reached; left in place, it could
  // strike a later test.
  platform::clearFaults();
  EXPECT_GE(failed, 4);  // header, message head, text, tail
  EXPECT_NE(parsed(test::readFile(dir / "one.pkt")).text.find("\rsome news\r\n\r--- "),
            std::string::npos);
}

TEST(PacketRandomNumbers, FirstMessageIdUsesTheByteSum) {
  EXPECT_EQ(outputByteSum(""), 0);
  EXPECT_EQ(outputByteSum("AB"), 131);
  // Bytes count as 0 to 255, not as signed characters, and the sum wraps to 16 bits: 300 * 255 =
  // 76500, less 65536, gives 10964.
  EXPECT_EQ(outputByteSum(std::string(300, '\xff')), static_cast<int16_t>(300 * 255));
  // Seed 77 draws r1 = 18597 and r2 = 24260 (0x5EC4); r1 * 3 = 0xD9EF.
  PacketRandom rng(77);
  EXPECT_EQ(firstMessageId(rng, 3), 0xD9EF5EC4u);
  PacketRandom again(77);
  // A byte sum of 0 wipes out the high half, so only r2 is left. A new generator is needed because
  // the first has already moved on.
  EXPECT_EQ(firstMessageId(again, 0), 0x5EC4u);
  for (int i = 0; i < 1000; ++i) {
    const int n = again.next();
    ASSERT_GE(n, 0);
    ASSERT_LE(n, 0x7FFF);
  }
}

}  // namespace
}  // namespace qrax
