// -Mgr and -Man through the real binary: requests put into MAIL_IN byte for byte, the replies in
// MAIL_OUT and the area table checked after the run.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "common/platform.h"
#include "robot_node.h"

namespace qrax::test {
namespace {

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

constexpr int kReply = 0x0181;      // private, kill after sending, local
// The same bits as kReply with 0x0200 added.
constexpr int kHeldReply = 0x0381;  // and hold, for a node whose flags hold H
// The ADDRESS line of the fixture; replies come from here unless a request was sent to one of the
// AKAs.
const Address kRobot{2, 5020, 999, 0};

// The defaults describe a reply from the main address to a node without H or D. The tests fill the
// members by position, so a new member belongs at the end, with a default.
struct Expected {
  Address to;
  std::string toName;
  std::string subject;
  std::string body;
  int attribute = kReply;
  std::string flags = "";  // the FLAGS line
  Address from = kRobot;
};

// Compares one stored reply field by field. The body is compared without the tear line, which
// tests ask for separately through hasTearLine(). The trace names the reply's file and subject,
// because a failure in a list of replies would otherwise point to the same line here for each of
// them.
void expectReply(const Message& m, const Expected& e) {
  SCOPED_TRACE(m.file + ": " + e.subject);
  EXPECT_EQ(m.from, "Q-Rax");
  EXPECT_EQ(m.orig, e.from);
  EXPECT_EQ(m.dest, e.to);
  EXPECT_EQ(m.to, e.toName);
  EXPECT_EQ(m.subject, e.subject);
  EXPECT_EQ(m.attribute, e.attribute);
  EXPECT_EQ(m.flags(), e.flags);
  EXPECT_EQ(m.body(), e.body);
}

// ASSERT_EQ leaves only this helper, not the test that called it. It keeps the loop from reading
// past the shorter list, but the caller goes on after a wrong count, so later checks there still
// run.
void expectReplies(const std::vector<Message>& got, const std::vector<Expected>& expected) {
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) expectReply(got[i], expected[i]);
}

// The fixture's Q-RAX.HLP with ~A replaced by the robot's address, point included.
const char kHelp[] = "Help of 2:5020/999.0\r\n";

// Node 2 has +H +D: its replies are held and direct.
Expected toNode2(const std::string& toName, const std::string& subject, const std::string& body) {
  return {{2, 5020, 2, 0}, toName, subject, body, kHeldReply, "FLAGS DIR"};
}

TEST(Mgr, SubscribeAndUnsubscribeOneTag) {
  // The option names the flag file whose existence is checked after the run.
  RobotNode node("FlagRescanNetmail rescan.flg\r\n");
  // Node 1 has group A only, so the three lines meet three outcomes: OPEN has no group and is open
  // to it, UTILS is a link it already has as uplink, and GAMES belongs to group B. The refusal of
  // GAMES must not undo the two changes before it.
  node.request("1.msg", requestOf(1, "PW1", lines({"+OPEN", "-UTILS", "+GAMES"})));
  RunResult r = node.run({"-Mgr"});
  ASSERT_EQ(r.code, 0) << r.err;

  expectReplies(node.replies(), {{{2, 5020, 1, 0},
                                  "Sysop 1",
                                  "Q-Rax report",
                                  "\r\nArea OPEN (group ) linked for 2:5020/1.0\r\n"
                                  "Area UTILS unlinked for 2:5020/1.0\r\n"
                                  "Area GAMES (group B) is not accessable.\r\n"}});
  EXPECT_TRUE(node.replies()[0].hasTearLine());
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "1");
  // Only node 1's own entry goes; the downlink 17 of the same area must survive the rewrite of the
  // table.
  EXPECT_EQ(node.tableField("UTILS", "Uplinks"), "");
  EXPECT_EQ(node.tableField("UTILS", "Downlinks"), "17");
  EXPECT_EQ(entries(node / "netmail/in"), std::vector<std::string>{});  // KillMsg: Yes
  EXPECT_TRUE(exists(node / "rescan.flg"));
  // The working files of the reports must be gone once the run has ended.
  EXPECT_FALSE(exists(node / "REPORT.TMP"));
  EXPECT_FALSE(exists(node / "QUERY.TMP"));
  const std::string log = node.log();
  EXPECT_TRUE(contains(log, " \x10 Q-Rax Mgr: Area OPEN (group ) linked for 2:5020/1.0\n")) << log;
  EXPECT_TRUE(contains(log, " ? Q-Rax Warning: Area GAMES (group B) is not accessable.\n"));
}

TEST(Mgr, AllAndStarFollowTheGroupsAndYMakesAnUplink) {
  RobotNode node;
  // Node 4 has group A and the flag Y. The flag is what puts it among the uplinks as well as the
  // downlinks, and GAMES of group B is passed over without a line in the report, unlike a GAMES
  // asked for by name.
  node.request("1.msg", requestOf(4, "PW4", lines({"+All"})));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  expectReplies(node.replies(), {{{2, 5020, 4, 0},
                                  "Sysop 4",
                                  "Q-Rax report",
                                  "\r\nArea UTILS (group A) linked for 2:5020/4.0\r\n"
                                  "Area OPEN (group ) linked for 2:5020/4.0\r\n"}});
  EXPECT_EQ(node.tableField("UTILS", "Uplinks"), "1 4");
  EXPECT_EQ(node.tableField("UTILS", "Downlinks"), "4 17");
  EXPECT_EQ(node.tableField("OPEN", "Uplinks"), "4");
  EXPECT_EQ(node.tableField("GAMES", "Downlinks"), "-1.-1");

  // The lines are carried out in order, and the two directions choose their areas differently: -*
  // takes whatever the node is linked to, GAMES included, while +* takes what its groups allow.
  // That is why GAMES is unlinked here but not linked again.
  node.request("2.msg", requestOf(4, "PW4", lines({"-*", "+*"})));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  // MAIL_OUT is not emptied between runs, so the reply to the second run is at index 1 and that to
  // the third at index 2.
  ASSERT_EQ(node.replies().size(), 2u);
  EXPECT_EQ(node.replies()[1].body(),
            "\r\nArea UTILS unlinked for 2:5020/4.0\r\n"
            "Area GAMES unlinked for 2:5020/4.0\r\n"  // through its wildcard, whatever the group
            "Area OPEN unlinked for 2:5020/4.0\r\n"
            "Area UTILS (group A) linked for 2:5020/4.0\r\n"
            "Area OPEN (group ) linked for 2:5020/4.0\r\n");
  // -all and -* mean the same. After the first has removed the real links, the second finds
  // nothing left but the wildcard.
  node.request("3.msg", requestOf(4, "PW4", lines({"-all", "-*"})));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  EXPECT_EQ(node.replies()[2].body(),
            "\r\nArea UTILS unlinked for 2:5020/4.0\r\n"
            "Area GAMES unlinked for 2:5020/4.0\r\n"
            "Area OPEN unlinked for 2:5020/4.0\r\n"
            // The wildcard stays, so it is unlinked again and again.
            "Area GAMES unlinked for 2:5020/4.0\r\n");
  // The links of nodes 1 and 17 have come through three rewrites of the table unchanged.
  EXPECT_EQ(node.tableField("UTILS", "Uplinks"), "1");
  EXPECT_EQ(node.tableField("UTILS", "Downlinks"), "17");
  EXPECT_EQ(node.tableField("OPEN", "Uplinks"), "");
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "");
  EXPECT_EQ(node.tableField("GAMES", "Downlinks"), "-1.-1");
}

