/*
 * Runs the configuration reader on small control files written to a temporary directory and
 * compares the resulting settings, node list and warnings with tables of expected values. The
 * fixture's read() does what the start of a run does: it parses the text, keeps the config and
 * joined warnings in its members, then applies the password file if one was given. Each read
 * replaces that state, so checks must follow the read they belong to. Path marks in the tables are
 * expanded by withDir, on the input and on the expected side alike. Separate tests call the group,
 * node lookup and variable expansion functions directly, and the last ones check the notes that
 * carry line numbers.
 */
#include "config/main_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <sstream>

#include "common/capacities.h"
#include "common/log.h"
#include "common/version.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

// "{dir}" stands for the program directory of the test, "{platform}" for the platform name,
// "{/}" for the separator.
std::string withDir(std::string text, const std::string& dir) {
  // The marks are handled one after another over the whole text, so a mark inside a value already
  // put in would still be replaced by a later round, though not by its own.
  for (auto [mark, value] :
       {std::pair<std::string, std::string>{"{dir}", dir},
        std::pair<std::string, std::string>{"{platform}", kPlatformName},
        std::pair<std::string, std::string>{"{/}", std::string(1, kPathSep)}}) {
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at)) {
      text.replace(at, mark.size(), value);
      // Continue behind the inserted value. Searching from its start again would never end if a
      // value contained its own mark.
      at += value.size();
    }
  }
  return text;
}

// Flattens a node to one comparable string, for example "1:100/7.0|pw|A|+H". An empty last field
// leaves a trailing bar, so missing flags are visible in a comparison.
std::string describe(const NodeEntry& n) {
  return formatAddress(n.address) + "|" + n.password + "|" + n.groups + "|" + n.flags;
}

// Keeps the order of the node list, so comparing the result also checks that nodes are stored in
// the order of their lines.
std::vector<std::string> describe(const std::vector<NodeEntry>& nodes) {
  std::vector<std::string> out;
  for (const NodeEntry& n : nodes) out.push_back(describe(n));
  return out;
}

// A reading that nothing stopped.
const std::optional<ConfigError> kConfigRead = std::nullopt;

// Holds the result of the latest read. The directory lives as long as one test, and several reads
// within a test overwrite the same Q-RAX.CTL.
class MainConfigTest : public ::testing::Test {
 protected:
  // Reads the configuration and applies its Security file, as a run's start does; the warnings
  // go to `warnings`, joined.
  std::optional<ConfigError> read(const std::string& text) {
    // The file is always written to the temporary directory, even when programDir points
    // elsewhere; only the directory handed to the reader as the program's own changes.
    writeFile(dir / "Q-RAX.CTL", withDir(text, dir.path()));
    ConfigReadResult r =
        readMainConfig(dir / "Q-RAX.CTL", programDir.empty() ? dir.path() : programDir);
    // Only the config member is moved out; the warnings and the error of the result are still used
    // below.
    cfg = std::move(r.config);
    warnings.clear();
    for (const std::string& w : r.warnings) warnings += w;
    // The password file is applied after the whole configuration is read, so a Security line may
    // stand before or after the nodes it fills. A failed read skips it, and its warnings follow
    // those of the reader.
    if (!r.error && cfg.securityGiven) {
      for (const std::string& w : applySecurityFile(cfg.securityFile, cfg)) warnings += w;
    }
    return r.error;
  }

  // Reads the configuration; its warnings.
  std::string readQuietly(const std::string& text) {
    // The error goes to the status member because the return value is taken by the warnings;
    // callers check status themselves.
    status = read(text);
    return warnings;
  }

  TempDir dir;
  // Empty means that the temporary directory is the program directory too. A test that needs
  // another one sets this before reading.
  std::string programDir;
  MainConfig cfg;
  std::string warnings;
  std::optional<ConfigError> status;
};

// The directory exists but the file does not, and this must come back as an error value, not as a
// config full of defaults.
TEST_F(MainConfigTest, MissingFileCannotBeOpened) {
  EXPECT_EQ(readMainConfig(dir / "NOPE.CTL", dir.path()).error, ConfigError::kCannotOpen);
}

