// The whole road of a file through the real binary: -Scan places it, -Toss forwards it to the
// downlinks of every delivery kind; -Put and U areas bring local files in.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "common/platform.h"
#include "common/version.h"
#include "forward_node.h"

namespace qrax::test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Reads four bytes as a little-endian number, highest byte first, so 15 00 9c 13 gives 0x139c0015.
// The cast to unsigned char keeps a byte above 0x7f from being sign-extended over the bits already
// gathered. The caller must make sure that at + 4 does not pass the end of the string.
uint32_t le32(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The index key is the complement of the CRC of the whole path in upper case, so two spellings of
// a path that differ only in case have the same key. The path comes by value because it is changed
// in place.
uint32_t keyOf(std::string path) {
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ~crcOf(path);
}

// The DOS date and time of the file's modification, as the index holds them.
uint32_t dosStampOf(const std::string& path) {
  platform::FileInfo info;
  platform::statPath(path, info);
  const std::tm t = platform::localTime(info.mtime);
  // The DOS date counts years from 1980 while tm_year counts from 1900, hence the 80; the month is
  // made one-based. 14 November 2023 gives 43 << 9 | 11 << 5 | 14 = 0x576e.
  const uint32_t date = ((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday;
  // Seconds are stored in steps of two, so an odd second is rounded down. 22:13:20 gives 22 << 11
  // | 13 << 5 | 10 = 0xb1aa.
  const uint32_t time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2);
  // The date takes the upper half, so 22:13:20 on 14 November 2023 becomes 0x576eb1aa.
  return time | (date << 16);
}

void setMtime(const std::string& path, std::time_t t) {
  platform::setModTime(path, t);
}

// The index record of the file, or empty when it has none.
std::string indexRecordOf(const ScanNode& node, const std::string& file) {
  const std::string index = readFile(node / "Q-RAX.BIN");
  // The index is a plain run of 16-byte records. The tests here read the key at offset 0, the
  // number of the kept TIC at 4 (0 when there is none) and the DOS stamp at 8 (0 while the file
  // waits to be forwarded). The bound leaves out a tail shorter than a record.
  for (std::size_t at = 0; at + 16 <= index.size(); at += 16) {
    if (le32(index, at) == keyOf(file)) return index.substr(at, 16);
  }
  return {};
}

// Only text closed by CR LF counts as a line: "a\r\n\r\nb" gives "a" and an empty line, and "b" is
// dropped. A test that asks for two lines therefore also proves that both were terminated.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    out.push_back(text.substr(start, end - start));
  }
  return out;
}

// The TIC a flow file or list hands over after the file: its second line without the "^".
std::string ticOf(const std::string& listFile) {
  const std::vector<std::string> l = lines(readFile(listFile));
  // An empty result means that no TIC follows the file, either because there is no second line or
  // because it lacks the "^" mark.
  if (l.size() < 2 || l[1].empty() || l[1][0] != '^') return {};
  return l[1].substr(1);
}

// The moving parts of a written TIC (its date and the own Path line's time) replaced by marks,
// after checking their forms.
std::string normalised(std::string tic, int64_t from, int64_t to) {
  static const std::regex created(
      "^Created (\\d\\d [A-Z][a-z]{2} \\d\\d  \\d\\d:\\d\\d:\\d\\d) by");
  std::smatch m;
  EXPECT_TRUE(std::regex_search(tic, m, created)) << tic;
  // A failed EXPECT does not leave the function, so without this return the code below would work
  // with a group that matched nothing.
  if (m.empty()) return tic;
  // This has to be a copy: the match holds iterators into tic, and the replacements below would
  // invalidate them.
  const std::string date = m[1];
  // The own Path line must carry the very date text of the Created line, so a TIC whose two dates
  // differ keeps its Path line as it is and then fails the comparison with the expected text. The
  // date holds only letters, digits, spaces and colons, so it can go into the pattern unescaped.
  const std::regex ownPath("\r\nPath 2:5020/999 (\\d+) " + date + " UTC\r\n");
  std::smatch p;
  // A TIC without an own Path line, such as the one -Put keeps, passes through here unchanged, and
  // from and to are then not used.
  if (std::regex_search(tic, p, ownPath)) {
    const int64_t seconds = std::stoll(p[1]);
    EXPECT_GE(seconds, from);
    EXPECT_LE(seconds, to);
    tic.replace(p.position(0), p.length(0), "\r\nPath 2:5020/999 TIME DATE UTC\r\n");
  }
  // Offset 8 is the length of "Created ". This replacement comes after the one of the Path line
  // because it changes the length of the text, which would shift the position found for that line.
  tic.replace(8, date.size(), "DATE");
  return tic;
}

int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const std::string kContent(1500, 'f');

// The SEEN-BY of a forwarded TIC, one full address a line, sorted by zone, net and node. It joins
// what came in (1, 28 and the twenty nodes of 5030) with this system and the downlinks. Nodes 25
// and 26 are listed although they get no file; the origin 29 and the point 30.1 are not.
std::string fullSeenBy() {
  std::string s;
  for (const char* n : {"1", "17", "21", "22", "23", "24", "25", "26", "27", "28", "999"}) {
    s += "SeenBy 2:5020/" + std::string(n) + "\r\n";
  }
  for (int n = 1; n <= 20; ++n) s += "SeenBy 2:5030/" + std::to_string(n) + "\r\n";
  return s + "SeenBy 3:100/5\r\n";
}

// Builds the text to compare with the output of normalised, so DATE and TIME stand where that puts
// them. The order of the lines is part of the check. The seenBy text must bring its own line ends,
// as its form depends on the downlink: one address a line or packed.
std::string expectedTic(const std::string& to, const std::string& pw, bool crc,
                        const std::string& seenBy) {
  return "Created DATE by Q-Rax." + std::string(kPlatformName) +
         " 3.06\r\n"
         "File FWD.ZIP\r\n"
         "Desc Forwarded file\r\n"
         "Area FWD\r\n" +
         (crc ? "Crc " + hex8(crcOf(kContent)) + "\r\n" : std::string()) +
         "Origin 2:5020/29\r\n"
         "From 2:5020/999\r\n"
         "To " +
         to +
         "\r\n"
         "Path 2:5020/29 1700000000 Tue Nov 14 22:13:20 2023 UTC\r\n"
         "Path 2:5020/1 1700000100 Tue Nov 14 22:15:00 2023 UTC\r\n"
         "Path 2:5020/999 TIME DATE UTC\r\n" +
         seenBy + "Pw " + pw + "\r\nRRQ 2:5020/29.0\r\n";
}

