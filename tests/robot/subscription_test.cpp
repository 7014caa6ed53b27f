/*
 * Checks how one command links a node to areas or unlinks it, by the return value, the lines
 * reported and the node lists left in the table. A command names a tag or all areas; the tag picks
 * entries, the node's groups decide on access, and then the downlinks and, where a Y flag asks for
 * it, the uplinks are rewritten as text. The lines go to a report file, or to the log when none is
 * given. The command changes the table in memory, so a test builds a fresh one wherever earlier
 * links would disturb it.
 */
#include "robot/subscription.h"

#include <gtest/gtest.h>

#include "robot_fixture.h"

namespace qrax::test {
namespace {

// UTILS: group A, uplink 1, downlink 17. GAMES: group B, every node of net 100 a downlink.
// OPEN: no group. FILES: a named group. MIRROR: group A, Y for 2:5020/5 only.
const char kTable[] =
    "Path /srv/utils/\r\n Area UTILS\r\n Group A\r\n Uplinks 1\r\n Downlinks 17\r\n"
    "Path /srv/games/\r\n Area GAMES\r\n Group B\r\n Downlinks 100/*\r\n"
    "Path /srv/open/\r\n Area OPEN\r\n"
    "Path /srv/files/\r\n Area FILES\r\n Group FILES\r\n"
    "Path /srv/mirror/\r\n Area MIRROR\r\n Group A\r\n Flags +Y[2:5020/5]\r\n";

// These values index the table's entries, so their order must follow the order of the Path lines
// in kTable.
enum Area { kUtils, kGames, kOpen, kFiles, kMirror };

// One command and what it must leave behind. The report text has its CR LF already folded to one
// newline by ReportOf.
struct Case {
  const char* name;
  NodeEntry node;
  const char* tag;
  bool subscribe;
  bool moderator;
  std::string report;
  SubscriptionResult result;
  Area area;  // whose lists are checked
  std::string downlinks;
  std::string uplinks;
  // Stands last with a default so that the rows for letter groups can leave it out.
  bool namedGroups = false;
};

// Tags match without regard to case, and the report shows the table's spelling: games is reported
// as GAMES. A tag that is not found is shown as typed. With letter groups one letter anywhere in
// the node's string is enough, so XBZ opens B; with named groups AB is a single name and opens
// nothing called B.
TEST(Subscription, OneAreaByItsTag) {
  const FtnAddress n5{2, 5020, 5, 0};
  const Case cases[] = {
      {"an area without group is open to a node without groups", nodeOf(n5, ""), "OPEN", true,
       false, "Area OPEN (group ) linked for 2:5020/5.0\n", SubscriptionResult::kSubscribed, kOpen,
       " 5", ""},
      {"single letter found anywhere in the node's letters", nodeOf(n5, "XBZ"), "games", true,
       false, "Area GAMES (group B) linked for 2:5020/5.0\n", SubscriptionResult::kSubscribed,
       kGames, " 100/-1.-1 5", ""},
      {"single letter missing", nodeOf(n5, "A"), "GAMES", true, false,
       "Area GAMES (group B) is not accessable.\n", SubscriptionResult::kNothing, kGames,
       " 100/-1.-1", ""},
      {"a letter is no named group", nodeOf(n5, "AB"), "GAMES", true, false,
       "Area GAMES (group B) is not accessable.\n", SubscriptionResult::kNothing, kGames,
       " 100/-1.-1", "", true},
      {"named group among others", nodeOf(n5, "GAMES,FILES"), "FILES", true, false,
       "Area FILES (group FILES) linked for 2:5020/5.0\n", SubscriptionResult::kSubscribed, kFiles,
       " 5", "", true},
      {"named group in another case", nodeOf(n5, "files,games"), "FILES", true, false,
       "Area FILES (group FILES) linked for 2:5020/5.0\n", SubscriptionResult::kSubscribed, kFiles,
       " 5", "", true},
      {"named group missing", nodeOf(n5, "GAMES"), "FILES", true, false,
       "Area FILES (group FILES) is not accessable.\n", SubscriptionResult::kNothing, kFiles, "",
       "", true},
      {"subscribed already", nodeOf({2, 5020, 17, 0}, "A"), "UTILS", true, false,
       "Area UTILS is already linked.\n", SubscriptionResult::kNothing, kUtils, " 17", " 1"},
      {"covered by a wildcard downlink", nodeOf({2, 100, 7, 0}, "B"), "GAMES", true, false,
       "Area GAMES is already linked.\n", SubscriptionResult::kNothing, kGames, " 100/-1.-1", ""},
      {"unlinking a wildcard leaves it", nodeOf({2, 100, 7, 0}, "B"), "GAMES", false, false,
       "Area GAMES unlinked for 2:100/7.0\n", SubscriptionResult::kUnsubscribed, kGames,
       "100/-1.-1 ", ""},
      {"only an uplink", nodeOf({2, 5020, 1, 0}, "A"), "UTILS", false, false,
       "Area UTILS unlinked for 2:5020/1.0\n", SubscriptionResult::kUnsubscribed, kUtils, " 17",
       ""},
      {"downlink unlinked", nodeOf({2, 5020, 17, 0}, "A"), "utils", false, false,
       "Area UTILS unlinked for 2:5020/17.0\n", SubscriptionResult::kUnsubscribed, kUtils, "",
       " 1"},
      {"not linked", nodeOf(n5, "A"), "UTILS", false, false, "Area UTILS is not linked.\n",
       SubscriptionResult::kNothing, kUtils, " 17", " 1"},
      {"unlinking outside the groups", nodeOf({2, 5020, 17, 0}, "B"), "UTILS", false, false,
       "Area UTILS (group A) is not accessable.\n", SubscriptionResult::kNothing, kUtils, " 17",
       " 1"},
      {"unknown tag as typed", nodeOf(n5, "A"), "NoSuch", true, false, "Area NoSuch not found.\n",
       SubscriptionResult::kNotFound, kUtils, " 17", " 1"},
      {"the tag ends at a blank", nodeOf(n5, "A"), "UTILS please", true, false,
       "Area UTILS (group A) linked for 2:5020/5.0\n", SubscriptionResult::kSubscribed, kUtils,
       " 17 5", " 1"},
      {"a moderator passes the groups, with a warning", nodeOf(n5, ""), "GAMES", true, true,
       "Area GAMES (group B) linked for 2:5020/5.0\nGroup B could not be managed by "
       "2:5020/5.0.\n",
       SubscriptionResult::kSubscribed, kGames, " 100/-1.-1 5", ""},
      {"Y of the node makes it an uplink too", nodeOf(n5, "A", "+Y"), "UTILS", true, false,
       "Area UTILS (group A) linked for 2:5020/5.0\n", SubscriptionResult::kSubscribed, kUtils,
       " 17 5", " 1 5"},
      {"Y of the area for this node", nodeOf(n5, "A"), "MIRROR", true, false,
       "Area MIRROR (group A) linked for 2:5020/5.0\n", SubscriptionResult::kSubscribed, kMirror,
       " 5", " 5"},
      {"Y of the area for another node", nodeOf({2, 5020, 6, 0}, "A"), "MIRROR", true, false,
       "Area MIRROR (group A) linked for 2:5020/6.0\n", SubscriptionResult::kSubscribed, kMirror,
       " 6", ""},
      {"the area's Y wins over the node's -Y", nodeOf(n5, "A", "-Y"), "MIRROR", true, false,
       "Area MIRROR (group A) linked for 2:5020/5.0\n", SubscriptionResult::kSubscribed, kMirror,
       " 5", " 5"},
  };
  for (const Case& c : cases) {
    // A new table for each case, because a link made by one row would turn the next into "already
    // linked".
    RobotPieces p;
    p.table(kTable);
    p.cfg.namedGroups = c.namedGroups;
    ReportOf report;
    EXPECT_EQ(
        manageSubscription(p.cfg, p.areas, c.node, c.tag, c.subscribe, &report.file, c.moderator),
        c.result)
        << c.name;
    // Reading the text closes the report file, so this must come after the command.
    EXPECT_EQ(report.text(), c.report) << c.name;
    EXPECT_EQ(p.area(c.area).downlinks.text(), c.downlinks) << c.name;
    EXPECT_EQ(p.area(c.area).uplinks.text(), c.uplinks) << c.name;
  }
}

// A moderator can link GAMES by its tag from outside the group, but not through a command for all
// areas. Skipped areas get no line. Only when no area changed does the report get a single line,
// which repeats the word as it was typed.
TEST(Subscription, AllAreasFollowTheGroupsEvenForAModerator) {
  for (const char* all : {"All", "*", "ALL"}) {
    for (bool moderator : {false, true}) {
      RobotPieces p;
      p.table(kTable);
      const NodeEntry node = nodeOf({2, 5020, 17, 0}, "A");
      ReportOf first;
      EXPECT_EQ(manageSubscription(p.cfg, p.areas, node, all, true, &first.file, moderator),
                SubscriptionResult::kSubscribed);
      // UTILS is linked already and GAMES, FILES are outside the groups: no line for them.
      EXPECT_EQ(first.text(),
                "Area OPEN (group ) linked for 2:5020/17.0\n"
                "Area MIRROR (group A) linked for 2:5020/17.0\n")
          << all;
      // Group B is closed to this node, and the list stays as read in both the moderator and the
      // plain run.
      EXPECT_EQ(p.area(kGames).downlinks.text(), " 100/-1.-1");
      ReportOf second;
      EXPECT_EQ(manageSubscription(p.cfg, p.areas, node, all, true, &second.file, moderator),
                SubscriptionResult::kNothing);
      EXPECT_EQ(second.text(), std::string("Nothing to do with ") + all + ".\n");
    }
  }
}

// Unlinking by one tag is refused outside the node's groups; unlinking from all areas is not.
// OTHER holds the node in both lists and still gets one line. The entry without tag leaves two
// blanks in its line where the tag would be.
TEST(Subscription, UnlinkingFromAllLeavesNoListWithTheNode) {
  RobotPieces p;
  p.table(std::string(kTable) +
          "Path /srv/notag/\r\n Downlinks 17 18\r\n"
          "Path /srv/other/\r\n Area OTHER\r\n Group Z\r\n Uplinks 17\r\n Downlinks 17 18\r\n");
  // Outside its groups and in an area without tag, the node still goes.
  const NodeEntry node = nodeOf({2, 5020, 17, 0}, "A");
  ReportOf report;
  EXPECT_EQ(manageSubscription(p.cfg, p.areas, node, "all", false, &report.file, false),
            SubscriptionResult::kUnsubscribed);
  EXPECT_EQ(report.text(),
            "Area UTILS unlinked for 2:5020/17.0\n"
            "Area  unlinked for 2:5020/17.0\n"
            "Area OTHER unlinked for 2:5020/17.0\n");
  // The table's own entries are 0 to 4, so the two added ones are 5 and 6. Of " 17 18" the 18
  // remains, with its blank behind it.
  EXPECT_EQ(p.area(5).downlinks.text(), "18 ");
  EXPECT_EQ(p.area(6).downlinks.text(), "18 ");
  EXPECT_EQ(p.area(6).uplinks.text(), "");
  ReportOf again;
  manageSubscription(p.cfg, p.areas, node, "*", false, &again.file, false);
  EXPECT_EQ(again.text(), "Nothing to do with *.\n");
}

// The search does not stop at the first match. Each entry is reported in its own spelling and
// extended on its own: the second goes from " 4" to " 4 5".
TEST(Subscription, ATagOnSeveralEntriesLinksEach) {
  RobotPieces p;
  p.table("Path /a/\r\n Area TWICE\r\nPath /b/\r\n Area twice\r\n Downlinks 4\r\n");
  const NodeEntry node = nodeOf({2, 5020, 5, 0}, "");
  ReportOf report;
  manageSubscription(p.cfg, p.areas, node, "TWICE", true, &report.file, false);
  EXPECT_EQ(report.text(),
            "Area TWICE (group ) linked for 2:5020/5.0\n"
            "Area twice (group ) linked for 2:5020/5.0\n");
  EXPECT_EQ(p.area(0).downlinks.text(), " 5");
  EXPECT_EQ(p.area(1).downlinks.text(), " 4 5");
}

// A full list is refused as a whole: nothing is cut off, no node is dropped to make room, and the
// result counts as no change.
TEST(Subscription, AListTheTableCannotHoldTakesNoMoreNodes) {
  RobotPieces p;
  p.table("Path /a/\r\n Area BIG\r\n");
  // 100 four-digit nodes: exactly the 499 characters a list keeps after its leading blank.
  std::string full;
  // Gives 100 entries of a blank and four digits, 500 characters in all and 499 without the
  // leading blank. Even the two characters of " 5" would be too many.
  for (int n = 1000; n < 1100; ++n) full += " " + std::to_string(n);
  p.areas.entries[0].downlinks.value = full;
  ASSERT_EQ(usedAddressListText(full).size(), 499u);
  ReportOf report;
  EXPECT_EQ(manageSubscription(p.cfg, p.areas, nodeOf({2, 5020, 5, 0}, ""), "BIG", true,
                               &report.file, false),
            SubscriptionResult::kNothing);
  EXPECT_EQ(report.text(), "Area BIG has no room for 2:5020/5.0.\n");
  EXPECT_EQ(p.area(0).downlinks.text(), full);
  // One node fewer and it fits.
  p.areas.entries[0].downlinks.value = full.substr(0, full.size() - 5);
  ReportOf fits;
  manageSubscription(p.cfg, p.areas, nodeOf({2, 5020, 5, 0}, ""), "BIG", true, &fits.file, false);
  EXPECT_EQ(fits.text(), "Area BIG (group ) linked for 2:5020/5.0\n");
}

// Without a report file the same sentences go to the log, and the mark tells them apart: links
// made carry the Mgr mark, refusals and the group warning the Warning mark. The moderator's
// command writes one line of each kind.
TEST(Subscription, LogMarksAndLinesWithoutReport) {
  RobotPieces p;
  p.table(kTable);
  LogCapture log;
  const NodeEntry node = nodeOf({2, 5020, 5, 0}, "");
  manageSubscription(p.cfg, p.areas, node, "OPEN", true, nullptr, false);
  manageSubscription(p.cfg, p.areas, node, "UTILS", true, nullptr, false);
  manageSubscription(p.cfg, p.areas, node, "GAMES", true, nullptr, true);
  EXPECT_EQ(log.text(),
            " \x10 Q-Rax Mgr: Area OPEN (group ) linked for 2:5020/5.0\n"
            " ? Q-Rax Warning: Area UTILS (group A) is not accessable.\n"
            " \x10 Q-Rax Mgr: Area GAMES (group B) linked for 2:5020/5.0\n"
            " ? Q-Rax Warning: Group B could not be managed by 2:5020/5.0.\n");
}

// The tag alone is 150 characters. The cut falls inside the text, so the line end survives and the
// next line of a report cannot run into this one. ReportOf counts CR LF as one character, and so
// does the limit compared here.
TEST(Subscription, LongLinesAreCutButKeepTheirEnd) {
  RobotPieces p;
  p.table(kTable);
  ReportOf report;
  const std::string tag(150, 'X');
  manageSubscription(p.cfg, p.areas, nodeOf({2, 5020, 5, 0}, ""), tag, true, &report.file, false);
  const std::string line = report.text();
  EXPECT_EQ(line.size(), kReportLineMax);
  EXPECT_EQ(line.substr(0, 6), "Area X");
  EXPECT_EQ(line.back(), '\n');
}

// Entries are compared as complete addresses, with missing parts taken from the base and not from
// the entry before: !17 after 100/17 still means 2:5020/17 and goes. 17.1, 100/17 and 3:5020/17
// differ in point, net or zone and stay. Repeated entries go together, and a wildcard that covers
// the node is kept, written as -1.
TEST(Subscription, ListWithoutTheNode) {
  const FtnAddress base{2, 5020, 0, 0};
  EXPECT_EQ(listWithout(" 1 17 17.1 100/17 !17 3:5020/17", {2, 5020, 17, 0}, base),
            "1 17.1 100/17 3:5020/17 ");
  EXPECT_EQ(listWithout("  17   17 ", {2, 5020, 17, 0}, base), "");
  EXPECT_EQ(listWithout("* 5", {2, 5020, 5, 0}, base), "-1 ");
}

}  // namespace
}  // namespace qrax::test
