// The qrax binary run on a temporary node: command line, start-up checks, shutdown.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

#include "common/platform.h"
#include "common/version.h"
#include "node_fixture.h"

namespace qrax::test {
namespace {

// Looked for as a substring of stderr, so the double space after -Mgr and the closing newline must
// match the program's output exactly.
const char* kSyntaxFirstLine = "Syntax: Q-Rax -Mgr  for only FileMgr processing,\n";

struct SyntaxCase {
  std::vector<std::string> args;
  const char* extra;  // text that must precede the syntax text, or nullptr
};

// Each argument list gets a fresh node, and the snapshots taken before and after the run must be
// equal. A wrong switch also exits with 0, so a caller can tell it from a help request only by the
// message.
TEST(CommandLine, SyntaxTextEndsWithZeroAndTouchesNothing) {
  const SyntaxCase cases[] = {
      {{}, nullptr},
      {{"-?"}, nullptr},
      {{"-Help"}, nullptr},
      {{"-Scan", "/H"}, nullptr},
      {{"-Put"}, nullptr},
      {{"-Man"}, nullptr},
      {{"-Scan", "-Bogus"}, "\nWrong switch: -Bogus\n"},
      {{"stray"}, "\n ? Wrong switch: stray\n\n"},
  };
  for (const auto& c : cases) {
    Node node;
    auto before = node.snapshot();
    RunResult r = node.run(c.args);
    std::string label = c.args.empty() ? "(none)" : c.args[0];
    EXPECT_EQ(r.code, 0) << label;
    EXPECT_NE(
        r.err.find(std::string("\nQ-Rax utility ver ") + kVersion + "." + kPlatformName + "\n"),
        std::string::npos)
        << label;
    EXPECT_NE(r.err.find(kSyntaxFirstLine), std::string::npos) << label;
    if (c.extra) {
      // Joining the two texts checks order and adjacency as well as presence: for -Bogus, stderr
      // must hold the wrong-switch line with the syntax line directly behind it, and nothing in
      // between.
      EXPECT_NE(r.err.find(std::string(c.extra) + kSyntaxFirstLine), std::string::npos) << label;
    }
    EXPECT_EQ(node.snapshot(), before) << label;
  }
}

// The counterpart of the -Scan -Bogus case: once -Put has its mask, an unknown switch such as
// -Whatever no longer brings up the syntax text, and the put goes ahead.
TEST(CommandLine, UnknownSwitchAfterPutMaskIsAccepted) {
  Node node;
  RunResult r = node.run({"-Put", "*.zip", "-Dnew_tool", "-Whatever", "-Rx", "-Am"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err.find("Wrong switch"), std::string::npos);
  // The mask was given as *.zip, yet the log must name UNZIP.ZIP. The space after \x04 also ends
  // the hex escape, so it must stay.
  EXPECT_NE(node.log().find(" \x04 Q-Rax is putting new file UNZIP.ZIP in area UTILS\n"),
            std::string::npos);
}

TEST(StartUp, FatalConditionsEndWithTheirCodes) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything and reach the
    // node only through their parameter.
    void (*prepare)(Node&);
    std::vector<std::string> args;
    int code;
    // Matched as a substring, so a case may give just the fixed start of a message that goes on
    // with a file name.
    const char* message;
    const char* grown = nullptr;  // a file whose size changes before the failing run
  };
  const Case cases[] = {
      {"missing configuration",
       [](Node& n) { std::remove((n / "Q-RAX.CTL").c_str()); },
       {"-Index"},
       1,
       " ? Q-Rax Error: Cannot read file "},
      {"empty table",
       [](Node& n) { writeFile(n / "Q-RAX.TBL", ""); },
       {"-Index"},
       1,
       " ? Q-Rax Error: File Q-rax.tbl not found or empty.\n"},
      {"missing table",
       [](Node& n) { std::remove((n / "Q-RAX.TBL").c_str()); },
       {"-Sort"},
       1,
       " ? Q-Rax Error: File Q-rax.tbl not found or empty.\n"},
      {"directory as table",
       [](Node& n) {
         // The file has to go first, because create_directory fails when the name belongs to a
         // regular file.
         std::filesystem::remove(n / "Q-RAX.TBL");
         std::filesystem::create_directory(n / "Q-RAX.TBL");
       },
       {"-Sort"},
       1,
       " ? Q-Rax Error: File Q-rax.tbl not found or empty.\n"},
      {"directory as configuration",
       [](Node& n) {
         std::filesystem::remove(n / "Q-RAX.CTL");
         std::filesystem::create_directory(n / "Q-RAX.CTL");
       },
       {"-Sort"},
       1,
       " ? Q-Rax Error: Cannot read file "},
      {"lock file that cannot be made",
       [](Node& n) {
         // A link to nowhere; Windows has a directory of that name instead.
         if (kSep == '/') {
           // Creating the link succeeds without its target. Opening the lock file through it then
           // fails, because the target's parent directory does not exist.
           std::filesystem::create_symlink("/nonexistent/dir/lock", n / "Q-RAX.LCK");
         } else {
           std::filesystem::create_directory(n / "Q-RAX.LCK");
         }
       },
       {"-Sort"},
       1,
       " ? Q-Rax Error: Cannot create lock file "},
      {"marker without -Index",
       [](Node& n) { writeFile(n / "Q-RAX.$BL", ""); },
       {"-Sort"},
       1,
       " ? Q-Rax Warning: Indexing areas is needed. Please run first: q-rax -index\n"},
      {"partial index record",
       [](Node& n) { writeFile(n / "Q-RAX.BIN", std::string(17, 'x')); },
       {"-Scan"},
       1,
       " ? Q-Rax Warning: Indexing areas is needed. Please run first: q-rax -index\n"},
      {"working directory under a file",
       [](Node& n) {
         // A regular file cannot have children, so the directory blocker/out can never be made.
         // This case expects code 5, where the others in the table expect 1.
         writeFile(n / "blocker", "a file");
         std::ofstream(n / "Q-RAX.CTL", std::ios::app)
             << "BinkOutBOUND " << n.path() << "blocker/out\r\n";
       },
       {"-Index"},
       5,
       " ? Q-Rax Error: Unable to create "},
  };
  for (const auto& c : cases) {
    Node node;
    c.prepare(node);
    // Taken after prepare, so the damage done on purpose belongs to the state the run is compared
    // with.
    auto before = node.snapshot();
    RunResult r = node.run(c.args);
    EXPECT_EQ(r.code, c.code) << c.name;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(node.snapshot()[node / "Q-RAX.TBL"], before[node / "Q-RAX.TBL"]) << c.name;
    // A normal -Sort leaves the previous table under this name, so its absence shows that the run
    // stopped before replacing the table.
    EXPECT_FALSE(exists(node / "Q-RAX.T@@")) << c.name;
  }
}

TEST(StartUp, TooManyAreasEndsWithTwoBeforeAnyMode) {
  Node node;
  std::string table;
  // Gives 2049 areas tagged A0 to A2048. The tags differ while the path is shared, so the number
  // of entries is what stands out, not a repeated tag.
  for (int i = 0; i < 2049; ++i) {
    // The / binds tighter than +, so the node path is built first and then joined to the text.
    table += "Path " + node / "files/util/" + "\r\n Area A" + std::to_string(i) + "\r\n";
  }
  writeFile(node / "Q-RAX.TBL", table);
  RunResult r = node.run({"-Index"});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find(" ? Q-Rax Error: Too many entries in Q-Rax.tbl\n"), std::string::npos);
  EXPECT_EQ(node.log().find("Index:"), std::string::npos);
  EXPECT_EQ(readFile(node / "Q-RAX.TBL"), table);
}

