/*
 * Tests the writing of netmail messages as numbered files, and the template expansion that fills
 * their bodies. A message is a fixed binary header, control lines that start with 0x01 and end
 * with CR, an optional inline text, an optional body with a tear line, and a closing NUL.
 * StoredMessageTest writes through writeStoredMessage into a temporary mail directory and picks
 * the file apart again. TemplateTest calls expandTemplate directly on temporary streams. Both can
 * make a chosen write fail, and clear that setting after each test.
 */
#include "netmail/netmail_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <optional>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "common/log.h"
#include "common/platform.h"
#include "common/version.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Size of the header: the last word checked sits at offset 188 and takes two bytes, so the text
// starts at 190.
constexpr std::size_t kHeader = 190;

// 5 Jan 2000, 14:07:09 local time.
int64_t fixedLocalTime() {
  // tm_year counts from 1900 and tm_mon from 0. With tm_isdst at -1, mktime works out daylight
  // saving itself, so the expected local time strings hold in every time zone.
  std::tm t{};
  t.tm_year = 100;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 14;
  t.tm_min = 7;
  t.tm_sec = 9;
  t.tm_isdst = -1;
  return static_cast<int64_t>(std::mktime(&t));
}

// The casts matter where char is signed: 0x0391 is stored as 91 03, and without them the 0x91
// would be sign-extended and spoil the upper bits.
unsigned le16(const std::string& m, std::size_t off) {
  return static_cast<unsigned char>(m[off]) | (static_cast<unsigned char>(m[off + 1]) << 8);
}

// The leading CR closes a body whose last line has no line end of its own.
std::string tearLine() {
  return std::string("\r--- Q-Rax.") + kPlatformName + " " + kVersion + "\r";
}

// The kludge lines of a message text (the bytes after the header), without 0x01 and CR.
std::vector<std::string> controlLinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t pos = 0;
  // Stops at the first byte that does not open a control line, so a 0x01 further down in the text
  // is not taken for one.
  while (pos < text.size() && text[pos] == '\x01') {
    const std::size_t cr = text.find('\r', pos);
    if (cr == std::string::npos) break;
    lines.push_back(text.substr(pos + 1, cr - pos - 1));
    pos = cr + 1;
  }
  return lines;
}

// Offset of the first byte after the control lines, 0 if there are none. Tests compare everything
// from here on exactly, so stray bytes between the parts are noticed.
std::size_t endOfControlLines(const std::string& text) {
  std::size_t pos = 0;
  while (pos < text.size() && text[pos] == '\x01') pos = text.find('\r', pos) + 1;
  return pos;
}

// Holds a ready message and settings that a test adjusts before it calls write(). Main,
// destination and origin address lie in different zones, so a mix-up changes the output.
class StoredMessageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings.mainAddress = FtnAddress{2, 5020, 100, 0};
    // The slash at the end is needed, because file names are appended to this string directly.
    settings.mailOut = dir / "netmail/";
    fs::create_directories(settings.mailOut);
    message.dest = FtnAddress{1, 200, 30, 0};
    message.orig = FtnAddress{5, 600, 70, 0};
    message.toName = "SysOp";
    message.subject = "subject";
    message.attribute = 0x0181;
    message.time = fixedLocalTime();
  }
  // Faults and verbosity are set through free functions and outlive the fixture, so they are reset
  // here, even after an ASSERT has left the test early.
  void TearDown() override {
    platform::clearFaults();
    setVerbose(false);
  }

  std::vector<std::string> messageFiles() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(settings.mailOut)) {
      names.push_back(e.path().filename().string());
    }
    // Directory iteration has no fixed order; sorting lets tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // Sets text file, inline text, flags and body kind from the arguments on every call, replacing
  // whatever a test put there; all other fields are taken from message as they stand.
  bool write(const std::string& textFile = {}, std::optional<std::string> inlineText = {},
             unsigned flags = 0, MessageBody body = MessageBody::kTemplate) {
    message.textFile = textFile;
    message.inlineText = std::move(inlineText);
    message.flags = flags;
    message.body = body;
    return writeStoredMessage(message, settings);
  }

  // Text after the header of the one message written into an empty MAIL_OUT.
  std::string onlyMessageText() const {
    // Numbering in an empty directory starts at 2, so this works only for the first message
    // written there.
    const std::string m = readFile(settings.mailOut + "2.msg");
    EXPECT_GE(m.size(), kHeader);
    // substr throws when the start lies past the end, so a file that is too short yields an empty
    // text after the failed check.
    return m.size() >= kHeader ? m.substr(kHeader) : std::string();
  }

  TempDir dir;
  NetmailSettings settings;
  NetmailMessage message;
  LogCapture log;
};