// A file with only a comment is a successful read, so every value here is a default. Directories
// derived from the program directory end in a separator; settings with no default stay empty, and
// the main address is 9999 in all four fields until an ADDRESS line is read.
TEST_F(MainConfigTest, DefaultsAreBuiltFromTheProgramDirectory) {
  ASSERT_EQ(read("; nothing but a comment\n"), kConfigRead);
  const std::string& d = dir.path();
  EXPECT_EQ(cfg.outbound, dir / "OUTBOUND/");
  EXPECT_EQ(cfg.delayedDir, dir / "DELAYED/");
  EXPECT_EQ(cfg.ticsDir, dir / "TICS/");
  EXPECT_EQ(cfg.badTicsDir, dir / "BADTICS/");
  EXPECT_EQ(cfg.creatPath, d);
  EXPECT_EQ(cfg.fileBoxes, d);
  EXPECT_EQ(cfg.swapPath, d);
  EXPECT_EQ(cfg.inbound, "");
  EXPECT_EQ(cfg.binkOutbound, "");
  EXPECT_EQ(cfg.logName, "");
  EXPECT_EQ(cfg.own.main, (FtnAddress{9999, 9999, 9999, 9999}));
  EXPECT_TRUE(cfg.killMsg);
  EXPECT_FALSE(cfg.killDupFiles);
  EXPECT_EQ(cfg.waitPrompt, 7);
  EXPECT_EQ(cfg.filelistComments, ";*");
  EXPECT_EQ(cfg.ticExtension, ".TIC");
  EXPECT_EQ(cfg.defaultFlags, "+T +D +C +S");
  EXPECT_FALSE(cfg.defaultGroups.has_value());
  EXPECT_EQ(cfg.fileBoxes, d);
  // Reading touches nothing on disk: the run's start creates the directories.
  for (const char* sub : {"OUTBOUND", "DELAYED", "TICS", "BADTICS"}) {
    EXPECT_FALSE(std::filesystem::exists(dir / sub)) << sub;
  }
  // With no BinkOutBOUND given, the list has four entries; an empty directory name must not appear
  // in it.
  EXPECT_EQ(workingDirectories(cfg),
            (std::vector<std::string>{dir / "DELAYED/", dir / "TICS/", dir / "BADTICS/",
                                      dir / "OUTBOUND/"}));
}

// The fixed directories come first, then the outbound, then the Bink outbound once it is set. The
// file box directory is stored but is not part of the list, and reading creates none of them.
TEST_F(MainConfigTest, WorkingDirectoriesInTheOrderTheyAreMade) {
  ASSERT_EQ(read("OutBOUND {dir}a{/}b{/}out\nBinkOutBOUND {dir}c{/}d{/}bink\nFileBoxes "
                 "{dir}e{/}f{/}boxes\n"),
            kConfigRead);
  EXPECT_EQ(workingDirectories(cfg),
            (std::vector<std::string>{dir / "DELAYED/", dir / "TICS/", dir / "BADTICS/",
                                      dir / "a/b/out/", dir / "c/d/bink/"}));
  EXPECT_EQ(cfg.fileBoxes, dir / "e/f/boxes/");
  EXPECT_FALSE(std::filesystem::exists(dir / "a"));
}

// One line, one setting read back as text.
struct SettingCase {
  // May hold several lines joined by a newline, for settings whose result depends on an earlier
  // line, such as a second ADDRESS.
  const char* lines;
  // A plain function pointer, which is enough because the lambdas in the table capture nothing.
  std::string (*get)(const MainConfig&);
  const char* expected;  // marks as in withDir, in both texts
};

std::string inbound(const MainConfig& c) {
  return c.inbound;
}
// Tells a setting that was never given, "(none)", from one that was given with an empty value.
std::string optionalText(const std::optional<std::string>& t) {
  return t.value_or("(none)");
}