TEST(Mgr, GroupsInSingleLetterAndNamedMode) {
  {
    // Here a node's groups are single letters: AB of node 2 means group A and group B, so it gets
    // NEWS, while node 1 with A alone is refused.
    RobotNode node("", "Path /srv/news/\r\n Area NEWS\r\n Group B\r\n");
    node.request("1.msg", requestOf(2, "PW2", lines({"+NEWS"})));
    node.request("2.msg", requestOf(1, "PW1", lines({"+NEWS"})));
    ASSERT_EQ(node.run({"-Mgr"}).code, 0);
    expectReplies(node.replies(), {toNode2("Sysop 2", "Q-Rax report",
                                           "\r\nArea NEWS (group B) linked for 2:5020/2.0\r\n"),
                                   {{2, 5020, 1, 0},
                                    "Sysop 1",
                                    "Q-Rax report",
                                    "\r\nArea NEWS (group B) is not accessable.\r\n"}});
  }
  {
    // With DefaultGroups the groups are whole names. Node 6 has * in place of groups and gets the
    // default ones, as the last line of its list report shows. The area's group Files matches
    // FILES in spite of the case, and A is no longer a group it holds.
    RobotNode node("DefaultGroups FILES,GAMES\r\nNode 2:5020/6 PW6 *\r\n",
                   "Path /srv/news/\r\n Area NEWS\r\n Group Files\r\n");
    // The -L of the subject is answered after the body has been worked through, so the list
    // already marks NEWS with a plus. The tag in small letters finds the area too.
    node.request("1.msg", requestOf(6, "PW6 -L", lines({"+news", "+UTILS"})));
    ASSERT_EQ(node.run({"-Mgr"}).code, 0);
    expectReplies(node.replies(), {{{2, 5020, 6, 0},
                                    "Sysop 6",
                                    "Q-Rax report",
                                    "\r\nArea NEWS (group Files) linked for 2:5020/6.0\r\n"
                                    "Area UTILS (group A) is not accessable.\r\n"},
                                   {{2, 5020, 6, 0},
                                    "Sysop 6",
                                    "Q-Rax List report",
                                    "Areas at 2:5020/999.0:\r\n"
                                    "  OPEN                          Open to all\r\n"
                                    " +NEWS                  Files\r\n"
                                    "\r\n Total areas available: 2\r\n"
                                    " Groups available:      FILES,GAMES\r\n"}});
  }
}

TEST(Mgr, AWildcardDownlinkStaysWhenItsNodeUnlinks) {
  RobotNode node;
  // The wildcard counts as a link of node 2, so + finds it already linked and - reports it as
  // unlinked. The entry itself covers the other nodes of the net as well and has to stay.
  node.request("1.msg", requestOf(2, "PW2", lines({"+GAMES", "-GAMES"})));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  expectReplies(node.replies(), {toNode2("Sysop 2", "Q-Rax report",
                                         "\r\nArea GAMES is already linked.\r\n"
                                         "Area GAMES unlinked for 2:5020/2.0\r\n")});
  EXPECT_EQ(node.tableField("GAMES", "Downlinks"), "-1.-1");
}

TEST(Mgr, ModeratorCommandsBeforeAndAfterASwitch) {
  RobotNode node;
  // Read before the run, because the table report expected last equals this text: it shows the
  // table file as it was, although +UTILS has been accepted by then.
  const std::string table = readFile(node / "Q-RAX.TBL");
  // The -Q of the subject and the first %L are held back until the switch, where they follow the
  // report so far; %H is answered at once. Behind %M the commands act for node 2, and there %h, %q
  // and %L are answered at once as well. %T waits for the end of the body.
  Request req = requestOf(
      3, "MOD3 -Q", lines({"%H", "+GAMES", "%L", "%M 2:5020/2", "+UTILS", "%h", "%q", "%L", "%T"}));
  // A name of its own tells the replies addressed to the sender of the request from those
  // addressed to a general SysOp.
  req.from = "Moderator";
  node.request("1.msg", req);
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);

  const Address mod{2, 5020, 3, 0};
  // The switch starts a new report. This text goes out twice, to the managed node and to the
  // moderator, so it is kept in one place.
  const std::string switched =
      "\r\nModerator switched address to 2:5020/2.0\r\n"
      "Area UTILS (group A) linked for 2:5020/2.0\r\n";
  // The order of this list is part of the test, since replies() sorts by file number and so gives
  // the order in which they were written.
  expectReplies(node.replies(),
                {
                    // Before the switch, to the moderator's own node and name.
                    {mod, "Moderator", "Q-Rax Help", kHelp},
                    {mod, "Moderator", "Q-Rax report", "\r\nArea GAMES is already linked.\r\n"},
                    // Owed by -Q and %L, made at the switch.
                    {mod, "Moderator", "Q-Rax Query report",
                     "Links at 2:5020/999.0:\r\n +GAMES                 B\r\n\r\n"
                     " Total areas linked: 1\r\n"},
                    {mod, "Moderator", "Q-Rax List report",
                     "Areas at 2:5020/999.0:\r\n +GAMES                 B\r\n"
                     "  OPEN                          Open to all\r\n\r\n"
                     " Total areas available: 2\r\n Groups available:      B\r\n"},
                    // After it, at once to the managed node, with its flags.
                    toNode2("Sysop", "Q-Rax Help", kHelp),
                    toNode2("SysOp", "Q-Rax Query report",
                            "Links at 2:5020/999.0:\r\n"
                            " +UTILS                 A       Useful utilities\r\n"
                            " +GAMES                 B\r\n\r\n Total areas linked: 2\r\n"),
                    toNode2("SysOp", "Q-Rax List report",
                            "Areas at 2:5020/999.0:\r\n"
                            " +UTILS                 A       Useful utilities\r\n"
                            " +GAMES                 B\r\n"
                            "  OPEN                          Open to all\r\n\r\n"
                            " Total areas available: 3\r\n Groups available:      AB\r\n"),
                    // The end of the body: the report to both, the table to the moderator.
                    toNode2("SysOp", "Q-Rax report", switched),
                    {mod, "SysOp", "Q-Rax report", switched},
                    {mod, "Moderator", "Q-Rax Entry table report", table},
                });
  // The link was made for node 2, the managed node, and not for node 3, which sent the request.
  EXPECT_EQ(node.tableField("UTILS", "Downlinks"), "2 17");
  const std::string log = node.log();
  for (const char* line : {" \x10 Q-Rax Mgr: created HELP message to 2:5020/3.0.\n",
                           " \x10 Q-Rax Mgr: created QUERY message to 2:5020/3.0.\n",
                           " \x10 Q-Rax Mgr: created LIST message to 2:5020/3.0.\n",
                           " \x10 Q-Rax Mgr: Moderator switched address to 2:5020/2.0\n",
                           " \x10 Q-Rax Mgr: created HELP message to 2:5020/2.0.\n",
                           " \x10 Q-Rax Mgr: created QUERY message to 2:5020/2.0.\n",
                           " \x10 Q-Rax Mgr: created AREAS report to 2:5020/3.0.\n"}) {
    EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
  }
}