TEST_F(StoredMessageTest, HeaderFieldsSitAtTheirOffsetsLittleEndian) {
  message.dest = FtnAddress{1, 200, 30, 4};
  message.orig = FtnAddress{5, 600, 70, 8};
  message.subject = "/files/foo.zip";
  message.attribute = 0x0391;
  ASSERT_TRUE(write());
  const std::string m = readFile(settings.mailOut + "2.msg");
  ASSERT_GT(m.size(), kHeader);

  struct Text {
    std::size_t offset, width;
    std::string value;
  };
  // These fields and the thirteen words below cover the header without a gap: 36 + 36 + 72 + 20 =
  // 164, and 13 * 2 more bytes make 190.
  const Text texts[] = {{0, 36, "Q-Rax"},
                        {36, 36, "SysOp"},
                        {72, 72, "/files/foo.zip"},
                        {144, 20, "05 Jan 00  14:07:09"}};
  for (const auto& t : texts) {
    SCOPED_TRACE(t.offset);
    std::string expected = t.value;
    // Padding the expected value with NULs checks the unused rest of the field too, where leftover
    // memory could otherwise reach the file.
    expected.resize(t.width, '\0');
    EXPECT_EQ(expected, m.substr(t.offset, t.width));
  }

  struct Word {
    std::size_t offset;
    unsigned value;
  };
  // Destination comes before origin for node, zone and point, but after it for net: 600 at 172 is
  // the origin's, 200 at 174 the destination's. The address parts all differ, so a swap cannot go
  // unnoticed.
  const Word words[] = {{164, 0},   {166, 30},     {168, 70}, {170, 0}, {172, 600},
                        {174, 200}, {176, 1},      {178, 5},  {180, 4}, {182, 8},
                        {184, 0},   {186, 0x0391}, {188, 0}};
  for (const auto& w : words) {
    SCOPED_TRACE(w.offset);
    EXPECT_EQ(w.value, le16(m, w.offset));
  }
}

// A text that is too long still ends in a NUL inside its field: 50 letters become 35 plus NUL, 100
// become 71 plus NUL. The date is checked because a subject that ran over would land in it.
TEST_F(StoredMessageTest, LongTextsAreCutToTheFieldWidthMinusOne) {
  message.toName = std::string(50, 'T');
  message.subject = std::string(100, 'S');
  ASSERT_TRUE(write());
  const std::string m = readFile(settings.mailOut + "2.msg");
  ASSERT_GT(m.size(), kHeader);
  EXPECT_EQ(std::string(35, 'T') + '\0', m.substr(36, 36));
  EXPECT_EQ(std::string(71, 'S') + '\0', m.substr(72, 72));
  EXPECT_EQ("05 Jan 00  14:07:09", m.substr(144, 19));
}

// The next number is the highest one present plus one; gaps are not filled. "0012.MSG" counts as
// decimal 12 despite its zeros, so the message becomes 13.
TEST_F(StoredMessageTest, MessageGoesUnderTheNextFreeNumber) {
  writeFile(settings.mailOut + "7.MSG", "x");
  writeFile(settings.mailOut + "0012.MSG", "x");
  ASSERT_TRUE(write());
  EXPECT_GT(fs::file_size(settings.mailOut + "13.msg"), kHeader);
  EXPECT_EQ(3u, messageFiles().size());
}