// A keyword ends at a blank, a tab or an equals sign, in any case of letters. In "INBOUND = {/}in"
// the blank has already ended it, so the equals sign becomes part of the value. Directories gain a
// separator only if they lack one and are not empty. Yes/No settings accept the whole word only,
// so "Yess" counts as no. A number that is no number keeps the default 7, and one that is too
// large stops at 2147483647.
const SettingCase kSettingCases[] = {
    {"INBOUND={/}in", inbound, "{/}in{/}"},
    {"INBOUND {/}in", inbound, "{/}in{/}"},
    {"inbound {/}in", inbound, "{/}in{/}"},
    {"InBound\t{/}in", inbound, "{/}in{/}"},
    {"INBOUND   {/}in{/}  ; comment", inbound, "{/}in{/}"},
    {"INBOUND = {/}in", inbound, "= {/}in{/}"},
    {"INBOUND=", inbound, ""},
    {"INBOUND", inbound, ""},
    {"INBOUND %QRAX_H4_EMPTY%", inbound, ""},
    {"INBOUND {/}in{/}%PLATFORM%", inbound, "{/}in{/}{platform}{/}"},
    {"OutBOUND {dir}out", [](const MainConfig& c) { return c.outbound; }, "{dir}out{/}"},
    {"CreatePath {/}areas", [](const MainConfig& c) { return c.creatPath; }, "{/}areas{/}"},
    {"CreatPath {/}areas2", [](const MainConfig& c) { return c.creatPath; }, "{/}areas2{/}"},
    {"MAIL_OUT {/}mail{/}out", [](const MainConfig& c) { return c.mailOut; }, "{/}mail{/}out{/}"},
    {"LogName q-rax.log", [](const MainConfig& c) { return c.logName; }, "{dir}q-rax.log"},
    {"LogName {/}var{/}log{/}q.log", [](const MainConfig& c) { return c.logName; },
     "{/}var{/}log{/}q.log"},
    {"KillMsg no", [](const MainConfig& c) { return std::to_string(c.killMsg); }, "0"},
    {"KillDupFiles YES", [](const MainConfig& c) { return std::to_string(c.killDupFiles); }, "1"},
    {"KillDupTics Yess", [](const MainConfig& c) { return std::to_string(c.killDupTics); }, "0"},
    {"CheckCrc yes", [](const MainConfig& c) { return std::to_string(c.checkCrc); }, "1"},
    {"; no CheckCrc", [](const MainConfig& c) { return std::to_string(c.checkCrc); }, "0"},
    {"TicSize Yes", [](const MainConfig& c) { return std::to_string(c.ticSize); }, "1"},
    {"; no TicSize", [](const MainConfig& c) { return std::to_string(c.ticSize); }, "0"},
    {"MgrScanSent Yes", [](const MainConfig& c) { return std::to_string(c.mgrScanSent); }, "1"},
    {"; no MgrScanSent", [](const MainConfig& c) { return std::to_string(c.mgrScanSent); }, "0"},
    {"WaitPrompt 30", [](const MainConfig& c) { return std::to_string(c.waitPrompt); }, "30"},
    {"WaitPrompt 0", [](const MainConfig& c) { return std::to_string(c.waitPrompt); }, "0"},
    {"WaitPrompt abc", [](const MainConfig& c) { return std::to_string(c.waitPrompt); }, "7"},
    {"WaitPrompt 99999999999", [](const MainConfig& c) { return std::to_string(c.waitPrompt); },
     "2147483647"},
    {"FilelistComments #", [](const MainConfig& c) { return c.filelistComments; }, "#;"},
    {"TICExtension .TAC", [](const MainConfig& c) { return c.ticExtension; }, ".TAC"},
    {"DefaultFlags +B", [](const MainConfig& c) { return c.defaultFlags; }, "+B"},
    {"DefaultDownlink 1:100/5", [](const MainConfig& c) { return optionalText(c.defaultDownlink); },
     "1:100/5"},
    {"defaultdownlinks 1:100/6",
     [](const MainConfig& c) { return optionalText(c.defaultDownlink); }, "1:100/6"},
    {"Moderator 1:100/*", [](const MainConfig& c) { return optionalText(c.moderators); },
     "1:100/*"},
    {"CreateGroup Soft", [](const MainConfig& c) { return optionalText(c.creatGroup); }, "Soft"},
    {"FileList files.bbs", [](const MainConfig& c) { return optionalText(c.fileList); },
     "files.bbs"},
    {"ADDRESS 2:5020/1", [](const MainConfig& c) { return formatAddress(c.own.main); },
     "2:5020/1.0"},
    {"ADDRESS 2:5020/1\nADDRESS 7.1", [](const MainConfig& c) { return formatAddress(c.own.main); },
     "2:5020/7.1"},
    {"ADDRESS 2:5020/1\nADDRESS junk",
     [](const MainConfig& c) { return formatAddress(c.own.main); }, "2:5020/1.0"},
    {"DefaultGroups A,B",
     [](const MainConfig& c) {
       // Joins both results in one string: "A,B1" is the list "A,B" with named groups on, "AB0" is
       // the list "AB" with them off. The comma in the value is what turns names on.
       return optionalText(c.defaultGroups) + std::to_string(c.namedGroups);
     },
     "A,B1"},
    {"DefaultGroups AB",
     [](const MainConfig& c) {
       return optionalText(c.defaultGroups) + std::to_string(c.namedGroups);
     },
     "AB0"},
};

TEST_F(MainConfigTest, SettingsReadBackAsWritten) {
  // The variable has to exist with an empty value: a name that is not found stays in the text as
  // written, and INBOUND would then not be empty.
  test::setEnv("QRAX_H4_EMPTY", "");
  for (const SettingCase& c : kSettingCases) {
    std::string err = readQuietly(std::string(c.lines) + "\n");
    ASSERT_EQ(status, kConfigRead) << c.lines;
    // The expected text goes through withDir too, since the separator and the platform name differ
    // between systems.
    EXPECT_EQ(c.get(cfg), withDir(c.expected, dir.path())) << c.lines;
    EXPECT_EQ(err, "") << c.lines;
  }
}

// Four lines are unknown but three warnings come out, as the two Frobnicate lines give one.
// "DefaultDownlin" shows that a keyword must match in full: a shortened one is not taken for
// DefaultDownlink. DELAYED is no keyword either, so the directory keeps its default.
TEST_F(MainConfigTest, UnknownKeywordIsReportedOnTheConsoleOnly) {
  writeFile(dir / "q.log", "");
  std::string err =
      readQuietly("LogName q.log\nDELAYED /x\nFrobnicate=1\nFrobnicate\nDefaultDownlin 1:100/7\n");
  EXPECT_EQ(err,
            " ? Q-Rax warning: Unknown variable DELAYED\n"
            " ? Q-Rax warning: Unknown variable Frobnicate\n"
            " ? Q-Rax warning: Unknown variable DefaultDownlin\n");
  EXPECT_FALSE(cfg.defaultDownlink.has_value());
  // The log file exists and is named in the configuration, yet it must stay empty, because the
  // warnings are only returned to the caller.
  EXPECT_EQ(readFile(dir / "q.log"), "");
  EXPECT_EQ(cfg.delayedDir, dir / "DELAYED/");
}