// Everything one forwarded file leaves in the outbound of the FWD downlinks.
void expectForwarded(const ForwardNode& node, int64_t from, int64_t to) {
  // The checks below cover one file and each downlink of the area, so the outbound must have been
  // empty before the run. A failing ASSERT leaves only this helper; the calling test goes on after
  // it.
  const std::string file = node / "files/fwd/FWD.ZIP";
  ASSERT_EQ(readFile(file), kContent);

  // 21: flow file with the file and its TIC, 4D SEEN-BY.
  const std::string flow21 = node / "out/139c0015.flo";
  const std::string tic21 = ticOf(flow21);
  // The flow file is named after net and node in hex: 5020 is 139c and 21 is 0015. Comparing the
  // whole text proves that there is one file and one TIC and nothing else. The "^" tells the
  // mailer to delete the TIC once it is sent, while the file, having no mark, stays in its area.
  EXPECT_EQ(readFile(flow21), file + "\r\n^" + tic21 + "\r\n");
  EXPECT_EQ(normalised(readFile(tic21), from, to),
            expectedTic("2:5020/21", "PW21", true, fullSeenBy()));
  // parent_path drops the closing separator, so it is added again before the comparison.
  EXPECT_EQ(fs::path(tic21).parent_path().string() + kSep, node / "OUTBOUND/");

  // 24: packed SEEN-BY broken past 65 characters, no Crc line (T without C), direct flavour.
  const std::string tic24 = ticOf(node / "out/139c0018.dlo");
  // Line breaking in the packed form: up to "8" the first line has 65 characters, "9" takes it to
  // 67, and only then does a new line start. That line must name its net again, hence "5030/10",
  // and the zone is left out even for 3:100/5.
  EXPECT_EQ(normalised(readFile(tic24), from, to),
            expectedTic("2:5020/24", "PW24", false,
                        "SeenBy 5020/1 17 21 22 23 24 25 26 27 28 999 5030/1 2 3 4 5 6 7 8 9\r\n"
                        "SeenBy 5030/10 11 12 13 14 15 16 17 18 19 20 100/5\r\n"));

  // 27: the file alone; 30.1: its point directory; 3:100/5: the zone directory, hold.
  EXPECT_EQ(readFile(node / "out/139c001b.flo"), file + "\r\n");
  // A point gets a file of its own, named by the point number in eight hex digits, in a directory
  // named after its node: 30 is 001e.
  EXPECT_EQ(ticOf(node / "out/139c001e.pnt/00000001.flo").empty(), false);
  // Another zone has an outbound directory of its own, with the zone as its extension in three
  // digits. Net 100 is 0064 and node 5 is 0005 in hex.
  const std::string tic3 = ticOf(node / "out.003/00640005.hlo");
  EXPECT_TRUE(contains(readFile(tic3), "\r\nTo 3:100/5\r\nPath ")) << readFile(tic3);

  // 22: file box with the file and the TIC moved in; 23: TOBESENT.$$$ of the hold box.
  const std::vector<std::string> box = filesIn(node / "boxes/024SS00M.00");
  // Stops before box[1] is used, which would be out of range if the TIC had not been moved in.
  ASSERT_EQ(box.size(), 2u);
  EXPECT_EQ(box[0], "FWD.ZIP");
  EXPECT_EQ(readFile(node / "boxes/024SS00M.00/FWD.ZIP"), kContent);
  EXPECT_EQ(normalised(readFile(node / ("boxes/024SS00M.00/" + box[1])), from, to),
            expectedTic("2:5020/22", "PW22", true, fullSeenBy()));
  const std::string list23 = node / "boxes/024SS00N.00H/TOBESENT.$$$";
  // The list has the same form as a flow file, with the "^" before the TIC, so ticOf can read
  // both.
  EXPECT_EQ(readFile(list23), file + "\r\n^" + ticOf(list23) + "\r\n");

  // 17: netmail, the file attached and then its TIC (kill file sent).
  const std::vector<std::string> mail = filesIn(node / "netmail");
  ASSERT_EQ(mail,
            (std::vector<std::string>{platform::fidoName("2.msg"), platform::fidoName("3.msg")}));
  const std::string m1 = readFile(node / "netmail/2.msg");
  const std::string m2 = readFile(node / "netmail/3.msg");
  // The subject of a stored message starts at offset 72 and holds the path of the attached file.
  // The closing zero byte is compared too, so a longer path with the same beginning would fail.
  EXPECT_EQ(m1.substr(72, file.size() + 1), file + '\0');
  // The attribute word at offset 186 has its low byte first: 0x91 is private (0x01), file attached
  // (0x10) and kill when sent (0x80), and the next byte adds local (0x100).
  EXPECT_EQ(m1[186], '\x91');  // private, file attached, kill sent, local
  EXPECT_EQ(m1[187], '\x01');
  // The literal is split because "\x01F" would be read as the single escape 0x1f.
  EXPECT_TRUE(contains(m1,
                       "\x01"
                       "FLAGS DIR\r"));
  // Only the message with the TIC asks for its file to be killed once sent. The first message
  // attaches the file of the area itself, which has to stay.
  EXPECT_TRUE(contains(m2,
                       "\x01"
                       "FLAGS DIR KFS\r"));
  const std::string tic17(m2.substr(72, m2.find('\0', 72) - 72));
  EXPECT_TRUE(contains(readFile(tic17), "\r\nTo 2:5020/17\r\n"));

  // Nobody else: W, passive, in the SEEN-BY list, the origin.
  for (const char* flow : {"139c0019", "139c001a", "139c001c", "139c001d"}) {
    for (const char* ext : {".flo", ".dlo", ".hlo"}) {
      EXPECT_FALSE(exists(node / ("out/" + std::string(flow) + ext))) << flow;
    }
  }
  // Five TICs wait in OUTBOUND for flow files and lists, one for the netmail.
  EXPECT_EQ(filesIn(node / "OUTBOUND").size(), 6u);

  // The record has the file's date now, and no kept TIC; the kept TIC is gone.
  const std::string record = indexRecordOf(node, file);
  // le32 does not check its range, so the record has to be complete before its fields are read.
  ASSERT_EQ(record.size(), 16u);
  EXPECT_EQ(le32(record, 4), 0u);
  EXPECT_EQ(le32(record, 8), dosStampOf(file));
  EXPECT_EQ(filesIn(node / "TICS"), std::vector<std::string>{});

  const std::string log = node.log();
  EXPECT_TRUE(contains(log, " \x10 File " + file + " ('FWD') \xc4\xc4\x10 2:5020/21.0\n"));
  EXPECT_FALSE(contains(log, "\x10 2:5020/25.0"));
  EXPECT_FALSE(contains(log, "\x10 2:5020/26.0"));
  // Of the twelve downlinks eight get the file: 17 by message, 22 by box, 23 by list, and 21, 24,
  // 27, 30.1 and 3:100/5 by flow file. There are only four TICs for the five flow files because 27
  // takes its file without one.
  EXPECT_TRUE(contains(log,
                       "\n\n"
                       " \x04 Q-Rax Toss: 1 F/A message(s) created.\n"
                       " \x04 Q-Rax Toss: 1 file(s) copied to FileBoxes.\n"
                       " \x04 Q-Rax Toss: 5 file(s) appended to Bink outbound .?lo files.\n"
                       " \x04 Q-Rax Toss: 1 file(s) added to TOBESENT.$$$ files\n"
                       " \x04 Q-Rax Toss: 1 .TIC attached message(s) created.\n"
                       " \x04 Q-Rax Toss: 1 .TIC file(s) moved to FileBoxes.\n"
                       " \x04 Q-Rax Toss: 4 .TIC file(s) appended to Bink outbound .?lo files.\n"
                       " \x04 Q-Rax Toss: 1 .TIC file(s) added to TOBESENT.$$$ files\n"))
      << log;
}

