/*
 * Checks the stored message format, one message per numbered file: its binary header, the control
 * lines that refine the addresses, the reading of a whole message and the choice of the next file
 * number. Header checks work on byte arrays in memory, while reading and numbering use a fresh
 * temporary directory for each test. Messages to be read are built by encoding a header and
 * appending raw text, so the decoder depends on the encoder here. Reserving a number creates the
 * empty file at once, and that file is what makes the next reservation go higher.
 */
#include "ftn/msg_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace qrax {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::writeFile;

TEST(StoredMessageHeader, DecodingStopsAtTheFieldEnd) {
  StoredMessageBytes b;
  b.fill('X');  // no NUL anywhere: every text runs to its field's end
  const StoredMessageHeader h = decodeStoredMessageHeader(b);
  // The four text fields are 36, 36, 72 and 20 bytes wide, and a text may fill its field with no
  // NUL at the end.
  EXPECT_EQ(std::string(36, 'X'), h.fromName);
  EXPECT_EQ(std::string(36, 'X'), h.toName);
  EXPECT_EQ(std::string(72, 'X'), h.subject);
  EXPECT_EQ(std::string(20, 'X'), h.date);

  StoredMessageHeader in;
  in.fromName = "Q-Rax";
  in.toName = "Somebody";
  in.subject = "subject";
  in.date = "05 Jan 00  14:07:09";
  // The -1 must survive being stored in sixteen bits and come back signed, not as 65535.
  in.dest = FtnAddress{2, -1, 300, 4};
  in.orig = FtnAddress{3, 5020, 17, 0};
  in.attribute = 0x0391;
  in.timesRead = 7;
  const StoredMessageHeader out = decodeStoredMessageHeader(encodeStoredMessageHeader(in));
  EXPECT_EQ(in.toName, out.toName);
  EXPECT_EQ(in.subject, out.subject);
  EXPECT_EQ(in.date, out.date);
  EXPECT_EQ(in.dest, out.dest);
  EXPECT_EQ(in.orig, out.orig);
  EXPECT_EQ(in.attribute, out.attribute);
  EXPECT_EQ(in.timesRead, out.timesRead);
}

// Marking a request received rewrites the header another program wrote: only the attribute may
// change, not the bytes after a text's NUL nor the fields around it.
TEST(StoredMessageHeader, SettingTheAttributeTouchesNothingElse) {
  StoredMessageBytes b;
  // Neighbouring bytes differ by 7, so a byte moved or copied from next to it is noticed. The
  // pattern also puts something other than padding behind the texts.
  for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 7 + 3);
  const StoredMessageBytes before = b;
  const StoredMessageHeader old = decodeStoredMessageHeader(b);
  // The old bits are kept by the OR, which yields an int and so needs the cast back.
  setStoredAttribute(b, static_cast<uint16_t>(old.attribute | MessageAttribute::kReceived));
  for (std::size_t i = 0; i < b.size(); ++i) {
    // These two bytes hold the attribute; every other byte must be as it was.
    if (i != 186 && i != 187) {
      EXPECT_EQ(b[i], before[i]) << "byte " << i;
    }
  }
  const StoredMessageHeader now = decodeStoredMessageHeader(b);
  EXPECT_EQ(now.attribute, old.attribute | MessageAttribute::kReceived);
  EXPECT_EQ(now.replyTo, old.replyTo);
  EXPECT_EQ(now.nextReply, old.nextReply);
}

// The control lines other programs write, read for the addresses of both ends. Fields start as
// the header gives them; a number that is not there leaves its field and the ones after it.
TEST(AddressControlLine, ReadsWhatEachLineGives) {
  struct Case {
    const char* line;
    FtnAddress dest;
    FtnAddress orig;
  };
  // The zones start at -1, which makes it visible whether a line supplied one.
  const FtnAddress d0{-1, 5020, 1, 0}, o0{-1, 5020, 17, 0};
  // "1:100/x" gives zone 1 and net 100, but the node is no number, so node 1 stays and the origin
  // after it is not read. From MSGID only the zone is taken: 3:50/7 changes the zone to 3 and
  // leaves net 5020, and 50/7 changes nothing. The \x01 stands in a literal of its own before FMPT
  // because F is a hex digit and would be taken into the escape.
  const Case cases[] = {
      {"\x01INTL 2:5020/1 2:5020/17", {2, 5020, 1, 0}, {2, 5020, 17, 0}},
      {"\x01INTL 1:100/1  3:200/17 junk", {1, 100, 1, 0}, {3, 200, 17, 0}},
      {"\x01INTL 1:100/x 3:200/17", {1, 100, 1, 0}, o0},
      {"\x01INTL", d0, o0},
      {"\x01TOPT 4", {-1, 5020, 1, 4}, o0},
      {"\x01"
       "FMPT -2",
       d0,
       {-1, 5020, 17, -2}},
      {"\x01"
       "FMPT",
       d0, o0},
      {"\x01MSGID: 3:50/7 1234abcd", d0, {3, 5020, 17, 0}},
      {"\x01MSGID: 50/7 1234abcd", d0, o0},
      {"\x01PID: something", d0, o0},
      // The first of TOPT, FMPT, MSGID, INTL that the line holds decides how it is read.
      {"\x01"
       "FMPT 3 TOPT 9",
       {-1, 5020, 1, 9},
       o0},
  };
  for (const Case& c : cases) {
    // Fresh copies for each line, since the call changes both in place.
    FtnAddress dest = d0, orig = o0;
    readAddressControlLine(c.line, dest, orig);
    // The + 1 keeps the leading \x01 out of the failure message.
    EXPECT_EQ(formatAddress(dest), formatAddress(c.dest)) << c.line + 1;
    EXPECT_EQ(formatAddress(orig), formatAddress(c.orig)) << c.line + 1;
  }
}

