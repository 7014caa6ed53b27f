/*
 * Drives AtomicFile through open, write and commit on real files and checks that the target ends
 * up with either its whole old content or its whole new one. New text goes to a temporary file,
 * which a successful commit puts in the target's place. The fixture gives a test its own directory
 * with an old Q-RAX.TBL in it, and listing that directory afterwards exposes a leftover temporary
 * file or a doubled target. Failures come from a full disk, from faults armed in the platform
 * layer and from a missing directory.
 */
#include "common/atomic_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>

#include "common/platform.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

namespace fs = std::filesystem;
using qrax::test::readFile;
using qrax::test::TempDir;
using qrax::test::writeFile;

class AtomicFileTest : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(target, "old content\r\n"); }

  // Lists the top level only, with links and subdirectories under their own names, so a forgotten
  // temporary file shows as one name too many.
  std::set<std::string> entries() const {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(dir.path())) {
      names.insert(e.path().filename().string());
    }
    return names;
  }

  // Declared before target, whose initializer already uses it.
  TempDir dir;
  std::string target = dir / "Q-RAX.TBL";
};

TEST_F(AtomicFileTest, CommitReplacesWholeContent) {
  AtomicFile file(target);
  // With no temporary name given, ".$$$" is added to the whole target name, extension included.
  EXPECT_EQ(file.tempPath(), target + ".$$$");
  ASSERT_TRUE(file.open());
  ASSERT_TRUE(file.write("new "));
  ASSERT_TRUE(file.write(std::string("content\r\n")));
  // Until the commit the old content is complete under its own name.
  EXPECT_EQ(readFile(target), "old content\r\n");
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readFile(target), "new content\r\n");
  EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
}

TEST_F(AtomicFileTest, GivenTempNameAndNewTarget) {
  std::string fresh = dir / "PASSTH.BIN";
  AtomicFile file(fresh, dir / "PASSTH.TMP");
  ASSERT_TRUE(file.open());
  EXPECT_TRUE(fs::exists(dir / "PASSTH.TMP"));
  ASSERT_TRUE(file.write(std::string(100000, 'p')));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readFile(fresh), std::string(100000, 'p'));
  EXPECT_FALSE(fs::exists(dir / "PASSTH.TMP"));
}

TEST_F(AtomicFileTest, TargetInAnotherSpellingIsReplacedNotDoubled) {
  // Differs from the existing file in letter case only. On a file system that tells case apart, a
  // plain rename would leave two files here, and entries() would return both names.
  AtomicFile file(dir / "q-rax.tbl");
  ASSERT_TRUE(file.open());
  ASSERT_TRUE(file.write("lower\r\n"));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
  EXPECT_EQ(readFile(target), "lower\r\n");
}

TEST_F(AtomicFileTest, AbandonedWriteKeepsOldContent) {
  {
    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("half"));
    file.abandon();
    EXPECT_FALSE(file.commit());
  }
  {
    // This one is neither committed nor abandoned. It goes out of scope at the closing brace, so
    // the checks below see what the destructor left.
    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("dropped by the destructor"));
  }
  EXPECT_EQ(readFile(target), "old content\r\n");
  EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
}

TEST_F(AtomicFileTest, WriteFailureKeepsOldContent) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  // The temporary name leads to a full disk: every write fails, whoever runs the test.
  for (std::size_t size : {std::size_t{10}, std::size_t{1 << 20}}) {
    // Placed under the default temporary name, so open() follows the link to the device. It is
    // made anew for the second size, because the first round must have removed it.
    fs::create_symlink("/dev/full", target + ".$$$");
    AtomicFile file(target);
    ASSERT_TRUE(file.open());
    // The result is not checked here: buffered output can take 10 bytes and report the full disk
    // only when flushed. Whichever call notices it, commit() has to return false.
    file.write(std::string(size, 'x'));
    EXPECT_FALSE(file.commit()) << size;
    EXPECT_FALSE(file.write("more"));
    EXPECT_EQ(readFile(target), "old content\r\n");
    EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
  }
}