TEST(Forward, WholeRoadInOneRun) {
  ForwardNode node;
  node.receiveFwd("FWD.ZIP", kContent);
  const int64_t start = now();
  // Both modes in one run: the toss has to work from the record and the kept TIC that the scan has
  // made moments before.
  const RunResult r = node.runUtc({"-Scan", "-Toss"});
  ASSERT_EQ(r.code, 0) << r.err;
  expectForwarded(node, start, now());
}

TEST(Forward, WholeRoadInTwoRunsAndTheNextTossSendsNothing) {
  ForwardNode node;
  node.receiveFwd("FWD.ZIP", kContent);
  ASSERT_EQ(node.runUtc({"-Scan"}).code, 0);
  // Between the runs the file is waiting: its TIC is kept in TICS, and nothing has reached the
  // outbound yet.
  EXPECT_EQ(filesIn(node / "TICS").size(), 1u);
  EXPECT_EQ(filesIn(node / "out"), std::vector<std::string>{});
  // Taken after the scan, so the time in the own Path line is measured against the toss and not
  // against the arrival of the file.
  const int64_t start = now();
  ASSERT_EQ(node.runUtc({"-Toss"}).code, 0);
  expectForwarded(node, start, now());

  const std::string before = readFile(node / "out/139c0015.flo");
  const std::string log = node.log();
  // The run after the toss is a -Fix. It must leave the flow file byte for byte as it was, and the
  // log checks look only at the text added since, as the toss before it wrote the same kind of
  // lines.
  ASSERT_EQ(node.runUtc({"-Fix"}).code, 0);
  EXPECT_EQ(readFile(node / "out/139c0015.flo"), before);
  EXPECT_FALSE(contains(node.log().substr(log.size()), "Q-Rax Toss"));
  EXPECT_FALSE(contains(node.log().substr(log.size()), " \x10 File "));
}

TEST(Forward, TouchedFileIsSentAgainOnlyFromAnAreaWithU) {
  for (const bool u : {false, true}) {
    ForwardNode node(u ? "+U" : "");
    node.receiveFwd("FWD.ZIP", kContent);
    ASSERT_EQ(node.runUtc({"-Scan", "-Toss"}).code, 0);
    const std::string flow = node / "out/139c0015.flo";
    const std::string before = readFile(flow);
    // A whole day back gives another DOS stamp than the one recorded; a shift of one second could
    // vanish in the two-second steps of that stamp.
    setMtime(node / "files/fwd/FWD.ZIP", now() - 86400);
    ASSERT_EQ(node.runUtc({"-Toss"}).code, 0);
    if (!u) {
      // Without U the differing date alone is no reason to send the file again.
      EXPECT_EQ(readFile(flow), before);
      continue;
    }
    // Hatched anew: this system is the origin now, the description comes from the file list and
    // the replaces prompt gave its default.
    const std::vector<std::string> l = lines(readFile(flow));
    // Two lines from the first toss and two from the second, so l[3] is the new TIC and l[1] the
    // old one.
    ASSERT_EQ(l.size(), 4u);
    const std::string tic = readFile(l[3].substr(1));
    EXPECT_TRUE(contains(tic,
                         "\r\nDesc Forwarded file\r\nArea FWD\r\n"
                         "Replaces FWD.ZIP\r\nCrc "))
        << tic;
    EXPECT_TRUE(contains(tic, "\r\nOrigin 2:5020/999\r\nFrom 2:5020/999\r\nTo 2:5020/21\r\n"));
    // The record takes over the date the file was given by hand, so file and index agree again.
    EXPECT_EQ(le32(indexRecordOf(node, node / "files/fwd/FWD.ZIP"), 8),
              dosStampOf(node / "files/fwd/FWD.ZIP"));
  }
}