// ---- Reading a whole message ------------------------------------------------------------------

std::string headerBytes(const std::string& toName) {
  StoredMessageHeader h;
  h.fromName = "Sysop";
  h.toName = toName;
  h.subject = "password -Q";
  h.orig = {2, 5020, 17, 0};
  h.dest = {2, 5020, 1, 0};
  // Together these two bits are the 0x0101 that the decoding test expects.
  h.attribute = MessageAttribute::kPrivate | MessageAttribute::kLocal;
  const StoredMessageBytes b = encodeStoredMessageHeader(h);
  return std::string(b.begin(), b.end());
}

// An empty text and no text are different results: a header with nothing behind it is a message
// with the text "", but bytes too few for a header give no message.
struct DecodeCase {
  const char* name;
  std::string bytes;
  std::optional<std::string> text;  // nothing: no message
};
// GoogleTest finds this by argument lookup and prints the name instead of the raw bytes of the
// case.
void PrintTo(const DecodeCase& c, std::ostream* os) {
  *os << c.name;
}

class DecodeStoredMessage : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeStoredMessage, HeaderAndText) {
  const DecodeCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "1.msg", c.bytes);
  // The same from the bytes, from a path, and from an open file not at its start.
  FileHandle f(std::fopen((dir / "1.msg").c_str(), "rb"));
  ASSERT_TRUE(f);
  // Leaves the position at the end, so the reader has to go back to the start by itself to find
  // the header.
  std::fseek(f.get(), 0, SEEK_END);
  // All three ways of reading must agree, and the path is read while the same file is still open
  // here.
  const std::optional<StoredMessage> read[] = {
      decodeStoredMessage(c.bytes), readStoredMessage(dir / "1.msg"), readStoredMessage(f.get())};
  for (const std::optional<StoredMessage>& m : read) {
    ASSERT_EQ(m.has_value(), c.text.has_value());
    // Where no message was wanted there is nothing further to compare.
    if (!m) continue;
    EXPECT_EQ(m->text, *c.text);
    EXPECT_EQ(m->header.toName, "Q-Rax");
    EXPECT_EQ(m->header.subject, "password -Q");
    EXPECT_EQ(m->header.orig, (FtnAddress{2, 5020, 17, 0}));
    EXPECT_EQ(m->header.attribute, 0x0101);
  }
}

const std::string kRequest = "\x01INTL 2:5020/1 2:5020/17\r+UTILS\r-NEWS\r--- tear\r";

// The NUL is added as a char because a literal would end at it. The text stops at the first NUL
// wherever it lies, 5000 characters in for one case, and without a NUL it runs to the end of the
// bytes. Text beyond kStoredMessageTextMax is dropped and the message is still returned. The case
// names become test names, so they may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, DecodeStoredMessage,
    ::testing::Values(
        DecodeCase{"TextEndsAtItsNul", headerBytes("Q-Rax") + kRequest + '\0' + "garbage",
                   kRequest},
        DecodeCase{"NoNulReadsToTheEnd", headerBytes("Q-Rax") + kRequest, kRequest},
        DecodeCase{"HeaderOnly", headerBytes("Q-Rax"), ""},
        DecodeCase{"NulPastTheFirstBlock",
                   headerBytes("Q-Rax") + std::string(5000, 'x') + '\0' + "rest",
                   std::string(5000, 'x')},
        DecodeCase{"TextBounded",
                   headerBytes("Q-Rax") + std::string(kStoredMessageTextMax + 10, 'y'),
                   std::string(kStoredMessageTextMax, 'y')},
        DecodeCase{"ShorterThanAHeader", headerBytes("Q-Rax").substr(0, 189), std::nullopt},
        DecodeCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ReadStoredMessage, MissingFileOrDirectory) {
  TempDir dir;
  fs::create_directory(dir / "2.msg");
  // On Linux a directory can be opened for reading and fails only when read, so the second call
  // tests another failure than the first.
  EXPECT_FALSE(readStoredMessage(dir / "1.msg"));
  EXPECT_FALSE(readStoredMessage(dir / "2.msg"));
  // The cast picks the overload that takes an open file.
  EXPECT_FALSE(readStoredMessage(static_cast<std::FILE*>(nullptr)));
}