TEST(Mgr, ASecondSwitchSendsTheReportSoFar) {
  RobotNode node;
  // The first %M has no report before it to send; the second closes the one for node 2. The short
  // address 1 is completed to 2:5020/1.0.
  node.request("1.msg", requestOf(3, "MOD3", lines({"%M 2:5020/2", "+OPEN", "%M 1", "+OPEN"})));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  const std::string first =
      "\r\nModerator switched address to 2:5020/2.0\r\nArea OPEN (group ) linked for "
      "2:5020/2.0\r\n";
  const std::string second =
      "\r\nModerator switched address to 2:5020/1.0\r\nArea OPEN (group ) linked for "
      "2:5020/1.0\r\n";
  const Address mod{2, 5020, 3, 0};
  // Each report goes to the managed node first and then to the moderator. Node 2's copy is held
  // and direct by its own flags, the other three are not.
  expectReplies(node.replies(), {toNode2("SysOp", "Q-Rax report", first),
                                 {mod, "SysOp", "Q-Rax report", first},
                                 {{2, 5020, 1, 0}, "SysOp", "Q-Rax report", second},
                                 {mod, "SysOp", "Q-Rax report", second}});
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "1 2");
}

TEST(Mgr, ModeratorCommandsOfOthersEndTheBody) {
  RobotNode node;
  // Node 1 is no moderator. OPEN, which comes before %T, is still linked, and UTILS behind it is
  // not read. The single refusal stands where %T was met; the -T of the subject adds no line of
  // its own.
  node.request("1.msg", requestOf(1, "PW1 -T", lines({"+OPEN", "%T", "+UTILS"})));
  // The unlinking works only because the link from 1.msg is already known within the same run,
  // before the table is looked at from outside.
  node.request("2.msg", requestOf(1, "PW1", lines({"-OPEN", "%M 2:5020/2", "+UTILS"})));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  const Address n1{2, 5020, 1, 0};
  expectReplies(node.replies(), {{n1, "Sysop 1", "Q-Rax report",
                                  "\r\nArea OPEN (group ) linked for 2:5020/1.0\r\n"
                                  "Moderator mode is not allowed for 2:5020/1.0.\r\n"},
                                 {n1, "Sysop 1", "Q-Rax report",
                                  "\r\nArea OPEN unlinked for 2:5020/1.0\r\n"
                                  "Moderator mode is not allowed for 2:5020/1.0.\r\n"}});
  EXPECT_EQ(node.tableField("UTILS", "Downlinks"), "17");
  EXPECT_TRUE(
      contains(node.log(), " \x10 Q-Rax Mgr: Moderator mode is not allowed for 2:5020/1.0.\n"));
}

TEST(Mgr, SwitchToAnInvalidOrUnknownAddressEndsTheBody) {
  // Makes node 2 a moderator as well. Its flags H and D show in the attribute and FLAGS line of
  // the refusal, which a moderator without flags could not prove.
  RobotNode node("Moderators 2:5020/2 2:5020/3\r\n");
  // %M followed by letters is a switch; without a blank they are read as the address.
  node.request("1.msg", requestOf(3, "MOD3 -Q", lines({"%MODERATOR", "+OPEN"})));
  // The address is well formed but names no configured node. This ends differently from the
  // unreadable one above: the query asked for by -Q is still sent before the refusal.
  node.request("2.msg", requestOf(2, "PW2 -Q", lines({"%M 2:5020/77 ", "+OPEN"})));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  expectReplies(node.replies(),
                {// No query report: the managed address is gone.
                 {{2, 5020, 3, 0},
                  "Sysop 3",
                  "Q-Rax report",
                  "\r\nInvalid address ODERATOR. Processing cancelled.\r\n"},
                 // The owed query comes first, then the refusal with the sender's flags.
                 toNode2("Sysop 2", "Q-Rax Query report",
                         "Links at 2:5020/999.0:\r\n +GAMES                 B\r\n\r\n"
                         " Total areas linked: 1\r\n"),
                 toNode2("Sysop 2", "Node not found",
                         "System 2:5020/77.0 unknown. Processing cancelled.\n\r\n")});
  // +OPEN stood behind the failed switch in both requests, so neither may have linked it.
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "");
  const std::string log = node.log();
  EXPECT_TRUE(
      contains(log, " ? Q-Rax Mgr error: Invalid address ODERATOR. Processing cancelled.\n"));
  EXPECT_TRUE(contains(log, " ? Q-Rax Mgr error:  2:5020/77.0 unknown. Processing cancelled.\n"));
}

