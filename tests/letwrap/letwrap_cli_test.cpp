/*
 * Runs the built letwrap program in temporary directories and checks what it returns, prints and
 * leaves on disk. Where a whole packet is compared, a Window is opened before the run and closed
 * after it, readPacket parses the file, and expectPacket holds the fields against an Expected. The
 * dates cannot be known in advance, so they only have to fall into the Window; the MSGID number is
 * taken from the packet's name or its text and put into the expected text. The last tests give the
 * program bad arguments, overlong lines and binary bytes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/environment.h"
#include "support/packet_reader.h"
#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::entries;
using test::PacketParser;
using test::ReadPacket;
using test::RunResult;
using test::TempDir;

const std::string kBanner = "\nLetwrap utility 1.8\n";
const std::string kPid = "\x01PID: Letwrap ver 1.8\r";

// The temporary directory is the working directory of the run, so relative names in the switches,
// and packets written without -P, end up there.
RunResult letwrap(const TempDir& cwd, const std::vector<std::string>& args) {
  return test::runBinary(test::programPath("letwrap/letwrap"), args, cwd.path());
}

std::vector<std::string> packetsIn(const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& n : entries(dir)) {
    // The size test comes first because n.size() - 4 would wrap around for a shorter name; it also
    // leaves out a file called just ".pkt".
    if (n.size() > 4 && n.compare(n.size() - 4, 4, ".pkt") == 0) names.push_back(n);
  }
  return names;
}

// Accepts the names the program picks itself: eight lower-case hexadecimal digits and ".pkt", 12
// characters in all. The size is compared first, which keeps the iterators inside the string.
bool isChosenName(const std::string& name) {
  return name.size() == 12 && name.compare(8, 4, ".pkt") == 0 &&
         std::all_of(name.begin(), name.begin() + 8, [](char c) {
           // std::isdigit is undefined for a negative value other than EOF, hence the cast.
           return std::isdigit(static_cast<unsigned char>(c)) || (c >= 'a' && c <= 'f');
         });
}

// The run's window of time, to place the dates a packet carries.
struct Window {
  // Taken when the Window is declared, so the declaration has to stand before the run. Until
  // close() is called, after is 0 and holds() refuses the run's dates.
  std::time_t before = std::time(nullptr);
  std::time_t after = 0;
  void close() { after = std::time(nullptr); }
  bool holds(std::tm t) const {
    // The packet carries local time without a daylight saving flag; -1 lets mktime work it out.
    // With the 0 left by the initialisation, a summer date could come out an hour off.
    t.tm_isdst = -1;
    const std::time_t at = std::mktime(&t);
    // One second of slack on each side, as the packet stores whole seconds and the clocks read may
    // differ slightly at the boundary.
    return at >= before - 1 && at <= after + 1;
  }
};

// The packet header counts months from 0 as tm_mon does, so the month is copied unchanged, while
// the year is stored in full and needs 1900 taken off.
std::tm headerTime(const ReadPacket& p) {
  std::tm t{};
  t.tm_year = p.year - 1900;
  t.tm_mon = p.month;
  t.tm_mday = p.day;
  t.tm_hour = p.hour;
  t.tm_min = p.minute;
  t.tm_sec = p.second;
  return t;
}

// "DD Mon YY  HH:MM:SS" and its zero byte; false when the field has another form.
bool messageTime(const std::string& field, std::tm& t) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // The exact size is settled first, since the code below indexes the field up to place 18 without
  // further checks.
  if (field.size() != 20 || field[19] != '\0' || field.substr(9, 2) != "  ") return false;
  int mon = -1;
  for (int i = 0; i < 12; ++i) {
    if (field.compare(3, 3, kMonths[i]) == 0) mon = i;
  }
  // The places of the day, year, hour, minute and second digits. They are checked before num()
  // does arithmetic on them, and the separators between them are checked separately.
  const int digits[] = {0, 1, 7, 8, 11, 12, 14, 15, 17, 18};
  for (int d : digits) {
    if (!std::isdigit(static_cast<unsigned char>(field[d]))) return false;
  }
  if (mon < 0 || field[2] != ' ' || field[6] != ' ' || field[13] != ':' || field[16] != ':') {
    return false;
  }
  // Reads the two digits starting at a place: "08" at 11 gives 0 * 10 + 8, hour 8.
  auto num = [&](int at) { return (field[at] - '0') * 10 + (field[at + 1] - '0'); };
  t = {};
  t.tm_mday = num(0);
  t.tm_mon = mon;
  // tm_year counts from 1900, so a field of "26" becomes 126, the year 2026.
  t.tm_year = 100 + num(7);  // this century
  t.tm_hour = num(11);
  t.tm_min = num(14);
  t.tm_sec = num(17);
  return true;
}

// A parse error is recorded with EXPECT and not ASSERT, because an ASSERT can't be used in a
// function that returns a value. The caller then goes on with whatever was parsed.
ReadPacket readPacket(const std::string& path) {
  const std::string bytes = test::readFile(path);
  ReadPacket p;
  std::string error;
  EXPECT_TRUE(PacketParser(bytes).parse(p, error)) << path << ": " << error;
  return p;
}

// The expected values that differ between runs; in the arrays, index 0 is the sender's side and 1
// the receiver's. The password is compared with its padding, so a short one must be written with
// its zero bytes and an explicit length.
struct Expected {
  int zone[2], net[2], node[2], point[2];  // origination, destination
  std::string password;                    // the 8 bytes
  int attribute;
  std::string to, from, subject, text;
};

// Every byte of the packet but the dates is fixed; the dates must fall into the run.
void expectPacket(const ReadPacket& p, const Expected& e, const Window& w) {
  EXPECT_EQ(p.origNode, e.node[0]);
  EXPECT_EQ(p.destNode, e.node[1]);
  EXPECT_TRUE(w.holds(headerTime(p))) << p.year << "-" << p.month << "-" << p.day;
  EXPECT_EQ(p.baud, 2400);
  EXPECT_EQ(p.packetType, 2);
  EXPECT_EQ(p.origNet, e.net[0]);
  EXPECT_EQ(p.destNet, e.net[1]);
  EXPECT_EQ(p.productLow, 0xFE);
  EXPECT_EQ(p.revisionMajor, 1);
  EXPECT_EQ(p.password, e.password);
  // The header holds the zones in two places, and both must agree: here and in origZone and
  // destZone below.
  EXPECT_EQ(p.qOrigZone, e.zone[0]);
  EXPECT_EQ(p.qDestZone, e.zone[1]);
  EXPECT_EQ(p.auxNet, 0);
  // The same capability word as 0x0001 below with its two bytes exchanged; the header must hold
  // both forms.
  EXPECT_EQ(p.capabilitySwapped, 0x0100);
  EXPECT_EQ(p.productHigh, 0);
  EXPECT_EQ(p.revisionMinor, 0);
  EXPECT_EQ(p.capability, 0x0001);
  EXPECT_EQ(p.origZone, e.zone[0]);
  EXPECT_EQ(p.destZone, e.zone[1]);
  EXPECT_EQ(p.origPoint, e.point[0]);
  EXPECT_EQ(p.destPoint, e.point[1]);
  EXPECT_EQ(p.productData, 0u);
  // Node and net are repeated in the header of the message itself, apart from the one of the
  // packet.
  EXPECT_EQ(p.msgOrigNode, e.node[0]);
  EXPECT_EQ(p.msgDestNode, e.node[1]);
  EXPECT_EQ(p.msgOrigNet, e.net[0]);
  EXPECT_EQ(p.msgDestNet, e.net[1]);
  EXPECT_EQ(p.attribute, e.attribute);
  EXPECT_EQ(p.cost, 0);
  std::tm t;
  EXPECT_TRUE(messageTime(p.dateField, t)) << p.dateField;
  EXPECT_TRUE(w.holds(t)) << p.dateField;
  EXPECT_EQ(p.toName, e.to);
  EXPECT_EQ(p.fromName, e.from);
  EXPECT_EQ(p.subject, e.subject);
  EXPECT_EQ(p.text, e.text);
}

// The MSGID number of a packet's text (eight lower-case hexadecimal digits).
std::string msgidNumber(const std::string& text) {
  // The number is what follows the last blank before the line's \r: "2:5020/100.0 0a1b2c3d" gives
  // "0a1b2c3d". Without a MSGID line the result is empty, which the caller's check for eight
  // digits reports.
  const std::size_t at = text.find("\x01MSGID: ");
  if (at == std::string::npos) return {};
  const std::size_t end = text.find('\r', at);
  const std::size_t blank = text.rfind(' ', end);
  return text.substr(blank + 1, end - blank - 1);
}

TEST(LetwrapRun, WithoutArgumentsShowsTheSyntax) {
  TempDir cwd;
  const RunResult r = letwrap(cwd, {});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "");
  const std::string fixed = kBanner +
                            "Syntax: Letwrap   [@<inifile>] [switches]\n"
                            "        Switches:  -O<Orig. address>\n"
                            "                   -D<Dest. address>\n"
                            "                  [-A<Area Tag>]\n"
                            "                   -F<textfile name>\n"
                            "                  [-S<subject>]\n"
                            "                  [-U<from user name>]\n"
                            "                  [-T<to user name>]\n"
                            "                  [-W<packet password>]\n"
                            "                  [-P<output directory or pkt file name>]   Notes:\n"
                            "   -  <inifile> may content switches separated by <CR>s\n"
                            "   -  Parameters accepted from the inifile first.\n"
                            "\n"
                            "   Examples:\n";
  // Fatal on a mismatch, because the rest of the output is cut off at fixed.size() and would mean
  // nothing if the fixed part differed.
  ASSERT_EQ(r.out.substr(0, fixed.size()), fixed);
  std::string rest = r.out.substr(fixed.size());
  ASSERT_GE(rest.size(), 4u);
  EXPECT_EQ(rest.substr(rest.size() - 4), "\n\n\n\n");  // the last example, three empty lines
  // Only the three empty lines are dropped. The '\n' of the last example stays, and the walk below
  // relies on it: each step goes to the character after a '\n' and so ends exactly at rest.size().
  rest.resize(rest.size() - 3);
  int examples = 0;
  for (std::size_t at = 0; at < rest.size(); ++examples) {
    const std::size_t end = rest.find('\n', at);
    EXPECT_EQ(rest.compare(at, 11, "   letwrap "), 0) << rest.substr(at, end - at);
    at = end + 1;
  }
  EXPECT_EQ(examples, 4);
  // Showing the syntax must not create a packet or any other file.
  EXPECT_TRUE(entries(cwd.path()).empty());
}

// Covers the switches of a netmail. Underscores in -S and -U become blanks, so "The_Sysop" arrives
// as "The Sysop". The sender's point 1 adds a FMPT line, while the destination's point 0 adds
// nothing.
TEST(LetwrapRun, NetmailIntoAnOutputDirectory) {
  TempDir cwd;
  test::writeFile(cwd / "news.txt", "First line\r\nSecond line\r\n");
  std::filesystem::create_directory(cwd / "out");
  Window w;
  const RunResult r =
      letwrap(cwd, {"-O2:5020/100.1", "-D2:5020/200", "-Fnews.txt", "-SWeekly_report",
                    "-UThe_Sysop", "-TCoordinator", "-Wsecret", "-Pout"});
  w.close();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + "Creating packet from 2:5020/100.1 to 2:5020/200.0\n");
  EXPECT_EQ(r.err, "");
  const std::vector<std::string> packets = entries(cwd / "out");
  ASSERT_EQ(packets.size(), 1u);
  ASSERT_TRUE(isChosenName(packets[0])) << packets[0];
  // The packet's name and its MSGID share one number, so the digits of the name tell which number
  // the text must hold.
  const std::string number = packets[0].substr(0, 8);
  // FMPT is written with the octal \001 because F is a hexadecimal digit and "\x01F" would be read
  // as a single escape. A \r precedes the tear line even though the file already ends in a line
  // break, and INTL names the destination first.
  expectPacket(readPacket(cwd / "out/" + packets[0]),
               {{2, 2},
                {5020, 5020},
                {100, 200},
                {1, 0},
                std::string("secret\0\0", 8),
                0x0101,
                "Coordinator",
                "The Sysop",
                "Weekly report",
                "\x01MSGID: 2:5020/100.1 " + number + "\r" + kPid +
                    "\001FMPT 1\r\x01INTL 2:5020/200 2:5020/100\r"
                    "First line\r\nSecond line\r\n"
                    "\r--- Letwrap utility 1.8\r * Origin:  (2:5020/100.1)\r"},
               w);
}

// Names and texts of the command line are taken in the console's code page, the lines of an
// ini file as they are.
TEST(LetwrapRun, CommandLineInTheConsolesCodePage) {
  const std::optional<test::CodePageText> letters = test::westernLetters();
  if (!letters) GTEST_SKIP() << "Windows code pages other than 1252 with 437 or 850";
  TempDir cwd;
  test::writeFile(cwd / (letters->ansi + ".txt"), "Body\r\n");
  test::writeFile(cwd / "a.ini", "-U" + letters->ansi + "\r\n");
  // The same letters go in by three routes: the name of the -F file, the subject on the command
  // line and the sender in the ini file.
  const RunResult r = letwrap(cwd, {"-O2:5020/100", "-D2:5020/200", "-F" + letters->ansi + ".txt",
                                    "-S" + letters->ansi, "@a.ini", "-Pout.pkt"});
  ASSERT_EQ(r.code, 0) << r.err;
  const ReadPacket p = readPacket(cwd / "out.pkt");
  // The subject from the command line arrives in the OEM form, the sender from the ini file in the
  // ANSI form it was written in.
  EXPECT_EQ(p.subject, letters->oem);
  EXPECT_EQ(p.fromName, letters->ansi);
  // Finding the body shows that the file was opened under its ANSI name, so the conversion does
  // not touch the name used on disk.
  EXPECT_NE(p.text.find("\x01INTL 2:5020/200 2:5020/100\rBody\r\n"), std::string::npos) << p.text;
}

// Switches take effect in the order given, with the ini file's standing where "@" does: its -S
// comes after the one on the command line and wins. "-D1" takes zone and net from the -O before it
// and becomes 2:5020/1.0. The comment after the area tag is cut off, and the password is shortened
// to its first eight characters.
TEST(LetwrapRun, EchomailFromAnIniAtItsPlaceOverwritingANamedPacket) {
  TempDir cwd;
  test::writeFile(cwd / "news.txt", "Body");
  test::writeFile(cwd / "letwrap.ini",
                  "; defaults for the announcements\r\n"
                  "-O2:5020/100\r\n"
                  "-D1\r\n"
                  "-AR50.SYSOP ; the echo\r\n"
                  "-SFrom the ini file\r\n"
                  "-W123456789012\r\n");
  // Far longer than the packet that replaces it, so a file written over without being truncated
  // would keep x bytes after the packet's end.
  test::writeFile(cwd / "out.pkt", std::string(5000, 'x'));
  Window w;
  const RunResult r =
      letwrap(cwd, {"-SCommand_line", "@letwrap.ini", "-TAll_Sysops", "-Fnews.txt", "-Pout.pkt"});
  w.close();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, kBanner + "Creating packet from 2:5020/100.0 to 2:5020/1.0\n");
  EXPECT_EQ(entries(cwd.path()), (std::vector<std::string>{"letwrap.ini", "news.txt", "out.pkt"}));
  const ReadPacket p = readPacket(cwd / "out.pkt");
  // With -P naming the file, the name no longer tells the number. It is read from the text and put
  // back into the expected text, so only its length is really checked here.
  const std::string number = msgidNumber(p.text);
  EXPECT_EQ(number.size(), 8u);
  // An area tag makes it echomail: the AREA line comes first, the attribute is 0 where a netmail
  // has 0x0101, INTL is absent, and SEEN-BY and PATH close the text.
  expectPacket(p,
               {{2, 2},
                {5020, 5020},
                {100, 1},
                {0, 0},
                "12345678",
                0,
                "All Sysops",
                "Letwrap",
                "From the ini file",
                "AREA:R50.SYSOP\r\x01MSGID: 2:5020/100.0 " + number + "\r" + kPid +
                    "Body\r--- Letwrap utility 1.8\r * Origin:  (2:5020/100.0)\r"
                    "SEEN-BY: 5020/100\r\x01PATH: 5020/100\r"},
               w);
}

// Two runs with the same arguments, one straight after the other and so possibly within one
// second, must not overwrite each other. With only the addresses given, the defaults show too: to
// "All", from "Letwrap", an empty subject, a password of zero bytes and no body.
TEST(LetwrapRun, RunsIntoTheCurrentFolderGetTheirOwnNames) {
  TempDir cwd;
  Window w;
  const RunResult first = letwrap(cwd, {"-O2:5020/100", "-D2:5020/1"});
  const RunResult second = letwrap(cwd, {"-O2:5020/100", "-D2:5020/1"});
  w.close();
  EXPECT_EQ(first.code, 0);
  EXPECT_EQ(second.code, 0);
  const std::vector<std::string> packets = entries(cwd.path());
  // Exactly two entries also means that neither run left a working file behind.
  ASSERT_EQ(packets.size(), 2u);
  for (const std::string& name : packets) {
    ASSERT_TRUE(isChosenName(name)) << name;
    expectPacket(readPacket(cwd / name),
                 {{2, 2},
                  {5020, 5020},
                  {100, 1},
                  {0, 0},
                  std::string(8, '\0'),
                  0x0101,
                  "All",
                  "Letwrap",
                  "",
                  "\x01MSGID: 2:5020/100.0 " + name.substr(0, 8) + "\r" + kPid +
                      "\x01INTL 2:5020/1 2:5020/100\r"
                      "\r--- Letwrap utility 1.8\r * Origin:  (2:5020/100.0)\r"},
                 w);
  }
}

// The .tic extension of the -F file turns it into an announcement made from the template in the
// working directory. Both files are found although their case differs from the name asked for. Of
// several Desc lines the last one counts. The unknown ~x and the tilde at the very end leave
// nothing in the text.
TEST(LetwrapRun, TicFileBecomesTheAnnouncement) {
  TempDir cwd;
  test::writeFile(cwd / "UNZIP.TIC",
                  "Area UTILS\r\n"
                  "File UNZIP60.ZIP\r\n"
                  "Desc first description\r\n"
                  "Desc second description\r\n"
                  "Desc Info-ZIP unpacker 6.0\r\n"
                  "Origin 2:5020/1\r\n"
                  "From 2:5020/2\r\n"
                  "Crc 12345678\r\n"
                  "Pw SECRET\r\n");
  test::writeFile(cwd / "NEWTIC.TPL",
                  "New file ~N in ~E\r\n"
                  "  ~?\r\n"
                  "Hatched at ~O, received from ~F, announced by ~A\r\n"
                  "on ~D at ~T.~x\r\n~");
  Window w;
  const RunResult r = letwrap(cwd, {"-O2:5020/100.5", "-D2:5020/1", "-AFILES", "-Funzip.tic"});
  w.close();
  ASSERT_EQ(r.code, 0) << r.err;
  // The directory holds the TIC and the template as well, so only the packets are picked out.
  const std::vector<std::string> packets = packetsIn(cwd.path());
  ASSERT_EQ(packets.size(), 1u);
  const ReadPacket p = readPacket(cwd / packets[0]);
  char when[32];
  // The expected date comes from the packet's own header, so the announcement and the header must
  // show the same minute. The month gets 1 added because the header counts from 0.
  std::snprintf(when, sizeof when, "%02d/%02d/%d at %02d:%02d", p.day, p.month + 1, p.year, p.hour,
                p.minute);
  expectPacket(p,
               {{2, 2},
                {5020, 5020},
                {100, 1},
                {5, 0},
                std::string(8, '\0'),
                0,
                "All",
                "Letwrap",
                "",
                "AREA:FILES\r\x01MSGID: 2:5020/100.5 " + packets[0].substr(0, 8) + "\r" + kPid +
                    "New file UNZIP60.ZIP in UTILS\r\n"
                    "  Info-ZIP unpacker 6.0\r\n"
                    "Hatched at 2:5020/1, received from 2:5020/2, announced by 2:5020/100.5\r\n"
                    "on " +
                    when + "." +
                    "\r\n"
                    "\r--- Letwrap utility 1.8\r * Origin:  (2:5020/100.5)\r"
                    "SEEN-BY: 5020/100\r\x01PATH: 5020/100\r"},
               w);
}

// Code 2 stands for arguments refused before anything is announced, code 1 for a packet that could
// not be created after the "Creating packet" line was printed. An address that cannot be read is
// named in the message; one without a zone is not. "-D100/2" is refused here, where it comes
// before -O and has no zone to take over.
TEST(LetwrapRun, ErrorsEndTheRunWithoutAPacket) {
  TempDir cwd;
  test::writeFile(cwd / "ro.ini", "-O1:100/1\n");
  // Serves two cases: as an ini file it is refused although its owner may read it, and as the -P
  // file it cannot be replaced. Both need a user whom the permission bits bind, which root is not.
  std::filesystem::permissions(cwd / "ro.ini", std::filesystem::perms::owner_read);
  const std::string creating = "Creating packet from 1:100/1.0 to 1:100/2.0\n";
  const struct {
    std::vector<std::string> args;
    int code;
    std::string out;  // after the banner
    std::string err;
  } cases[] = {
      {{"-Onowhere", "-D1:100/2"}, 2, "", "Illegal origination address nowhere, exiting\n"},
      {{"-O1:100/1", "-D1:100/x"}, 2, "", "Illegal address 1:100/x, exiting\n"},
      {{"-O1:100/1", "-D1:100/2", "-Fmissing.txt"},
       2,
       "",
       "Cannot find file missing.txt, exiting\n"},
      {{"@missing.ini", "-O1:100/1"}, 2, "", "Error: Can't open file missing.ini\n"},
      {{"-D1:100/2", "@ro.ini"}, 2, "", "Error: Can't open file ro.ini\n"},
      {{"@."}, 2, "", "Error: Can't open file .\n"},
      {{"-O100/1", "-D1:100/2"}, 2, "", "Illegal origination address, exiting\n"},
      {{"-D100/2", "-O1:100/1"}, 2, "", "Illegal destination address, exiting\n"},
      {{"-O1:100/1"}, 2, "", "Illegal destination address, exiting\n"},
      {{"-O1:100/1", "-D1:100/2", "-Pno/such/dir/x.pkt"},
       1,
       creating,
       "Error: Can't create PKT file no/such/dir/x.pkt\n"},
      {{"-O1:100/1", "-D1:100/2", "-Pro.ini"},
       1,
       creating,
       "Error: Can't create PKT file ro.ini\n"},
  };
  for (const auto& c : cases) {
    const RunResult r = letwrap(cwd, c.args);
    EXPECT_EQ(r.code, c.code) << c.err;
    EXPECT_EQ(r.out, kBanner + c.out) << c.err;
    EXPECT_EQ(r.err, c.err);
    // The cases share one directory, so a packet or working file left by any of them shows up at
    // once.
    EXPECT_EQ(entries(cwd.path()), std::vector<std::string>{"ro.ini"}) << c.err;
  }
  // The failed attempt to use the file as a packet must leave its content as it was.
  EXPECT_EQ(test::readFile(cwd / "ro.ini"), "-O1:100/1\n");
}

// Long text lines must come through whole, while values from a TIC are cut to their limits.
TEST(LetwrapRun, LongLinesAndBinaryFilesStayBounded) {
  std::string binary;
  // A fixed formula gives the same bytes in each run: 0, 131, 6 for i = 0, 1, 2. The 70000 bytes
  // are more than a 16-bit size can count.
  for (int i = 0; i < 70000; ++i) binary.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
  std::string binaryWithoutZeros = binary;
  // Message text ends at its first zero byte, so the program is expected to drop the zeros and
  // keep all other bytes in order.
  std::erase(binaryWithoutZeros, '\0');
  const std::string longLine = std::string(10000, 'L') + "\r\n" + std::string(10000, 'M');
  // The description is cut to 99 characters, and the File line after it must still be read as a
  // line of its own. The missing Area gives an empty value.
  const std::string longTic = "Desc " + std::string(10000, 'd') + "\r\nFile F.ZIP\r\n";
  const struct {
    const char* name;
    std::string file;  // the -F file
    std::string content;
    std::string text;  // expected between the control lines and the tear line
  } cases[] = {
      {"LongTextLines", "long.txt", longLine, longLine},
      {"BinaryText", "data.bin", binary, binaryWithoutZeros},
      {"LongTicLine", "long.tic", longTic, "F.ZIP|" + std::string(99, 'd') + "|"},
      {"BinaryTic", "data.tic", binary, "||"},
  };
  for (const auto& c : cases) {
    TempDir cwd;
    test::writeFile(cwd / "newtic.tpl", "~N|~?|~E");
    test::writeFile(cwd / c.file, c.content);
    const RunResult r = letwrap(cwd, {"-O1:100/1", "-D1:100/2", "-F" + c.file, "-Pout.pkt"});
    ASSERT_EQ(r.code, 0) << c.name << r.err;
    const ReadPacket p = readPacket(cwd / "out.pkt");
    const std::string before = "\x01INTL 1:100/2 1:100/1\r";
    const std::size_t start = p.text.find(before) + before.size();
    // Searched from the end, because the body is arbitrary bytes and the tear line added by the
    // program is the last one. The \r in front of it belongs to the match and not to the body.
    const std::size_t end = p.text.rfind("\r--- Letwrap utility 1.8\r");
    ASSERT_NE(end, std::string::npos) << c.name;
    // In the order of the template, the limits are 39 for the name, 99 for the description and 79
    // for the area, plus the two bars: 219 bytes at most.
    if (std::string(c.name) == "BinaryTic") {
      // Whatever the bytes hold, the values stay within their bounds.
      EXPECT_LE(end - start, 39u + 99u + 79u + 2u) << c.name;
    } else {
      EXPECT_EQ(p.text.substr(start, end - start), c.text) << c.name;
    }
  }
}

TEST(LetwrapRun, BinaryIniFileIsReadSafely) {
  TempDir cwd;
  std::string binary;
  for (int i = 0; i < 20000; ++i) binary.push_back(static_cast<char>((i * 131 + i / 7) & 0xFF));
  test::writeFile(cwd / "bin.ini", binary);
  // The ini file comes first, so the addresses and the -P after it take effect over any such
  // switch found among its bytes.
  const RunResult r = letwrap(cwd, {"@bin.ini", "-O1:100/1", "-D1:100/2", "-Pout.pkt"});
  // The bytes may hold switch lines; either they fail with an argument error, or a whole packet
  // comes out.
  ASSERT_TRUE(r.code == 0 || r.code == 2) << r.code << r.err;
  if (r.code == 0) {
    // The result is not needed; readPacket itself reports a packet that does not parse.
    readPacket(cwd / "out.pkt");
  } else {
    EXPECT_FALSE(test::exists(cwd / "out.pkt"));
  }
  // Checked after both outcomes: neither a finished nor a refused run may leave this working name
  // next to the packet.
  EXPECT_FALSE(test::exists(cwd / "out.pkt.$$$"));
}

}  // namespace
}  // namespace qrax
