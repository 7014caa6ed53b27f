// -Index and bad input, through the real binary on a temporary node.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <vector>

#include "common/fileutil.h"
#include "node_fixture.h"

namespace qrax::test {
namespace {

uint32_t keyAt(const std::string& bytes, std::size_t record) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(bytes[record * 16 + i]);
  return v;
}

TEST(IndexRun, RebuildsIndexAndFileListsOfTheNode) {
  Node node;
  std::ofstream(node / "Q-RAX.CTL", std::ios::app) << "FileList FILES.BBS\r\n"
                                                   << "FileListFormat ~12N ~08S ~D\r\n";
  // A second area without downlinks: its list is rebuilt, its files are not indexed.
  std::ofstream(node / "Q-RAX.TBL", std::ios::app)
      << "Path " << node.path() << "files/local/\r\n Area LOCAL\r\n";
  writeFile(node / "files/util/TOOLS.ZIP", std::string(1234, 't'));
  writeFile(node / "files/util/FILES.BBS",
            "; utilities\r\n"
            "UNZIP.ZIP  [3] 01-02-26 Unzip for everyone\r\n"
            "TOOLS.ZIP  Tools\r\n"
            "           on two lines\r\n");
  writeFile(node / "files/local/MINE.ZIP", "mine");
  writeFile(node / "files/local/FILES.BBS", "MINE.ZIP 99 My own file\r\n");
  writeFile(node / "Q-RAX.$BL", "");

  RunResult r = node.run({"-Index"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(exists(node / "Q-RAX.$BL"));
  EXPECT_EQ(readFile(node / "files/util/FILES.BBS"),
            "; utilities\r\n"
            "UNZIP.ZIP    9        Unzip for everyone\r\n"
            "TOOLS.ZIP    1234     Tools on two lines\r\n");
  EXPECT_EQ(readFile(node / "files/local/FILES.BBS"), "MINE.ZIP     4        My own file\r\n");

  const std::string index = readFile(node / "Q-RAX.BIN");
  ASSERT_EQ(index.size(), 3u * 16);  // UNZIP.ZIP, TOOLS.ZIP, FILES.BBS of the one forwarding area
  std::set<uint32_t> keys;
  for (std::size_t i = 0; i < 3; ++i) keys.insert(keyAt(index, i));
  for (const char* name : {"UNZIP.ZIP", "TOOLS.ZIP", "FILES.BBS"}) {
    std::string upper = node / "files/util/" + name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(keys.count(~crc32OfText(upper)), 1u) << name;
  }
  EXPECT_NE(node.log().find(" \x04 Q-Rax Index: 3 file(s) indexed in 2 area(s).\n"),
            std::string::npos);
}

// A run killed while rewriting a list leaves the list's scratch file; one killed while copying
// a file into its area leaves the copy's. Neither is a file of the area: -Index records
// neither, removes the stale scratch list, and the scan takes no file of such a name.
TEST(IndexRun, ScratchFilesOfAKilledRunAreNoFilesOfTheArea) {
  Node node;
  std::ofstream(node / "Q-RAX.CTL", std::ios::app) << "FileList FILES.BBS\r\n"
                                                   << "FileListFormat ~12N ~08S ~D\r\n";
  writeFile(node / "files/util/FILES.BBS", "UNZIP.ZIP  Unzip\r\n");
  writeFile(node / "files/util/FILES.BB~", "UNZIP.ZIP    9        Un");
  writeFile(node / "files/util/TOOLS.ZIP.$$$", "half a co");

  RunResult r = node.run({"-Index"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(exists(node / "files/util/FILES.BB~"));
  EXPECT_TRUE(exists(node / "files/util/TOOLS.ZIP.$$$"));  // the retried scan's copy replaces it
  EXPECT_EQ(readFile(node / "files/util/FILES.BBS"), "UNZIP.ZIP    9        Unzip\r\n");
  const std::string index = readFile(node / "Q-RAX.BIN");
  ASSERT_EQ(index.size(), 2u * 16);  // UNZIP.ZIP and FILES.BBS
  std::set<uint32_t> keys{keyAt(index, 0), keyAt(index, 1)};
  for (const char* name : {"UNZIP.ZIP", "FILES.BBS"}) {
    std::string upper = node / "files/util/" + name;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    EXPECT_EQ(keys.count(~crc32OfText(upper)), 1u) << name;
  }
  const std::string log = node.log();
  EXPECT_NE(log.find(" ? Q-Rax Warning: Removed " + (node / "files/util/FILES.BB~") +
                     " left by an interrupted run\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find(" \x04 Q-Rax Index: 2 file(s) indexed in 1 area(s).\n"), std::string::npos)
      << log;

  for (const std::string name : {"FILES.BB~", "NEWS.$$$"}) {
    SCOPED_TRACE(name);
    writeFile(node / ("inbound/" + name), "received");
    writeFile(node / "inbound/a.tic",
              "Area UTILS\r\nFile " + name + "\r\nFrom 2:5020/1\r\nPw PW1\r\n");
    r = node.run({"-Scan"});
    EXPECT_NE(node.log().find(" ? Q-Rax Error: Illegal file name " + name + "\n"),
              std::string::npos)
        << node.log();
    EXPECT_TRUE(exists(node / ("inbound/" + name)));
    EXPECT_FALSE(exists(node / ("files/util/" + name)));
    std::filesystem::remove(node / ("inbound/" + name));
  }
}

// A list that comes out as it is stays untouched: a node of thousands of areas is not rewritten
// and flushed list by list on every -Index.
TEST(IndexRun, ListThatWouldNotChangeIsNotRewritten) {
  Node node;
  std::ofstream(node / "Q-RAX.CTL", std::ios::app) << "FileList FILES.BBS\r\n"
                                                   << "FileListFormat ~12N ~08S ~D\r\n";
  writeFile(node / "files/util/FILES.BBS", "UNZIP.ZIP  Unzip for everyone\r\n");
  ASSERT_EQ(node.run({"-Index"}).code, 0);
  const std::filesystem::path list = node / "files/util/FILES.BBS";
  const std::string text = readFile(list.string());
  // An old time stamp, which any rewrite would replace; in whole seconds, which every file system
  // keeps as they are.
  const auto old = std::chrono::floor<std::chrono::seconds>(
      std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 400));
  std::filesystem::last_write_time(list, old);
  ASSERT_EQ(node.run({"-Index"}).code, 0);
  EXPECT_EQ(std::filesystem::last_write_time(list), old);
  EXPECT_EQ(readFile(list.string()), text);

  // A changed size is written.
  std::ofstream(node / "files/util/UNZIP.ZIP", std::ios::app) << "more bytes";
  ASSERT_EQ(node.run({"-Index"}).code, 0);
  EXPECT_NE(std::filesystem::last_write_time(list), old);
  EXPECT_NE(readFile(list.string()), text);
}

uint32_t crcAt(const std::string& bytes, std::size_t record) {
  uint32_t v = 0;
  for (int i = 15; i >= 12; --i) v = (v << 8) | static_cast<unsigned char>(bytes[record * 16 + i]);
  return v;
}

std::string upperCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// More areas than the walk reads ahead of itself: every file's record carries the CRC of the
// file, the list's own record that of the list as rewritten in the same run, and an area whose
// directory the table spells in another letter case is read like the others.
TEST(IndexRun, CrcsOfManyAreasAndOfTheirRewrittenLists) {
  Node node;
  std::ofstream(node / "Q-RAX.CTL", std::ios::app) << "FileList FILES.BBS\r\n"
                                                   << "FileListFormat ~12N ~08S ~D\r\n";
  constexpr int kAreas = 40, kOtherCase = 7;
  std::ofstream table(node / "Q-RAX.TBL", std::ios::app);
  std::vector<std::pair<std::string, std::string>> files;  // as the table names it, on disk
  for (int a = 0; a < kAreas; ++a) {
    const std::string dir = "files/a" + std::to_string(a) + "/";
    const std::string named = a == kOtherCase ? upperCased(dir) : dir;
    table << "Path " << node.path() << native(named) << "\r\n Area AREA" << a
          << "\r\n Uplinks 1\r\n Downlinks 17\r\n Flags +K\r\n";
    std::string list;
    for (int f = 0; f < 3; ++f) {
      const std::string name = "F" + std::to_string(f) + ".ZIP";
      writeFile(node / (dir + name), "area " + std::to_string(a) + " file " + std::to_string(f));
      list += name + " 1 wrong size\r\n";
      files.emplace_back(named + name, dir + name);
    }
    writeFile(node / (dir + "FILES.BBS"), list);
    files.emplace_back(named + "FILES.BBS", dir + "FILES.BBS");
  }
  table.close();

  RunResult r = node.run({"-Index"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string index = readFile(node / "Q-RAX.BIN");
  std::map<uint32_t, uint32_t> crcOfKey;
  for (std::size_t i = 0; i < index.size() / 16; ++i) crcOfKey[keyAt(index, i)] = crcAt(index, i);
  for (const auto& [named, onDisk] : files) {
    const std::string content = readFile(node / onDisk);
    if (onDisk.ends_with("FILES.BBS")) {
      ASSERT_EQ(content.find(" 1 "), std::string::npos) << onDisk << " was not rewritten";
    }
    auto it = crcOfKey.find(~crc32OfText(upperCased(node / named)));
    ASSERT_NE(it, crcOfKey.end()) << named;
    EXPECT_EQ(it->second, crc32OfText(content)) << named;
  }
}

TEST(BadInput, GarbageConfigurationAndTableEndCleanly) {
  Node node;
  std::string ctl = readFile(node / "Q-RAX.CTL");
  ctl += "NoSuchKeyword yes\r\n";
  ctl += "Node 2:5020/* PW A\r\n";
  ctl += "Node garbage PW A\r\n";
  ctl += "Node 2:5020/1 AGAIN A\r\n";
  ctl += "TossArc " + std::string(1000, 'x') + "\r\n";
  ctl += "ADDRESS " + std::string(1000, '1') + "\r\n";
  ctl += std::string("\x01\x02\xff\xfe binary\0line\r\n", 18);
  writeFile(node / "Q-RAX.CTL", ctl);
  std::string table = readFile(node / "Q-RAX.TBL");
  table += " Comment " + std::string(600, 'c') + "\r\n";
  table += std::string("\xb3\x00\x1a\xff\x01 Flags +k\r\n", 16);
  table += " Exec " + std::string(2000, 'e') + "\r\n";
  writeFile(node / "Q-RAX.TBL", table);

  RunResult r = node.run({"-Index", "-Sort"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find(" ? Q-Rax warning: Unknown variable NoSuchKeyword\n"), std::string::npos);
  EXPECT_NE(r.err.find(" ? Q-Rax warning: Invalid address definition: 2:5020/* in q-rax.ctl\n"),
            std::string::npos);
  EXPECT_NE(r.err.find(" ? Q-Rax warning: Node 2:5020/1.0 defined more then once in q-rax.ctl\n"),
            std::string::npos);
  EXPECT_EQ(r.err.find("AGAIN"), std::string::npos);  // no password is ever shown
  const std::string rewritten = readFile(node / "Q-RAX.TBL");
  EXPECT_NE(rewritten.find(" Area         UTILS"), std::string::npos);
  EXPECT_NE(rewritten.find(" Comment      " + std::string(600, 'c') + "\r\n"), std::string::npos);
  // The rewritten table reads back to itself.
  ASSERT_EQ(node.run({"-Sort"}).code, 0);
  EXPECT_EQ(readFile(node / "Q-RAX.TBL"), rewritten);
}

}  // namespace
}  // namespace qrax::test