TEST_F(AtomicFileTest, InjectedFaultKeepsOldContent) {
  const struct {
    const char* name;
    platform::FaultOp op;
    int nth;
  } cases[] = {
      {"first write", platform::FaultOp::kWrite, 1},
      {"a later write", platform::FaultOp::kWrite, 3},
      {"sync", platform::FaultOp::kSync, 1},
      {"rename", platform::FaultOp::kRename, 1},
  };
  for (const auto& c : cases) {
    // Runs once over an existing file and once for a name that does not exist yet.
    for (const std::string& path : {target, dir / "NEW.TBL"}) {
      AtomicFile file(path);
      ASSERT_TRUE(file.open()) << c.name;
      // Armed after open(), so the count starts with the first piece: the third write is the
      // "\r\n". Up to clearFaults() only EXPECT is used, since a failing ASSERT would return with
      // the fault still armed.
      platform::failNth(c.op, c.nth);
      bool written = true;
      // The &= does not stop at a failure, so "more" is still offered after the third piece has
      // failed. The fault fires once only, yet commit() must remember the earlier failure.
      for (const char* piece : {"new ", "content", "\r\n", "more"}) written &= file.write(piece);
      // A sync or rename fault lies beyond the writes, so all four succeed and only commit()
      // reports it.
      EXPECT_EQ(written, c.op != platform::FaultOp::kWrite) << c.name;
      EXPECT_FALSE(file.commit()) << c.name;
      platform::clearFaults();
      EXPECT_EQ(readFile(target), "old content\r\n") << c.name;
      // No temporary file is left behind, and a new target does not appear half made.
      EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"}) << c.name << " " << path;
    }
  }
  // Disarmed, the same write goes through.
  AtomicFile file(target);
  ASSERT_TRUE(file.open());
  ASSERT_TRUE(file.write("new content\r\n"));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readFile(target), "new content\r\n");
}

// Runs a shell command line; true when it succeeded.
bool shell(const std::string& command) {
  return std::system(command.c_str()) == 0;
}

// Single quotes make the shell take blanks and $ literally. The path itself must not contain a
// single quote.
std::string inQuotes(const std::string& path) {
  return "'" + path + "'";
}

TEST_F(AtomicFileTest, ReplacedFileKeepsItsModeAndOwner) {
  QRAX_POSIX_FILES_ONLY();
  const fs::perms cases[] = {
      fs::perms::owner_read | fs::perms::owner_write,  // a file that holds passwords
      fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read,
      fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec,
      fs::perms::owner_read | fs::perms::group_read,  // read-only
  };
  // Owned by another user: only a privileged run can hand the file back to its owner.
  const bool otherOwner = shell("chown 4321:4322 " + inQuotes(target) + " 2>/dev/null");
  for (fs::perms mode : cases) {
    // Kept as a number so that a failure message can show the mode in octal, as chmod takes it.
    const auto bits = static_cast<unsigned>(mode);
    fs::permissions(target, mode);
    AtomicFile file(target);
    ASSERT_TRUE(file.open()) << std::oct << bits;
    // Nobody else may open the new content while it is being written.
    EXPECT_EQ(fs::status(file.tempPath()).permissions(), mode) << std::oct << bits;
    ASSERT_TRUE(file.write("new\r\n"));
    ASSERT_TRUE(file.commit()) << std::oct << bits;
    EXPECT_EQ(readFile(target), "new\r\n");
    EXPECT_EQ(fs::status(target).permissions(), mode) << std::oct << bits;
    if (otherOwner) {
      EXPECT_TRUE(shell("test \"$(stat -c %u:%g " + inQuotes(target) + ")\" = 4321:4322"))
          << std::oct << bits;
    }
    EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
  }
}

// An ordinary user cannot open a file without write permission for writing, so simply truncating
// the leftover would fail. The content "half" must not turn up in the result either.
TEST_F(AtomicFileTest, ReadOnlyLeftoverOfACrashIsReplaced) {
  QRAX_POSIX_FILES_ONLY();
  const fs::perms readOnly = fs::perms::owner_read | fs::perms::group_read;
  fs::permissions(target, readOnly);
  writeFile(target + ".$$$", "half");
  fs::permissions(target + ".$$$", readOnly);
  AtomicFile file(target);
  ASSERT_TRUE(file.open());
  ASSERT_TRUE(file.write("whole"));
  ASSERT_TRUE(file.commit());
  EXPECT_EQ(readFile(target), "whole");
  EXPECT_EQ(fs::status(target).permissions(), readOnly);
  EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"});
}