TEST_F(MainConfigTest, SeventeenthNameListEntryIsAnUnknownVariable) {
  struct Case {
    const char* keyword;
    // A pointer to member lets one loop check both lists, which share the same limit.
    std::vector<std::string> MainConfig::*list;
  };
  for (const Case& c :
       {Case{"Alias", &MainConfig::aliases}, Case{"IgnoreMsgFrom", &MainConfig::ignoredSenders}}) {
    std::string text;
    for (int i = 1; i <= 17; ++i)
      text += std::string(c.keyword) + " Name " + std::to_string(i) + "\n";
    std::string err = readQuietly(text);
    // Stops the test on a wrong size, because front() and back() below need a list that is not
    // empty.
    ASSERT_EQ((cfg.*c.list).size(), kMaxAliases) << c.keyword;
    EXPECT_EQ((cfg.*c.list).front(), "Name 1");
    EXPECT_EQ((cfg.*c.list).back(), "Name 16");
    // The first 16 lines are stored without a word and only the 17th is reported, under the
    // keyword and not the name it carried.
    EXPECT_EQ(err, std::string(" ? Q-Rax warning: Unknown variable ") + c.keyword + "\n");
  }
}

// Missing parts come from the main address, not from the AKA before it: after 2:5/6, "200/9"
// becomes 1:200/9 with the main zone 1. A point alone takes the main node as well, so ".5" becomes
// 1:100/1.5. A word that is no address ends its line, which is why the 7 after "bad" is lost while
// the next line is still read.
TEST_F(MainConfigTest, AkaLinesReadRelativeToTheMainAddress) {
  struct Case {
    const char* lines;
    std::vector<FtnAddress> expected;
  };
  const Case cases[] = {
      {"ADDRESS 1:100/1\nAKA 1:100/2 3 .5", {{1, 100, 2, 0}, {1, 100, 3, 0}, {1, 100, 1, 5}}},
      {"ADDRESS 1:100/1\nAKA 2:5/6 bad 7\nAKA 200/9", {{2, 5, 6, 0}, {1, 200, 9, 0}}},
      // Relative to the address known when the AKA line is read.
      {"AKA 1:100/2\nADDRESS 3:33/3\nAKA 4", {{1, 100, 2, 0}, {3, 33, 4, 0}}},
  };
  for (const Case& c : cases) {
    // The texts end without a newline, so this also checks that an unfinished last line is read.
    ASSERT_EQ(read(c.lines), kConfigRead);
    EXPECT_EQ(cfg.own.akas, c.expected) << c.lines;
  }
}

// Four lines of 30 addresses offer nodes 1000 to 1119. The table fills in the middle of the last
// line, at 1000 + 99 = 1099, and the other 20 are dropped without failing the read.
TEST_F(MainConfigTest, AkaTableStopsAtOneHundred) {
  std::string text = "ADDRESS 1:100/1\n";
  for (int line = 0; line < 4; ++line) {
    text += "AKA";
    for (int i = 0; i < 30; ++i) text += " " + std::to_string(1000 + line * 30 + i);
    text += "\n";
  }
  ASSERT_EQ(read(text), kConfigRead);
  ASSERT_EQ(cfg.own.akas.size(), kMaxAkas);
  EXPECT_EQ(cfg.own.akas.back(), (FtnAddress{1, 100, 1099, 0}));
}

// One row holds the lines, the nodes they leave in describe() form, the exact warnings, and
// whether names are used for groups afterwards.
struct NodeCase {
  const char* name;
  const char* lines;  // after ADDRESS 1:100/1
  std::vector<std::string> nodes;
  const char* console;
  bool namedGroups;
};

// A line needs address, password and groups; without groups it is dropped silently, but the
// address is checked first, so a wildcard warns even then. Of two equal addresses the first is
// kept, and 1:100/7 equals 1:100/7.0. A star is replaced by the default groups known at that
// moment, so a later DefaultGroups line has no effect on it. Letters are appended directly, "X*"
// with ABC giving XABC, while names are joined by a comma. A Passive line gets +P added after its
// own flags.
const NodeCase kNodeCases[] = {
    {"no groups word", "Node 1:100/7 pw", {}, "", false},
    {"address only", "Node 1:100/7", {}, "", false},
    {"wildcard node",
     "Node 1:100/* s3cret A",
     {},
     " ? Q-Rax warning: Invalid address definition: 1:100/* in q-rax.ctl\n",
     false},
    {"wildcard point",
     "Node 1:100/7.* s3cret A",
     {},
     " ? Q-Rax warning: Invalid address definition: 1:100/7.* in q-rax.ctl\n",
     false},
    {"garbage address",
     "Node 1:1x0/7 s3cret A",
     {},
     " ? Q-Rax warning: Invalid address definition: 1:1x0/7 in q-rax.ctl\n",
     false},
    {"wildcard without groups still warns",
     "Passive * pw",
     {},
     " ? Q-Rax warning: Invalid address definition: * in q-rax.ctl\n",
     false},
    {"defined twice",
     "Node 1:100/7 first A\nNode 1:100/7.0 second B",
     {"1:100/7.0|first|A|"},
     " ? Q-Rax warning: Node 1:100/7.0 defined more then once in q-rax.ctl\n",
     false},
    {"relative address, flags with blanks",
     "Node 7 pw A +H +K[1:100/1 1:100/2]",
     {"1:100/7.0|pw|A|+H +K[1:100/1 1:100/2]"},
     "",
     false},
    {"runs of blanks", "node 1:100/7   pw   AB", {"1:100/7.0|pw|AB|"}, "", false},
    {"passive with flags", "Passive 1:100/8 pw A +H", {"1:100/8.0|pw|A|+H +P"}, "", false},
    {"passive without flags", "PASSIVE 1:100/8 pw A", {"1:100/8.0|pw|A|+P"}, "", false},
    {"star with letters",
     "DefaultGroups ABC\nNode 1:100/7 pw X*",
     {"1:100/7.0|pw|XABC|"},
     "",
     false},
    {"star with names",
     "DefaultGroups Files,Soft\nNode 1:100/7 pw X*",
     {"1:100/7.0|pw|X,Files,Soft|"},
     "",
     true},
    {"star alone with names",
     "DefaultGroups Files,Soft\nNode 1:100/7 pw *",
     {"1:100/7.0|pw|Files,Soft|"},
     "",
     true},
    {"star without default groups", "Node 1:100/7 pw X*", {"1:100/7.0|pw|X|"}, "", false},
    {"default groups given too late",
     "Node 1:100/7 pw X*\nDefaultGroups ABC",
     {"1:100/7.0|pw|X|"},
     "",
     false},
    {"names in a node line turn named groups on",
     "Node 1:100/7 pw Files,Soft\nDefaultGroups Mail\nNode 1:100/8 pw X*",
     {"1:100/7.0|pw|Files,Soft|", "1:100/8.0|pw|X,Mail|"},
     "",
     true},
};