// Sets up both conditions that make other modes stop with code 1 and ask for indexing: the marker
// file and an index with a broken size. Only -Index may run in this state, and it has to clear
// both.
TEST(StartUp, MarkerIsRemovedByIndexAndTheNextRunIsAccepted) {
  Node node;
  writeFile(node / "Q-RAX.$BL", "");
  writeFile(node / "Q-RAX.BIN", std::string(17, 'x'));
  RunResult r = node.run({"-Index"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_FALSE(exists(node / "Q-RAX.$BL"));
  // The planted index has 17 bytes, and 17 % 16 is 1, so a remainder of 0 also shows that the old
  // content is gone.
  EXPECT_EQ(readFile(node / "Q-RAX.BIN").size() % 16, 0u);
  // The same mode that is refused with a 17-byte index must now run.
  EXPECT_EQ(node.run({"-Scan"}).code, 0);
}

TEST(Shutdown, NormalRunKeepsPreviousTableAsBackup) {
  Node node;
  std::string original = readFile(node / "Q-RAX.TBL");
  RunResult r = node.run({"-Sort"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile(node / "Q-RAX.T@@"), original);
  std::string rewritten = readFile(node / "Q-RAX.TBL");
  // Needs a fixture table that differs from the program's own layout. Without a difference here,
  // the backup check after the second run would prove nothing.
  EXPECT_NE(rewritten, original);
  EXPECT_NE(rewritten.find(" Area         UTILS"), std::string::npos);
  EXPECT_FALSE(exists(node / "Q-RAX.TB@"));

  // A second run keeps the layout and puts the first rewrite into the backup.
  ASSERT_EQ(node.run({"-Sort"}).code, 0);
  EXPECT_EQ(readFile(node / "Q-RAX.TBL"), rewritten);
  // Had the second run left the backup alone, it would still hold the original text, which was
  // shown above to differ from the rewrite.
  EXPECT_EQ(readFile(node / "Q-RAX.T@@"), rewritten);

  std::string log = node.log();
  EXPECT_NE(
      log.find(std::string("\n \x04 Q-Rax ver ") + kVersion + "." + kPlatformName + " started "),
      std::string::npos);
  EXPECT_NE(log.find(" at 2:5020/999.0\n"), std::string::npos);
  EXPECT_NE(log.find(" \x04 Q-Rax Sort: sorting fileareas by tags.\n"), std::string::npos);
  EXPECT_NE(log.find(" \x04 Q-Rax finished "), std::string::npos);
}

TEST(Shutdown, LinkedTableStaysALinkAndKeepsItsMode) {
  QRAX_POSIX_FILES_ONLY();
  Node node;
  std::filesystem::create_directory(node / "tables");
  std::filesystem::rename(node / "Q-RAX.TBL", node / "tables/real.tbl");
  // A relative link target is resolved from the directory of the link, here the node itself, so it
  // leads to the file just moved.
  std::filesystem::create_symlink("tables/real.tbl", node / "Q-RAX.TBL");
  std::filesystem::permissions(node / "tables/real.tbl", std::filesystem::perms(0600));
  const std::string original = readFile(node / "tables/real.tbl");
  ASSERT_EQ(node.run({"-Sort"}).code, 0);
  // Renaming a new file onto the link's own name would turn the link into a regular file and leave
  // real.tbl with the old text. The rewrite has to land on the target instead, while the backup
  // still appears beside the link.
  EXPECT_TRUE(std::filesystem::is_symlink(node / "Q-RAX.TBL"));
  EXPECT_NE(readFile(node / "tables/real.tbl"), original);
  EXPECT_EQ(readFile(node / "Q-RAX.T@@"), original);
  EXPECT_EQ(std::filesystem::status(node / "tables/real.tbl").permissions(),
            std::filesystem::perms(0600));
}

TEST(Shutdown, LeftoverTemporaryTableIsReplaced) {
  Node node;
  // Stands for what an interrupted rewrite leaves behind. It must neither stop the next run nor
  // remain after it.
  writeFile(node / "Q-RAX.TB@", "stale");
  ASSERT_EQ(node.run({"-Sort"}).code, 0);
  EXPECT_FALSE(exists(node / "Q-RAX.TB@"));
}

TEST(Shutdown, RescanFlagOnlyWhenNetmailWasWritten) {
  Node node;
  // The stream is a temporary, so it is flushed and closed at the end of this statement, before
  // the program reads the configuration.
  std::ofstream(node / "Q-RAX.CTL", std::ios::app)
      << "FlagRescanNetmail " << node.path() << "rescan.flg\r\n";
  ASSERT_EQ(node.run({"-Index"}).code, 0);
  EXPECT_FALSE(exists(node / "rescan.flg"));
}

TEST(RunLock, SecondRunWaitsForTheFirst) {
  Node node;
  auto lock = std::make_unique<platform::FileLock>();
  ASSERT_TRUE(lock->acquire(node / "Q-RAX.LCK", 1));
  // Starts as true, so the test passes only if the thread really made its check and found no sign
  // of work.
  bool startedWhileHeld = true;
  // The helper thread is needed because node.run blocks this one until the program ends. The
  // helper keeps the lock for 1500 ms, looks for traces of the run, and only then releases it.
  // Releasing first would let the run start before the check.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    // While the lock is held the run has neither started its work nor touched the table.
    startedWhileHeld =
        node.log().find(" Q-Rax ver ") != std::string::npos || exists(node / "Q-RAX.T@@");
    lock->release();
  });
  RunResult r = node.run({"-Sort"});
  // The join must come before startedWhileHeld is read, since the helper writes it without other
  // synchronisation.
  release.join();
  EXPECT_FALSE(startedWhileHeld);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(node.log().find(" \x04 Q-Rax finished "), std::string::npos);
  EXPECT_TRUE(exists(node / "Q-RAX.T@@"));
  EXPECT_EQ(r.err.find("Another Q-Rax run"), std::string::npos);
}

// A write that fails part-way (full disk, injected by strace on the file being written) must
// leave the old content complete under the file's own name, and the failure reported.
TEST(Durability, FailedRewriteKeepsTheOldFile) {
  if (std::system("command -v strace >/dev/null 2>&1") != 0) GTEST_SKIP() << "strace missing";
  struct Case {
    const char* name;
    const char* written;  // the temporary file the rewrite goes through
    const char* kept;     // the file that must survive unchanged
    std::vector<std::string> args;
    int code;
    const char* message;
    const char* grown = nullptr;  // a file whose size changes before the failing run
  };
  const Case cases[] = {
      {"area table",
       "Q-RAX.TB@",
       "Q-RAX.TBL",
       {"-Sort"},
       1,
       " ? Q-Rax Error: Can't update file Q-rax.tbl\n"},
      {"file index",
       "Q-RAX.BIN.$$$",
       "Q-RAX.BIN",
       {"-Index"},
       1,
       " ? Q-Rax Error: Can't update file "},
      {"file list",
       "files/util/FILES.BB~",
       "files/util/FILES.BBS",
       {"-Index"},
       0,
       " ? Q-Rax Error: Cannot process ",
       "files/util/UNZIP.ZIP"},  // a list that would come out unchanged is not rewritten
  };
  for (const auto& c : cases) {
    Node node;
    std::ofstream(node / "Q-RAX.CTL", std::ios::app) << "FileList FILES.BBS\r\n"
                                                     << "FileListFormat ~12N ~08S ~D\r\n";
    writeFile(node / "files/util/FILES.BBS", "UNZIP.ZIP  Unzip for everyone\r\n");
    // This run also brings the files to be kept into existence, so there is content to compare
    // after the failing run.
    ASSERT_EQ(node.run({"-Index"}).code, 0) << c.name;  // every file written once in its form
    const std::string kept = readFile(node / c.kept);
    ASSERT_FALSE(kept.empty()) << c.name;
    std::remove((node / "qrax.log").c_str());
    // Growing the file before the first run would be too early: the list would already be up to
    // date, and the failing write would never be tried.
    if (c.grown) std::ofstream(node / c.grown, std::ios::app) << "more bytes";

    // With -P and the inject rule, only write calls on the temporary file fail with ENOSPC, so the
    // log and other files are written as usual. -f follows child processes and threads, while -qq
    // and -o /dev/null keep strace's own output out of the stderr text searched below.
    std::string prefix = kNoLeakCheck + "strace -f -qq -o /dev/null -P " +
                         shellWord(node / c.written) +
                         " -e trace=write -e inject=write:error=ENOSPC ";
    RunResult r = node.run(c.args, prefix);
    // A failed table or index ends the run with 1, but a failed file list is only reported and the
    // code stays 0.
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(readFile(node / c.kept), kept) << c.name;
    // The half-written temporary file must be removed as well, not just left unused.
    EXPECT_FALSE(exists(node / c.written)) << c.name;
  }
}

}  // namespace
}  // namespace qrax::test
