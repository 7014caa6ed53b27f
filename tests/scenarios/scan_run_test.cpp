// -Scan and -Pass through the real binary on a receiving node.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "common/file_handle.h"
#include "common/platform.h"
#include "scan_node.h"

namespace qrax::test {
namespace {

namespace fs = std::filesystem;

uint32_t le32(const std::string& b, std::size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

uint32_t keyOf(std::string path) {
  for (char& c : path) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return ~crcOf(path);
}

void setAge(const std::string& path, std::chrono::seconds age) {
  const auto when = std::chrono::system_clock::now() - age;
  const std::time_t t = std::chrono::system_clock::to_time_t(when);
  platform::setModTime(path, t);
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(Scan, GoodTicPlacesTheFileAndKeepsTheTicForTheToss) {
  ScanNode node;
  const std::string content(3000, 'u');
  node.receive("ab000001.tic", "UNZIP.ZIP", content);
  const std::string tic = readFile(node / "inbound/ab000001.tic");
  RunResult r = node.run({"-Scan"});
  ASSERT_EQ(r.code, 0) << r.err;

  const std::string areaFile = node / "files/utils/UNZIP.ZIP";
  EXPECT_EQ(readFile(areaFile), content);
  EXPECT_EQ(filesIn(node / "inbound"), std::vector<std::string>{});
  const std::vector<std::string> kept = filesIn(node / "TICS");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].size(), 12u);
  EXPECT_EQ(kept[0].substr(8), ".TIC");
  EXPECT_EQ(readFile(node / ("TICS/" + kept[0])), tic);

  // The toss finds the file through its index record: the kept TIC's number, date 0.
  const std::string index = readFile(node / "Q-RAX.BIN");
  ASSERT_EQ(index.size(), 16u);
  EXPECT_EQ(le32(index, 0), keyOf(areaFile));
  EXPECT_EQ(hex8(le32(index, 4)), kept[0].substr(0, 8));
  EXPECT_EQ(le32(index, 8), 0u);  // time and date
  EXPECT_EQ(le32(index, 12), crcOf(content));

  EXPECT_EQ(readFile(node / "files/utils/FILES.BBS"), "UNZIP.ZIP    3000     A file\r\n");
  const std::string stat = readFile(node / "Q-RAX.STA");
  ASSERT_EQ(stat.size(), 82u);
  EXPECT_EQ(stat.substr(0, 8), std::string("\x02\x00\x9c\x13\x01\x00\x00\x00", 8));
  EXPECT_EQ(le32(stat, 14), 3000u);
  EXPECT_EQ(le32(stat, 18), crcOf(content));
  EXPECT_EQ(stat.substr(22, 10), std::string("UNZIP.ZIP\0", 10));
  EXPECT_EQ(stat.substr(42, 6), std::string("UTILS\0", 6));

  // Exec got the area tag, the inbound file and the TIC, before the file moved.
  EXPECT_EQ(readFile(node / "exec.out"), textMode("UTILS\n" + (node / "inbound/UNZIP.ZIP") + "\n" +
                                                  (node / "inbound/ab000001.tic") + "\n"));
  EXPECT_TRUE(exists(node / "utils.sem"));
  EXPECT_EQ(readFile(node / "newfiles.txt"), "UTILS: UNZIP.ZIP 3000 A file (2:5020/1)\r\n");
  EXPECT_TRUE(contains(
      node.log(), " \x10 Q-Rax Scan: New file UNZIP.ZIP (from 2:5020/1) moved to area UTILS.\n"));
}

TEST(Scan, FileChangedByTheAreaCommandIsListedAndLeftAsPlaced) {
  if (kSep != '/') GTEST_SKIP() << "the area command is a POSIX shell script";
  ScanNode node;
  // The area's command grows the file and makes it read-only before the move.
  writeFile(node / "exec.sh", "printf more >> \"$2\"\nchmod a-w \"$2\"\n");
  node.receive("ab000001.tic", "UNZIP.ZIP", std::string(3000, 'u'));
  RunResult r = node.run({"-Scan"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string areaFile = node / "files/utils/UNZIP.ZIP";
  EXPECT_EQ(readFile(areaFile).size(), 3004u);
  EXPECT_FALSE(platform::isReadOnly(areaFile));
  EXPECT_EQ(readFile(node / "files/utils/FILES.BBS"), "UNZIP.ZIP    3004     A file\r\n");
  EXPECT_EQ(readFile(node / "newfiles.txt"), "UTILS: UNZIP.ZIP 3004 A file (2:5020/1)\r\n");
}

TEST(Scan, AreaWithoutDownlinksGetsTheFileAndDropsTheTic) {
  ScanNode node("", " Flags +G\r\n");
  node.receive("x.tic", "LOCAL.TXT", "local", {"Area local"});
  RunResult r = node.run({"-Scan"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile(node / "files/local/LOCAL.TXT"), "local");
  EXPECT_EQ(filesIn(node / "inbound"), std::vector<std::string>{});
  EXPECT_EQ(filesIn(node / "TICS"), std::vector<std::string>{});
  EXPECT_EQ(readFile(node / "Q-RAX.BIN"), "");
  // Passthrough: recorded for -Pass.
  const std::string pass = readFile(node / "PASSTH.BIN");
  ASSERT_EQ(pass.size(), 120u);
  EXPECT_EQ(pass.substr(0, (node / "files/local/LOCAL.TXT").size()),
            node / "files/local/LOCAL.TXT");
}

enum class Fate { kStays, kBadTics, kGone, kInArea };

struct RefusalCase {
  const char* name;
  std::vector<std::string> extra;  // TIC lines replacing the defaults
  bool withFile;
  std::string message;
  Fate tic;
  Fate file;
  const char* ticName = "bad.tic";
};

TEST(Scan, EveryRefusalWithItsMessageAndTheFatesOfTicAndFile) {
  const RefusalCase cases[] = {
      {"From not an address",
       {"From nowhere"},
       true,
       " ? Q-Rax Error: Illegal address nowhere\n ? Q-Rax Warning: Tic file bad.tic moved to "
       "BADTICS\n",
       Fate::kBadTics,
       Fate::kStays},
      {"no From at all",
       {"From "},
       true,
       " ? Q-Rax Error: Illegal address \n",
       Fate::kBadTics,
       Fate::kStays},
      {"for another system",
       {"To 2:5020/998"},
       true,
       " ? Q-Rax Error: Tic file not for this system. It's for 2:5020/998.0 \n",
       Fate::kBadTics,
       Fate::kStays},
      {"main address with another point",
       {"To 2:5020/999.7"},
       true,
       " ? Q-Rax Error: Tic file not for this system. It's for 2:5020/999.7 \n",
       Fate::kBadTics,
       Fate::kStays},
      {"unknown node",
       {"From 2:5020/5"},
       true,
       " ? Q-Rax Error: Node 2:5020/5 is unknown for Q-Rax\n"
       " ? Q-Rax Warning: Tic file bad.tic moved to BADTICS directory\n",
       Fate::kBadTics,
       Fate::kStays},
      {"wrong password, never shown",
       {"Pw secret"},
       true,
       " ? Q-Rax Error: Password '****' not match for node 2:5020/1\n",
       Fate::kBadTics,
       Fate::kStays},
      {"no password line",
       {"Pw "},
       true,
       " ? Q-Rax Error: Password '' not match for node 2:5020/1\n",
       Fate::kBadTics,
       Fate::kStays},
      {"password never defined is no password '*'",
       {"From 2:5020/2", "Pw *"},
       true,
       " ? Q-Rax Error: Password '****' not match for node 2:5020/2\n",
       Fate::kBadTics,
       Fate::kStays},
      {"not an uplink",
       {"From 2:5020/17", "Pw pw17"},
       true,
       " ? Q-Rax Warning: 2:5020/17.0 is NOT an uplink for area UTILS\n",
       Fate::kBadTics,
       Fate::kStays},
      {"excluded",
       {"Area LOCAL"},
       true,
       " \x10 Q-Rax File THE.ZIP excluded from area 'LOCAL'\n",
       Fate::kBadTics,
       Fate::kStays},
      {"area unknown, creation refused",
       {"Area NEWONE", "From 2:5020/17", "Pw PW17"},
       true,
       " ? Q-Rax Error: Creating area (NEWONE) not permited for 2:5020/17\n",
       Fate::kStays,
       Fate::kStays},
      {"no Area line", {"Area "}, true, "", Fate::kStays, Fate::kStays},
      {"file name with a directory",
       {"File ../../etc/passwd"},
       true,
       " ? Q-Rax Error: Illegal file name ../../ETC/PASSWD\n",
       Fate::kBadTics,
       Fate::kStays},
      {"file name with a separator",
       {"File a/b"},
       true,
       " ? Q-Rax Error: Illegal file name A/B\n",
       Fate::kBadTics,
       Fate::kStays},
      {"empty file name",
       {"File "},
       true,
       " ? Q-Rax Error: Illegal file name \n",
       Fate::kBadTics,
       Fate::kStays},
  };
  for (const RefusalCase& c : cases) {
    ScanNode node("", " Exclude THE.ZIP\r\n");
    const std::string file = "THE.ZIP";
    std::vector<std::string> lines = ScanNode::ticLines(file, "zip", c.extra);
    node.receiveTic(c.ticName, file, "zip", lines);
    RunResult r = node.run({"-Scan"});
    EXPECT_EQ(r.code, 0) << c.name << r.err;
    if (!c.message.empty()) {
      EXPECT_TRUE(contains(node.log(), c.message)) << c.name << "\n" << node.log();
    }
    EXPECT_FALSE(contains(node.log(), "New file")) << c.name;
    EXPECT_EQ(exists(node / (std::string("inbound/") + c.ticName)), c.tic == Fate::kStays)
        << c.name;
    EXPECT_EQ(exists(node / (std::string("BADTICS/") + c.ticName)), c.tic == Fate::kBadTics)
        << c.name;
    EXPECT_TRUE(exists(node / "inbound/THE.ZIP")) << c.name;
    EXPECT_FALSE(exists(node / "files/utils/THE.ZIP")) << c.name;
    EXPECT_FALSE(contains(node.log(), "secret")) << c.name;
  }
}

TEST(Scan, MissingFileWaitsAWeekThenItsTicGoesToBadTics) {
  ScanNode node;
  node.receive("young.tic", "YOUNG.ZIP", "y", {}, false);
  node.receive("old.tic", "OLD.ZIP", "o", {}, false);
  setAge(node / "inbound/young.tic", std::chrono::hours(24 * 7 - 1));
  setAge(node / "inbound/old.tic", std::chrono::hours(24 * 7 + 1));
  RunResult r = node.run({"-Scan"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(exists(node / "inbound/young.tic"));
  EXPECT_TRUE(exists(node / "BADTICS/old.tic"));
  EXPECT_TRUE(contains(node.log(),
                       " ? Q-Rax Warning: Week-old Tic file old.tic moved to BADTICS\n"
                       " ? Q-Rax Warning: Tic file old.tic moved to BADTICS\n"));
  EXPECT_FALSE(contains(node.log(), "young.tic"));
}

TEST(Scan, DuplicatesWithEveryKillCombination) {
  for (bool killFiles : {false, true}) {
    for (bool killTics : {false, true}) {
      const std::string label =
          std::string(killFiles ? "KillDupFiles " : "") + (killTics ? "KillDupTics" : "");
      ScanNode node(std::string("KillDupFiles ") + (killFiles ? "Yes" : "No") + "\r\nKillDupTics " +
                        (killTics ? "Yes" : "No") + "\r\n",
                    "");
      // K in the area's flags: a second copy with the same CRC is a duplicate.
      std::ofstream(node / "Q-RAX.TBL", std::ios::app);
      std::string table = readFile(node / "Q-RAX.TBL");
      table.insert(table.find(" Comment Useful"), " Flags +K\r\n");
      writeFile(node / "Q-RAX.TBL", table);
      node.receive("first.tic", "DUP.ZIP", "same");
      ASSERT_EQ(node.run({"-Scan"}).code, 0);
      node.receive("second.tic", "DUP.ZIP", "same");
      ASSERT_EQ(node.run({"-Scan"}).code, 0);
      const std::string log = node.log();
      EXPECT_TRUE(contains(log, " ? Q-Rax Warning: file DUP.ZIP is duplicated in area UTILS\n"))
          << label;
      EXPECT_EQ(exists(node / "inbound/DUP.ZIP"), !killFiles) << label;
      EXPECT_EQ(contains(log, " ? Q-Rax Warning: Duplicated file DUP.ZIP removed\n"), killFiles)
          << label;
      EXPECT_EQ(contains(log, " ? Q-Rax Warning: Duplicated TIC file " +
                                  (node / "inbound/second.tic") + " removed\n"),
                killTics)
          << label;
      EXPECT_EQ(exists(node / "BADTICS/second.tic"), !killTics) << label;
      EXPECT_FALSE(exists(node / "inbound/second.tic")) << label;
      EXPECT_EQ(readFile(node / "files/utils/DUP.ZIP"), "same") << label;
    }
  }
}

TEST(Scan, ADifferentCopyReplacesTheOldOneAndItsKeptTic) {
  ScanNode node;
  node.receive("first.tic", "NEW.ZIP", "one");
  ASSERT_EQ(node.run({"-Scan"}).code, 0);
  const std::vector<std::string> firstKept = filesIn(node / "TICS");
  ASSERT_EQ(firstKept.size(), 1u);
  node.receive("second.tic", "NEW.ZIP", "two, longer");
  ASSERT_EQ(node.run({"-Scan"}).code, 0);
  EXPECT_EQ(readFile(node / "files/utils/NEW.ZIP"), "two, longer");
  const std::vector<std::string> kept = filesIn(node / "TICS");
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept, firstKept);
  EXPECT_EQ(readFile(node / "Q-RAX.BIN").size(), 16u);  // the record was updated, not added
  EXPECT_EQ(readFile(node / "files/utils/FILES.BBS"), "NEW.ZIP      11       A file\r\n");
}

TEST(Scan, ReplacesByItsRules) {
  struct Case {
    const char* mask;
    const char* flags;
    std::vector<std::string> left;  // of OLD1.ZIP OLD2.ZIP KEEP.ARJ
    const char* message;
  };
  const Case cases[] = {
      {"*.ZIP",
       "",
       {"KEEP.ARJ", "OLD1.ZIP", "OLD2.ZIP"},
       " ? Q-Rax Warning: Replace mask too dangerous: *.ZIP, ignored.\n"},
      {"?LD1.ZIP",
       "",
       {"KEEP.ARJ", "OLD1.ZIP", "OLD2.ZIP"},
       " ? Q-Rax Warning: Replace mask too dangerous"},
      {"OLD*.ZIP",
       "",
       {"KEEP.ARJ", "OLD1.ZIP", "OLD2.ZIP"},
       " ? Q-Rax Warning: Replacing files in area UTILS not allowed for 2:5020/1.0\n"},
      {"OLD*.ZIP", "+E", {"KEEP.ARJ"}, ""},
      {"old1.zip", "", {"KEEP.ARJ", "OLD2.ZIP"}, ""},
      {"../KEEP.ARJ", "+E", {"KEEP.ARJ", "OLD1.ZIP", "OLD2.ZIP"}, ""},
  };
  for (const Case& c : cases) {
    ScanNode node;
    std::string table = readFile(node / "Q-RAX.TBL");
    if (*c.flags)
      table.insert(table.find(" Comment Useful"), std::string(" Flags ") + c.flags + "\r\n");
    writeFile(node / "Q-RAX.TBL", table);
    for (const char* f : {"OLD1.ZIP", "OLD2.ZIP", "KEEP.ARJ"})
      writeFile(node / (std::string("files/utils/") + f), f);
    writeFile(node / "files/utils/FILES.BBS", "OLD1.ZIP one\r\nOLD2.ZIP two\r\nKEEP.ARJ keep\r\n");
    node.receive("r.tic", "NEW.ZIP", "new", {std::string("Replaces ") + c.mask});
    ASSERT_EQ(node.run({"-Scan"}).code, 0) << c.mask;
    std::vector<std::string> left;
    for (const std::string& f : filesIn(node / "files/utils")) {
      if (f != "NEW.ZIP" && f != "FILES.BBS") left.push_back(f);
    }
    EXPECT_EQ(left, c.left) << c.mask << " " << c.flags;
    if (*c.message) {
      EXPECT_TRUE(contains(node.log(), c.message)) << c.mask << "\n" << node.log();
    }
    const std::string list = readFile(node / "files/utils/FILES.BBS");
    for (const char* f : {"OLD1.ZIP", "OLD2.ZIP", "KEEP.ARJ"}) {
      EXPECT_EQ(contains(list, f), std::find(c.left.begin(), c.left.end(), f) != c.left.end())
          << c.mask << " " << f;
    }
    EXPECT_TRUE(contains(list, "NEW.ZIP")) << c.mask;
  }
}

TEST(Scan, LetterCaseOfFileAndTicNames) {
  for (const char* arrived : {"README.TXT", "Readme.Txt", "readme.txt"}) {
    ScanNode node;
    writeFile(node / (std::string("inbound/") + arrived), "read me");
    writeFile(node / "inbound/X.tic", ticText(ScanNode::ticLines("readme.txt", "read me")));
    ASSERT_EQ(node.run({"-Scan"}).code, 0) << arrived;
    EXPECT_EQ(readFile(node / "files/utils/README.TXT"), "read me") << arrived;
    EXPECT_EQ(filesIn(node / "inbound"), std::vector<std::string>{}) << arrived;
  }
}

TEST(Scan, AreaCreatedForALinkThatMay) {
  ScanNode node(
      "DefaultFlags +T +D +C +S +Y\r\nDefaultDownlink 2:5020/17\r\n"
      "NewAreaNotify 2:5020/999 " +
      std::string("newareas.txt") +
      "\r\n"
      "CreatGroup A\r\n");
  // Holding a file, the directory is no leftover of this area: the next name gets .000.
  writeFile(node / "created/R50_SOFT/OTHER.TXT", "other");
  fs::create_directories(node / "netmail");
  node.receive("a.tic", "SOFT.ZIP", "soft", {"Area R50.SOFTWARE"});
  node.receive("b.tic", "MORE.ZIP", "more", {"Area R50.SOFTWARE"});
  const std::string original = readFile(node / "Q-RAX.TBL");
  RunResult r = node.run({"-Scan"});
  ASSERT_EQ(r.code, 0) << r.err;
  // The table is written before the new area's first file, and again at the end; the backup
  // is the table the run started with.
  EXPECT_EQ(readFile(node / "Q-RAX.T@@"), original);
  EXPECT_EQ(readFile(node / "created/R50_SOFT.000/SOFT.ZIP"), "soft");
  EXPECT_EQ(readFile(node / "created/R50_SOFT.000/MORE.ZIP"), "more");  // found, not made again
  const std::string log = node.log();
  EXPECT_TRUE(contains(log, " \x10 Q-Rax: New area R50.SOFTWARE created by 2:5020/1.0 (" +
                                (node / "created/R50_SOFT.000/") + ")\n"))
      << log;
  // With Y the creator becomes uplink and downlink beside DefaultDownlink.
  EXPECT_TRUE(contains(log, " \x10 Q-Rax: Automatically subscribed: 2:5020/17 1\n")) << log;
  EXPECT_TRUE(contains(
      log, " \x10 Q-Rax: Creating New Area (R50.SOFTWARE) notify message to 2:5020/999.0\n"));
  EXPECT_TRUE(contains(readFile(node / "newareas.txt"),
                       "New area R50.SOFTWARE: Area R50.SOFTWARE created "));
  EXPECT_EQ(filesIn(node / "netmail"), std::vector<std::string>{platform::fidoName("2.msg")});
  const std::string table = readFile(node / "Q-RAX.TBL");
  EXPECT_TRUE(contains(table, " Path         " + (node / "created/R50_SOFT.000/") +
                                  "\r\n Exclude\r\n Area         R50.SOFTWARE\r\n"
                                  " AKA          2:5020/999.0\r\n Uplinks      1 17\r\n"
                                  " Downlinks    1 17\r\n Group        A\r\n"
                                  " Comment      Area R50.SOFTWARE created "))
      << table;
  EXPECT_TRUE(contains(table, " Flags        +T +D +C +S +Y\r\n")) << table;
}

TEST(Scan, AreaCreationRefusals) {
  struct Case {
    const char* name;
    std::vector<std::string> extra;
    std::string message;
  };
  const Case cases[] = {
      {"node without A",
       {"Area NEW1", "From 2:5020/17", "Pw PW17"},
       " ? Q-Rax Error: Creating area (NEW1) not permited for 2:5020/17\n"},
      {"password undefined",
       {"Area NEW2", "From 2:5020/2", "Pw *"},
       " ? Q-Rax Error: Password '****' not match for node 2:5020/2\n"},
  };
  for (const Case& c : cases) {
    ScanNode node;
    node.receive("n.tic", "F.ZIP", "f", c.extra);
    ASSERT_EQ(node.run({"-Scan"}).code, 0) << c.name;
    EXPECT_TRUE(contains(node.log(), c.message)) << c.name << "\n" << node.log();
    EXPECT_FALSE(exists(node / "created")) << c.name;
    EXPECT_TRUE(exists(node / "inbound/F.ZIP")) << c.name;
  }
}

TEST(Scan, HostileInputLosesNothingAndRunsNothing) {
  ScanNode node;
  // A TIC name made to run a command if it ever reached a shell unquoted.
  node.receive("x$(touch PWNED)y.tic", "SAFE.ZIP", "safe");
  // Area tags that would climb out of the base directory.
  node.receive("climb.tic", "CLIMB.ZIP", "climb", {"Area ../x"});
  // Garbage, a 100 KB line and 10,000 SeenBy lines.
  std::string garbage;
  for (int i = 0; i < 4096; ++i) garbage += static_cast<char>((i * 131) & 0xFF);
  writeFile(node / "inbound/garbage.tic", garbage);
  std::vector<std::string> big = ScanNode::ticLines("BIG.ZIP", "big");
  big.insert(big.begin(), "Desc " + std::string(100 * 1024, 'd'));
  for (int i = 0; i < 10000; ++i) big.push_back("Seenby 2:5020/" + std::to_string(i));
  node.receiveTic("big.tic", "BIG.ZIP", "big", big);
  RunResult r = node.run({"-Scan"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(exists(node / "PWNED"));
  EXPECT_FALSE(exists(node.path() + "PWNED"));
  EXPECT_EQ(readFile(node / "files/utils/SAFE.ZIP"), "safe");
  EXPECT_TRUE(contains(readFile(node / "exec.out"), node / "inbound/x$(touch PWNED)y.tic"));
  EXPECT_EQ(readFile(node / "created/___x/CLIMB.ZIP"), "climb");
  EXPECT_EQ(readFile(node / "files/utils/BIG.ZIP"), "big");
  EXPECT_TRUE(exists(node / "BADTICS/garbage.tic"));  // no From: no address
}

TEST(Scan, ReadOnlyOrLockedTicIsLeftForALaterRun) {
  ScanNode node;
  node.receive("ro.tic", "RO.ZIP", "ro");
  std::filesystem::permissions(node / "inbound/ro.tic", std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::group_read |
                                                            std::filesystem::perms::others_read);
  node.receive("locked.tic", "LOCKED.ZIP", "locked");
  // flock on the TIC while the run goes on. Windows has no such command: there the test holds
  // the TIC open for itself alone, as a mailer still receiving it does.
  FileHandle held(kSep == '/' ? nullptr
                              : platform::openExclusive(node / "inbound/locked.tic", "r+b"));
  ASSERT_TRUE(kSep == '/' || held);
  RunResult r =
      node.run({"-Scan"}, nullptr, "flock " + shellWord(node / "inbound/locked.tic") + " ");
  held.reset();
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(exists(node / "inbound/LOCKED.ZIP"));
  EXPECT_TRUE(exists(node / "inbound/locked.tic"));
  // Read-only counts as unreadable, for root too.
  EXPECT_TRUE(exists(node / "inbound/RO.ZIP"));
  EXPECT_TRUE(exists(node / "inbound/ro.tic"));
}

TEST(Scan, CheckCrcRefusesAFileThatDiffersFromItsTic) {
  ScanNode node("CheckCrc Yes\r\n");
  node.receive("bad.tic", "BAD.ZIP", "damaged", {"Crc 12345678"});
  node.receive("good.tic", "GOOD.ZIP", "good");
  node.receive("none.tic", "NONE.ZIP", "no crc", {"Crc "});
  ASSERT_EQ(node.run({"-Scan"}).code, 0);
  EXPECT_TRUE(contains(node.log(), " ? Q-Rax Error: Bad CRC of file BAD.ZIP in area UTILS\n"));
  EXPECT_TRUE(exists(node / "BADTICS/bad.tic"));
  EXPECT_TRUE(exists(node / "inbound/BAD.ZIP"));
  EXPECT_TRUE(exists(node / "files/utils/GOOD.ZIP"));
  EXPECT_TRUE(exists(node / "files/utils/NONE.ZIP"));
}

TEST(Scan, ManyFilesIntoOneAreaWriteItsListOnceWithEveryEntry) {
  if (kSep != '/') GTEST_SKIP() << "the renames are counted by strace";
  ScanNode node;
  std::string table = readFile(node / "Q-RAX.TBL");
  // Without Exec and Semaphore nothing needs the list before the end of the walk.
  table.erase(table.find(" Exec"), table.find(" Notify") - table.find(" Exec"));
  writeFile(node / "Q-RAX.TBL", table);
  for (int i = 0; i < 50; ++i) {
    const std::string name = "F" + std::to_string(100 + i) + ".ZIP";
    node.receive("t" + std::to_string(i) + ".tic", name, name);
  }
  RunResult r = node.run(
      {"-Scan"}, nullptr,
      kNoLeakCheck + "strace -f -qq -e trace=rename -o " + shellWord(node / "trace") + " ");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string list = readFile(node / "files/utils/FILES.BBS");
  for (int i = 0; i < 50; ++i)
    EXPECT_TRUE(contains(list, "F" + std::to_string(100 + i) + ".ZIP")) << i;
  const std::string trace = readFile(node / "trace");
  std::size_t listRenames = 0;
  for (std::size_t at = trace.find("FILES.BB~"); at != std::string::npos;
       at = trace.find("FILES.BB~", at + 1))
    ++listRenames;
  EXPECT_EQ(listRenames, 1u) << trace.substr(0, 2000);
}

TEST(Pass, DeletesFilesNoTicWaitsForAndKeepsTheOthers) {
  ScanNode node("OutBOUND " + std::string("outtics") + "\r\n");
  std::string cfg = readFile(node / "Q-RAX.CTL");
  cfg.replace(cfg.find("OutBOUND outtics"), 16, "OutBOUND " + (node / "outtics"));
  writeFile(node / "Q-RAX.CTL", cfg);
  fs::create_directories(node / "outtics");
  writeFile(node / "files/pt/SENT.ZIP", "sent");
  writeFile(node / "files/pt/WAIT.ZIP", "wait");
  writeFile(node / "files/pt/FILES.BBS", "SENT.ZIP sent\r\nWAIT.ZIP wait\r\n");
  std::string records;
  for (const char* f : {"SENT.ZIP", "WAIT.ZIP"}) {
    std::string rec(120, '\0');
    const std::string path = node / (std::string("files/pt/") + f);
    rec.replace(0, path.size(), path);
    rec.replace(80, 5, "UTILS");
    records += rec;
  }
  records += "partial";
  writeFile(node / "PASSTH.BIN", records);
  writeFile(node / "outtics/00000001.TIC", ticText({"File wait.zip", "Area utils"}));
  ASSERT_EQ(node.run({"-Pass"}).code, 0);
  EXPECT_FALSE(exists(node / "files/pt/SENT.ZIP"));
  EXPECT_TRUE(exists(node / "files/pt/WAIT.ZIP"));
  EXPECT_EQ(readFile(node / "files/pt/FILES.BBS"), "WAIT.ZIP     4        wait\r\n");
  EXPECT_EQ(readFile(node / "PASSTH.BIN"), records.substr(120, 120));
  EXPECT_TRUE(contains(node.log(), " \x10 Q-Rax Passthrough area 'UTILS': deleting file " +
                                       (node / "files/pt/SENT.ZIP") + "\n"));
  EXPECT_FALSE(exists(node / "PASSTH.BI$"));
}

}  // namespace
}  // namespace qrax::test

namespace qrax::test {
namespace {

// Escape pressed on the console while a TIC is in work: that TIC is finished, no other is read.
TEST(Scan, EscapeOnTheConsoleEndsTheScanAfterTheCurrentTic) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "script missing";
  ScanNode node;
  // The first Exec takes its time, so the key arrives while its TIC is in work.
  writeFile(node / "exec.sh", "sleep 2\n");
  for (int i = 0; i < 3; ++i) {
    node.receive("t" + std::to_string(i) + ".tic", "F" + std::to_string(i) + ".ZIP", "f");
  }
  const std::string command = "cd " + shellWord(node.path()) +
                              " && QRAX_HOME=" + shellWord(node.path()) + " " +
                              shellWord(qraxBinary()) + " -Scan";
  const std::string run = "(sleep 1; printf '\\033'; sleep 3) | script -qec " + shellWord(command) +
                          " /dev/null > /dev/null 2>&1";
  ASSERT_EQ(std::system(run.c_str()), 0);
  const std::string log = node.log();
  EXPECT_TRUE(contains(log, " \x10 Q-Rax: Operation has been terminated by user.\n")) << log;
  std::size_t placed = 0;
  for (int i = 0; i < 3; ++i)
    placed += exists(node / ("files/utils/F" + std::to_string(i) + ".ZIP"));
  EXPECT_EQ(placed, 1u) << log;
  EXPECT_EQ(filesIn(node / "inbound").size(), 4u);  // two files and their TICs wait
  EXPECT_TRUE(contains(log, " \x04 Q-Rax finished"));
}

}  // namespace
}  // namespace qrax::test