TEST_F(MainConfigTest, NodeAndPassiveLines) {
  for (const NodeCase& c : kNodeCases) {
    std::string err = readQuietly(std::string("ADDRESS 1:100/1\n") + c.lines + "\n");
    ASSERT_EQ(status, kConfigRead) << c.name;
    EXPECT_EQ(describe(cfg.nodes), c.nodes) << c.name;
    EXPECT_EQ(err, c.console) << c.name;
    EXPECT_EQ(cfg.namedGroups, c.namedGroups) << c.name;
    // The rejected rows use s3cret as password. Warnings quote the address of a refused line, and
    // must not carry its password along.
    EXPECT_EQ(err.find("s3cret"), std::string::npos) << c.name;
  }
}

// Only a password given as a star is replaced, so node 8 keeps "own", and node 7 keeps "newpw"
// from the first matching line. The password ends at a comma or blank; for node 10 nothing stands
// before the comma, so the star stays. Addresses may be relative, as 100/11 is to zone 1. Lines
// with no address or no password are skipped silently.
TEST_F(MainConfigTest, SecurityFileFillsStarPasswords) {
  writeFile(dir / "pw.txt",
            "; passwords\n"
            "1:100/7 newpw,rest of line\n"
            "1:100/8 stolen\n"
            "1:100/7 later\n"
            "1:100/10 ,lost\n"
            "justoneword\n"
            "junk pw\n"
            "  100/11  rel   extra\n");
  std::string err = readQuietly(
      "ADDRESS 1:100/1\n"
      "Node 1:100/7 * A\nNode 1:100/8 own A\nNode 1:100/9 * A\nNode 1:100/10 * A\n"
      "Node 1:100/11 * A\nSecurity {dir}pw.txt\n");
  ASSERT_EQ(status, kConfigRead);
  EXPECT_EQ(describe(cfg.nodes),
            (std::vector<std::string>{"1:100/7.0|newpw|A|", "1:100/8.0|own|A|", "1:100/9.0|*|A|",
                                      "1:100/10.0|*|A|", "1:100/11.0|rel|A|"}));
  // Nodes that still have a star after the whole file was applied are reported, in the order of
  // the node list.
  EXPECT_EQ(err,
            " ? Q-Rax warning: Password is not defined for 1:100/9.0\n"
            " ? Q-Rax warning: Password is not defined for 1:100/10.0\n");
}

// Without a Security line the file step is not run at all; with a missing file it runs but changes
// nothing. In both cases the star stays and no warning is given, unlike a readable file that lacks
// the node.
TEST_F(MainConfigTest, UnreadableOrUnnamedSecurityFileChangesNothing) {
  for (const char* line : {"Security {dir}missing.txt\n", "; no security line\n"}) {
    std::string err = readQuietly(std::string("ADDRESS 1:100/1\nNode 1:100/7 * A\n") + line);
    EXPECT_EQ(describe(cfg.nodes), (std::vector<std::string>{"1:100/7.0|*|A|"})) << line;
    EXPECT_EQ(err, "") << line;
  }
}