// The same through the read-only attribute alone, which every system has.
TEST_F(AtomicFileTest, ReadOnlyFileIsReplacedAndStaysReadOnly) {
  const struct {
    const char* name;
    bool leftover;  // a read-only temporary file of a crashed run is there too
  } cases[] = {{"read-only target", false}, {"with a read-only leftover", true}};
  for (const auto& c : cases) {
    ASSERT_TRUE(platform::setReadOnly(target, true)) << c.name;
    if (c.leftover) {
      writeFile(target + ".$$$", "half");
      ASSERT_TRUE(platform::setReadOnly(target + ".$$$", true)) << c.name;
    }
    AtomicFile file(target);
    ASSERT_TRUE(file.open()) << c.name;
    // The case's name serves as content, so the second round cannot pass on what the first one
    // wrote.
    ASSERT_TRUE(file.write(c.name));
    ASSERT_TRUE(file.commit()) << c.name;
    EXPECT_EQ(readFile(target), c.name);
    EXPECT_TRUE(platform::isReadOnly(target)) << c.name;
    EXPECT_EQ(entries(), std::set<std::string>{"Q-RAX.TBL"}) << c.name;
  }
  // Where the read-only attribute bars deletion, the file must be writable again before the
  // directory can be cleared away.
  platform::setReadOnly(target, false);
}

TEST_F(AtomicFileTest, LinkedTargetReplacesTheFileTheLinkNames) {
  QRAX_POSIX_FILES_ONLY();
  fs::create_directory(dir / "real");
  const std::string real = dir / "real/q-rax.tbl";
  const struct {
    const char* name;
    std::string link;        // the link's own text
    bool chained;            // a link to a link to the file
    std::string temp;        // given temporary name, or empty
    std::string tempInReal;  // the temporary file's name beside the real file
  } cases[] = {
      {"Relative", "real/q-rax.tbl", false, "", "q-rax.tbl.$$$"},
      {"Absolute", real, false, "", "q-rax.tbl.$$$"},
      {"Chained", "real/q-rax.tbl", true, "", "q-rax.tbl.$$$"},
      {"GivenTempName", "real/q-rax.tbl", false, dir / "Q-RAX.TB~", "Q-RAX.TB~"},
  };
  for (const auto& c : cases) {
    // Removes the link itself, not the file it names. In the first round it is the plain file from
    // SetUp, and a missing "hop" is no error.
    fs::remove(target);
    fs::remove(dir / "hop");
    writeFile(real, "old content\r\n");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    if (c.chained) {
      fs::create_symlink(c.link, dir / "hop");
      // Gives target -> hop -> real/q-rax.tbl. Relative link text counts from the directory that
      // holds the link.
      fs::create_symlink("hop", target);
    } else {
      fs::create_symlink(c.link, target);
    }
    AtomicFile file(target, c.temp);
    ASSERT_TRUE(file.open()) << c.name;
    // The temporary file belongs beside the real file, not beside the link. Of a given temporary
    // name only the last part is kept: Q-RAX.TB~ asked for next to the link becomes
    // real/Q-RAX.TB~.
    EXPECT_EQ(file.tempPath(), dir / "real/" + c.tempInReal) << c.name;
    EXPECT_EQ(file.targetPath(), real) << c.name;
    ASSERT_TRUE(file.write("new content\r\n"));
    EXPECT_EQ(readFile(real), "old content\r\n") << c.name;
    ASSERT_TRUE(file.commit()) << c.name;
    // Renaming over the link's own name would have turned it into a plain file and left the real
    // one old.
    ASSERT_TRUE(fs::is_symlink(target)) << c.name;
    EXPECT_EQ(fs::read_symlink(target), c.chained ? "hop" : c.link) << c.name;
    EXPECT_EQ(readFile(real), "new content\r\n") << c.name;
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write)
        << c.name;
    // Qualified, because the fixture's own entries() hides the helper of the same name.
    EXPECT_EQ(test::entries(dir / "real"), std::vector<std::string>{"q-rax.tbl"}) << c.name;
    std::set<std::string> beside = {"Q-RAX.TBL", "real"};
    if (c.chained) beside.insert("hop");
    EXPECT_EQ(entries(), beside) << c.name;
  }
}

// After a failed open() the later calls just return false, and the missing directory is not
// created on the way.
TEST_F(AtomicFileTest, MissingDirectoryFailsToOpen) {
  AtomicFile file(dir / "missing/Q-RAX.TBL");
  EXPECT_FALSE(file.open());
  EXPECT_FALSE(file.write("x"));
  EXPECT_FALSE(file.commit());
  EXPECT_FALSE(fs::exists(dir / "missing"));
}

}  // namespace
}  // namespace qrax