// 32767 is the last number in use; beyond it the write fails and does not wrap round to lower
// ones.
TEST_F(StoredMessageTest, NoNumberLeftAfter32767) {
  writeFile(settings.mailOut + "32767.MSG", "x");
  EXPECT_FALSE(write());
  EXPECT_EQ(std::vector<std::string>{"32767.MSG"}, messageFiles());
  EXPECT_NE(std::string::npos, log.text().find(" ? Q-Rax Error: unable to create new message\n"));
}

TEST_F(StoredMessageTest, MessagesInARowGetConsecutiveNumbers) {
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(write());
  // fidoName gives each name the form used on disk, so the comparison does not depend on letter
  // case.
  EXPECT_EQ((std::vector<std::string>{platform::fidoName("2.msg"), platform::fidoName("3.msg"),
                                      platform::fidoName("4.msg")}),
            messageFiles());
}

// A tosser that drops duplicate MSGIDs must get every one of a burst written within one
// hundredth of a second (the replies of one request, the attaches of one toss).
TEST_F(StoredMessageTest, MessagesInABurstGetMsgidsOfTheirOwn) {
  constexpr int kBurst = 40;
  // All messages carry the same fixed time, so their ids can differ only through the running clock
  // and the step taken on a repeat.
  for (int i = 0; i < kBurst; ++i) ASSERT_TRUE(write());
  // A set drops repeats, so its size reaches 40 only if every id is different.
  std::set<std::string> msgids;
  for (const std::string& name : messageFiles()) {
    std::string text = readFile(settings.mailOut + name).substr(kHeader);
    for (const std::string& line : controlLinesOf(text)) {
      // rfind with position 0 can match at the start only, which makes it a test for the prefix.
      if (line.rfind("MSGID: ", 0) == 0) msgids.insert(line);
    }
  }
  EXPECT_EQ(msgids.size(), static_cast<std::size_t>(kBurst));
}

TEST_F(StoredMessageTest, TakenNameIsSkippedNotOverwritten) {
  // A directory is not counted by the numbering, but its name is taken all the same.
  fs::create_directory(settings.mailOut + "2.msg");
  // Number 2 looks free to the numbering, but creating the file fails on the directory, and the
  // writer goes on to 3.
  ASSERT_TRUE(write());
  EXPECT_TRUE(fs::is_directory(settings.mailOut + "2.msg"));
  EXPECT_TRUE(fs::is_regular_file(settings.mailOut + "3.msg"));
}

// The mail directory is not created on demand, and the failure leaves exactly one line in the log.
TEST_F(StoredMessageTest, MissingMailDirectoryFails) {
  settings.mailOut = dir / "nowhere/";
  EXPECT_FALSE(write());
  EXPECT_FALSE(test::exists(settings.mailOut));
  EXPECT_EQ(" ? Q-Rax Error: unable to create new message\n", log.text());
}

// Every write of a message, from the header to the closing NUL, may fail; none leaves a message
// behind for the mailer to send.
TEST_F(StoredMessageTest, FailedWriteLeavesNoMessage) {
  const std::string textFile = dir / "body.txt";
  writeFile(textFile, "body ~N\r\n");
  message.values.fileName = "FOO.ZIP";
  int failed = 0;
  // Each pass fails one write later than the last. The loop ends with the first success, when nth
  // lies past the number of writes a message takes; 20 is only a limit for the loop.
  for (int nth = 1; nth < 20; ++nth) {
    SCOPED_TRACE(nth);
    log.clear();
    platform::failNth(platform::FaultOp::kWrite, nth);
    if (write(textFile, "inline")) break;
    ++failed;
    EXPECT_TRUE(messageFiles().empty());
    EXPECT_EQ(" ? Q-Rax Error: unable to create new message\n", log.text());
  }
  // The last fault was armed but never reached, so it would still hit a later write.
  platform::clearFaults();
  // Header, control lines, inline text and its line end, body, tear line, NUL.
  EXPECT_GE(failed, 7);
  // The name 2.msg shows that the failed attempts removed their files, since leftovers would have
  // pushed the number up.
  ASSERT_EQ(std::vector<std::string>{platform::fidoName("2.msg")}, messageFiles());
  const std::string text = onlyMessageText();
  // The NUL is added as a char. Inside a string literal it would end the text and not be compared.
  EXPECT_EQ("inline\r\nbody FOO.ZIP\r\n" + tearLine() + '\0', text.substr(endOfControlLines(text)));
}

