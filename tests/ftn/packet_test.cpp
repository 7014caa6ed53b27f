/*
 * Checks the bytes of an outgoing mail packet that holds one message. A sample message is encoded
 * in pieces, which must be joined in the order packet header, message head, text, tail. The result
 * goes through a separate test parser, and its fields are compared with what was put in. Where the
 * exact position or byte order matters, the tests look at the raw bytes instead.
 */
#include "ftn/packet.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/packet_reader.h"

namespace qrax {
namespace {

using test::PacketParser;
using test::ReadPacket;

PacketMessage message() {
  PacketMessage m;
  m.orig = {2, 5020, 1, 3};
  m.dest = {1, 100, 7, 4};
  // Years in this structure count from 1900 and months from 0, so this is 29 February 2024, a leap
  // day.
  m.time.tm_year = 2024 - 1900;
  m.time.tm_mon = 1;
  m.time.tm_mday = 29;
  m.time.tm_hour = 12;
  m.time.tm_min = 34;
  m.time.tm_sec = 56;
  m.password = "pw";
  m.dateText = "29 Feb 24  12:34:56";
  m.attribute = 0x0101;
  m.toName = "To";
  m.fromName = "From";
  m.subject = "Subject";
  m.msgid = 0xabc;
  m.pid = "Tool 1";
  m.tearLine = "Tool";
  m.originText = "Somewhere";
  return m;
}

std::string packet(const PacketMessage& m, const std::string& text = "Hello\r") {
  // Head and tail take the same message, so the area and addresses agree on both sides of the
  // text.
  return encodePacketHeader(m) + encodeMessageHead(m) + text + encodeMessageTail(m);
}

ReadPacket parsed(const std::string& bytes) {
  ReadPacket p;
  std::string error;
  // A parse error is reported with the parser's reason, but the test goes on with whatever was
  // read.
  EXPECT_TRUE(PacketParser(bytes).parse(p, error)) << error;
  return p;
}

TEST(PacketEncoder, HeaderAndPackedMessage) {
  const PacketMessage m = message();
  EXPECT_EQ(encodePacketHeader(m).size(), kPacketHeaderSize);
  const ReadPacket p = parsed(packet(m));
  // Paired by position with the numbers below, so the two lists must be changed together. The
  // month stays 1 for February, as in the time structure, while the year is written in full.
  const int header[] = {p.origNode, p.destNode,  p.year,      p.month,     p.day,
                        p.hour,     p.minute,    p.second,    p.baud,      p.packetType,
                        p.origNet,  p.destNet,   p.qOrigZone, p.qDestZone, p.origZone,
                        p.destZone, p.origPoint, p.destPoint};
  const int want[] = {1, 7, 2024, 1, 29, 12, 34, 56, 2400, 2, 5020, 100, 2, 1, 2, 1, 3, 4};
  for (std::size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(header[i], want[i]) << i;
  // The explicit length keeps the NULs that pad the password to its eight bytes.
  EXPECT_EQ(p.password, std::string("pw\0\0\0\0\0\0", 8));
  EXPECT_EQ(p.capability, 0x0001);
  // The same capability word with its two bytes exchanged.
  EXPECT_EQ(p.capabilitySwapped, 0x0100);
  EXPECT_EQ(p.productLow, 0xFE);
  EXPECT_EQ(p.messageType, 2);
  EXPECT_EQ(p.msgOrigNode, 1);
  EXPECT_EQ(p.msgDestNode, 7);
  EXPECT_EQ(p.msgOrigNet, 5020);
  EXPECT_EQ(p.msgDestNet, 100);
  EXPECT_EQ(p.attribute, 0x0101);
  // 19 characters and a NUL fill the field of 20.
  EXPECT_EQ(p.dateField, std::string("29 Feb 24  12:34:56\0", 20));
  EXPECT_EQ(p.toName, "To");
  EXPECT_EQ(p.fromName, "From");
  EXPECT_EQ(p.subject, "Subject");
}

struct TextCase {
  const char* name;
  std::string areaTag;
  FtnAddress orig;
  FtnAddress dest;
  std::string text;
  friend void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }
};

class PacketEncoderText : public ::testing::TestWithParam<TextCase> {};

TEST_P(PacketEncoderText, LinesAroundTheText) {
  const TextCase& c = GetParam();
  PacketMessage m = message();
  m.areaTag = c.areaTag;
  m.orig = c.orig;
  m.dest = c.dest;
  EXPECT_EQ(parsed(packet(m)).text, c.text);
}

// An empty area tag makes netmail, which gets an INTL line with the destination first. FMPT and
// TOPT appear only when the point in question is not 0. Echomail starts with AREA instead, carries
// none of these three, and ends with SEEN-BY and PATH giving the origin's net and node. The FMPT
// line is spelled \001 because an octal escape stops after three digits, whereas \x01 would
// swallow the F.
INSTANTIATE_TEST_SUITE_P(
    Cases, PacketEncoderText,
    ::testing::Values(
        TextCase{
            "NetmailBetweenPoints",
            "",
            {2, 5020, 1, 3},
            {1, 100, 7, 4},
            "\x01MSGID: 2:5020/1.3 00000abc\r\x01PID: Tool 1\r\001FMPT 3\r\x01TOPT 4\r"
            "\x01INTL 1:100/7 2:5020/1\rHello\r\r--- Tool\r * Origin: Somewhere (2:5020/1.3)\r"},
        TextCase{"NetmailBetweenNodes",
                 "",
                 {2, 5020, 1, 0},
                 {2, 5020, 2, 0},
                 "\x01MSGID: 2:5020/1.0 00000abc\r\x01PID: Tool 1\r\x01INTL 2:5020/2 2:5020/1\r"
                 "Hello\r\r--- Tool\r * Origin: Somewhere (2:5020/1.0)\r"},
        TextCase{"Echomail",
                 "R50.SYSOP",
                 {2, 5020, 1, 3},
                 {1, 100, 7, 4},
                 "AREA:R50.SYSOP\r\x01MSGID: 2:5020/1.3 00000abc\r\x01PID: Tool 1\rHello\r"
                 "\r--- Tool\r * Origin: Somewhere (2:5020/1.3)\rSEEN-BY: 5020/1\r"
                 "\x01PATH: 5020/1\r"}),
    [](const auto& info) { return std::string(info.param.name); });

// Texts end at a zero byte, which would otherwise end a field early and shift every byte after
// it; long texts are kept whole.
TEST(PacketEncoder, TextsStopAtAZeroByteAndAreNotCutShort) {
  PacketMessage m = message();
  // One character more than the field holds; the ninth must be dropped and not run into the bytes
  // behind it.
  m.password = "123456789";
  m.dateText = std::string("29 Feb 24  12:34:56 and more");
  // The length is given so that the NUL and the x after it get into the string.
  m.toName = std::string("To\0x", 4);
  m.subject = std::string(71, 's');
  m.pid = std::string("Tool\0x", 6);
  m.tearLine = std::string(400, 't');
  m.originText = std::string("Here\0x", 6);
  m.areaTag = std::string(300, 'A');
  const std::string bytes = packet(m);
  // The password starts at byte 26 of the packet header.
  EXPECT_EQ(bytes.substr(26, 8), "12345678");
  const ReadPacket p = parsed(bytes);
  EXPECT_EQ(p.dateField, std::string("29 Feb 24  12:34:56\0", 20));
  EXPECT_EQ(p.toName, "To");
  EXPECT_EQ(p.subject, std::string(71, 's'));
  EXPECT_EQ(p.text, "AREA:" + std::string(300, 'A') +
                        "\r\x01MSGID: 2:5020/1.3 00000abc\r\x01PID: Tool\rHello\r\r--- " +
                        std::string(400, 't') +
                        "\r * Origin: Here (2:5020/1.3)\rSEEN-BY: 5020/1\r\x01PATH: 5020/1\r");
}

TEST(PacketEncoder, NumbersAreLittleEndianSixteenBits) {
  PacketMessage m = message();
  // Both bytes of each number differ and none is zero, so swapped bytes show and the literals
  // below are not ended early by a NUL. Zone -1 is written as ff ff.
  m.orig = {-1, 0x1234, 0x5678, 0};
  m.attribute = 0xA55A;
  const std::string header = encodePacketHeader(m);
  // The origin's node is at offset 0, its net at 20 and its zone at 46.
  EXPECT_EQ(header.substr(0, 2), "\x78\x56");
  EXPECT_EQ(header.substr(20, 2), "\x34\x12");
  EXPECT_EQ(header.substr(46, 2), "\xff\xff");
  EXPECT_EQ(encodeMessageHead(m).substr(10, 2), "\x5a\xa5");
}

TEST(PacketEncoder, TailEndsTheTextAndThePacket) {
  const std::string tail = encodeMessageTail(message());
  // The first zero ends the message text and the other two form the zero word that ends the
  // packet.
  EXPECT_EQ(tail.substr(tail.size() - 3), std::string(3, '\0'));
  // No zero may come earlier, or a reader would take the text as finished before the origin line.
  EXPECT_EQ(tail.find('\0'), tail.size() - 3);
}

}  // namespace
}  // namespace qrax
