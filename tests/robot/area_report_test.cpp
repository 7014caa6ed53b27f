/*
 * Compares, character by character, the report that tells a node which areas it is linked to or
 * may link to. The tests go from one area's mark and one area's line up to a whole report, which
 * puts such lines above a total. The fixture at the end sends the same table through the function
 * that writes the report to disk, with and without a head file and with failing writes. A test
 * that needs a table reads it into its own RobotPieces, so no test depends on what another left
 * behind.
 */
#include "robot/area_report.h"

#include <gtest/gtest.h>

#include "common/platform.h"
#include "common/version.h"
#include "robot_fixture.h"

namespace qrax::test {
namespace {

// The bare 5 in the table is completed from the main address 2:5020/999 set by RobotPieces, so it
// means this node.
const FtnAddress kNode{2, 5020, 5, 0};

// BOTH: the node is downlink and uplink; DOWN: downlink through a wildcard; UP: uplink only;
// OTHER: group B, not linked; FREE: no group, not linked; an entry without tag.
const char kTable[] =
    "Path /a/\r\n Area BOTH\r\n Group A\r\n Uplinks 5\r\n Downlinks 5\r\n Comment Both ways\r\n"
    "Path /b/\r\n Area DOWN\r\n Group A\r\n Downlinks 2:5020/*\r\n"
    "Path /c/\r\n Area UP\r\n Group B\r\n Uplinks 5 6\r\n"
    "Path /d/\r\n Area OTHER\r\n Group B\r\n Comment Not for you\r\n"
    "Path /e/\r\n Area FREE\r\n"
    "Path /f/\r\n Downlinks 5\r\n";

TEST(AreaReport, MarksTellHowTheNodeStands) {
  RobotPieces p;
  p.table(kTable);
  EXPECT_EQ(areaReportMark(p.area(0), kNode), '&');
  EXPECT_EQ(areaReportMark(p.area(1), kNode), '+');
  EXPECT_EQ(areaReportMark(p.area(2), kNode), '*');
  EXPECT_EQ(areaReportMark(p.area(3), kNode), ' ');
}

// A query goes by links, not by groups: UP is in group B and is still listed for a node that has
// group A alone. The entry without tag has the node as a downlink but is neither listed nor
// counted, so the total is 3, not 4. The second node has both groups and no link, and gets the
// total alone.
TEST(AreaReport, QueryTakesTheLinkedAreas) {
  RobotPieces p;
  p.table(kTable);
  EXPECT_EQ(areaReportText(p.cfg, p.areas, nodeOf(kNode, "A"), ReportKind::kQuery),
            " &BOTH                  A       Both ways\r\n"
            " +DOWN                  A\r\n"
            " *UP                    B\r\n"
            "\r\n Total areas linked: 3\r\n");
  EXPECT_EQ(areaReportText(p.cfg, p.areas, nodeOf({2, 5021, 1, 0}, "AB"), ReportKind::kQuery),
            "\r\n Total areas linked: 0\r\n");
}

// A list goes by groups, so BOTH and DOWN of group A are missing here. The last entry has no group
// either, but without a tag it is not offered.
TEST(AreaReport, ListTakesTheAreasOfTheGroupsAndThoseWithoutGroup) {
  RobotPieces p;
  p.table(kTable);
  EXPECT_EQ(areaReportText(p.cfg, p.areas, nodeOf({2, 5021, 1, 0}, "B"), ReportKind::kList),
            "  UP                    B\r\n"
            "  OTHER                 B       Not for you\r\n"
            "  FREE\r\n"
            "\r\n Total areas available: 3\r\n"
            " Groups available:      B\r\n");
}

// With named groups the node's setting is a comma list compared without regard to case: games
// opens GAMES. The closing line prints it as configured, except that the leading comma is dropped.
TEST(AreaReport, NamedGroupsListTheNodesGroupsAsConfigured) {
  RobotPieces p;
  p.cfg.namedGroups = true;
  p.table(
      "Path /a/\r\n Area NEWFILES\r\n Group FILES\r\n"
      "Path /b/\r\n Area QUAKE\r\n Group GAMES\r\n"
      "Path /c/\r\n Area HIDDEN\r\n Group PRIVATE\r\n");
  EXPECT_EQ(areaReportText(p.cfg, p.areas, nodeOf(kNode, ",FILES,games"), ReportKind::kList),
            "  NEWFILES              FILES\r\n"
            "  QUAKE                 GAMES\r\n"
            "\r\n Total areas available: 2\r\n"
            " Groups available:      FILES,games\r\n");
}

// An empty group or comment leaves the field as AreaEntry starts it, instead of storing an empty
// string.
AreaEntry areaOf(const std::string& tag, const std::string& group, const std::string& comment) {
  AreaEntry a;
  a.path.value = "/x/";
  a.tag.value = tag;
  if (!group.empty()) a.group.value = group;
  if (!comment.empty()) a.comment.value = comment;
  return a;
}

// The group starts after 24 characters and the comment after 32, which is also the indent of a
// continued line. The blank or underscore at a break is dropped. In the second break case the
// blank is character 43 and the underscore character 64, so the later one is taken.
TEST(AreaReport, LineLayoutAndItsOneBreak) {
  struct Case {
    const char* name;
    AreaEntry area;
    std::string line;
  };
  const std::string longTag(25, 'T');
  const Case cases[] = {
      {"long tag pushes the rest, long group is cut", areaOf(longTag, "GROUPNAME", "c"),
       " +" + longTag + "  GROUPNA c\r\n"},
      {"trailing blanks go", areaOf("T", "", "text   "),
       " +T                             text\r\n"},
      {"a blank at the 60th character breaks a 90-character line",
       areaOf("T", "G", std::string(27, 'a') + " " + std::string(30, 'b')),
       " +T                     G       " + std::string(27, 'a') + "\r\n" + std::string(32, ' ') +
           std::string(30, 'b') + "\r\n"},
      {"the last blank or underscore before the 80th character",
       areaOf("T", "G",
              std::string(10, 'a') + " " + std::string(20, 'b') + "_" + std::string(40, 'c')),
       " +T                     G       " + std::string(10, 'a') + " " + std::string(20, 'b') +
           "\r\n" + std::string(32, ' ') + std::string(40, 'c') + "\r\n"},
      {"no break before the 42nd character", areaOf("T", "G", "abcdefgh " + std::string(60, 'x')),
       " +T                     G       abcdefgh " + std::string(60, 'x') + "\r\n"},
      {"exactly 78 characters stay whole", areaOf("T", "G", std::string(40, 'a') + " bcdef"),
       " +T                     G       " + std::string(40, 'a') + " bcdef\r\n"},
      {"the second line may itself be long",
       areaOf("T", "G", std::string(40, 'a') + " " + std::string(100, 'b')),
       " +T                     G       " + std::string(40, 'a') + "\r\n" + std::string(32, ' ') +
           std::string(100, 'b') + "\r\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(areaReportLine('+', c.area), c.line) << c.name;
  // A line is held in 255 characters: a longer comment is cut.
  const std::string cut = areaReportLine(' ', areaOf("T", "G", std::string(400, 'z')));
  // The 32 characters before the comment leave 255 - 32 = 223 for it; CR LF comes on top of the
  // 255.
  EXPECT_EQ(cut, "  T                     G       " + std::string(223, 'z') + "\r\n");
}

class WriteAreaReport : public ::testing::Test {
 protected:
  WriteAreaReport() {
    p.table(kTable);
    files.queryHead = p.dir / "Q-RAX.QUE";
    files.listHead = p.dir / "Q-RAX.LST";
    files.queryTemp = p.dir / "QUERY.TMP";
  }
  // An armed fault outlives the call that it was meant for, so it is cleared here even when a test
  // stops early.
  ~WriteAreaReport() override { platform::clearFaults(); }
  RobotPieces p;
  RobotFiles files;
};

// The address for ~A is the last argument, here with point 1, and not the configured main address,
// which has point 0.
TEST_F(WriteAreaReport, HeadFileWithItsCodesThenTheReport) {
  writeFile(files.queryHead, "Links of ~A (~V)\r\n");
  ASSERT_TRUE(writeAreaReport(p.cfg, p.areas, nodeOf({2, 5021, 1, 0}, "A"), ReportKind::kQuery,
                              files, {2, 5020, 999, 1}));
  EXPECT_EQ(readFile(files.queryTemp), std::string("Links of 2:5020/999.1 (Q-Rax ver ") + kVersion +
                                           "." + kPlatformName +
                                           ".)\r\n\r\n Total areas linked: 0\r\n");
}

// The older text is longer on purpose: the new report must start the file afresh and not be added
// behind it.
TEST_F(WriteAreaReport, NoHeadFileNoHead) {
  writeFile(files.queryTemp, "an older report that is longer than the new one");
  ASSERT_TRUE(writeAreaReport(p.cfg, p.areas, nodeOf(kNode, "A"), ReportKind::kList, files,
                              p.cfg.own.main));
  EXPECT_EQ(readFile(files.queryTemp).substr(0, 8), " &BOTH  ");
}

// The first call fails because the folder does not exist, the second at its first write. After the
// second the file was already opened, so its absence shows that a broken report is removed.
TEST_F(WriteAreaReport, FailureLeavesNoReport) {
  files.queryTemp = p.dir / "missing/QUERY.TMP";
  EXPECT_FALSE(writeAreaReport(p.cfg, p.areas, nodeOf(kNode, "A"), ReportKind::kQuery, files,
                               p.cfg.own.main));
  files.queryTemp = p.dir / "QUERY.TMP";
  platform::failNth(platform::FaultOp::kWrite, 1);
  EXPECT_FALSE(writeAreaReport(p.cfg, p.areas, nodeOf(kNode, "A"), ReportKind::kQuery, files,
                               p.cfg.own.main));
  EXPECT_FALSE(exists(files.queryTemp));
}

}  // namespace
}  // namespace qrax::test
