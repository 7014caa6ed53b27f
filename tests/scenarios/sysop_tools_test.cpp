// What a sysop runs to find out what is wrong: --version and --help of the three programs,
// qrax --check, the word while the run lock waits, and the way back from BADTICS.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.h"
#include "common/version.h"
#include "node_fixture.h"
#include "scan_node.h"

namespace qrax::test {
namespace {

// Runs the built programs as separate processes in temporary directories and judges them by exit
// code, standard output, standard error and the files they leave. The check tests lean on
// CheckNode: its constructor lays out directories and texts, write() adds the configuration and
// the table, a case may then damage something, and check() runs the program. Snapshots taken
// before and after show that checking changes nothing on disk. The later tests start from nodes
// made by Node and ScanNode, and there the order matters: a lock is held before the run starts,
// and a TIC is refused before it is retried.
std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  // The search resumes one character after the last hit, not after its end, so overlapping hits
  // count too: "aa" is found twice in "aaa".
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

// The directory starts empty and is also given as QRAX_HOME, so these switches must work with no
// configuration at all and without writing to standard error.
TEST(SysopTools, VersionAndHelpOfTheThreePrograms) {
  TempDir dir;
  const std::string version = std::string(kVersion) + "." + kPlatformName;
  struct Case {
    const char* program;
    const char* arg;
    std::string out;       // the whole of standard output, when not empty
    const char* contains;  // else a piece of it
  };
  // The version texts are compared whole, while help is only searched for a piece, so its wording
  // can grow without touching this table. A program may have several help rows, one for each
  // piece.
  const Case cases[] = {
      {"core/qrax", "--version", "Q-Rax " + version + "\n", nullptr},
      {"letwrap/letwrap", "--version", "Letwrap (Q-Rax " + version + ")\n", nullptr},
      {"morvane/morvane", "--version", "Morvane (Q-Rax " + version + ")\n", nullptr},
      {"core/qrax", "--help", {}, "qrax --check"},
      {"core/qrax", "--help", {}, "Exit codes:\n  0  done"},
      {"letwrap/letwrap", "--help", {}, "Syntax: Letwrap   [@<inifile>] [switches]\n"},
      {"letwrap/letwrap", "--help", {}, "Exit codes:\n"},
      {"morvane/morvane", "--help", {}, "Usage: morvane [configuration file]"},
  };
  for (const Case& c : cases) {
    const std::string label = std::string(c.program) + " " + c.arg;
    RunResult r =
        runBinary(programPath(c.program), {c.arg}, dir.path(), {{"QRAX_HOME", dir.path()}});
    EXPECT_EQ(r.code, 0) << label << r.err;
    EXPECT_EQ(r.err, "") << label;
    // An empty `out` selects the search, so `contains` must be set in such a row; the version rows
    // leave it null because they never reach that branch.
    if (!c.out.empty()) {
      EXPECT_EQ(r.out, c.out) << label;
    } else {
      EXPECT_NE(r.out.find(c.contains), std::string::npos) << label << "\n" << r.out;
    }
  }
  // Neither looked for a file named after the switch, nor left anything behind.
  EXPECT_TRUE(entries(dir.path()).empty());
}

// Pins the older command line: the banner and syntax go to standard error, standard output stays
// empty, and the exit code is 0 even for a wrong switch.
TEST(SysopTools, ClassicSwitchesKeepTheirBehaviour) {
  TempDir dir;
  const std::string syntax =
      "Syntax: Q-Rax -Mgr  for only FileMgr processing,\n"
      "        Q-Rax -Fix or -Toss for only fixing files,\n"
      "        Q-Rax -Put <filemask> to put file(s) in filearea,\n"
      "        Q-Rax -Scan for scanning inbound TICs,\n"
      "        Q-Rax -Index to reindex files in areas,\n"
      "        Q-Rax -Sort to sort fileareas configuration file,\n"
      "        Q-Rax -Pass to clear passthrough file areas,\n"
      "        Q-Rax -Man <address> [Q] [L] [H] [[-]<areatag> [-]<areatag1> ..]\n"
      "                                                 - manual managing mode,\n"
      "        Q-Rax -?  to get this text again\n";
  const std::string banner =
      "\nQ-Rax utility ver " + std::string(kVersion) + "." + kPlatformName + "\n";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  // The last three rows mark the borders. "--versio" is one letter short and gets no prefix
  // matching, "--check" is refused when it follows -Scan, and a word without a dash gets a
  // differently shaped message, with " ? " before it and an empty line after it.
  const Case cases[] = {
      {{"-?"}, banner + syntax},
      {{"-Help"}, banner + syntax},
      {{"--versio"}, banner + "\nWrong switch: --versio\n" + syntax},
      {{"-Scan", "--check"}, banner + "\nWrong switch: --check\n" + syntax},
      {{"Scan"}, banner + "\n ? Wrong switch: Scan\n\n" + syntax},
  };
  for (const Case& c : cases) {
    RunResult r = runBinary(qraxBinary(), c.args, dir.path(), {{"QRAX_HOME", dir.path()}});
    EXPECT_EQ(r.code, 0) << c.args[0];
    EXPECT_EQ(r.err, c.err) << c.args[0];
    EXPECT_EQ(r.out, "") << c.args[0];
  }
  // Letwrap, unlike Q-Rax, reports a bad command line in its exit code: 2 for an origination
  // address it can't read, 1 when it gets no arguments.
  RunResult letwrap = runBinary(programPath("letwrap/letwrap"), {"-Oxx"}, dir.path());
  EXPECT_EQ(letwrap.code, 2);
  EXPECT_EQ(letwrap.err, "Illegal origination address xx, exiting\n");
  EXPECT_EQ(runBinary(programPath("letwrap/letwrap"), {}, dir.path()).code, 1);
}

// A node whose configuration is right, with every directory and text it names.
class CheckNode {
 public:
  // Makes everything except Q-RAX.CTL and Q-RAX.TBL, which come from write(), so write() must run
  // before check(). Q-RAX.SEC holds the password for 2:5020/2, whose Node line in write() says
  // "*"; without that entry a good node would draw a warning.
  CheckNode() {
    for (const char* d : {"inbound", "out", "netmail", "files/utils", "files/news", "boxes"}) {
      std::filesystem::create_directories(dir_ / d);
    }
    for (const char* f : {"Q-RAX.HLP", "Q-RAX.QUE", "Q-RAX.LST", "nfnotify.tpl"}) {
      writeFile(dir_ / f, "text\r\n");
    }
    writeFile(dir_ / "Q-RAX.SEC", "2:5020/2 SECRET2,\r\n");
  }
  // The configuration with `line` replacing the line that starts with the same word (or
  // appended), and the table with `tableLine` put at the end of the first entry.
  void write(const std::string& ctlLine, const std::string& tableLine) const {
    const std::string d = dir_.path();
    std::vector<std::string> ctl = {
        "ADDRESS 2:5020/999",        "LogName " + d + "qrax.log", "INBOUND " + d + "inbound",
        "BinkOutBOUND " + d + "out", "MAIL_OUT " + d + "netmail", "MAIL_IN " + d + "netmail",
        "FileBoxes " + d + "boxes",  "CreatPath " + d + "files",  "Security " + d + "Q-RAX.SEC",
        "MgrScanSent Yes",           "Node 2:5020/1 PW1 A +A",    "Node 2:5020/2 * A",
    };
    if (!ctlLine.empty()) {
      // The key keeps its trailing space so that whole keywords are compared: "BinkOutBOUNDD "
      // does not match the "BinkOutBOUND " line and is appended as an unknown keyword. A non-empty
      // ctlLine therefore needs a space after its keyword.
      const std::string key = ctlLine.substr(0, ctlLine.find(' ') + 1);
      bool replaced = false;
      for (std::string& l : ctl) {
        if (!replaced && l.compare(0, key.size(), key) == 0 && key != "Node ") {
          l = ctlLine == key + "-" ? "; " + l : ctlLine;
          replaced = true;
        }
      }
      if (!replaced) ctl.push_back(ctlLine);
    }
    std::string text;
    for (const std::string& l : ctl) text += l + "\r\n";
    writeFile(dir_ / "Q-RAX.CTL", text);
    writeFile(dir_ / "Q-RAX.TBL",
              "; areas\r\n"
              "Path " +
                  d + native("files/utils/") +
                  "\r\n"
                  " Area UTILS\r\n"
                  " Uplinks 1\r\n"
                  " Downlinks 2\r\n"
                  " Notify newfiles.txt\r\n" +
                  tableLine + "Path " + d + native("files/news/") +
                  "\r\n"
                  " Area NEWS\r\n"
                  " Uplinks 1\r\n");
  }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }
  RunResult check() const {
    return runBinary(qraxBinary(), {"--check"}, dir_.path(), {{"QRAX_HOME", dir_.path()}});
  }
  // Maps each path to its content, with a marker for directories, so comparing two snapshots
  // reveals files changed, added or removed and also directories created. Timestamps are not
  // compared.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      files[e.path().string()] = e.is_regular_file() ? readFile(e.path().string()) : "<dir>";
    }
    return files;
  }

 private:
  TempDir dir_;
};

