#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "common/file_handle.h"
#include "common/platform.h"
#include "support/temp_dir.h"

namespace qrax::platform {
namespace {

using qrax::test::exists;
using qrax::test::readFile;
using qrax::test::TempDir;
using qrax::test::writeFile;

constexpr FaultOp kOps[] = {FaultOp::kWrite, FaultOp::kRename, FaultOp::kSync,  FaultOp::kList,
                            FaultOp::kRead,  FaultOp::kOpen,   FaultOp::kRemove};

const char* nameOf(FaultOp op) {
  switch (op) {
    case FaultOp::kWrite:
      return "write";
    case FaultOp::kRename:
      return "rename";
    case FaultOp::kSync:
      return "sync";
    case FaultOp::kList:
      return "list";
    case FaultOp::kRead:
      return "read";
    case FaultOp::kOpen:
      return "open";
    case FaultOp::kRemove:
      return "remove";
  }
  return "?";
}

// One open file to write and sync, one to read, one file that moves back and forth between two
// names and one that is made and removed again.
class FaultPoint : public ::testing::Test {
 protected:
  void SetUp() override {
    file.reset(openFile(dir / "data", "wb"));
    ASSERT_TRUE(file);
    writeFile(dir / "a", "moving");
    writeFile(dir / "source", std::string(64, 's'));
    source.reset(openFile(dir / "source", "rb"));
    ASSERT_TRUE(source);
  }
  // A fault left armed would fail some later test's write.
  void TearDown() override { clearFaults(); }

  // One call of the operation; true when it succeeded.
  bool call(FaultOp op) {
    switch (op) {
      case FaultOp::kWrite:
        if (!writeBytes(file.get(), "x")) return false;
        ++written;
        return true;
      case FaultOp::kRename:
        if (!renamePath(dir / (atA ? "a" : "b"), dir / (atA ? "b" : "a"))) return false;
        atA = !atA;
        return true;
      case FaultOp::kSync:
        return syncFile(file.get());
      case FaultOp::kList:
        // A listing that fails is no empty one: the caller is told.
        return readDirectory(dir.path(), "*", kListAll).has_value();
      case FaultOp::kRead: {
        // A read that fails is no end of the file: readFailed tells it, until the next read.
        char c = 0;
        const bool got = readBytes(source.get(), &c, 1) == 1;
        EXPECT_EQ(got, !readFailed(source.get()));
        return got && c == 's';
      }
      case FaultOp::kOpen:
        return FileHandle(openFile(dir / "source", "rb")) != nullptr;
      case FaultOp::kRemove: {
        writeFile(dir / "removed", "");
        const bool removed = removeFile(dir / "removed");
        EXPECT_EQ(removed, !exists(dir / "removed"));  // a failed remove leaves the file
        return removed;
      }
    }
    return false;
  }

  // The file holds exactly the writes that succeeded, and the moving file is where the renames
  // that succeeded put it.
  void expectOnlySuccessesTookEffect() {
    ASSERT_TRUE(closeFile(file));
    EXPECT_EQ(readFile(dir / "data"), std::string(written, 'x'));
    EXPECT_EQ(exists(dir / "a"), atA);
    EXPECT_EQ(exists(dir / "b"), !atA);
  }

  TempDir dir;
  FileHandle file;
  FileHandle source;
  std::size_t written = 0;
  bool atA = true;
};

TEST_F(FaultPoint, OnlyTheNthCallFailsAndOnlyOnce) {
  for (FaultOp op : kOps) {
    for (int nth : {1, 2, 4}) {
      failNth(op, nth);
      for (int i = 1; i <= 5; ++i) {
        errno = 0;
        const bool ok = call(op);
        const int error = errno;
        EXPECT_EQ(ok, i != nth) << nameOf(op) << ", armed for call " << nth << ", call " << i;
        // It looks like a full disk to the caller.
        if (!ok) {
          EXPECT_EQ(error, ENOSPC) << nameOf(op);
        }
      }
    }
  }
  EXPECT_EQ(written, 3u * 4u);
  expectOnlySuccessesTookEffect();
}

TEST_F(FaultPoint, ArmedOperationLeavesTheOthersAlone) {
  for (FaultOp armed : kOps) {
    failNth(armed, 1);
    for (FaultOp other : kOps) {
      if (other != armed) {
        EXPECT_TRUE(call(other)) << nameOf(other) << " with " << nameOf(armed);
      }
    }
    EXPECT_FALSE(call(armed)) << nameOf(armed);
  }
  expectOnlySuccessesTookEffect();
}

TEST_F(FaultPoint, DisarmingAndArmingAgain) {
  for (FaultOp op : kOps) failNth(op, 1);
  clearFaults();
  for (FaultOp op : kOps) EXPECT_TRUE(call(op)) << nameOf(op) << " after clearFaults";

  for (int off : {0, -1}) {
    failNth(FaultOp::kWrite, 1);
    failNth(FaultOp::kWrite, off);
    EXPECT_TRUE(call(FaultOp::kWrite)) << "disarmed with " << off;
  }

  // Arming again starts the count anew from the next call.
  failNth(FaultOp::kRename, 2);
  EXPECT_TRUE(call(FaultOp::kRename));
  failNth(FaultOp::kRename, 2);
  EXPECT_TRUE(call(FaultOp::kRename));
  EXPECT_FALSE(call(FaultOp::kRename));
  EXPECT_TRUE(call(FaultOp::kRename));
  expectOnlySuccessesTookEffect();
}

TEST_F(FaultPoint, EmptyWriteIsNoCall) {
  failNth(FaultOp::kWrite, 1);
  EXPECT_TRUE(writeBytes(file.get(), ""));
  EXPECT_FALSE(call(FaultOp::kWrite));
  expectOnlySuccessesTookEffect();
}

TEST_F(FaultPoint, TheErrorAskedForReachesTheCaller) {
  for (const int error : {ENOSPC, EIO}) {
    for (FaultOp op : kOps) {
      failNth(op, 1, error);
      errno = 0;
      EXPECT_FALSE(call(op)) << nameOf(op);
      EXPECT_EQ(errno, error) << nameOf(op);
    }
  }
  expectOnlySuccessesTookEffect();
}

// An append that fails leaves the file as it was: the half a full disk took is cut off again, so
// the next append starts a line of its own.
TEST(AppendFault, FailedAppendLeavesTheFileAsItWas) {
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    TempDir dir;
    const std::string list = dir / "TOBESENT.$$$";
    ASSERT_TRUE(appendToFile(list, "/f/old.zip\r\n"));
    failNth(FaultOp::kWrite, 1, error);
    errno = 0;
    const Appended failed = appendToFile(list, "/f/a.zip\r\n^/o/a.tic\r\n");
    EXPECT_EQ(errno, error);
    EXPECT_TRUE(failed.opened);
    EXPECT_FALSE(failed.written);
    EXPECT_EQ(readFile(list), "/f/old.zip\r\n");
    ASSERT_TRUE(appendToFile(list, "/f/b.zip\r\n"));
    EXPECT_EQ(readFile(list), "/f/old.zip\r\n/f/b.zip\r\n");
    // Nothing to append is no write: the fault waits for the next one.
    failNth(FaultOp::kWrite, 1, error);
    EXPECT_TRUE(appendToFile(list, ""));
    EXPECT_FALSE(appendToFile(list, "x"));
    clearFaults();
  }
  TempDir dir;
  const Appended none = appendToFile(dir / "missing/TOBESENT.$$$", "/f/a.zip\r\n");
  EXPECT_FALSE(none.opened);
  EXPECT_FALSE(none.written);
}

}  // namespace
}  // namespace qrax::platform