TEST(Mgr, UnknownSenderIsToldAndNothingElse) {
  RobotNode node;
  // The password is node 1's and valid there, and the subject asks for several reports at once.
  // None of it counts when the sending node is not configured: one refusal is all it gets.
  Request req = requestOf(50, "PW1 -Q -L ?", lines({"+OPEN"}));
  req.from = "Stranger";
  node.request("1.msg", req);
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  expectReplies(node.replies(), {{{2, 5020, 50, 0},
                                  "Stranger",
                                  "Node not found",
                                  "System 2:5020/50.0 unknown. Processing cancelled.\n\r\n"}});
  // The refusal of an unknown sender is the one kind of reply in these tests that is checked to
  // have no tear line.
  EXPECT_FALSE(node.replies()[0].hasTearLine());
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "");
  // Though refused, the request is removed like an answered one, so the next run does not answer
  // it again.
  EXPECT_EQ(entries(node / "netmail/in"), std::vector<std::string>{});
  EXPECT_TRUE(
      contains(node.log(), " ? Q-Rax Mgr error:  2:5020/50.0 unknown. Processing cancelled.\n"));
}

TEST(Mgr, WrongPasswordGetsTheHelpAndTheBodyIsNotRead) {
  // Node 5 has * where a password would be. Sending a literal * must not match it, or anyone could
  // give that node's password.
  RobotNode node("Node 2:5020/5 * A\r\n");  // no Security file supplies its password
  // PW1 is a password of this node, but it belongs to node 1. The -Q beside it is dropped too: the
  // reply is the help text alone.
  node.request("1.msg", requestOf(2, "PW1 -Q", lines({"+OPEN"})));
  node.request("2.msg", requestOf(2, "  pw2", lines({"+OPEN"})));  // any case, blanks before
  node.request("3.msg", requestOf(5, "*", lines({"+OPEN"})));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  expectReplies(node.replies(), {toNode2("Sysop 2", "Illegal Password", kHelp),
                                 toNode2("Sysop 2", "Q-Rax report",
                                         "\r\nArea OPEN (group ) linked for 2:5020/2.0\r\n"),
                                 {{2, 5020, 5, 0}, "Sysop 5", "Illegal Password", kHelp}});
  // Three requests asked for OPEN; only the one from node 2 with the right password got it.
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "2");
  EXPECT_TRUE(node.replies()[0].hasTearLine());
  EXPECT_TRUE(contains(
      node.log(), " ? Q-Rax Mgr warning: Wrong password, created HELP message to 2:5020/2.0.\n"));
}

TEST(Mgr, HelpAndReportsAskedInTheSubject) {
  RobotNode node;
  // The order of the letters does not decide the order of the replies: help comes first, then the
  // report on the body, then query and list. Those two are made after the body, so they already
  // show OPEN as linked.
  node.request("1.msg", requestOf(1, "PW1 -q -l -h", lines({"+OPEN"})));
  node.request("2.msg", requestOf(1, "PW1", ""));  // nothing asked: no reply at all
  node.request("3.msg", requestOf(1, "PW1 ?", ""));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  const Address n1{2, 5020, 1, 0};
  // The two reports count differently. The query gives what node 1 is linked to, with GAMES
  // through the wildcard, and comes to 3; the list gives what its group A allows, which leaves
  // GAMES out, and comes to 2. A star marks an area where the node is uplink, a plus one where it
  // is downlink.
  expectReplies(node.replies(), {{n1, "Sysop 1", "Q-Rax Help", kHelp},
                                 {n1, "Sysop 1", "Q-Rax report",
                                  "\r\nArea OPEN (group ) linked for 2:5020/1.0\r\n"},
                                 {n1, "Sysop 1", "Q-Rax Query report",
                                  "Links at 2:5020/999.0:\r\n"
                                  " *UTILS                 A       Useful utilities\r\n"
                                  " +GAMES                 B\r\n"
                                  " +OPEN                          Open to all\r\n\r\n"
                                  " Total areas linked: 3\r\n"},
                                 {n1, "Sysop 1", "Q-Rax List report",
                                  "Areas at 2:5020/999.0:\r\n"
                                  " *UTILS                 A       Useful utilities\r\n"
                                  " +OPEN                          Open to all\r\n\r\n"
                                  " Total areas available: 2\r\n"
                                  " Groups available:      A\r\n"},
                                 {n1, "Sysop 1", "Q-Rax Help", kHelp}});
  EXPECT_EQ(entries(node / "netmail/in"), std::vector<std::string>{});
}

TEST(Mgr, DeliveryConfirmationIsRecorded) {
  RobotNode node;
  // The subject carries file name, area and CRC in place of a password. Name and area are given in
  // small letters to show that they are recorded in capitals.
  Request confirmation = requestOf(1, "unzip.zip utils 1a2b3c4d", "");
  confirmation.from = "Q-Rax";
  confirmation.attribute = 0x2001;
  node.request("1.msg", confirmation);
  Request notMarked = confirmation;  // without the bit it is a request with a wrong password
  notMarked.attribute = 0x0001;
  node.request("2.msg", notMarked);
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);

  const std::string loop = readFile(node / "QRAXLOOP.IN");
  // One record: 20 bytes of file name at offset 14, 40 of area at 34 and 4 of CRC at 74, which
  // ends at 78. A longer file would mean that the second message was recorded as well.
  ASSERT_EQ(loop.size(), 78u);
  // The address as four 16-bit numbers, low byte first: zone 2, net 5020, which is 0x139C and so
  // stored as 9C 13, node 1 and point 0. The length is given because the text contains zeros.
  EXPECT_EQ(loop.substr(0, 8), std::string("\x02\x00\x9c\x13\x01\x00\x00\x00", 8));
  EXPECT_EQ(loop.substr(14, 20), std::string("UNZIP.ZIP") + std::string(11, '\0'));
  EXPECT_EQ(loop.substr(34, 40), std::string("UTILS") + std::string(35, '\0'));
  // 1a2b3c4d from the subject, stored low byte first.
  EXPECT_EQ(loop.substr(74, 4), std::string("\x4d\x3c\x2b\x1a", 4));
  EXPECT_TRUE(contains(node.log(),
                       " \x10 Q-Rax Loop Stat: Node 2:5020/1.0 got file UNZIP.ZIP (area UTILS)\n"));
  // The only reply is for the unmarked copy. It goes to the name Q-Rax because that was the
  // sender's name.
  expectReplies(node.replies(), {{{2, 5020, 1, 0}, "Q-Rax", "Illegal Password", kHelp}});
  EXPECT_EQ(entries(node / "netmail/in"), std::vector<std::string>{});
}