// Works on a copy, so a check that did write something could not alter the source tree. Warnings
// are allowed here: the summary is matched up to "0 errors, " and the number of warnings is left
// open.
TEST(ConfigCheck, ExampleNodeHasNoError) {
  TempDir dir;
  const std::string node = dir / "node";
  std::filesystem::copy(std::string(QRAX_SOURCE_DIR) + "/examples/node", node,
                        std::filesystem::copy_options::recursive);
  auto tree = [&node] {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(node)) {
      files[e.path().string()] = e.is_regular_file() ? readFile(e.path().string()) : "<dir>";
    }
    return files;
  };
  const auto before = tree();
  // `node` was built without a trailing separator, so one is added for QRAX_HOME, in line with the
  // directory paths the other tests pass.
  RunResult r = runBinary(qraxBinary(), {"--check"}, node, {{"QRAX_HOME", node + "/"}});
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_EQ(r.out.find(": error: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Q-Rax check: 0 errors, "), std::string::npos) << r.out;
  EXPECT_EQ(tree(), before);
}

// The baseline for the table of mistakes below: with nothing altered the output is the summary
// alone, so a finding there stems from the one change its case makes.
TEST(ConfigCheck, AGoodNodeHasNothingToSay) {
  CheckNode node;
  node.write({}, {});
  RunResult r = node.check();
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "Q-Rax check: 0 errors, 0 warnings\n");
  EXPECT_EQ(r.err, "");
}