// The file arrives without a TIC and without a scan: it is only put into the directory of the
// area, with its description in the file list. The toss has to find it, make its TIC and forward
// it, all in one run.
TEST(Forward, LocalFileOfAnAreaWithUIsHatchedDuringTheToss) {
  ForwardNode node("+U");
  writeFile(node / "files/fwd/LOCAL.ZIP", "local");
  writeFile(node / "files/fwd/FILES.BBS", "LOCAL.ZIP  A local file\r\n");
  const RunResult r = node.runUtc({"-Toss"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> l = lines(readFile(node / "out/139c0015.flo"));
  ASSERT_EQ(l.size(), 2u);
  const std::string tic = readFile(l[1].substr(1));
  // The description from the file list; replaces and magic waited for nobody.
  EXPECT_TRUE(contains(tic,
                       "\r\nFile LOCAL.ZIP\r\nDesc A local file\r\nArea FWD\r\n"
                       "Replaces LOCAL.ZIP\r\nCrc "))
      << tic;
  EXPECT_TRUE(contains(tic, "SeenBy 2:5020/21\r\n"));
  EXPECT_TRUE(contains(r.err, " ! File LOCAL.ZIP replaces [Waiting 0 seconds]\n -->  LOCAL.ZIP\n"));
  EXPECT_TRUE(contains(node.log(), " \x04 Q-Rax is putting new file LOCAL.ZIP in area FWD\n"));
  EXPECT_EQ(filesIn(node / "TICS"), std::vector<std::string>{});  // a hatched file keeps none
  EXPECT_EQ(le32(indexRecordOf(node, node / "files/fwd/LOCAL.ZIP"), 8),
            dosStampOf(node / "files/fwd/LOCAL.ZIP"));
}

TEST(Forward, BusyNodesGetDelayedRecordsThatTheNextFixHandsOver) {
  ForwardNode node;
  // The flag differs in case from the flow file name 139c0015 that the binary writes, so it is
  // only found if the search ignores case.
  writeFile(node / "out/139C0015.BSY", "");   // 21, in upper case
  writeFile(node / "flags/B966E615.`1", "");  // 23 in the flags directory: ~CRC of "2:5020/23"
  node.receiveFwd("FWD.ZIP", kContent);
  ASSERT_EQ(node.runUtc({"-Scan", "-Toss"}).code, 0);
  EXPECT_FALSE(exists(node / "out/139c0015.flo"));
  EXPECT_FALSE(exists(node / "boxes/024SS00N.00H/TOBESENT.$$$"));
  std::vector<std::string> records = filesIn(node / "DELAYED");
  ASSERT_EQ(records.size(), 2u);
  std::string record = readFile(node / ("DELAYED/" + records[0]));
  // The names of the records do not tell which node they are for, so the byte at offset 4, the low
  // byte of the node number, decides. 0x15 is node 21, and after the swap records[0] is the one
  // for that node.
  if (record[4] != '\x15') {
    std::swap(records[0], records[1]);
    record = readFile(node / ("DELAYED/" + records[0]));
  }
  // The size follows from the layout: 12 bytes in front, then the path of the file at 12 and the
  // path of the TIC at 268, each in a field of 256 bytes, which makes 524.
  ASSERT_EQ(record.size(), 524u);
  EXPECT_EQ(readFile(node / ("DELAYED/" + records[1])).substr(4, 2), std::string("\x17\x00", 2));
  // The address as four little-endian 16-bit numbers: zone 02 00 is 2, net 9c 13 is 5020, node 15
  // 00 is 21 and point 00 00 is 0. The length is given because the text contains zero bytes.
  EXPECT_EQ(record.substr(0, 8), std::string("\x02\x00\x9c\x13\x15\x00\x00\x00", 8));
  const std::string file = node / "files/fwd/FWD.ZIP";
  EXPECT_EQ(record.substr(12, file.size() + 1), file + '\0');
  const std::string tic = record.substr(268, record.find('\0', 268) - 268);
  // The TIC for the busy node is already written in full when its delivery is delayed; the record
  // only keeps its path.
  EXPECT_TRUE(contains(readFile(tic), "\r\nTo 2:5020/21\r\n"));
  EXPECT_TRUE(contains(node.log(),
                       " ? Q-Rax Warning: detected busy flag for 2:5020/21.0 \n"
                       " ? Q-Rax Warning: Temporary keeping file FWD.ZIP for "
                       "2:5020/21.0\n"));
  EXPECT_TRUE(contains(node.log(), " ? Q-Rax Warning: detected busy flag for 2:5020/23.0 \n"));
  EXPECT_TRUE(contains(node.log(), " \x04 Q-Rax Toss: 2 file(s) temporary delayed\n"));

  // Still busy: kept, and said again.
  std::size_t seen = node.log().size();
  ASSERT_EQ(node.runUtc({"-Fix"}).code, 0);
  EXPECT_EQ(filesIn(node / "DELAYED"), records);
  EXPECT_TRUE(contains(node.log().substr(seen), "detected busy flag for 2:5020/21.0"));

  fs::remove(node / "out/139C0015.BSY");
  fs::remove(node / "flags/B966E615.`1");
  seen = node.log().size();
  ASSERT_EQ(node.runUtc({"-Fix"}).code, 0);
  EXPECT_EQ(filesIn(node / "DELAYED"), std::vector<std::string>{});
  EXPECT_TRUE(contains(readFile(node / "boxes/024SS00N.00H/TOBESENT.$$$"), file + "\r\n^"));
  // This is the TIC path read from the record earlier: the -Fix hands over the TIC written by the
  // first run and makes no new one.
  EXPECT_EQ(readFile(node / "out/139c0015.flo"), file + "\r\n^" + tic + "\r\n");
  EXPECT_TRUE(contains(node.log().substr(seen),
                       " \x10 Q-Rax: temporary delayed file FWD.ZIP proceed for 2:5020/21.0\n"));
}

TEST(Forward, NodeWithZIsAlwaysDelayedAndItsRecordStays) {
  ForwardNode node;
  std::string table = readFile(node / "Q-RAX.TBL");
  // Adds node 31, the one with +Z, to the downlinks of the area. The 10 is the length of the text
  // replaced, a space, seven characters and the line end.
  table.replace(table.find(" 3:100/5\r\n"), 10, " 3:100/5 31\r\n");
  writeFile(node / "Q-RAX.TBL", table);
  node.receiveFwd("FWD.ZIP", kContent);
  ASSERT_EQ(node.runUtc({"-Scan", "-Toss"}).code, 0);
  ASSERT_EQ(filesIn(node / "DELAYED").size(), 1u);
  // There is no busy flag here, yet the record must outlast both runs; for a node without Z a -Fix
  // would hand the delivery over. The flow file 139c001f, node 31 in hex, must not appear either.
  for (int run = 0; run < 2; ++run) ASSERT_EQ(node.runUtc({"-Fix"}).code, 0);
  EXPECT_EQ(filesIn(node / "DELAYED").size(), 1u);
  EXPECT_FALSE(exists(node / "out/139c001f.flo"));
}

// Options answer each question of -Put. The underscore in -Dnew_tool becomes a space, and the
// lower-case mask and area name find NEW.ZIP and FWD. The description given here also wins over
// the one in the file list.
TEST(Forward, PutWithOptionsKeepsTheTicAndTheTossForwardsIt) {
  ForwardNode node;
  writeFile(node / "files/fwd/NEW.ZIP", "new tool");
  writeFile(node / "files/fwd/FILES.BBS", "NEW.ZIP  an old description\r\n");
  const RunResult r =
      node.runUtc({"-Put", "new.*", "-Dnew_tool", "-AMAGIC", "-Rold*.zip", "-Efwd"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err.find(" ! "), std::string::npos) << r.err;  // no prompt
  const std::vector<std::string> kept = filesIn(node / "TICS");
  ASSERT_EQ(kept.size(), 1u);
  const std::string tic = readFile(node / ("TICS/" + kept[0]));
  // The bounds 0 and 0 are not used, because a kept TIC has no own Path line yet. It also has no
  // Crc, SeenBy or Pw line and is addressed to 0:0/0, since these depend on the downlink and are
  // filled in by the toss.
  EXPECT_EQ(normalised(tic, 0, 0),
            "Created DATE by Q-Rax." + std::string(kPlatformName) +
                " 3.06\r\nFile NEW.ZIP\r\nDesc new tool\r\nArea FWD\r\n"
                "Magic MAGIC\r\nReplaces old*.zip\r\nOrigin 2:5020/999\r\nFrom 2:5020/999\r\n"
                "To 0:0/0\r\n");
  const std::string record = indexRecordOf(node, node / "files/fwd/NEW.ZIP");
  ASSERT_EQ(record.size(), 16u);
  // The number at offset 4, written as eight hex digits, is the start of the name of the kept TIC.
  // That is how the record and its TIC find each other.
  EXPECT_EQ(hex8(le32(record, 4)), kept[0].substr(0, 8));
  // Date 0 marks the file as not yet forwarded; the toss replaces it with the real stamp.
  EXPECT_EQ(le32(record, 8), 0u);
  EXPECT_EQ(readFile(node / "files/fwd/FILES.BBS"), "NEW.ZIP      8        new tool\r\n");
  const std::string stat = readFile(node / "Q-RAX.STA");
  ASSERT_EQ(stat.size(), 82u);
  EXPECT_EQ(stat.substr(22, 8), std::string("NEW.ZIP\0", 8));
  EXPECT_TRUE(contains(node.log(), " \x04 Q-Rax is putting new file NEW.ZIP in area FWD\n"));

  // Put again: a file with a kept TIC is not put twice. Then the toss sends it.
  ASSERT_EQ(node.runUtc({"-Put", "NEW.ZIP", "-Dother"}).code, 0);
  EXPECT_EQ(filesIn(node / "TICS"), kept);
  ASSERT_EQ(node.runUtc({"-Toss"}).code, 0);
  const std::string sent = readFile(ticOf(node / "out/139c0015.flo"));
  EXPECT_TRUE(contains(sent,
                       "File NEW.ZIP\r\nDesc new tool\r\nArea FWD\r\nMagic MAGIC\r\n"
                       "Replaces old*.zip\r\nCrc "))
      << sent;
  EXPECT_EQ(filesIn(node / "TICS"), std::vector<std::string>{});
}

// Each case runs -Put on a fresh node and gets its answers in another way: from an options file,
// from standard input or from the defaults. The TIC that is kept must show the answers.
TEST(Forward, PutOptionsFilePipedAnswersAndTimeouts) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::optional<std::string> input;
    std::string lines;  // the kept TIC from Desc to Origin
    std::string prompts;
  };
  // @OPTS@ stands for the path of the options file, which is not known until the node of the case
  // has its directory; the loop below puts it in.
  const Case cases[] = {
      {"options file",
       {"-Put", "*.ZIP", "-T@OPTS@"},
       std::nullopt,
       "Desc from the file\r\nArea FWD\r\nMagic FILEMAGIC\r\nReplaces A*.ZIP\r\nOrigin ",
       ""},
      {"answers piped on standard input",
       {"-Put", "*.ZIP"},
       "typed description\nA?.ZIP\nTYPED\n",
       "Desc typed description\r\nArea FWD\r\nMagic TYPED\r\nReplaces A?.ZIP\r\nOrigin ",
       " ! Enter the description [Waiting 5 seconds]\n --> "},
      {"nobody answers: the defaults",
       {"-Put", "*.ZIP"},
       std::nullopt,
       "Desc (Description not available)\r\nArea FWD\r\nReplaces A.ZIP\r\nOrigin ",
       " ! Enter the description [Waiting 0 seconds]\n -->  (Description not available)\n"
       " ! File A.ZIP replaces [Waiting 0 seconds]\n -->  A.ZIP\n"
       " ! Magic word (Alias) for file A.ZIP [Waiting 0 seconds]\n --> \n"},
  };
  for (const Case& c : cases) {
    ForwardNode node;
    if (c.input) {
      // Piped answers must be waiting when the prompt looks: give them a second.
      std::string ctl = readFile(node / "Q-RAX.CTL");
      // The 12 is the length of "WaitPrompt 0", so the number of digits stays the same. The change
      // has to be written before the run, as the binary takes its waiting time from this file.
      ctl.replace(ctl.find("WaitPrompt 0"), 12, "WaitPrompt 5");
      writeFile(node / "Q-RAX.CTL", ctl);
    }
    writeFile(node / "files/fwd/A.ZIP", "a");
    writeFile(node / "opts.txt",
              "; put options\r\nDesc: from the file\r\nAlias FILEMAGIC\r\nReplace A*.ZIP\r\n");
    std::vector<std::string> args = c.args;
    for (std::string& a : args) {
      if (a == "-T@OPTS@") a = "-T" + (node / "opts.txt");
    }
    // A null pointer means that no input is given at all, which is not the same as an empty
    // answer.
    const RunResult r = node.runUtc(args, c.input ? &*c.input : nullptr);
    ASSERT_EQ(r.code, 0) << c.name << r.err;
    const std::vector<std::string> kept = filesIn(node / "TICS");
    ASSERT_EQ(kept.size(), 1u) << c.name;
    const std::string tic = readFile(node / ("TICS/" + kept[0]));
    // The lines are compared from File up to Origin in one piece, so an extra line in between
    // fails as well. In the default case the empty answer for the magic word must leave no Magic
    // line.
    EXPECT_TRUE(contains(tic, "\r\nFile A.ZIP\r\n" + c.lines)) << c.name << "\n" << tic;
    if (!c.prompts.empty()) {
      EXPECT_TRUE(contains(r.err, c.prompts)) << c.name << "\n" << r.err;
    }
    EXPECT_EQ(r.out.find(" ! "), std::string::npos) << c.name;  // prompts use the error stream
  }
}

TEST(ForwardHostile, KeptTicMissingOrGarbageWaitsWithAMessage) {
  for (const bool garbage : {false, true}) {
    ForwardNode node;
    node.receiveFwd("FWD.ZIP", kContent);
    ASSERT_EQ(node.runUtc({"-Scan"}).code, 0);
    const std::vector<std::string> kept = filesIn(node / "TICS");
    ASSERT_EQ(kept.size(), 1u);
    const std::string keptTic = node / ("TICS/" + kept[0]);
    if (garbage) {
      // The length is given because the text begins with a zero byte, where a plain C string would
      // end.
      writeFile(keptTic, std::string("\x00\xff\x01garbage\r\n\x1a", 14));
    } else {
      fs::remove(keptTic);
    }
    const RunResult r = node.runUtc({"-Toss"});
    // A kept TIC that cannot be used is no error of the run: the code stays 0, nothing goes out,
    // and the file stays where it is with its record still waiting.
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(filesIn(node / "out"), std::vector<std::string>{});
    const std::string file = node / "files/fwd/FWD.ZIP";
    EXPECT_TRUE(contains(node.log(), garbage ? " ? Q-Rax Warning: Kept TIC " + keptTic +
                                                   " does not describe file " + file + ", kept\n"
                                             : " ? Q-Rax Warning: Kept TIC " + keptTic +
                                                   " of file " + file + " cannot be read\n"))
        << node.log();
    EXPECT_EQ(le32(indexRecordOf(node, file), 8), 0u);  // still waiting for its TIC
    EXPECT_EQ(readFile(file), kContent);
  }
}

TEST(ForwardHostile, FileBoxThatCannotBeMadeEndsTheRunWithCode2AfterSavingTheWork) {
  ForwardNode node;
  fs::remove_all(node / "boxes");
  node.receiveFwd("FWD.ZIP", kContent);
  // A plain file takes the name of the directory, so no box can be made below it, whatever rights
  // the test runs with.
  writeFile(node / "boxes", "a file where the file boxes should be");
  // -Sort is there only to show that the modes after the failing one are skipped; the last check
  // looks for its absence in the log.
  const RunResult r = node.runUtc({"-Scan", "-Toss", "-Sort"});
  EXPECT_EQ(r.code, 2);
  EXPECT_TRUE(contains(node.log(), " ! Q-Rax Error: Unable to create directory " +
                                       (node / "boxes/024SS00M.00/") + "\n"));
  // 17 and 21 come before 22 and were served; the file keeps its kept TIC and its record of
  // date 0, so a later toss serves the rest.
  EXPECT_TRUE(exists(node / "out/139c0015.flo"));
  EXPECT_EQ(filesIn(node / "TICS").size(), 1u);
  EXPECT_EQ(le32(indexRecordOf(node, node / "files/fwd/FWD.ZIP"), 8), 0u);
  EXPECT_TRUE(contains(node.log(), " \x04 Q-Rax finished "));
  EXPECT_FALSE(contains(node.log(), "Q-Rax Sort"));  // no later mode ran
}

TEST(ForwardHostile, OutboundThatCannotBeWrittenKeepsTheDeliveryAsDelayed) {
  ForwardNode node;
  node.receiveFwd("FWD.ZIP", kContent);
  ASSERT_EQ(node.runUtc({"-Scan"}).code, 0);
  // Root writes anywhere, so the outbound is broken by names taken: the flow file of 21 is a
  // directory, and the point directory of 30.1 a file.
  fs::create_directories(node / "out/139c0015.flo");
  writeFile(node / "out/139c001e.pnt", "not a directory");
  RunResult r = node.runUtc({"-Toss"});
  // Unlike a file box that cannot be made, which ends the run with code 2, a failure in the
  // outbound of one node is only logged and delayed, and the code stays 0.
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string file = node / "files/fwd/FWD.ZIP";
  EXPECT_TRUE(contains(
      node.log(), " ? Q-Rax Error: Cannot write the outbound of 2:5020/21.0 for " + file + "\n"))
      << node.log();
  EXPECT_TRUE(contains(
      node.log(), " ? Q-Rax Error: Cannot write the outbound of 2:5020/30.1 for " + file + "\n"));
  // One record each for 21 and 30.1, the two nodes whose outbound was blocked.
  EXPECT_EQ(filesIn(node / "DELAYED").size(), 2u);
  EXPECT_TRUE(exists(node / "out/139c001b.flo"));  // the others were served

  // remove takes a directory only when it is empty and throws otherwise, so this also shows that
  // nothing was written into it.
  fs::remove(node / "out/139c0015.flo");
  fs::remove(node / "out/139c001e.pnt");
  r = node.runUtc({"-Fix"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(filesIn(node / "DELAYED"), std::vector<std::string>{});
  EXPECT_TRUE(contains(readFile(node / "out/139c0015.flo"), file + "\r\n^"));
  EXPECT_TRUE(contains(readFile(node / "out/139c001e.pnt/00000001.flo"), file + "\r\n^"));
}

TEST(ForwardHostile, ShortDelayedRecordIsSetAsideAndTheRunGoesOn) {
  ForwardNode node;
  // 100 bytes instead of the 524 of a full record. Its contents must not be taken for an address
  // and paths, so the run renames it to .BAD and still ends with code 0.
  writeFile(node / "DELAYED/qr12345678.TMP", std::string(100, '\x02'));
  const RunResult r = node.runUtc({"-Fix"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(filesIn(node / "DELAYED"), std::vector<std::string>{"qr12345678.BAD"});
  EXPECT_TRUE(contains(node.log(), "qr12345678.TMP is damaged (100 bytes), renamed to "));
}

// ---- Long names and the lines of today's file echoes --------------------------------------

// A lower-case name that is no 8.3 name, of the given length.
std::string longNameOf(std::size_t length) {
  const std::string head = "linux-kernel-source-6.1.57";
  const std::string tail = "-with-patches.tar.xz";
  // The length must be at least 46, the 26 characters of head and the 20 of tail; below that the
  // unsigned subtraction wraps round to a huge count. For 120 it puts in 74 times "x".
  return head + std::string(length - head.size() - tail.size(), 'x') + tail;
}

std::string upperAscii(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// expectedTic with another File line and the lines after the classic ones.
std::string expectedTicOf(const std::string& fileLine, const std::string& to, const std::string& pw,
                          const std::string& after = {}) {
  // The rest comes from expectedTic, so the contents must be kContent for the Crc line to fit.
  // Extra lines go after the RRQ line and need their own line ends.
  std::string tic = expectedTic(to, pw, true, fullSeenBy());
  tic.replace(tic.find("File FWD.ZIP\r\n"), 14, fileLine + "\r\n");
  return tic + after;
}

void addConfig(const ForwardNode& node, const std::string& lines) {
  // Adds the lines at the end of the configuration. It must be called before the run that should
  // see them, and each line needs its own CR LF.
  writeFile(node / "Q-RAX.CTL", readFile(node / "Q-RAX.CTL") + lines);
}

TEST(ForwardLongNames, ScanAndTossKeepTheSpellingInAreaTicFlowBoxAndList) {
  ForwardNode node;
  const std::string name = longNameOf(120);
  // The mailer left it in upper case: found all the same; the area keeps the TIC's spelling.
  node.receiveTic("in.tic", upperAscii(name), kContent, ForwardNode::fwdTic(name, kContent));
  const int64_t from = now();
  const RunResult r = node.runUtc({"-Scan", "-Toss"});
  ASSERT_EQ(r.code, 0) << r.err;
  const int64_t to = now();
  const std::string file = node / ("files/fwd/" + name);
  EXPECT_EQ(filesIn(node / "files/fwd"), (std::vector<std::string>{"FILES.BBS", name}));
  EXPECT_EQ(readFile(file), kContent);
  // A name too long for its column is followed by a single space and then the size, so the columns
  // shift but nothing is cut off. Compare "NEW.ZIP      8", where the size starts at column 13.
  EXPECT_EQ(readFile(node / "files/fwd/FILES.BBS"), name + " 1500     Forwarded file\r\n");

  const std::string flow21 = node / "out/139c0015.flo";
  const std::string tic21 = ticOf(flow21);
  EXPECT_EQ(readFile(flow21), file + "\r\n^" + tic21 + "\r\n");
  EXPECT_EQ(normalised(readFile(tic21), from, to),
            expectedTicOf("File " + name, "2:5020/21", "PW21"));

  const std::vector<std::string> box = filesIn(node / "boxes/024SS00M.00");
  ASSERT_EQ(box.size(), 2u);
  EXPECT_EQ(box[0], name);
  EXPECT_EQ(readFile(node / ("boxes/024SS00M.00/" + name)), kContent);
  EXPECT_EQ(normalised(readFile(node / ("boxes/024SS00M.00/" + box[1])), from, to),
            expectedTicOf("File " + name, "2:5020/22", "PW22"));
  const std::string list23 = node / "boxes/024SS00N.00H/TOBESENT.$$$";
  EXPECT_EQ(readFile(list23), file + "\r\n^" + ticOf(list23) + "\r\n");

  // A file-attach subject cannot hold the path: that downlink goes without, and says why.
  EXPECT_TRUE(contains(node.log(),
                       " ? Q-Rax Error: Path too long for a file-attach message: " + file + "\n"))
      << node.log();
  // Neither the file nor the TIC gets a message. The subject field has 72 bytes with the closing
  // zero, and the name alone has 120 characters.
  EXPECT_EQ(filesIn(node / "netmail"), std::vector<std::string>{});
  // Forwarded: the next toss sends nothing again.
  EXPECT_EQ(le32(indexRecordOf(node, file), 8), dosStampOf(file));
}

TEST(ForwardLongNames, PutKeepsTheSpellingInTheKeptTicAndTheTossSendsIt) {
  ForwardNode node;
  const std::string name = longNameOf(120);
  writeFile(node / ("files/fwd/" + name), "new tool");
  RunResult r = node.runUtc({"-Put", name, "-Dnew_tool", "-AMAGIC", "-Rold.zip", "-Efwd"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<std::string> kept = filesIn(node / "TICS");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(contains(readFile(node / ("TICS/" + kept[0])), "\r\nFile " + name + "\r\n"));
  r = node.runUtc({"-Toss"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string flow21 = node / "out/139c0015.flo";
  EXPECT_EQ(readFile(flow21), node / ("files/fwd/" + name) + "\r\n^" + ticOf(flow21) + "\r\n");
  EXPECT_TRUE(contains(readFile(ticOf(flow21)), "\r\nFile " + name + "\r\nDesc new tool\r\n"));
}

TEST(ForwardLongNames, PathTooLongForADelayedRecordIsRefusedAndTheFileKept) {
  // A path wider than the record needs an area path the NT build's file API cannot hold.
  if (platform::kPathMax == 0) GTEST_SKIP() << "paths are limited to the classic width here";
  ForwardNode node;
  writeFile(node / "out/139C0015.BSY", "");  // 21 is busy: its delivery would be delayed
  const std::string name = longNameOf(240);
  node.receiveTic("in.tic", name, kContent, ForwardNode::fwdTic(name, kContent));
  const RunResult r = node.runUtc({"-Scan", "-Toss"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string file = node / ("files/fwd/" + name);
  // Makes sure that the test reaches its case: a path field of the delayed record has 256 bytes
  // with the closing zero, so 255 characters are the most it can hold.
  ASSERT_GE(file.size(), 256u);
  EXPECT_EQ(readFile(file), kContent);
  const std::string message = " ? Q-Rax Error: Path too long for a delayed record: " + file;
  // The log line is expected to hold at most the first 298 characters of the message, so the long
  // path may be cut before the line end.
  EXPECT_TRUE(contains(node.log(), message.substr(0, 298) + "\n")) << node.log();
  EXPECT_EQ(filesIn(node / "DELAYED"), std::vector<std::string>{});
  EXPECT_FALSE(exists(node / "out/139c0015.flo"));
  // No TIC for 21 waits in OUTBOUND without its file.
  for (const std::string& t : filesIn(node / "OUTBOUND")) {
    EXPECT_FALSE(contains(readFile(node / ("OUTBOUND/" + t)), "\r\nTo 2:5020/21\r\n")) << t;
  }
  EXPECT_TRUE(contains(readFile(node / "out/139c001b.flo"), file + "\r\n"));  // others served
}

TEST(TodaysTicLines, SizeLargerThanTheFileWaitsWithOneWarningUntilTheFileIsWhole) {
  ForwardNode node;
  // The CRC comes after the size: a file still arriving is no bad file.
  addConfig(node, "CheckCrc Yes\r\n");
  const std::string whole(3000, 'w');
  // The Crc line is that of the whole file, so the first 1000 bytes fail both the size and the
  // CRC. Only the size may be reported at this point.
  std::vector<std::string> lines = ForwardNode::fwdTic("FWD.ZIP", whole);
  lines.push_back("Size 3000");
  node.receiveTic("in.tic", "FWD.ZIP", whole.substr(0, 1000), lines);
  ASSERT_EQ(node.runUtc({"-Scan"}).code, 0);
  EXPECT_FALSE(exists(node / "files/fwd/FWD.ZIP"));
  // Both stay in the inbound, so a later scan can try the pair again.
  EXPECT_EQ(filesIn(node / "inbound"), (std::vector<std::string>{"FWD.ZIP", "in.tic"}));
  const std::string warning =
      " ? Q-Rax Warning: File FWD.ZIP has 1000 bytes, Tic file in.tic says 3000; waiting\n";
  std::string log = node.log();
  EXPECT_TRUE(contains(log, warning)) << log;
  // The search starts one character after the beginning of the warning, so it skips the warning
  // itself and finds any other warning or error that follows it.
  EXPECT_EQ(log.find(" ? ", log.find(warning) + 1), std::string::npos) << log;

  writeFile(node / "inbound/FWD.ZIP", whole);
  const std::size_t seen = node.log().size();
  ASSERT_EQ(node.runUtc({"-Scan", "-Toss"}).code, 0);
  EXPECT_EQ(readFile(node / "files/fwd/FWD.ZIP"), whole);
  log = node.log().substr(seen);
  EXPECT_FALSE(contains(log, "Q-Rax Warning: File")) << log;
  // The Size line that came in is passed on after the RRQ line although the configuration has no
  // TicSize here.
  EXPECT_TRUE(
      contains(readFile(ticOf(node / "out/139c0015.flo")), "\r\nRRQ 2:5020/29.0\r\nSize 3000\r\n"));
}

TEST(TodaysTicLines, WeekOldTicOfAFileThatNeverGrewGoesToBadTics) {
  ForwardNode node;
  std::vector<std::string> lines = ForwardNode::fwdTic("FWD.ZIP", kContent);
  lines.push_back("Size 3000");
  node.receiveTic("in.tic", "FWD.ZIP", kContent, lines);
  // Eight days back is past the week. It is the date of the TIC that is changed, not that of the
  // file, which is new.
  setMtime(node / "inbound/in.tic", now() - 8 * 86400);
  ASSERT_EQ(node.runUtc({"-Scan"}).code, 0);
  EXPECT_TRUE(exists(node / "BADTICS/in.tic"));
  // Only the TIC is moved away; the file that is too short stays in the inbound.
  EXPECT_TRUE(exists(node / "inbound/FWD.ZIP"));
  EXPECT_TRUE(
      contains(node.log(), " ? Q-Rax Warning: Week-old Tic file in.tic moved to BADTICS\n"));
  EXPECT_FALSE(contains(node.log(), "says 3000; waiting")) << node.log();
}

TEST(TodaysTicLines, LfileNamesTheFileInTheAreaAndTheTicSentOnCarriesBothNames) {
  const std::string longName = "linux-kernel-source-6.1.57-with-patches.tar.xz";
  // The file may arrive under either name: as the File line has it, here in other case, or as the
  // Lfile line has it. Both must end in the area under the long name only.
  for (const std::string& arrivesAs : {std::string("kernel.txz"), longName}) {
    ForwardNode node;
    std::vector<std::string> lines = ForwardNode::fwdTic("KERNEL.TXZ", kContent);
    lines.push_back("Lfile " + longName);
    node.receiveTic("in.tic", arrivesAs, kContent, lines);
    const int64_t from = now();
    ASSERT_EQ(node.runUtc({"-Scan", "-Toss"}).code, 0) << arrivesAs;
    const std::string file = node / ("files/fwd/" + longName);
    EXPECT_EQ(filesIn(node / "files/fwd"), (std::vector<std::string>{"FILES.BBS", longName}))
        << arrivesAs;
    EXPECT_EQ(readFile(file), kContent) << arrivesAs;
    const std::string flow21 = node / "out/139c0015.flo";
    const std::string tic21 = ticOf(flow21);
    EXPECT_EQ(readFile(flow21), file + "\r\n^" + tic21 + "\r\n") << arrivesAs;
    // The File line keeps the short name, while the flow file above points to the long one; the
    // Lfile line joins the two for the next system.
    EXPECT_EQ(normalised(readFile(tic21), from, now()),
              expectedTicOf("File KERNEL.TXZ", "2:5020/21", "PW21", "Lfile " + longName + "\r\n"))
        << arrivesAs;
  }
}

TEST(TodaysTicLines, LDescInTheFileListAndEveryLineInTheTicSentOn) {
  ForwardNode node;
  std::vector<std::string> lines = ForwardNode::fwdTic("FWD.ZIP", kContent);
  const std::vector<std::string> today = {"LDesc The long description, its first line",
                                          "Date 1700000000", "ldesc and the second line of it.",
                                          "Areadesc Forwarded files"};
  // The lines go in before the To line, in the middle of the TIC, and with a Date line between the
  // two LDesc lines. They must come out together at the end, in the same order and spelling,
  // including the lower-case "ldesc".
  lines.insert(lines.begin() + 3, today.begin(), today.end());
  node.receiveTic("in.tic", "FWD.ZIP", kContent, lines);
  const int64_t from = now();
  ASSERT_EQ(node.runUtc({"-Scan", "-Toss"}).code, 0);
  // The two LDesc lines are joined to the description and wrapped anew: the first line ends after
  // 77 characters, and "the" would take it to 81. The next line is indented by 22, the column
  // where descriptions start: 13 for the name and 9 for the size.
  EXPECT_EQ(readFile(node / "files/fwd/FILES.BBS"),
            "FWD.ZIP      1500     Forwarded file The long description, its first line and\r\n" +
                std::string(22, ' ') + "the second line of it.\r\n");
  std::string after;
  for (const std::string& l : today) after += l + "\r\n";
  EXPECT_EQ(normalised(readFile(ticOf(node / "out/139c0015.flo")), from, now()),
            expectedTicOf("File FWD.ZIP", "2:5020/21", "PW21", after));
}

TEST(TodaysTicLines, TicSizeAddsASizeLineToEveryTicWritten) {
  ForwardNode node;
  addConfig(node, "TicSize Yes\r\n");
  writeFile(node / "files/fwd/NEW.ZIP", "new tool");
  ASSERT_EQ(node.runUtc({"-Put", "NEW.ZIP", "-Dnew", "-Rold.zip", "-Efwd"}).code, 0);
  const std::vector<std::string> kept = filesIn(node / "TICS");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_TRUE(contains(readFile(node / ("TICS/" + kept[0])), "\r\nTo 0:0/0\r\nSize 8\r\n"));
  ASSERT_EQ(node.runUtc({"-Toss"}).code, 0);
  const std::string sent = readFile(ticOf(node / "out/139c0015.flo"));
  EXPECT_TRUE(sent.ends_with("\r\nPw PW21\r\nSize 8\r\n")) << sent;
  // The first and the last find must be the same place: the TIC kept by -Put already has a Size
  // line, and the toss must not add a second one.
  EXPECT_EQ(sent.find("Size"), sent.rfind("Size")) << sent;
}

}  // namespace
}  // namespace qrax::test