TEST(Mgr, KillMsgNoMarksTheRequestReceivedAndLeavesTheRestAsItWas) {
  RobotNode node("KillMsg No\r\n");
  Request req = requestOf(1, "PW1", lines({"+OPEN"}));
  // The length 24 is needed to get the bytes behind the zero into the field; without it the string
  // would end after "Sysop 1". The reply must take the name up to the zero, while the stored file
  // must keep the rest.
  req.from = std::string("Sysop 1\0left by a tosser", 24);
  node.request("1.msg", req);
  const std::string before = node.inbox("1.msg");
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  std::string expected = before;
  // Offset 186 is the low byte of the attribute word in the stored message header, and 0x04 is its
  // received bit. Comparing the whole file proves that this one bit is the only change.
  expected[186] = static_cast<char>(expected[186] | 0x04);
  EXPECT_EQ(node.inbox("1.msg"), expected);
  ASSERT_EQ(node.replies().size(), 1u);
  EXPECT_EQ(node.replies()[0].to, "Sysop 1");
  // Received: not answered again.
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  EXPECT_EQ(node.replies().size(), 1u);
  // The second run must not even rewrite the request.
  EXPECT_EQ(node.inbox("1.msg"), expected);
}

TEST(Mgr, MessagesNotForTheRobotAreLeftUntouched) {
  // The ignored name is configured as AreaFix, while the message below comes from "AREAFIX
  // daemon": the beginning of the name is enough, in any case.
  RobotNode node("IgnoreMsgFrom AreaFix\r\n");
  std::vector<Request> passedOver;
  // Each message starts as a request that would get both help and a report, and one property is
  // then changed. A reply or a new link therefore means that this property was not noticed.
  auto add = [&](auto change) {
    Request r = requestOf(1, "PW1 -H", lines({"+OPEN"}));
    change(r);
    passedOver.push_back(r);
  };
  add([](Request& r) { r.attribute |= 0x0004; });  // received
  add([](Request& r) { r.attribute |= 0x0008; });  // sent
  // Header and INTL line are changed together, so that they agree on the other node.
  add([](Request& r) {                             // another node
    r.dest = {2, 5020, 998, 0};
    r.kludges = "\x01INTL 2:5020/998 2:5020/1\r";
  });
  add([](Request& r) { r.kludges += "\x01TOPT 5\r"; });  // a point that is not ours
  add([](Request& r) {                                   // another zone
    r.kludges = "\x01INTL 3:5020/999 3:5020/1\r";
  });
  add([](Request& r) { r.from = "AREAFIX daemon"; });
  add([](Request& r) { r.to = "Sysop"; });
  // Q-Rax has to be the whole name; an addition makes it someone else. An alias is treated
  // differently, as the next test shows.
  add([](Request& r) { r.to = "Q-Rax Robot"; });
  for (std::size_t i = 0; i < passedOver.size(); ++i) {
    node.request(std::to_string(i + 1) + ".msg", passedOver[i]);
  }
  // One byte short of the 190 bytes of a stored message header.
  writeFile(node / "netmail/in/100.msg", std::string(189, 'x'));  // shorter than a header
  std::map<std::string, std::string> before;
  // Kept to compare byte for byte: a message passed over must not be marked as received, let alone
  // deleted.
  for (const std::string& name : entries(node / "netmail/in")) before[name] = node.inbox(name);
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  EXPECT_EQ(node.replies().size(), 0u);
  for (const auto& [name, content] : before) EXPECT_EQ(node.inbox(name), content) << name;
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "");
}

TEST(Mgr, TheRobotAnswersAtEveryOwnAddressAndName) {
  RobotNode node("Alias FileFix\r\n");
  struct Case {
    const char* name;
    std::string to;
    std::string kludges;
    Address dest;
    Address replyFrom;
  };
  // The first and last cases share the destination in the header. Only the TOPT line of the last
  // says point 1, and the reply has to come from that point, an AKA of the node.
  const Case cases[] = {
      {"name in lower case",
       "q-rax",
       "\x01INTL 2:5020/999 2:5020/1\r",
       {2, 5020, 999, 0},
       {2, 5020, 999, 0}},
      {"an alias begins the name", "filefix robot", "", {2, 5020, 999, 0}, {2, 5020, 999, 0}},
      {"an AKA in another net",
       "Q-Rax",
       "\x01INTL 2:463/68 2:5020/1\r",
       {2, 463, 68, 0},
       {2, 463, 68, 0}},
      {"a point AKA", "Q-Rax", "\x01TOPT 1\r", {2, 5020, 999, 0}, {2, 5020, 999, 1}},
  };
  // The files are numbered in the order of the cases. The checks below pair reply i with case i,
  // which holds only because requests are handled and replies numbered in that same order.
  int n = 0;
  for (const Case& c : cases) {
    Request r = requestOf(1, "PW1 -H", "");
    r.to = c.to;
    r.kludges = c.kludges;
    r.dest = c.dest;
    node.request(std::to_string(++n) + ".msg", r);
  }
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  const std::vector<Message> replies = node.replies();
  // The loop indexes both lists with i, so the counts must agree before it starts.
  ASSERT_EQ(replies.size(), std::size(cases));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    const Address& from = cases[i].replyFrom;
    // The help's ~A is the address the reply comes from.
    expectReply(replies[i],
                {{2, 5020, 1, 0},
                 "Sysop 1",
                 "Q-Rax Help",
                 "Help of 2:" + std::to_string(from.net) + "/" + std::to_string(from.node) + "." +
                     std::to_string(from.point) + "\r\n",
                 kReply,
                 "",
                 from});
  }
}

// The option lifts the check of the sent bit and no other. Without it neither message is read;
// with it only 1.msg is, because 2.msg also has the received bit: 0x000D is 0x0009 with 0x0004
// added.
TEST(Mgr, MgrScanSentReadsSentRequestsButNotReceivedOnes) {
  for (bool scanSent : {false, true}) {
    RobotNode node(scanSent ? "MgrScanSent Yes\r\n" : "");
    Request sent = requestOf(1, "PW1", lines({"+OPEN"}));
    sent.attribute = 0x0009;  // private, sent: as crashmail tosses into a *.MSG directory
    node.request("1.msg", sent);
    Request handled = sent;
    handled.attribute = 0x000D;  // and received
    node.request("2.msg", handled);
    ASSERT_EQ(node.run({"-Mgr"}).code, 0);
    EXPECT_EQ(node.replies().size(), scanSent ? 1u : 0u) << scanSent;
    EXPECT_EQ(node.tableField("OPEN", "Downlinks"), scanSent ? "1" : "") << scanSent;
    EXPECT_EQ(exists(node / "netmail/in/1.msg"), !scanSent) << scanSent;
    EXPECT_TRUE(exists(node / "netmail/in/2.msg")) << scanSent;
  }
}