struct ControlCase {
  const char* name;
  FtnAddress dest;
  FtnAddress orig;
  unsigned flags;
  std::vector<std::string> lines;  // "MSGID" stands for the MSGID line, checked apart
};
// Google Test calls this to show the parameter in a failure report, which would otherwise be a
// dump of the object's bytes.
void PrintTo(const ControlCase& c, std::ostream* os) {
  *os << c.name;
}

// Joins the message fixture with the parameter, so TEST_P can use write() and the other helpers.
class ControlLineTest : public StoredMessageTest,
                        public ::testing::WithParamInterface<ControlCase> {};

TEST_P(ControlLineTest, LinesComeInOrder) {
  const ControlCase& c = GetParam();
  message.dest = c.dest;
  message.orig = c.orig;
  // Hundredths of a second since start, taken before and after the write, to bracket the value
  // hidden in the serial.
  const int64_t before = platform::msSinceStart() / 10;
  ASSERT_TRUE(write({}, {}, c.flags));
  const int64_t elapsed = platform::msSinceStart() / 10;
  const std::string text = onlyMessageText();
  const std::vector<std::string> lines = controlLinesOf(text);
  ASSERT_EQ(c.lines.size(), lines.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (c.lines[i] != "MSGID") {
      EXPECT_EQ(c.lines[i], lines[i]);
      continue;
    }
    // The MSGID address names the origin with its point even when that is 0, followed by eight
    // hexadecimal digits.
    const std::string prefix =
        formatText("MSGID: %d:%d/%d.%d ", c.orig.zone, c.orig.net, c.orig.node, c.orig.point);
    ASSERT_EQ(prefix.size() + 8, lines[i].size()) << lines[i];
    ASSERT_EQ(prefix, lines[i].substr(0, prefix.size()));
    const std::string hex = lines[i].substr(prefix.size());
    ASSERT_EQ(std::string::npos, hex.find_first_not_of("0123456789abcdef")) << hex;
    // The serial is the clock's seconds XOR the hundredths since start, moved on by one for
    // each earlier message of the run that would have had the same.
    const uint32_t serial = static_cast<uint32_t>(std::stoul(hex, nullptr, 16));
    // XOR undoes itself: if the hundredths are 250 and the time is T, then (T ^ 250) ^ T gives 250
    // again.
    const uint32_t hundredths = serial ^ static_cast<uint32_t>(fixedLocalTime());
    EXPECT_GE(hundredths, static_cast<uint32_t>(before));
    // The extra 100 leaves room for steps forced by earlier messages of the same process; the
    // burst test alone writes 40.
    EXPECT_LE(hundredths, static_cast<uint32_t>(elapsed) + 100);
  }
  // No inline text and no text file: the NUL follows the control lines at once.
  EXPECT_EQ(std::string(1, '\0'), text.substr(endOfControlLines(text)));
}

const std::string kPid = std::string("PID: Q-Rax.") + kPlatformName + " " + kVersion;

