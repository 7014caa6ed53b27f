#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "areas/file_index.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "core/driver.h"
#include "core/modes.h"
#include "core/run_frame.h"
#include "core/run_state.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// A node whose area forwards files the index does not know (+U) to a flow-file downlink, and
// whose index holds, behind more records than one read of the load takes, the record of the
// area's one file, forwarded already. Read in part, the index would lack that record and the
// toss would send the file again.
class UnreadableIndexTest : public testing::Test {
 protected:
  TempDir dir;
  FileNames names = buildFileNames(dir.path());
  std::string file = dir / "files/A.ZIP";

  void SetUp() override {
    writeFile(names.config, "ADDRESS 2:5020/999\nLogName " + dir.path() + "run.log\nBinkOutBOUND " +
                                (dir / "out") + "\nNode 2:5020/21 PW21 A +I -D\n");
    writeFile(names.table,
              "Path " + (dir / "files/") + "\r\n Area UTILS\r\n Downlinks 21\r\n Flags +U\r\n");
    writeFile(file, "content");
    platform::FileInfo info;
    ASSERT_TRUE(platform::statPath(file, info));
    uint16_t date = 0, time = 0;
    dosStampOf(info.mtime, date, time);
    FileIndex index(names.index);
    ASSERT_TRUE(index.open());
    for (int i = 0; i < 600; ++i) {
      ASSERT_TRUE(index.append(
          makeIndexRecord(dir / ("files/GONE" + std::to_string(i)), std::nullopt, 1, 0, 0)));
    }
    ASSERT_TRUE(index.append(makeIndexRecord(file, std::nullopt, date, time, 0)));
    ASSERT_TRUE(index.save());
  }
  void TearDown() override {
    platform::clearFaults();
    setLogFile("");
  }
};

TEST_F(UnreadableIndexTest, RunEndsWithoutWritingTheIndexAndSaysWhy) {
  struct Case {
    const char* what;
    bool index, scan, fix;
    int failingRead;
    bool unlistable;  // the area's directory cannot be listed, so -Index keeps the old records
  };
  const Case cases[] = {
      {"-Fix, nothing read", false, false, true, 1, false},
      {"-Fix, read in part", false, false, true, 2, false},
      {"-Scan -Fix, read in part", false, true, true, 2, false},
      {"-Index keeping the records of an unlistable area", true, false, false, 1, true},
  };
  const std::string before = readFile(names.index);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    setLogFile("");
    std::filesystem::remove(dir / "run.log");
    RunState run;
    run.names = names;
    run.request.index = c.index;
    run.request.scan = c.scan;
    run.request.fix = c.fix;
    ASSERT_EQ(startRun(run), std::nullopt);
    platform::failNth(platform::FaultOp::kRead, c.failingRead, EIO);
    if (c.unlistable) platform::failNth(platform::FaultOp::kList, 1, EIO);
    EXPECT_EQ(runModes(run), kExitConfig);
    platform::clearFaults();

    // Compared whole but not printed: thousands of binary bytes tell less than the size.
    const std::string after = readFile(run.names.index);
    EXPECT_TRUE(after == before) << "Q-RAX.BIN of " << after.size() << " bytes, was "
                                 << before.size();
    EXPECT_TRUE(test::entries(dir / "out").empty());
    const std::string log = readFile(dir / "run.log");
    EXPECT_NE(
        log.find(test::textMode(" ? Q-Rax Error: Cannot read file " + run.names.index + "\n")),
        std::string::npos)
        << log;
    EXPECT_NE(log.find(" Q-Rax finished "), std::string::npos) << log;
    EXPECT_EQ(log.find("Q-Rax Index: "), std::string::npos) << log;
  }
}

}  // namespace
}  // namespace qrax