TEST(Mgr, LongLinesAndALastLineWithoutCarriageReturn) {
  RobotNode node;
  // The 80th character (a minus) is lost; the rest is a line of its own. The last line has no
  // carriage return and is not read.
  const std::string line79 = "+OPEN" + std::string(74, ' ');
  node.request("1.msg", requestOf(2, "PW2", line79 + "-UTILS\r-OPEN"));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  expectReplies(node.replies(), {toNode2("Sysop 2", "Q-Rax report",
                                         "\r\nArea OPEN (group ) linked for 2:5020/2.0\r\n"
                                         "Area UTILS (group A) linked for 2:5020/2.0\r\n")});
  // OPEN would be empty here if the unfinished last line had been carried out.
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "2");
  EXPECT_EQ(node.tableField("UTILS", "Downlinks"), "2 17");
}

TEST(Mgr, TearAndOriginLinesEndTheBodyInAnyCase) {
  RobotNode node;
  // The first three requests link, unlink and link OPEN in turn. Each reply therefore depends on
  // the one before it, and a line read behind a tear or origin line would show up as an extra line
  // or another state.
  node.request("1.msg", requestOf(1, "PW1", lines({"+OPEN", "--- GoldED", "+UTILS"})));
  node.request("2.msg",
               requestOf(1, "PW1", lines({"-OPEN", " * Origin: Somewhere (2:5020/1)", "+*"})));
  // Read as a command, an origin line in capitals would subscribe "*", every area.
  node.request("3.msg", requestOf(1, "PW1", lines({"+OPEN", " * ORIGIN: SHOUTING", "-OPEN"})));
  // Control lines starting with \x01 and lines of blanks are skipped and do not end the body, so
  // +UTILS is still reached. The literal is split after \x01 because the F that follows is a hex
  // digit and would be taken into the escape.
  node.request("4.msg", requestOf(1, "PW1",
                                  lines({"\x01"
                                         "FLAGS IMM",
                                         "   ", "+UTILS", "\x01Via x"})));
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  const std::vector<Message> replies = node.replies();
  ASSERT_EQ(replies.size(), 4u);
  EXPECT_EQ(replies[0].body(), "\r\nArea OPEN (group ) linked for 2:5020/1.0\r\n");
  EXPECT_EQ(replies[1].body(), "\r\nArea OPEN unlinked for 2:5020/1.0\r\n");
  EXPECT_EQ(replies[2].body(), "\r\nArea OPEN (group ) linked for 2:5020/1.0\r\n");
  EXPECT_EQ(replies[3].body(), "\r\nArea UTILS (group A) linked for 2:5020/1.0\r\n");
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "1");
  EXPECT_EQ(node.tableField("UTILS", "Downlinks"), "1 17");
  // Had the +* behind the origin line been read, OPEN would have been linked again by 2.msg and
  // its reply would be longer.
  EXPECT_EQ(node.tableField("GAMES", "Downlinks"), "-1.-1");
}

TEST(Mgr, TemplateCodesFromARequestComeBackAsPlainText) {
  // Template codes get in by three ways in this test: the Comment of an area, the tags of a
  // request and the name of its sender. Node 3 is an uplink of the area, so its query report
  // includes that comment.
  RobotNode node("", "Path /srv/x/\r\n Area SECRETS\r\n Uplinks 3\r\n Comment ~Isecret.txt ~V\r\n");
  writeFile(node / "secret.txt", "TOP SECRET");
  const std::string secret = node / "secret.txt";
  ASSERT_LT(secret.size(), 70u);  // the request line holds it whole
  // Two tags that do not exist: their text is repeated in the "not found" lines, which is where a
  // code could be expanded. The subject asks for table and list and the body for the query, so
  // these reports are covered by one request.
  Request req = requestOf(3, "MOD3 -T -L", lines({"+~I" + secret, "+~A~V~D~N", "%Q"}));
  req.from = "~I" + secret;
  node.request("1.msg", req);
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  // The same check for commands given as arguments, with a list and an unknown tag.
  ASSERT_EQ(node.run({"-Man", "2:5020/1", "L", "+~I" + secret}).code, 0);

  const std::vector<Message> replies = node.replies();
  // Four replies from -Mgr, then two from -Man. The list comes before the report with -Man, but
  // the report comes first with -Mgr.
  ASSERT_EQ(replies.size(), 6u);
  for (const Message& m : replies) {
    EXPECT_FALSE(contains(m.text, "TOP SECRET")) << m.file << " " << m.subject;
  }
  // Tags from a message body are repeated in capitals, so the expected text needs the path in
  // capitals. Tags given to -Man keep their case, as the last check of this test shows.
  std::string upperSecret = secret;
  for (char& c : upperSecret) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(replies[0].subject, "Q-Rax report");
  // The name field has 36 bytes, the last for the closing zero, so 35 characters of the sender's
  // name come back.
  EXPECT_EQ(replies[0].to, ("~I" + secret).substr(0, 35));
  EXPECT_EQ(replies[0].body(),
            "\r\nArea ~I" + upperSecret + " not found.\r\nArea ~A~V~D~N not found.\r\n");
  EXPECT_EQ(replies[1].subject, "Q-Rax Entry table report");
  EXPECT_TRUE(contains(replies[1].body(), " Comment ~Isecret.txt ~V\r\n"));
  EXPECT_EQ(replies[2].subject, "Q-Rax Query report");
  EXPECT_TRUE(contains(replies[2].body(), "~Isecret.txt ~V\r\n"));
  EXPECT_EQ(replies[3].subject, "Q-Rax List report");
  EXPECT_TRUE(contains(replies[3].body(), "~Isecret.txt ~V\r\n"));
  EXPECT_EQ(replies[4].subject, "Q-Rax List report");
  EXPECT_TRUE(contains(replies[4].body(), "~Isecret.txt ~V\r\n"));
  EXPECT_EQ(replies[5].subject, "Q-Rax report");
  EXPECT_EQ(replies[5].body(), "\r\nArea ~I" + secret + " not found.\r\n");
}