// The order is INTL, MSGID, FLAGS if a flag is set, PID, FMPT for an origin point and TOPT for a
// destination point. INTL puts the destination first and carries no points, which is why nonzero
// ones need lines of their own.
INSTANTIATE_TEST_SUITE_P(
    Cases, ControlLineTest,
    ::testing::Values(ControlCase{"NoFlagsNoPoints",
                                  {1, 200, 30, 0},
                                  {5, 600, 70, 0},
                                  0,
                                  {"INTL 1:200/30 5:600/70", "MSGID", kPid}},
                      ControlCase{"Dir",
                                  {1, 200, 30, 0},
                                  {5, 600, 70, 0},
                                  MessageFlags::kDir,
                                  {"INTL 1:200/30 5:600/70", "MSGID", "FLAGS DIR", kPid}},
                      ControlCase{"Kfs",
                                  {1, 200, 30, 0},
                                  {5, 600, 70, 0},
                                  MessageFlags::kKfs,
                                  {"INTL 1:200/30 5:600/70", "MSGID", "FLAGS KFS", kPid}},
                      ControlCase{"DirKfs",
                                  {1, 200, 30, 0},
                                  {5, 600, 70, 0},
                                  MessageFlags::kDir | MessageFlags::kKfs,
                                  {"INTL 1:200/30 5:600/70", "MSGID", "FLAGS DIR KFS", kPid}},
                      ControlCase{"OriginPoint",
                                  {1, 200, 30, 0},
                                  {5, 600, 70, 8},
                                  0,
                                  {"INTL 1:200/30 5:600/70", "MSGID", kPid, "FMPT 8"}},
                      ControlCase{"DestinationPoint",
                                  {1, 200, 30, 4},
                                  {5, 600, 70, 0},
                                  0,
                                  {"INTL 1:200/30 5:600/70", "MSGID", kPid, "TOPT 4"}},
                      ControlCase{"BothPointsAndFlags",
                                  {1, 200, 30, 4},
                                  {5, 600, 70, 8},
                                  MessageFlags::kDir,
                                  {"INTL 1:200/30 5:600/70", "MSGID", "FLAGS DIR", kPid, "FMPT 8",
                                   "TOPT 4"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The inline text is given without a line end and gets CR LF from the writer, so the body starts
// on a new line.
TEST_F(StoredMessageTest, InlineTextBodyAndTearLineFollowTheControlLines) {
  const std::string textFile = dir / "body.txt";
  writeFile(textFile, "File ~N\r\nSize ~G\r\n");
  message.values.fileName = "FOO.ZIP";
  message.values.size = 1234;
  ASSERT_TRUE(write(textFile, "Files sent:"));
  const std::string text = onlyMessageText();
  EXPECT_EQ("Files sent:\r\nFile FOO.ZIP\r\nSize 1234\r\n" + tearLine() + '\0',
            text.substr(endOfControlLines(text)));
}

// A body file that cannot be read does not fail the message: it goes out with the inline text
// alone, and without a tear line.
TEST_F(StoredMessageTest, BodyWithoutTextFileOrWithAMissingOne) {
  struct Case {
    const char* name;
    std::string textFile;
  };
  fs::create_directories(dir / "adir");
  const Case cases[] = {
      {"no file", ""}, {"missing file", dir / "missing.txt"}, {"a directory", dir / "adir"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The directory is emptied for each case so that the message is number 2 again, where
    // onlyMessageText() looks for it.
    fs::remove_all(settings.mailOut);
    fs::create_directories(settings.mailOut);
    ASSERT_TRUE(write(c.textFile, "only this"));
    const std::string text = onlyMessageText();
    EXPECT_EQ(std::string("only this\r\n") + '\0', text.substr(endOfControlLines(text)));
  }
}

TEST_F(StoredMessageTest, AsIsBodyKeepsEveryByte) {
  // Holds what a template would change: codes, a doubled '~', an include, 0x1A and 0x8D. With
  // kAsIs all of it is kept, and only the tear line is added.
  const std::string raw = std::string("tag ~N ~~ ~I/etc/passwd\r\nx\x1A\x8Dy\r\n");
  const std::string textFile = dir / "report.tmp";
  writeFile(textFile, raw);
  message.values.fileName = "FOO.ZIP";
  ASSERT_TRUE(write(textFile, {}, 0, MessageBody::kAsIs));
  const std::string text = onlyMessageText();
  EXPECT_EQ(raw + tearLine() + '\0', text.substr(endOfControlLines(text)));
}

TEST_F(StoredMessageTest, BodyAddressIsTheOriginAndItsMomentTheMessageTime) {
  const std::string textFile = dir / "body.txt";
  writeFile(textFile, "~A ~D ~T");
  message.orig = FtnAddress{5, 600, 70, 8};
  ASSERT_TRUE(write(textFile));
  const std::string text = onlyMessageText();
  EXPECT_EQ("5:600/70.8 05/01/2000 14:07" + tearLine() + '\0',
            text.substr(endOfControlLines(text)));
}

TEST_F(StoredMessageTest, VerboseLineNamesDestinationAndSubject) {
  // Compares presence with the setting, so a line logged while verbosity is off fails the test
  // just as a missing one does.
  for (bool on : {false, true}) {
    SCOPED_TRACE(on);
    log.clear();
    setVerbose(on);
    message.dest = FtnAddress{1, 200, 30, 4};
    ASSERT_TRUE(write());
    const bool logged =
        log.text().find("Creating msg to 1:200/30.4, subject\n") != std::string::npos;
    EXPECT_EQ(on, logged);
  }
}

// ---- Template expansion -----------------------------------------------------------------------

class TemplateTest : public ::testing::Test {
 protected:
  void TearDown() override { platform::clearFaults(); }

  // Runs one template text through expandTemplate and returns the output. It uses the current
  // values and fails the test if the expansion reports an error.
  std::string expand(const std::string& input, FtnAddress address = FtnAddress{1, 2, 3, 4}) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    EXPECT_TRUE(in && out);
    // ASSERT macros cannot be used in a function that returns a value, so the check is followed by
    // a return.
    if (!in || !out) return {};
    std::fwrite(input.data(), 1, input.size(), in);
    // C requires repositioning between writing to a stream and reading from it; this also takes
    // the expansion to the start of its input.
    std::rewind(in);
    EXPECT_TRUE(expandTemplate(in, out, address, values, mainAddress, fixedLocalTime()));
    std::rewind(out);
    std::string result;
    // An int, because EOF must stay distinct from the byte 0xFF.
    int c;
    while ((c = std::getc(out)) != EOF) result += static_cast<char>(c);
    std::fclose(in);
    std::fclose(out);
    return result;
  }

  TempDir dir;
  FtnAddress mainAddress{2, 5020, 100, 0};
  TemplateValues values;
};

struct CodeCase {
  std::string input;
  std::string expected;
};

TEST_F(TemplateTest, CodesWithEveryValueFilled) {
  values.fileName = "FOO.ZIP";
  values.description = "A fine file";
  values.magic = "FOO";
  values.areaTag = "NODELIST";
  values.areaComment = "Nodelists";
  values.size = 1234;
  values.origin = "2:5020/1";
  values.sender = "2:5020/2";
  values.replaces = "OLD.ZIP";
  const std::string version = std::string("Q-Rax ver ") + kVersion + "." + kPlatformName + ".";
  // Codes are capital letters. '~' and the character after it are dropped if they form no known
  // code, so "<~n~~~X~1~ >" loses five pairs and leaves "<>", and "~~N" leaves "N". A '~' at the
  // very end vanishes. Outside codes, 0x8D turns into 'H' and 0x1A is left out. The explicit
  // length 8 carries the NUL through the string constructor.
  const CodeCase cases[] = {
      {"~N ~G", "FOO.ZIP 1234"},
      {"~A", "1:2/3.4"},
      {"~C|~E|~L|~O", "Nodelists|NODELIST|FOO|A fine file"},
      {"~R|~S|~U", "OLD.ZIP|2:5020/1|2:5020/2"},
      {"~D ~T", "05/01/2000 14:07"},
      {"~V", version},
      {"<~n~~~X~1~ >", "<>"},
      {"~~N", "N"},
      {"ends in ~", "ends in "},
      {"x\x8Dy\x1Az", "xHyz"},
      {"a\r\nb\nc\r", "a\r\nb\nc\r"},
      {std::string("nul\0kept", 8), std::string("nul\0kept", 8)},
      {"\x8D~N\x1A", "HFOO.ZIP"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.expected, expand(c.input));
  }
}

// Unset texts leave no trace, but the size always prints as a number, so ~G gives "0".
TEST_F(TemplateTest, AbsentValuesWriteNothing) {
  EXPECT_EQ("[][][][][][][][]0", expand("[~C][~E][~L][~N][~O][~R][~S][~U]~G"));
}

// The zone alone decides: with zone 0 the main address steps in, while 3:0/0 is used as it is. The
// point is written even when it is 0.
TEST_F(TemplateTest, ZoneZeroAddressIsTheMainAddress) {
  EXPECT_EQ("2:5020/100.0", expand("~A", FtnAddress{0, 0, 0, 0}));
  EXPECT_EQ("3:0/0.0", expand("~A", FtnAddress{3, 0, 0, 0}));
}

// An included file is not expanded again: its ~N comes out as text and its 0x1A is kept, though
// 0x8D still turns into 'H'. The literal for its contents is split before "c", because "\x8Dc"
// would be read as one longer hex escape.
TEST_F(TemplateTest, IncludeFile) {
  // Bytes of an included file are copied, codes and 0x1A included.
  writeFile(dir / "inc.txt", std::string("IN\x1A\x8D") + "c~N");
  writeFile(dir / "HH.txt", "hh");
  // A name of exactly the longest length, so anything after it must be cut away.
  const std::string longName = std::string(79 - dir.path().size() - 4, 'n') + ".txt";
  writeFile(dir / longName, "long");
  // The cut-off case depends on this exact length: with 79 characters in the path, the "ignored"
  // appended to it falls away and the file is still found.
  ASSERT_EQ(79u, (dir / longName).size());

  const std::string inc = dir / "inc.txt";
  // The name runs to the end of the line, and a CR is written after the include whether the line
  // ended in CR, LF or not at all. Names match in any letter case, and 0x8D counts as 'H' in them
  // too, so "\x8DH.txt" opens HH.txt. A file that is not found, a name that is too long or an
  // empty name adds nothing but the line end.
  const CodeCase cases[] = {
      {"a~I" + inc + "\r\nb", "aIN\x1AHc~N\r\nb"},
      {"~I" + inc, "IN\x1AHc~N\r"},
      {"~I" + inc + "\nb", "IN\x1AHc~N\r\nb"},
      {"~I" + dir.path() + "INC.TXT\r\n", "IN\x1AHc~N\r\n"},
      {"~I" + dir.path() + "\x8DH.txt\r\n", "hh\r\n"},
      {"~I" + (dir / "missing.txt") + "\r\nb", "\r\nb"},
      {"~I" + (dir / longName) + "ignored\r\nb", "long\r\nb"},
      {"~I" + std::string(300, 'z') + "\r\nb", "\r\nb"},
      {"~I\r\nb", "\r\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    EXPECT_EQ(c.expected, expand(c.input));
  }
}

TEST_F(TemplateTest, FailedWriteIsReported) {
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  ASSERT_TRUE(in && out);
  std::fputs("~N and more", in);
  std::rewind(in);
  values.fileName = "FOO.ZIP";
  // Fails the very first write, so the error must travel back from the output stream to the return
  // value.
  platform::failNth(platform::FaultOp::kWrite, 1);
  EXPECT_FALSE(expandTemplate(in, out, FtnAddress{}, values, mainAddress, 0));
  std::fclose(in);
  std::fclose(out);
}

TEST_F(TemplateTest, MissingFileIsRefusedWithoutTouchingTheOther) {
  std::FILE* f = std::tmpfile();
  ASSERT_NE(nullptr, f);
  std::fputs("~N", f);
  std::rewind(f);
  EXPECT_FALSE(expandTemplate(f, nullptr, FtnAddress{}, values, mainAddress, 0));
  // Position 0 shows that the refusal came before anything was read; the same check below shows
  // that nothing was written.
  EXPECT_EQ(0, std::ftell(f));
  EXPECT_FALSE(expandTemplate(nullptr, f, FtnAddress{}, values, mainAddress, 0));
  EXPECT_EQ(0, std::ftell(f));
  std::fclose(f);
}

}  // namespace
}  // namespace qrax