// Letter mode looks for the area's single letter among the node's letters and respects case, so
// "b" is not in "ABC". Named mode compares whole entries between commas and ignores case, so
// "Soft" matches "soft" but "Sof" does not. An area group longer than one letter is compared by
// name even if the switch is off.
TEST(GroupAccess, Table) {
  struct Case {
    bool named;
    // An empty group gives the same answer as none, whatever groups the node has.
    const char* areaGroup;  // nullptr: the area has no group
    const char* nodeGroups;
    GroupAccess expected;
  };
  constexpr auto kNoGroup = GroupAccess::kAreaHasNoGroup;
  constexpr auto kGranted = GroupAccess::kGranted;
  constexpr auto kDenied = GroupAccess::kDenied;
  const Case cases[] = {
      {false, nullptr, "", kNoGroup},
      {false, "", "ABC", kNoGroup},
      {false, nullptr, "ABC", kNoGroup},
      {false, "B", "ABC", kGranted},
      {false, "b", "ABC", kDenied},
      {false, "B", "", kDenied},
      {false, "Z", "ABC", kDenied},
      {true, "Soft", "Files,soft", kGranted},
      {true, "Sof", "Files,Soft", kDenied},
      {true, "Soft", "Files,Soft,", kGranted},
      {false, "Soft", "Files,Soft",
       kGranted},                   // more than one letter: names even without the switch
      {true, "B", "ABC", kDenied},  // named mode compares whole names
      {true, "b", "A,B", kGranted},
  };
  for (const Case& c : cases) {
    MainConfig cfg;
    cfg.namedGroups = c.named;
    // Keeps the string alive for the call, as the function takes a pointer and uses null for an
    // area with no group.
    std::optional<std::string> group;
    if (c.areaGroup) group = c.areaGroup;
    EXPECT_EQ(groupAccess(cfg, group ? &*group : nullptr, c.nodeGroups), c.expected)
        << (c.areaGroup ? c.areaGroup : "(none)") << " / " << c.nodeGroups << " named " << c.named;
  }
}

// The entries share net and node and differ in zone or point, so a comparison that skipped either
// field would return the wrong password. A point that is not listed must not fall back to its
// node.
TEST(FindNode, FirstEntryWithAllFourFieldsEqual) {
  MainConfig cfg;
  cfg.nodes = {
      {{1, 100, 7, 0}, "a", "", ""}, {{1, 100, 7, 1}, "b", "", ""}, {{2, 100, 7, 0}, "c", "", ""}};
  struct Case {
    FtnAddress address;
    const char* password;  // nullptr: not found
  };
  for (const Case& c :
       {Case{{1, 100, 7, 0}, "a"}, Case{{1, 100, 7, 1}, "b"}, Case{{2, 100, 7, 0}, "c"},
        Case{{1, 100, 7, 2}, nullptr}, Case{{1, 101, 7, 0}, nullptr}}) {
    // Looks the node up through a const config, so the result can only be read.
    const NodeEntry* n = findNode(std::as_const(cfg), c.address);
    if (!c.password) {
      EXPECT_EQ(n, nullptr) << formatAddress(c.address);
    } else {
      // Must stop the test here, because the next line reads through the pointer.
      ASSERT_NE(n, nullptr) << formatAddress(c.address);
      EXPECT_EQ(n->password, c.password);
    }
  }
}

// Names are found in any case of letters, and a name that is not found stays with its percent
// signs. In "50% of %PLATFORM%" the text " of " is tried first as a name; its closing percent sign
// then opens PLATFORM. The last row shows that the result is cut at kExpandedLineMax, even when
// nothing is expanded.
TEST(ExpandValue, Table) {
  test::setEnv("QRAX_H4_VALUE", "value");
  const std::string lnx = kPlatformName;
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"%PLATFORM%", lnx},
      {"a%platform%b", "a" + lnx + "b"},
      {"%NOSUCH%", "%NOSUCH%"},
      {"x%NoSuch%y", "x%NoSuch%y"},
      {"%qrax_h4_value%/in", "value/in"},
      {"50% of %PLATFORM%", "50% of " + lnx},
      {"100%", "100%"},
      {"%%PLATFORM%", "%" + lnx},
      // After a name that is not found, its closing '%' may open the next name.
      {"%NOSUCH%PLATFORM%", "%NOSUCH" + lnx},
      {std::string(300, 'x'), std::string(kExpandedLineMax, 'x')},
  };
  for (const Case& c : cases) EXPECT_EQ(expandValue(c.in), c.out) << c.in;
}

// The value names itself twice, so each replacement brings in more to replace. The result reaches
// the size limit exactly, which shows both that inserted text is expanded again and that the limit
// ends it.
TEST(ExpandValue, SelfReferenceEndsBounded) {
  test::setEnv("QRAX_H4_LOOP", "<%QRAX_H4_LOOP%%QRAX_H4_LOOP%>");
  std::string out = expandValue("%QRAX_H4_LOOP%");
  EXPECT_EQ(out.size(), kExpandedLineMax);
  EXPECT_EQ(out.substr(0, 1), "<");
}