TEST(Mgr, HostileInputIsAnsweredOrPassedOver) {
  RobotNode node;
  // 100 bytes are no whole header, so the file is to be left where it is.
  writeFile(node / "netmail/in/1.msg", std::string(100, '\x01'));  // short
  {
    // Every name fills its field: no terminating zero; the subject is all blanks after the
    // password.
    Request r = requestOf(1, "PW1" + std::string(69, ' '), lines({"+OPEN"}));
    r.from = std::string(36, 'F');
    r.to = std::string("Q-Rax\0xxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 36);
    node.request("2.msg", r);
  }
  {
    Request r = requestOf(1, "PW1", lines({"+OPEN"}));
    // 5 and 31 characters fill the 36 bytes of the field. A comparison that stopped after "Q-Rax"
    // would take this message for the robot's.
    r.to = "Q-Rax" + std::string(31, 'x');  // not the robot's name, and no zero to end it
    node.request("3.msg", r);
  }
  {
    // A fixed seed gives the same bytes in each run, so a failure can be repeated.
    std::mt19937 random(4711);
    std::string garbage(4096, '\0');
    for (char& c : garbage) c = static_cast<char>(random());
    node.request("4.msg", requestOf(2, "PW2", garbage));
  }
  {
    Request r = requestOf(1, "PW1", "");  // a header and nothing after it
    // With neither control lines nor an ending the message is the bare header. It is still a valid
    // request that asks for nothing, so it is removed without a check for a reply.
    r.kludges.clear();
    r.terminated = false;
    node.request("5.msg", r);
  }
  // A megabyte of body: every character is read, up to the last line.
  node.request("6.msg", requestOf(1, "PW1", "-OPEN\r" + std::string(1000000, 'x') + "\r+UTILS\r"));
  const std::string untouched = node.inbox("3.msg");
  RunResult r = node.run({"-Mgr"});
  ASSERT_EQ(r.code, 0) << r.err;
  // What stays are the short file and the one for another name; the other four have been handled.
  EXPECT_EQ(entries(node / "netmail/in"), (std::vector<std::string>{"1.msg", "3.msg"}));
  EXPECT_EQ(node.inbox("3.msg"), untouched);
  // 2.msg linked OPEN and 6.msg unlinked it again, so an empty field also shows that both were
  // carried out in order.
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "");
  EXPECT_EQ(node.tableField("UTILS", "Downlinks"), "1 17");
  const std::vector<Message> replies = node.replies();
  // The number is left open because the random bytes of 4.msg are not examined for what they ask.
  // Only the first reply, to 2.msg, and the last, to 6.msg, are compared.
  ASSERT_GE(replies.size(), 2u);
  expectReply(replies.front(), {{2, 5020, 1, 0},
                                std::string(35, 'F'),
                                "Q-Rax report",
                                "\r\nArea OPEN (group ) linked for 2:5020/1.0\r\n"});
  const std::string& last = replies.back().body();
  EXPECT_TRUE(last.starts_with("\r\nArea OPEN unlinked for 2:5020/1.0\r\nArea XXXX"));
  EXPECT_TRUE(last.ends_with("\r\nArea UTILS (group A) linked for 2:5020/1.0\r\n"));
}

TEST(Mgr, AThousandRequestsInOneRun) {
  RobotNode node;
  // Odd numbers link and even ones unlink. The pattern of replies holds only if the files are
  // taken by number: in the order of their names 10.msg and 100.msg, both unlinking, would come
  // before 2.msg.
  for (int i = 1; i <= 1000; ++i) {
    node.request(std::to_string(i) + ".msg",
                 requestOf(1, "PW1", lines({i % 2 ? "+OPEN" : "-OPEN"})));
  }
  ASSERT_EQ(node.run({"-Mgr"}).code, 0);
  EXPECT_EQ(entries(node / "netmail/in"), std::vector<std::string>{});
  const std::vector<Message> replies = node.replies();
  ASSERT_EQ(replies.size(), 1000u);
  // A thousand replies end at 1001, so the first one has number 2.
  EXPECT_EQ(replies.back().file, platform::fidoName("1001.msg"));
  for (std::size_t i = 0; i < replies.size(); ++i) {
    // Index 0 is the reply to 1.msg, so even indexes belong to +OPEN. ASSERT stops at the first
    // wrong reply and saves up to a thousand failures with one cause.
    ASSERT_EQ(replies[i].body(), i % 2 == 0 ? "\r\nArea OPEN (group ) linked for 2:5020/1.0\r\n"
                                            : "\r\nArea OPEN unlinked for 2:5020/1.0\r\n")
        << i;
  }
  // 1000.msg is even and was last, so the link is gone.
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "");
}

TEST(Man, CommandsInAnyCaseWithHoldAndDirectFromTheNodesFlags) {
  RobotNode node;
  // The reports come in the order of the letters, but the area commands are carried out before
  // them: the query already shows OPEN, although +OPEN stands behind q. The report on the changes
  // comes last.
  RunResult r = node.run({"-Man", "2:5020/2", "q", "H", "l", "+OPEN", "-UTILS"});
  ASSERT_EQ(r.code, 0) << r.err;
  expectReplies(node.replies(),
                {toNode2("SysOp", "Q-Rax Query report",
                         "Links at 2:5020/999.0:\r\n"
                         " +GAMES                 B\r\n"
                         " +OPEN                          Open to all\r\n\r\n"
                         " Total areas linked: 2\r\n"),
                 toNode2("Sysop", "Q-Rax Help", kHelp),
                 toNode2("SysOp", "Q-Rax List report",
                         "Areas at 2:5020/999.0:\r\n"
                         "  UTILS                 A       Useful utilities\r\n"
                         " +GAMES                 B\r\n"
                         " +OPEN                          Open to all\r\n\r\n"
                         " Total areas available: 3\r\n Groups available:      AB\r\n"),
                 toNode2("SysOp", "Q-Rax report",
                         "\r\nArea OPEN (group ) linked for 2:5020/2.0\r\n"
                         "Area UTILS is not linked.\r\n")});
  EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "2");
  const std::string log = node.log();
  // The request is logged as it was typed, with its capitals and small letters, while the lines
  // about replies use fixed words.
  for (const char* line : {" \x10 Q-Rax Man request: \"2:5020/2 q H l +OPEN -UTILS\"\n",
                           " \x10 Q-Rax Man: created QUERY message to 2:5020/2.0.\n",
                           " \x10 Q-Rax Man: created HELP message to 2:5020/2.0.\n",
                           " \x10 Q-Rax Man: created LIST message to 2:5020/2.0.\n"}) {
    EXPECT_TRUE(contains(log, line)) << line << "\n" << log;
  }
  EXPECT_FALSE(exists(node / "REPORT.TMP"));
  EXPECT_FALSE(exists(node / "QUERY.TMP"));
}

