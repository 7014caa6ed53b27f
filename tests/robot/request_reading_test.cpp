/*
 * Checks how a request's text is cut into lines and how the sender and destination are worked out
 * before any command is read. The line reader hands out lines of limited length and remembers its
 * position. The control-line reader starts from the nets and nodes of the message header, lets the
 * control lines correct them, and returns the offset at which the body begins, from where a line
 * reader can go on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "robot/request_scan.h"

namespace qrax {
namespace {

// Text after the last complete line is not returned, so a case shows such a loss as a missing
// element.
std::vector<std::string> linesOf(std::string_view text) {
  RequestLineReader reader(text);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line)) lines.push_back(line);
  return lines;
}

using Lines = std::vector<std::string>;

// A line holds at most 79 characters, and the character after a full line is consumed whatever it
// is. If that is the CR, no empty line follows; if it is a letter such as Z, it vanishes and the
// next line starts behind it.
TEST(RequestLineReader, LinesAsTheRobotReadsThem) {
  const std::string l79(79, 'x');
  struct Case {
    const char* name;
    std::string text;
    Lines lines;
  };
  const Case cases[] = {
      {"CR ends a line, LF is dropped", "+A\r\n-B\r\rC\nD\r", {"+A", "-B", "", "CD"}},
      {"a last line without CR is not read", "+A\r+B", {"+A"}},
      {"LF alone ends nothing", "+A\n+B\n", {}},
      {"79 characters and the CR", l79 + "\r+B\r", {l79, "+B"}},
      {"the 80th character is lost, the rest is a line",
       std::string(79, 'a') + "Z" + std::string(20, 'b') + "\r",
       {std::string(79, 'a'), std::string(20, 'b')}},
      {"a full line at the end is not read", l79, {}},
      {"a full line, then its last character", l79 + "\r", {l79}},
  };
  for (const Case& c : cases) EXPECT_EQ(linesOf(c.text), c.lines) << c.name;
}

// The control line takes 1 + 6 + 1 = 8 characters, so offset 8 is the plus sign.
TEST(RequestLineReader, StartsWhereItIsTold) {
  const std::string text = "\x01INTL x\r+A\r";
  RequestLineReader reader(text, 8);
  std::string line;
  ASSERT_TRUE(reader.next(line));
  EXPECT_EQ(line, "+A");
  EXPECT_EQ(reader.position(), text.size());
  EXPECT_FALSE(reader.next(line));
}

// Zone 7 and point 9 occur in no expected address, so a reader that used them would fail the
// cases.
StoredMessageHeader headerTo(int16_t destNet, int16_t destNode, int16_t origNet, int16_t origNode) {
  StoredMessageHeader h;
  h.dest = {7, destNet, destNode, 9};  // the header's zones and points are not read
  h.orig = {7, origNet, origNode, 9};
  return h;
}

// INTL names the destination first and the origin second. In the case with 4:50/x, zone 4 and net
// 50 are taken, node 999 stays, and the origin keeps its net and node.
TEST(RequestControlLines, AddressesFromHeaderAndControlLines) {
  struct Case {
    const char* name;
    std::string text;
    FtnAddress sender;
    FtnAddress dest;
    std::size_t bodyStart;
  };
  const std::string msgid = "\x01MSGID: 3:100/1 12345678\r";
  // The literals are split before FMPT because F is a hex digit and would otherwise become part of
  // the \x escape. In the last case the line reader takes 79 characters and drops one, so the body
  // starts at 80, inside the control line.
  const Case cases[] = {
      {"no control lines: the main zone, points 0",
       "+UTILS\r",
       {2, 5020, 1, 0},
       {2, 5020, 999, 0},
       0},
      {"INTL replaces nets and nodes",
       "\x01INTL 1:10/20 3:30/40\r+U\r",
       {3, 30, 40, 0},
       {1, 10, 20, 0},
       22},
      {"MSGID gives the origin zone, the destination takes it",
       msgid,
       {3, 5020, 1, 0},
       {3, 5020, 999, 0},
       msgid.size()},
      {"MSGID without a colon gives nothing",
       "\x01MSGID: 1234abcd\r",
       {2, 5020, 1, 0},
       {2, 5020, 999, 0},
       17},
      {"FMPT and TOPT",
       "\x01"
       "FMPT 5\r\x01TOPT 1\r\r",
       {2, 5020, 1, 5},
       {2, 5020, 999, 1},
       16},
      {"the first word of the list decides",
       "\x01INTL 1:1/1 1:1/1 TOPT 4\r",
       {2, 5020, 1, 0},
       {2, 5020, 999, 4},
       25},
      {"a number that cannot be read keeps its field",
       "\x01INTL 4:50/x 5:60/7\r",
       {4, 5020, 1, 0},
       {4, 50, 999, 0},
       20},
      {"a bad TOPT keeps point 0",
       "\x01TOPT\r\x01"
       "FMPT -\r",
       {2, 5020, 1, 0},
       {2, 5020, 999, 0},
       14},
      {"the rest of a long control line is the body",
       "\x01"
       "FMPT 3" +
           std::string(80, ' ') + "\r",
       {2, 5020, 1, 3},
       {2, 5020, 999, 0},
       80},
  };
  for (const Case& c : cases) {
    const RequestAddresses a = readControlLines(headerTo(5020, 999, 5020, 1), c.text, 2);
    EXPECT_EQ(a.sender, c.sender) << c.name;
    EXPECT_EQ(a.dest, c.dest) << c.name;
    EXPECT_EQ(a.bodyStart, c.bodyStart) << c.name;
  }
}

}  // namespace
}  // namespace qrax