TEST(ConfigCheck, EachMistakeNamedWithFileLineAndProblem) {
  struct Case {
    const char* name;
    std::string ctlLine;    // replaces the line of the same keyword; "KEY -" comments it out
    std::string tableLine;  // added to the first area, which starts on line 2 of the table
    // Runs after write(), so it can remove or overwrite what write() or the constructor made,
    // Q-RAX.TBL included. Null when the altered lines are enough.
    std::function<void(CheckNode&)> prepare;
    int code;
    std::string finding;  // after the node directory
  };
  const Case cases[] = {
      {"missing INBOUND",
       {},
       {},
       [](CheckNode& n) { std::filesystem::remove_all(n / "inbound"); },
       1,
       "Q-RAX.CTL:INBOUND: error: directory "},
      {"LogName in a missing directory",
       "LogName @/nolog/qrax.log",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:LogName: warning: directory @/nolog/ does not exist; no log is written"},
      {"typo in BinkOutBOUND's directory",
       "BinkOutBOUND @/outt",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:BinkOutBOUND: warning: directory @/outt/ does not exist; the run makes it"},
      {"invalid ADDRESS",
       "ADDRESS 2:50x0/999",
       {},
       nullptr,
       1,
       "Q-RAX.CTL:1: error: ADDRESS 2:50x0/999 is no address"},
      {"no ADDRESS", "ADDRESS -", {}, nullptr, 1, "Q-RAX.CTL:ADDRESS: error: no ADDRESS line"},
      {"Yes/No that is neither",
       "MgrScanSent Yse",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:10: warning: MgrScanSent Yse is neither Yes nor No, taken as No"},
      {"unknown keyword",
       "BinkOutBOUNDD @/out",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:13: warning: unknown keyword BinkOutBOUNDD"},
      {"wildcard node address",
       "Node 2:5020/* PW A",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:13: warning: invalid or wildcard node address 2:5020/*"},
      {"node defined twice",
       "Node 2:5020/1 OTHER A",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:13: warning: node 2:5020/1.0 defined again (first on line 11)"},
      {"password left *",
       {},
       {},
       [](CheckNode& n) { writeFile(n / "Q-RAX.SEC", "\r\n"); },
       0,
       "Q-RAX.CTL:12: warning: password of 2:5020/2.0 left \"*\""},
      {"password * without a Security file",
       "Security -",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:12: warning: password of 2:5020/2.0 is \"*\" but no Security file is given"},
      {"value too long",
       "LogName " + std::string(250, 'x'),
       {},
       nullptr,
       0,
       "Q-RAX.CTL:2: warning: value of LogName is too long, ignored"},
      {"invalid AKA",
       "AKA 2:5020/999.1 x:y",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:13: warning: AKA x:y is no address"},
      {"two roles in one directory",
       "BinkOutBOUND @/inbound",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:INBOUND: warning: @/inbound/ is the same directory as BinkOutBOUND"},
      {"a role found only in another role's letter case",
       "INBOUND @/OUT",
       {},
       nullptr,
       0,
       "Q-RAX.CTL:INBOUND: warning: @/OUT/ exists only in the letter case of @/out/"},
      {"table line the rewrite turns into a comment",
       {},
       " Uplnks 1\r\n",
       nullptr,
       0,
       "Q-RAX.TBL:7: warning: not understood, the rewrite turns it into a comment: Uplnks 1"},
      {"table list without an address",
       {},
       " Downlinks 17 x:y\r\n",
       nullptr,
       0,
       "Q-RAX.TBL:7: warning: no address, the rewrite turns it into a comment: Downlinks x:y"},
      {"area tag twice",
       {},
       "Path @/files/news/\r\n Area UTILS\r\n",
       nullptr,
       0,
       "Q-RAX.TBL:7: warning: area tag UTILS used again (first on line 2)"},
      {"uplink not in the node table",
       {},
       " Uplinks 5\r\n",
       nullptr,
       0,
       "Q-RAX.TBL:2: warning: uplink 2:5020/5.0 of area UTILS is not in the node table"},
      {"downlink not in the node table",
       {},
       " Downlinks 7\r\n",
       nullptr,
       0,
       "Q-RAX.TBL:2: warning: downlink 2:5020/7.0 of area UTILS is not in the node table"},
      {"area directory missing",
       {},
       {},
       [](CheckNode& n) { std::filesystem::remove_all(n / "files/news"); },
       0,
       "Q-RAX.TBL:7: warning: directory @/files/news/ of area NEWS does not exist"},
      {"robot text missing",
       {},
       {},
       [](CheckNode& n) { std::filesystem::remove(n / "Q-RAX.HLP"); },
       0,
       "Q-RAX.HLP: warning: missing"},
      {"area template missing",
       {},
       " Template @/attach.tpl\r\n",
       nullptr,
       0,
       "Q-RAX.TBL:2: warning: template @/attach.tpl of area UTILS is missing"},
      {"notification template missing",
       {},
       {},
       [](CheckNode& n) { std::filesystem::remove(n / "nfnotify.tpl"); },
       0,
       "Q-RAX.TBL:Notify: warning: template @/nfnotify.tpl is missing"},
      {"table missing",
       {},
       {},
       [](CheckNode& n) { std::filesystem::remove(n / "Q-RAX.TBL"); },
       1,
       "Q-RAX.TBL: error: missing or empty"},
  };
  for (const Case& c : cases) {
    CheckNode node;
    // "@/" stands for the node directory; the path after it is in the build's separator.
    auto place = [&node](std::string text) {
      // After each replacement the position jumps past the inserted node path, so that path is
      // neither searched again nor altered. Separators are then converted up to the next space,
      // which leaves the slash of an address such as 2:5020/2 alone. With node directory /tmp/n/,
      // "INBOUND @/OUT" becomes "INBOUND /tmp/n/OUT".
      for (std::size_t at = text.find("@/"); at != std::string::npos; at = text.find("@/", at)) {
        text.replace(at, 2, node.path());
        at += node.path().size();
        for (; at < text.size() && text[at] != ' '; ++at) {
          if (text[at] == '/') text[at] = kSep;
        }
      }
      return text;
    };
    // A file system that ignores letter case has one directory there, not two spellings.
    if (kSep != '/' && std::string(c.name) == "a role found only in another role's letter case") {
      continue;
    }
    node.write(place(c.ctlLine), place(c.tableLine));
    if (c.prepare) c.prepare(node);
    // Taken after the damage is done, so the later comparison covers the check run alone. It also
    // shows that a directory announced as "the run makes it" is not made by the check.
    const auto before = node.snapshot();
    RunResult r = node.check();
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.out;
    // The newline put before both texts ties the finding to the start of a line, even when it is
    // the first line of output. Its end stays open, so a finding may be just the beginning of the
    // message.
    EXPECT_NE(("\n" + r.out).find("\n" + node.path() + place(c.finding)), std::string::npos)
        << c.name << "\n"
        << r.out;
    // One mistake must not set off further errors: exactly one is expected with code 1 and none
    // with code 0. Additional warnings are not counted.
    EXPECT_EQ(count(r.out, ": error: "), c.code == 1 ? 1u : 0u) << c.name << "\n" << r.out;
    // The leading newline requires at least one line of output before the summary.
    EXPECT_NE(r.out.find("\nQ-Rax check: "), std::string::npos) << c.name;
    EXPECT_EQ(node.snapshot(), before) << c.name;
  }
}

TEST(RunLock, SaysOnceWhomItWaitsFor) {
  Node node;
  auto lock = std::make_unique<platform::FileLock>();
  ASSERT_TRUE(lock->acquire(node / "Q-RAX.LCK", 1));
  // This process stands for the first run: it holds the lock and names itself in it.
  ASSERT_TRUE(lock->writeHolder(std::to_string(platform::processId()) + "\n"));
  // The lock is let go from a second thread because node.run() blocks this one until the child
  // ends. The delay must be long enough for the child to start and find the lock taken, yet well
  // below the 60 seconds it is willing to wait.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    lock->release();
  });
  RunResult r = node.run({"-Sort"});
  // Joined before any assertion, since a test function left with a joinable thread would terminate
  // the whole process. The join also ensures the thread is done with `lock` before it is
  // destroyed.
  release.join();
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string word = " ! Waiting up to 60 seconds for the Q-Rax run of process " +
                           std::to_string(platform::processId()) + " to finish (";
  // The first count shows that the message names this process, the second that no other waiting
  // message was printed, for instance one with another holder. The text stops at the bracket
  // because what follows is not checked.
  EXPECT_EQ(count(r.err, word), 1u) << r.err;
  EXPECT_EQ(count(r.err, " ! Waiting"), 1u) << r.err;
  // Not in the log: the waiting is a matter of the console.
  EXPECT_EQ(node.log().find("Waiting"), std::string::npos);
  // The run wrote its own number while it held the lock.
  const std::string after = readFile(node / "Q-RAX.LCK");
  // The lock file outlives the run, so its content can be read afterwards. It must differ from
  // what this process wrote and begin with a positive number; atol gives 0 for text without
  // leading digits.
  EXPECT_NE(after, std::to_string(platform::processId()) + "\n");
  EXPECT_GT(std::atol(after.c_str()), 0) << after;
}

TEST(RunLock, AFreeLockIsTakenWithoutAWord) {
  Node node;
  RunResult r = node.run({"-Sort"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err.find("Waiting"), std::string::npos);
}

TEST(BadTics, BackToTheInboundAndScannedOnceTheCauseIsMended) {
  ScanNode node;
  // The uplink's password is PW1, so the scan refuses this TIC: it moves to BADTICS while its file
  // stays in the inbound, which is what makes a later retry possible.
  node.receive("pw.tic", "PW.ZIP", "pw bytes", {"Pw WRONG"});
  ASSERT_EQ(node.run({"-Scan"}).code, 0);
  ASSERT_TRUE(exists(node / "BADTICS/pw.tic"));
  ASSERT_TRUE(exists(node / "inbound/PW.ZIP"));
  // A refused TIC whose file has gone since.
  writeFile(node / "BADTICS/gone.tic", ticText(ScanNode::ticLines("GONE.ZIP", "gone")));

  // The sysop mends the password of the uplink.
  std::string ctl = readFile(node / "Q-RAX.CTL");
  // 17 is the length of "Node 2:5020/1 PW1", so the rest of the line is kept. The node now has the
  // password the TIC carries. If the text were not found, replace() would throw and the test would
  // fail at once.
  ctl.replace(ctl.find("Node 2:5020/1 PW1"), 17, "Node 2:5020/1 WRONG");
  writeFile(node / "Q-RAX.CTL", ctl);

  // Both switches in one run: the TIC returns to the inbound first and is then scanned, so it ends
  // in neither directory and its file reaches the area. gone.tic has no file to go with it and
  // stays where it is.
  RunResult r = node.run({"--retry-badtics", "-Scan"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile(node / "files/utils/PW.ZIP"), "pw bytes");
  EXPECT_FALSE(exists(node / "inbound/PW.ZIP"));
  EXPECT_FALSE(exists(node / "BADTICS/pw.tic"));
  EXPECT_FALSE(exists(node / "inbound/pw.tic"));
  EXPECT_TRUE(exists(node / "BADTICS/gone.tic"));
  const std::string log = node.log();
  EXPECT_NE(log.find(" \x10 Q-Rax Tic file pw.tic moved back from BADTICS to the inbound as "
                     "pw.tic\n"),
            std::string::npos)
      << log;
  // The expected text ends before the directory, which differs from run to run.
  EXPECT_NE(log.find(" ? Q-Rax Warning: Tic file gone.tic stays in BADTICS: file GONE.ZIP is "
                     "not in "),
            std::string::npos)
      << log;
  // The totals match the two TICs set up above: pw.tic moved, gone.tic left.
  EXPECT_NE(log.find(" \x04 Q-Rax 1 Tic file(s) moved back from BADTICS, 1 left there\n"),
            std::string::npos);
}

TEST(BadTics, ATakenNameInTheInboundIsNeverOverwritten) {
  ScanNode node;
  // No scan has run on this node, so the test makes BADTICS itself.
  std::filesystem::create_directories(node / "BADTICS");
  const std::string refused = ticText(ScanNode::ticLines("A.ZIP", "a"));
  const std::string waiting = ticText(ScanNode::ticLines("B.ZIP", "b"));
  writeFile(node / "BADTICS/x.tic", refused);
  writeFile(node / "inbound/x.tic", waiting);
  // The refused TIC needs its file in the inbound, or it would stay in BADTICS and the clash of
  // names would never arise. The two TICs differ in content, so an overwrite would show.
  writeFile(node / "inbound/A.ZIP", "a");

  // Without -Scan nothing processes the inbound afterwards, so both TICs can still be looked at.
  RunResult r = node.run({"--retry-badtics"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile(node / "inbound/x.tic"), waiting);
  EXPECT_FALSE(exists(node / "BADTICS/x.tic"));
  // The new name is not prescribed, so the moved TIC is recognised by its content. Exactly one
  // match means it was neither lost nor duplicated.
  int found = 0;
  for (const std::string& name : entries(node / "inbound")) {
    if (name != "x.tic" && readFile(node / ("inbound/" + name)) == refused) ++found;
  }
  EXPECT_EQ(found, 1) << node.log();
}

}  // namespace
}  // namespace qrax::test