TEST(Man, ModeratorRightsForOneAreaButNotForAll) {
  // NEWS belongs to group B, which node 1 does not have. The area Q has the same name as the query
  // command; its plus sign makes it an area.
  RobotNode node("", "Path /srv/news/\r\n Area NEWS\r\n Group B\r\nPath /srv/q/\r\n Area Q\r\n");
  // Named on its own, NEWS is linked in spite of its group. All keeps to the groups and reports B
  // as refused before it links the rest, and it adds no lines for Q and NEWS, which were linked
  // just before.
  ASSERT_EQ(node.run({"-Manual", "2:5020/1", "+q", "NEWS", "All"}).code, 0);
  // Node 1 has no D: no DIR, though D is on in the default flags.
  expectReplies(node.replies(), {{{2, 5020, 1, 0},
                                  "SysOp",
                                  "Q-Rax report",
                                  "\r\nArea Q (group ) linked for 2:5020/1.0\r\n"
                                  "Area NEWS (group B) linked for 2:5020/1.0\r\n"
                                  "Group B could not be managed by 2:5020/1.0.\r\n"
                                  "Area UTILS (group A) linked for 2:5020/1.0\r\n"
                                  "Area OPEN (group ) linked for 2:5020/1.0\r\n"}});
  EXPECT_EQ(node.tableField("Q", "Downlinks"), "1");
  EXPECT_EQ(node.tableField("NEWS", "Downlinks"), "1");
  // GAMES is in group B too and keeps its wildcard as its only entry.
  EXPECT_EQ(node.tableField("GAMES", "Downlinks"), "-1.-1");
}

TEST(Man, RefusedRequestsChangeNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string logLine;
  };
  // An unknown node, an address that cannot be read and a request without commands. The last is
  // logged like a valid one, but has nothing to do.
  const Case cases[] = {
      {{"-Man", "2:5020/77", "Q", "+OPEN"},
       " ? Q-Rax Man warning:  system 2:5020/77.0 is unknown for Q-Rax.\n"},
      {{"-Man", "nonsense", "Q"}, " ? Q-Rax Man Error: invalid address nonsense\n"},
      {{"-Man", "2:5020/1"}, " \x10 Q-Rax Man request: \"2:5020/1\"\n"},
  };
  for (const Case& c : cases) {
    // A new node for each case, so that the log and table show the effect of that one call.
    RobotNode node;
    RunResult r = node.run(c.args);
    // A refusal is written to the log and does not show in the exit code.
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string log = node.log();
    EXPECT_TRUE(contains(log, c.logLine)) << log;
    // The log lines about help, query, list and table messages contain this word, so its absence
    // covers these kinds at once.
    EXPECT_FALSE(contains(log, "created")) << log;
    EXPECT_EQ(node.replies().size(), 0u) << c.logLine;
    EXPECT_EQ(node.tableField("OPEN", "Downlinks"), "") << c.logLine;
  }
}

TEST(Man, ReportsShowMarksBreakLongLinesAndCount) {
  // 27 and 30 characters with one blank between them, the only place where the comment can be
  // broken.
  const std::string comment = std::string(27, 'a') + " " + std::string(30, 'b');
  // Node 2 is uplink and downlink of BOTH, which gives the mark &, and only uplink of FEED, which
  // gives a star. OTHER is in group C, which node 2 lacks, so it must appear in neither report and
  // in neither total.
  RobotNode node("",
                 "Path /srv/both/\r\n Area BOTH\r\n Group A\r\n Uplinks 2\r\n Downlinks 2\r\n"
                 " Comment " +
                     comment +
                     "\r\n"
                     "Path /srv/feed/\r\n Area FEED\r\n Group B\r\n Uplinks 2\r\n"
                     " Comment Fed_by_node_two\r\n"
                     "Path /srv/other/\r\n Area OTHER\r\n Group C\r\n");
  ASSERT_EQ(node.run({"-Man", "2:5020/2", "Q", "L"}).code, 0);
  // The comment begins in column 32, so the second half is moved in by 32 blanks to stand below
  // the first.
  const std::string both = " &BOTH                  A       " + std::string(27, 'a') + "\r\n" +
                           std::string(32, ' ') + std::string(30, 'b') + "\r\n";
  expectReplies(node.replies(),
                {toNode2("SysOp", "Q-Rax Query report",
                         "Links at 2:5020/999.0:\r\n"
                         " +GAMES                 B\r\n" +
                             both +
                             " *FEED                  B       Fed_by_node_two\r\n\r\n"
                             " Total areas linked: 3\r\n"),
                 toNode2("SysOp", "Q-Rax List report",
                         "Areas at 2:5020/999.0:\r\n"
                         "  UTILS                 A       Useful utilities\r\n"
                         " +GAMES                 B\r\n"
                         "  OPEN                          Open to all\r\n" +
                             both +
                             " *FEED                  B       Fed_by_node_two\r\n\r\n"
                             " Total areas available: 5\r\n"
                             " Groups available:      AB\r\n")});
}

// Without the operator's texts the replies still go, and the log says which text was missing.
TEST(Man, MissingRobotTextsAreWarnedAndTheRepliesStillGo) {
  RobotNode node;
  for (const char* name : {"Q-RAX.HLP", "Q-RAX.QUE", "Q-RAX.LST"}) {
    std::filesystem::remove(node / name);
  }
  RunResult r = node.run({"-Man", "2:5020/2", "Q", "H", "L"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::vector<Message> replies = node.replies();
  // Replies follow the order of the arguments Q, H and L, so the help is the second.
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[1].subject, "Q-Rax Help");
  const std::string log = node.log();
  for (const char* name : {"Q-RAX.HLP", "Q-RAX.QUE", "Q-RAX.LST"}) {
    // The warning gives the full path of the text, so the operator can tell which file was looked
    // for.
    EXPECT_NE(log.find(" ? Q-Rax Warning: Cannot read " + (node / name) +
                       ", the reply goes without it\n"),
              std::string::npos)
        << name << "\n"
        << log;
  }
}

}  // namespace
}  // namespace qrax::test