// A cut value would name another file or directory, so an overlong one changes nothing.
TEST_F(MainConfigTest, OverlongNamesAreRefused) {
  struct Case {
    const char* keyword;
    std::string (*get)(const MainConfig&);
    // The longest stored text, counted with the separator for directories.
    std::size_t capacity;
    bool directory;  // stored with the separator appended
  };
  const Case cases[] = {
      {"SwapPath", [](const MainConfig& c) { return c.swapPath; }, kShortPathMax, true},
      {"MAIL_IN", [](const MainConfig& c) { return c.mailIn; }, kShortPathMax, true},
      {"MAIL_OUT", [](const MainConfig& c) { return c.mailOut; }, kMailOutMax, true},
      {"INBOUND", [](const MainConfig& c) { return c.inbound; }, kWorkDirMax, true},
      {"OutBOUND", [](const MainConfig& c) { return c.outbound; }, kWorkDirMax, true},
      {"BinkOutBOUND", [](const MainConfig& c) { return c.binkOutbound; }, kWorkDirMax, true},
      {"FlagsDir", [](const MainConfig& c) { return c.flagsDir; }, kWorkDirMax, true},
      {"CreatPath", [](const MainConfig& c) { return c.creatPath; }, kWorkDirMax, true},
      {"CreatePath", [](const MainConfig& c) { return c.creatPath; }, kWorkDirMax, true},
      {"FileBoxes", [](const MainConfig& c) { return c.fileBoxes; }, kWorkDirMax, true},
      {"LogName", [](const MainConfig& c) { return c.logName; }, kShortPathMax, false},
      {"TossArc", [](const MainConfig& c) { return c.tossArc; }, kShortPathMax, false},
      {"ScanArc", [](const MainConfig& c) { return c.scanArc; }, kShortPathMax, false},
      {"Security", [](const MainConfig& c) { return c.securityFile; }, kSecurityNameMax, false},
  };
  const std::string& d = dir.path();
  for (const Case& c : cases) {
    // Such a capacity can't be reached from a line, so the refusal can't be provoked. The 2 leaves
    // room for characters on the line besides the value.
    if (c.capacity + 2 > kConfigLineMax) {
      // Room beyond what a line can hold: the longest value a line holds is stored whole.
      const std::string longest =
          d + std::string(kConfigLineMax - std::strlen(c.keyword) - 8 - d.size(), 'a');
      // The 8 taken off above covers the blank after the keyword and the newline, with a little to
      // spare, so the line itself is not cut. The subtraction is unsigned and needs a temporary
      // directory much shorter than a line.
      std::string err = readQuietly(std::string(c.keyword) + " " + longest + "\n");
      EXPECT_EQ(c.get(cfg), c.directory ? longest + kPathSep : longest) << c.keyword;
      EXPECT_EQ(err, "") << c.keyword;
      continue;
    }
    // The longest value that fits, and one character more.
    std::size_t fits = c.capacity - (c.directory ? 1 : 0);
    // Exactly as long as fits: with a capacity of 100, a directory value has 99 characters and the
    // separator makes it 100. The temporary directory must be shorter than that, or the unsigned
    // subtraction wraps.
    const std::string longest = d + std::string(fits - d.size(), 'a');
    const std::string first = d + "first";
    const std::string stored = c.directory ? first + kPathSep : first;
    // A good value is set first and the overlong one follows, so the check below can tell a
    // refused value from one that was cut or that cleared the setting.
    std::string err = readQuietly(std::string(c.keyword) + " " + first + "\n" + c.keyword + " " +
                                  longest + "b\n");
    ASSERT_EQ(status, kConfigRead) << c.keyword;
    EXPECT_EQ(c.get(cfg), stored) << c.keyword;
    EXPECT_EQ(err,
              " ? Q-Rax warning: Value of " + std::string(c.keyword) + " is too long, ignored\n");

    err = readQuietly(std::string(c.keyword) + " " + longest + "\n");
    EXPECT_EQ(c.get(cfg), c.directory ? longest + kPathSep : longest) << c.keyword;
    // Proves that the value tried is really the longest possible, with no character of room left.
    EXPECT_EQ(c.get(cfg).size(), c.capacity) << c.keyword;
    EXPECT_EQ(err, "") << c.keyword;
  }

  if (kShortPathMax + 2 > kConfigLineMax) return;
  // A log name without a directory is counted with the program directory it is put in.
  const std::string name(kShortPathMax - d.size() + 1, 'q');
  // The name alone would fit, but with the directory in front it is one character over. The
  // keyword is written in lower case here, while the warning shows it as LogName.
  std::string err = readQuietly("logname " + name + "\n");
  EXPECT_EQ(cfg.logName, "");
  EXPECT_EQ(err, " ? Q-Rax warning: Value of LogName is too long, ignored\n");
  // One character less brings the full name to exactly kShortPathMax, and it is accepted.
  err = readQuietly("LogName " + name.substr(1) + "\n");
  EXPECT_EQ(cfg.logName, d + name.substr(1));
  EXPECT_EQ(err, "");
}

// The program's own directories and a log named without a directory are never cut into
// another name, however deep the program directory lies.
TEST_F(MainConfigTest, DeepProgramDirectoryKeepsItsWorkingDirectoriesAndLog) {
  // A limit of zero marks a build with the fixed, shorter field sizes, where a directory this deep
  // doesn't fit.
  if (platform::kPathMax == 0) GTEST_SKIP() << "this build keeps the classic fields";
  // This directory is never created. The configuration is still read from the temporary one, so
  // the test relies on reading not touching the program directory.
  programDir = dir.path() + std::string(300, 'p') + kPathSep;
  ASSERT_EQ(readQuietly("LogName q.log\n"), "");
  EXPECT_EQ(cfg.logName, programDir + "q.log");
  EXPECT_EQ(workingDirectories(cfg),
            (std::vector<std::string>{programDir + "DELAYED/", programDir + "TICS/",
                                      programDir + "BADTICS/", programDir + "OUTBOUND/"}));
  EXPECT_EQ(cfg.fileBoxes, programDir);
  EXPECT_EQ(cfg.creatPath, programDir);
}