// ---- Numbering ------------------------------------------------------------------------------

struct NumberingCase {
  const char* name;
  std::vector<std::string> present;
  int expected;
};
void PrintTo(const NumberingCase& c, std::ostream* os) {
  *os << c.name;
}

class MessageNumbering : public ::testing::TestWithParam<NumberingCase> {};

// The next number is one above the highest found, and at least 2, so neither an empty directory
// nor one with only 0.MSG yields 1.
TEST_P(MessageNumbering, NextNumberFollowsTheHighest) {
  const NumberingCase& c = GetParam();
  TempDir dir;
  for (const auto& name : c.present) writeFile(dir / name, "x");
  std::optional<ReservedMessage> m = reserveMessageFile(dir.path());
  ASSERT_TRUE(m);
  EXPECT_EQ(m->number, c.expected);
  // The expected name goes through fidoName because the case of file names depends on the system.
  EXPECT_EQ(m->path, dir / platform::fidoName(std::to_string(c.expected) + ".msg"));
  ASSERT_TRUE(m->file);
  // The number is taken before anything is written.
  ASSERT_TRUE(fs::is_regular_file(m->path));
  EXPECT_EQ(fs::file_size(m->path), 0u);
  // Exactly one entry more than before, so no helper file is left behind.
  EXPECT_EQ(test::entries(dir.path()).size(), c.present.size() + 1);
  for (const auto& name : c.present) EXPECT_EQ(test::readFile(dir / name), "x") << name;
}

// A name counts when its extension is MSG in either case, and its number is the digits at its
// start: 0012.MSG is 12 and 20abc.MSG is 20, while READ.MSG does not raise the highest. Numbers
// are cut to sixteen bits, so 65537 counts as 1 and the next is 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageNumbering,
    ::testing::Values(NumberingCase{"Empty", {}, 2}, NumberingCase{"OnlyZero", {"0.MSG"}, 2},
                      NumberingCase{"HighWaterMarkOnly", {"1.msg"}, 2},
                      NumberingCase{"LeadingZeros", {"7.MSG", "0012.MSG"}, 13},
                      NumberingCase{"NameWithoutNumber", {"7.MSG", "READ.MSG"}, 8},
                      NumberingCase{"TextBeforeFirstDot", {"5.OLD.MSG"}, 6},
                      NumberingCase{"LowerCase", {"3.msg"}, 4},
                      NumberingCase{"MixedCase", {"9.Msg", "2.MSG"}, 10},
                      NumberingCase{"OtherExtensions", {"44.TXT", "44.MSGX", "2.MSG"}, 3},
                      NumberingCase{"DigitsThenLetters", {"20abc.MSG"}, 21},
                      NumberingCase{"NegativeNumber", {"-5.MSG", "2.MSG"}, 3},
                      NumberingCase{"LastFreeNumber", {"32766.MSG"}, 32767},
                      NumberingCase{"SixteenBitWrap", {"65537.MSG"}, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MessageNumbering, ReservedFilesGetConsecutiveNumbers) {
  TempDir dir;
  std::optional<ReservedMessage> first = reserveMessageFile(dir.path());
  // The first file is still open and empty, yet its name alone must push this number to 3.
  std::optional<ReservedMessage> second = reserveMessageFile(dir.path());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->number, 2);
  EXPECT_EQ(second->number, 3);
}

TEST(MessageNumbering, NoNumberOrNoDirectory) {
  TempDir dir;
  // 32767 is the highest number a message can have, so there is none left to give and the
  // directory must stay as it is.
  writeFile(dir / "32767.MSG", "x");
  EXPECT_FALSE(reserveMessageFile(dir.path()));
  EXPECT_EQ(test::entries(dir.path()), std::vector<std::string>{"32767.MSG"});
  EXPECT_FALSE(reserveMessageFile(dir / "nowhere/"));
  // A missing directory is a failure and must not be created on the way.
  EXPECT_FALSE(fs::exists(dir / "nowhere"));
}

}  // namespace
}  // namespace qrax
