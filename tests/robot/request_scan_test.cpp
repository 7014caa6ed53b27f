/*
 * Runs the scan of incoming requests on real temp folders while chosen disk writes fail, and
 * checks what remains: the request, the replies, the links in memory and the log. A test puts one
 * message into the inbound folder, arms the fault if it needs one, and then scans. Faults are
 * picked by counting writes, so these tests depend on the order in which the scan writes its
 * files.
 */
#include "robot/request_scan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "common/log.h"
#include "common/platform.h"
#include "robot_fixture.h"
#include "support/stored_messages.h"

namespace qrax::test {
namespace {

// One linked system and one open area; the disk made to fail on purpose.
class RequestScanFaults : public ::testing::Test {
 protected:
  // Both mail folders are made here because the tests write to and list them directly. The help
  // file gets a name but is not created, which the test of the missing help file relies on.
  RequestScanFaults() {
    p.cfg.mailIn = p.dir / "in/";
    p.cfg.mailOut = p.dir / "out/";
    std::filesystem::create_directories(p.cfg.mailIn);
    std::filesystem::create_directories(p.cfg.mailOut);
    p.cfg.nodes.push_back(NodeEntry{{2, 5020, 1, 0}, "PW1", "A", ""});
    p.table("Path /srv/open/\r\n Area OPEN\r\n");
    files.help = p.dir / "Q-RAX.HLP";
    files.reportTemp = p.dir / "REPORT.TMP";
    files.queryTemp = p.dir / "QUERY.TMP";
  }
  ~RequestScanFaults() override { platform::clearFaults(); }

  // The name is the same at each call, so a second request replaces the first.
  std::string put(const Request& r) {
    writeFile(p.cfg.mailIn + "1.msg", r.bytes());
    return p.cfg.mailIn + "1.msg";
  }
  // Passes no save function, so a changed table stays in memory.
  int scan() { return scanManagerRequests(p.cfg, p.areas, files).messagesWritten; }
  bool logged(const std::string& line) const { return log.text().find(line) != std::string::npos; }

  RobotPieces p;
  RobotFiles files;
  LogCapture log;
};

// A request that changed the table is deleted only once the table is written; a table that
// cannot be written keeps the request for the next run. A request that changed nothing writes
// no table.
TEST_F(RequestScanFaults, TableIsWrittenBeforeTheRequestThatChangedItIsDeleted) {
  struct Case {
    const char* name;
    std::string body;
    bool saved;
    int saves;
    bool requestKept;
  };
  // The failing case has to stay last: the log gathers the lines of all cases, and its error line
  // would be found again by a later case that expects none.
  const Case cases[] = {
      {"nothing changed", lines({"+NOSUCH"}), false, 0, false},
      {"linked, table written", lines({"+OPEN"}), true, 1, false},
      {"linked, table not written", lines({"+OPEN"}), false, 1, true},  // the log is the run's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The areas are shared by the cases. Without this reset the third +OPEN would meet an existing
    // link and change nothing.
    p.areas.entries[0].downlinks.value.reset();
    const std::string path = put(requestOf(1, "PW1", c.body));
    int saves = 0;
    bool requestThereWhenSaved = false;
    // Looks at the disk at the moment of saving, since the order of saving and deleting cannot be
    // seen afterwards.
    const std::function<bool()> save = [&] {
      ++saves;
      requestThereWhenSaved = exists(path);
      return c.saved;
    };
    scanManagerRequests(p.cfg, p.areas, files, save);
    EXPECT_EQ(saves, c.saves);
    EXPECT_EQ(requestThereWhenSaved, c.saves > 0);
    EXPECT_EQ(exists(path), c.requestKept);
    EXPECT_EQ(logged(" ? Q-Rax Error: Can't update file Q-rax.tbl\n"), c.requestKept);
    std::filesystem::remove(path);
  }
}

// The switch -H behind the password asks for the help in addition to the report on the commands,
// hence two messages. The help is written first and so takes the lower number.
TEST_F(RequestScanFaults, RepliesAreCountedAndAMissingHelpFileGivesNoBody) {
  put(requestOf(1, "PW1 -H", lines({"+OPEN"})));
  EXPECT_EQ(scan(), 2);
  EXPECT_EQ(entries(p.cfg.mailOut),
            (std::vector<std::string>{platform::fidoName("2.msg"), platform::fidoName("3.msg")}));
  const Message help = Message::of("2.msg", readFile(p.cfg.mailOut + "2.msg"));
  EXPECT_EQ(help.subject, "Q-Rax Help");
  EXPECT_EQ(help.body(), "");
  EXPECT_FALSE(help.hasTearLine());
  EXPECT_FALSE(exists(files.reportTemp));
}

// The link is made in memory although the report has failed, and the line that the report would
// have held goes to the log.
TEST_F(RequestScanFaults, AReportThatCannotBeWrittenIsNotSentButTheCommandsRun) {
  put(requestOf(1, "PW1", lines({"+OPEN"})));
  platform::failNth(platform::FaultOp::kWrite, 1);  // the report's first line
  EXPECT_EQ(scan(), 0);
  EXPECT_EQ(entries(p.cfg.mailOut), std::vector<std::string>{});
  EXPECT_EQ(p.area(0).downlinks.text(), " 1");
  EXPECT_TRUE(logged(" \x10 Q-Rax Mgr: Area OPEN (group ) linked for 2:5020/1.0\n"));
  EXPECT_TRUE(logged(" ? Q-Rax Error: Cannot write " + files.reportTemp + "\n"));
}

// The empty body gives no report to send, so the help is the one reply that could have been
// counted.
TEST_F(RequestScanFaults, AReplyThatCannotBeWrittenIsNotCounted) {
  put(requestOf(1, "PW1 -H", ""));
  platform::failNth(platform::FaultOp::kWrite, 1);  // the help's header
  EXPECT_EQ(scan(), 0);
  EXPECT_EQ(entries(p.cfg.mailOut), std::vector<std::string>{});
  EXPECT_TRUE(logged(" ? Q-Rax Error: unable to create new message\n"));
}

// An empty request gets no reply, but its report is still opened; that is why the mark is the
// second write and not the first.
TEST_F(RequestScanFaults, ARequestThatCannotBeMarkedReceivedIsReported) {
  p.cfg.killMsg = false;
  const std::string path = put(requestOf(1, "PW1", ""));
  const std::string before = readFile(path);
  platform::failNth(platform::FaultOp::kWrite, 2);  // after the report's first line
  EXPECT_EQ(scan(), 0);
  EXPECT_EQ(readFile(path), before);
  EXPECT_TRUE(logged(" ? Q-Rax Mgr error: Cannot mark " + path + " received\n"));
  platform::clearFaults();
  scan();
  // The failed mark left the request as it was, so the next scan takes it again and sets bit 0x04
  // in byte 186, where the stored message keeps its received flag.
  EXPECT_EQ(readFile(path)[186], before[186] | 0x04);
}

}  // namespace
}  // namespace qrax::test
