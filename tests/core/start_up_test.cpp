/*
 * Checks what startRun does before any mode runs: reading the configuration and area table,
 * creating the working directories, taking the lock and opening the index. The fixture writes a
 * one-area table, and each start writes a configuration whose first line puts the log into the
 * test directory, so the messages can be read back from there. A failed start must return its exit
 * code, log the reason and give up the lock.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/log.h"
#include "core/driver.h"
#include "core/run_frame.h"
#include "core/run_state.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

class StartUpTest : public testing::Test {
 protected:
  TempDir dir;
  RunState run;

  void SetUp() override {
    run.names = buildFileNames(dir.path());
    writeFile(run.names.table, "Path " + (dir / "files/") + "\r\n Area UTILS\r\n");
  }
  // Closes the log before the temporary directory, a member of the fixture, is removed.
  void TearDown() override { setLogFile(""); }

  std::optional<int> start(const std::string& config) {
    writeFile(run.names.config, "LogName " + dir.path() + "run.log\n" + config);
    return startRun(run);
  }
};

TEST_F(StartUpTest, WorkingDirectoriesAreCreatedWithTheirParents) {
  ASSERT_EQ(start("OutBOUND " + (dir / "a/b/out") + "\nBinkOutBOUND " + (dir / "c/d/bink") +
                  "\nFileBoxes " + (dir / "e/f/boxes") + "\n"),
            std::nullopt);
  // The first three come from the configuration; the other three are made in the program directory
  // without being named there.
  for (const char* sub : {"a/b/out", "c/d/bink", "e/f/boxes", "DELAYED", "TICS", "BADTICS"}) {
    EXPECT_TRUE(std::filesystem::is_directory(dir / sub)) << sub;
  }
  EXPECT_TRUE(run.config.fileBoxLongNames);
  EXPECT_TRUE(run.lock.held());
  EXPECT_EQ(run.areas.entries.size(), 1u);
  EXPECT_TRUE(run.index.isOpen());
}

TEST_F(StartUpTest, UncreatableDirectoryEndsTheRunWithCode5) {
  // A regular file stands where a parent directory is needed, so nothing can be created below it.
  writeFile(dir / "plain", "a regular file");
  struct Case {
    const char* keyword;
    const char* failing;  // below the test directory, given without the closing separator
  };
  const Case cases[] = {
      {"OutBOUND", "plain/sub"},
      {"BinkOutBOUND", "plain/bink"},
  };
  for (const Case& c : cases) {
    const std::string line = std::string(c.keyword) + " " + (dir / c.failing);
    setLogFile("");  // the run before holds its log open
    // The log is compared whole, so the lines of the case before must be gone.
    std::filesystem::remove(dir / "run.log");
    EXPECT_EQ(start(line + "\n"), kExitWorkDir) << line;
    EXPECT_EQ(readFile(dir / "run.log"), test::textMode(" ? Q-Rax Error: Unable to create " +
                                                        (dir / c.failing) + test::kSep + "\n"))
        << line;
    // The next case starts with the same run state and needs the lock free.
    EXPECT_FALSE(run.lock.held()) << line;
  }
}

TEST_F(StartUpTest, FixedDirectoriesComeFirst) {
  writeFile(dir / "plain", "a regular file");
  // The program directory lies below a regular file, so the configuration and table are moved
  // elsewhere to let the start get as far as the directories.
  run.names = buildFileNames(dir / "plain/");
  writeFile(dir / "cfg.ctl", "LogName " + dir.path() + "run.log\n");
  run.names.config = dir / "cfg.ctl";
  run.names.table = dir / "Q-RAX.TBL";
  EXPECT_EQ(startRun(run), kExitWorkDir);
  EXPECT_EQ(readFile(dir / "run.log"),
            test::textMode(" ? Q-Rax Error: Unable to create " + (dir / "plain/DELAYED/") + "\n"));
}

TEST_F(StartUpTest, ConfigurationWarningsReachTheConsoleBeforeTheStartLine) {
  writeFile(dir / "pw.txt", "1:100/7 secret,\n");
  testing::internal::CaptureStderr();
  // A * sends the password lookup to the Security file, which knows 1:100/7 but not 1:100/8, hence
  // the one warning.
  auto end = start("ADDRESS 1:100/1\nNode 1:100/7 * A\nNode 1:100/8 * A\nSecurity " + dir.path() +
                   "pw.txt\nBogus 1\n");
  const std::string err = testing::internal::GetCapturedStderr();
  ASSERT_EQ(end, std::nullopt);
  // Keeps the text before the start line. The newline searched for is that of an empty line, so
  // the last warning keeps its own.
  EXPECT_EQ(err.substr(0, err.find("\n \x04 Q-Rax ver ")),
            " ? Q-Rax warning: Unknown variable Bogus\n"
            " ? Q-Rax warning: Password is not defined for 1:100/8.0\n");
  // The comma behind the word in the file is not part of the password.
  EXPECT_EQ(run.config.nodes[0].password, "secret");
}

}  // namespace
}  // namespace qrax
