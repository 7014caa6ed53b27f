// The whole road of a file through the real binary: -Scan places it, -Toss forwards it to the
// downlinks of every delivery kind; -Put and U areas bring local files in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <chrono>
#include <filesystem>
#include <regex>

#include "forward_node.h"

namespace qrax::test {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

uint32_t le32(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

uint32_t keyOf(std::string path) {
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ~crcOf(path);
}

// The DOS date and time of the file's modification, as the index holds them.
uint32_t dosStampOf(const std::string& path) {
  struct stat st;
  ::stat(path.c_str(), &st);
  std::tm t;
  ::localtime_r(&st.st_mtime, &t);
  const uint32_t date = ((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday;
  const uint32_t time = (t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2);
  return time | (date << 16);
}

void setMtime(const std::string& path, std::time_t t) {
  struct timeval times[2] = {{t, 0}, {t, 0}};
  ::utimes(path.c_str(), times);
}

// The index record of the file, or empty when it has none.
std::string indexRecordOf(const ScanNode& node, const std::string& file) {
  const std::string index = readFile(node / "Q-RAX.BIN");
  for (std::size_t at = 0; at + 16 <= index.size(); at += 16) {
    if (le32(index, at) == keyOf(file)) return index.substr(at, 16);
  }
  return {};
}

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
  if (m.empty()) return tic;
  const std::string date = m[1];
  const std::regex ownPath("\r\nPath 2:5020/999 (\\d+) " + date + " UTC\r\n");
  std::smatch p;
  if (std::regex_search(tic, p, ownPath)) {
    const int64_t seconds = std::stoll(p[1]);
    EXPECT_GE(seconds, from);
    EXPECT_LE(seconds, to);
    tic.replace(p.position(0), p.length(0), "\r\nPath 2:5020/999 TIME DATE UTC\r\n");
  }
  tic.replace(8, date.size(), "DATE");
  return tic;
}

int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

const std::string kContent(1500, 'f');

std::string fullSeenBy() {
  std::string s;
  for (const char* n : {"1", "17", "21", "22", "23", "24", "25", "26", "27", "28", "999"}) {
    s += "SeenBy 2:5020/" + std::string(n) + "\r\n";
  }
  for (int n = 1; n <= 20; ++n) s += "SeenBy 2:5030/" + std::to_string(n) + "\r\n";
  return s + "SeenBy 3:100/5\r\n";
}

std::string expectedTic(const std::string& to, const std::string& pw, bool crc,
                        const std::string& seenBy) {
  return "Created DATE by Q-Rax.LNX 3.06\r\n"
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
  const std::string file = node / "files/fwd/FWD.ZIP";
  ASSERT_EQ(readFile(file), kContent);

  // 21: flow file with the file and its TIC, 4D SEEN-BY.
  const std::string flow21 = node / "out/139c0015.flo";
  const std::string tic21 = ticOf(flow21);
  EXPECT_EQ(readFile(flow21), file + "\r\n^" + tic21 + "\r\n");
  EXPECT_EQ(normalised(readFile(tic21), from, to),
            expectedTic("2:5020/21", "PW21", true, fullSeenBy()));
  EXPECT_EQ(fs::path(tic21).parent_path().string() + "/", node / "OUTBOUND/");

  // 24: packed SEEN-BY broken past 65 characters, no Crc line (T without C), direct flavour.
  const std::string tic24 = ticOf(node / "out/139c0018.dlo");
  EXPECT_EQ(normalised(readFile(tic24), from, to),
            expectedTic("2:5020/24", "PW24", false,
                        "SeenBy 5020/1 17 21 22 23 24 25 26 27 28 999 5030/1 2 3 4 5 6 7 8 9\r\n"
                        "SeenBy 5030/10 11 12 13 14 15 16 17 18 19 20 100/5\r\n"));

  // 27: the file alone; 30.1: its point directory; 3:100/5: the zone directory, hold.
  EXPECT_EQ(readFile(node / "out/139c001b.flo"), file + "\r\n");
  EXPECT_EQ(ticOf(node / "out/139c001e.pnt/00000001.flo").empty(), false);
  const std::string tic3 = ticOf(node / "out.003/00640005.hlo");
  EXPECT_TRUE(contains(readFile(tic3), "\r\nTo 3:100/5\r\nPath ")) << readFile(tic3);

  // 22: file box with the file and the TIC moved in; 23: TOBESENT.$$$ of the hold box.
  const std::vector<std::string> box = filesIn(node / "boxes/024SS00M.00");
  ASSERT_EQ(box.size(), 2u);
  EXPECT_EQ(box[0], "FWD.ZIP");
  EXPECT_EQ(readFile(node / "boxes/024SS00M.00/FWD.ZIP"), kContent);
  EXPECT_EQ(normalised(readFile(node / ("boxes/024SS00M.00/" + box[1])), from, to),
            expectedTic("2:5020/22", "PW22", true, fullSeenBy()));
  const std::string list23 = node / "boxes/024SS00N.00H/TOBESENT.$$$";
  EXPECT_EQ(readFile(list23), file + "\r\n^" + ticOf(list23) + "\r\n");

  // 17: netmail, the file attached and then its TIC (kill file sent).
  const std::vector<std::string> mail = filesIn(node / "netmail");
  ASSERT_EQ(mail, (std::vector<std::string>{"1.msg", "2.msg"}));
  const std::string m1 = readFile(node / "netmail/1.msg");
  const std::string m2 = readFile(node / "netmail/2.msg");
  EXPECT_EQ(m1.substr(72, file.size() + 1), file + '\0');
  EXPECT_EQ(m1[186], '\x91');  // private, file attached, kill sent, local
  EXPECT_EQ(m1[187], '\x01');
  EXPECT_TRUE(contains(m1,
                       "\x01"
                       "FLAGS DIR\r"));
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
  ASSERT_EQ(record.size(), 16u);
  EXPECT_EQ(le32(record, 4), 0u);
  EXPECT_EQ(le32(record, 8), dosStampOf(file));
  EXPECT_EQ(filesIn(node / "TICS"), std::vector<std::string>{});

  const std::string log = node.log();
  EXPECT_TRUE(contains(log, " \x10 File " + file + " ('FWD') \xc4\xc4\x10 2:5020/21.0\n"));
  EXPECT_FALSE(contains(log, "\x10 2:5020/25.0"));
  EXPECT_FALSE(contains(log, "\x10 2:5020/26.0"));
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
  const RunResult r = node.runUtc({"-Scan", "-Toss"});
  ASSERT_EQ(r.code, 0) << r.err;
  expectForwarded(node, start, now());
}

TEST(Forward, WholeRoadInTwoRunsAndTheNextTossSendsNothing) {
  ForwardNode node;
  node.receiveFwd("FWD.ZIP", kContent);
  ASSERT_EQ(node.runUtc({"-Scan"}).code, 0);
  EXPECT_EQ(filesIn(node / "TICS").size(), 1u);
  EXPECT_EQ(filesIn(node / "out"), std::vector<std::string>{});
  const int64_t start = now();
  ASSERT_EQ(node.runUtc({"-Toss"}).code, 0);
  expectForwarded(node, start, now());

  const std::string before = readFile(node / "out/139c0015.flo");
  const std::string log = node.log();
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
    setMtime(node / "files/fwd/FWD.ZIP", now() - 86400);
    ASSERT_EQ(node.runUtc({"-Toss"}).code, 0);
    if (!u) {
      EXPECT_EQ(readFile(flow), before);
      continue;
    }
    // Hatched anew: this system is the origin now, the description comes from the file list and
    // the replaces prompt gave its default.
    const std::vector<std::string> l = lines(readFile(flow));
    ASSERT_EQ(l.size(), 4u);
    const std::string tic = readFile(l[3].substr(1));
    EXPECT_TRUE(contains(tic,
                         "\r\nDesc Forwarded file\r\nArea FWD\r\n"
                         "Replaces FWD.ZIP\r\nCrc "))
        << tic;
    EXPECT_TRUE(contains(tic, "\r\nOrigin 2:5020/999\r\nFrom 2:5020/999\r\nTo 2:5020/21\r\n"));
    EXPECT_EQ(le32(indexRecordOf(node, node / "files/fwd/FWD.ZIP"), 8),
              dosStampOf(node / "files/fwd/FWD.ZIP"));
  }
}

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

}  // namespace
}  // namespace qrax::test