// Feeds random bytes and then lines that each break a limit: a value, a keyword and an address of
// 600 characters, and 150 AKAs. The read must still succeed, with every limit kept.
TEST_F(MainConfigTest, BinaryBytesAndOverlongLinesAreSafe) {
  // A fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(4);
  std::string text;
  // Every byte but 0x1A, which ends a file read in text mode on Windows before the lines below.
  for (int i = 0; i < 8192; ++i) {
    const char byte = static_cast<char>(random() & 0xFF);
    text += byte == '\x1a' ? '\x1b' : byte;
  }
  text += "\nINBOUND " + test::native("/qrax-h4-none/") + std::string(600, 'i') + "\n";
  text += std::string(600, 'K') + " value\n";
  text += "Node " + std::string(600, '1') + " pw A\n";
  text += "AKA";
  for (int i = 0; i < 150; ++i) text += " 1:1/" + std::to_string(i);
  text += "\n";
  static constexpr char kControlBytes[] = "Alias \0\x01\x02 x\n";
  // The length is passed because the text contains a zero byte, where appending it as a C string
  // would stop. The 1 taken off is the terminating zero.
  text.append(kControlBytes, sizeof kControlBytes - 1);
  std::string err = readQuietly(text);
  ASSERT_EQ(status, kConfigRead);
  // INBOUND has no default, so a refused value leaves it empty; a cut path would show here.
  EXPECT_EQ(cfg.inbound, "");
  EXPECT_NE(err.find(" ? Q-Rax warning: Value of INBOUND is too long, ignored\n"),
            std::string::npos)
      << err;
  EXPECT_LE(cfg.own.akas.size(), kMaxAkas);
  std::istringstream lines(err);
  // The warnings quote words from the file, so a long keyword must be shortened to keep each line
  // within the log's limit.
  for (std::string line; std::getline(lines, line);) EXPECT_LE(line.size(), kMaxLogMessage);
}

}  // namespace
}  // namespace qrax

namespace qrax {
namespace {

// The check's notes: every console warning again with its line, and what the run takes
// silently; the console warnings themselves stay as they were.
TEST(MainConfigNotes, CarryTheLineOfEachFinding) {
  TempDir dir;
  writeFile(dir / "Q-RAX.CTL",
            "ADDRESS 2:5020/999\r\n"
            "LogName " +
                std::string(300, 'x') +
                "\r\n"
                "; a comment\r\n"
                "\r\n"
                "Bogus 1\r\n"
                "KillMsg Nope\r\n"
                "Node 2:5020/1 PW A\r\n"
                "Node 2:5020/1 PW A\r\n");
  ConfigReadResult r = readMainConfig(dir / "Q-RAX.CTL", dir.path());
  std::string console;
  for (const std::string& w : r.warnings) console += w;
  EXPECT_EQ(console,
            " ? Q-Rax warning: Value of LogName is too long, ignored\n"
            " ? Q-Rax warning: Unknown variable Bogus\n"
            " ? Q-Rax warning: Node 2:5020/1.0 defined more then once in q-rax.ctl\n");
  std::vector<std::string> notes;
  for (const ConfigNote& n : r.notes) {
    // The overlong LogName line is read in pieces, and notes on the remaining run of x depend on
    // where it was cut, so they are left out of the comparison.
    if (n.text.find(std::string(20, 'x')) != std::string::npos) continue;  // the cut line's rest
    EXPECT_EQ(n.file, dir / "Q-RAX.CTL");
    notes.push_back(std::to_string(n.line) + (n.error ? " error " : " warning ") + n.text);
  }
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "2 warning value of LogName is too long, ignored",
                       "5 warning unknown keyword Bogus",
                       "6 warning KillMsg Nope is neither Yes nor No, taken as No",
                       "8 warning node 2:5020/1.0 defined again (first on line 7), line ignored",
                   }));
  // The default is yes, so this shows that "Nope" really sets the value to no and is not just
  // ignored.
  EXPECT_FALSE(r.config.killMsg);
}

// A malformed address, a missing one and a wildcard each give exactly one error note. The console
// warnings stay empty, so only the notes tell of it.
TEST(MainConfigNotes, AnAddressThatIsNoneIsAnError) {
  TempDir dir;
  for (const char* text : {"ADDRESS 2:50x0/999\r\n", "; no address\r\n", "ADDRESS 2:*/1\r\n"}) {
    writeFile(dir / "Q-RAX.CTL", text);
    ConfigReadResult r = readMainConfig(dir / "Q-RAX.CTL", dir.path());
    int errors = 0;
    // Counts errors alone, so further notes of warning level would not fail the test.
    for (const ConfigNote& n : r.notes) errors += n.error ? 1 : 0;
    EXPECT_EQ(errors, 1) << text;
    EXPECT_TRUE(r.warnings.empty()) << text;
  }
}

}  // namespace
}  // namespace qrax
