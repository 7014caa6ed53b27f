/*
 * Checks how command-line arguments and ini files become LetwrapSettings, and which message and
 * exit code an error gives. Each row of the table is run through applyArguments and, if that
 * succeeds, finishSettings, on one settings object and with the error output captured. The order
 * of arguments matters throughout: later switches replace earlier ones, an ini file acts at the
 * place where it is named, and a short destination address borrows from the origination given
 * before it. Two separate tests cover ini files that cannot be written and ini files with very
 * long or binary lines.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "letwrap/letwrap_settings.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::TempDir;

// "{dir}" in arguments and ini files stands for the test's folder.
std::string inDir(std::string text, const TempDir& dir) {
  // The folder path already ends in a separator, so "{dir}a.ini" needs none of its own. The 5 is
  // the length of the placeholder, and the loop goes on until none is left.
  for (std::size_t at; (at = text.find("{dir}")) != std::string::npos;) {
    text.replace(at, 5, dir.path());
  }
  return text;
}

// One row of the argument table. A row that expects an error has no check function, since the
// settings are of no interest after a failure.
struct ArgCase {
  const char* name;
  std::vector<std::string> args;
  std::string ini;  // written to {dir}a.ini when not empty
  int exitCode;
  std::string error;  // the error output, exactly
  std::function<void(const LetwrapSettings&)> check;
  friend void PrintTo(const ArgCase& c, std::ostream* os) { *os << c.name; }
};

class Arguments : public ::testing::TestWithParam<ArgCase> {};

TEST_P(Arguments, SettingsExitCodeAndMessage) {
  const ArgCase& c = GetParam();
  TempDir dir;
  // Present for every case, so a -F switch naming it succeeds; the cases for a missing file use
  // other names.
  test::writeFile(dir / "text.txt", "hello\r\n");
  if (!c.ini.empty()) test::writeFile(dir / "a.ini", inDir(c.ini, dir));
  std::vector<std::string> args;
  for (const std::string& a : c.args) args.push_back(inDir(a, dir));

  LetwrapSettings s;
  ::testing::internal::CaptureStderr();
  // The two steps run in this order, and the second only after success. That is why a bad -F is
  // reported even when both addresses are missing: the check for missing addresses comes last.
  int rc = applyArguments(args, s);
  if (rc == 0) rc = finishSettings(s);
  const std::string error = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, c.exitCode);
  // The whole output is compared, so a successful case also proves that nothing was printed.
  EXPECT_EQ(error, inDir(c.error, dir));
  if (c.check) c.check(s);
}

// Takes the parts in the order they are written: 1:100/2.3 is addr(1, 100, 2, 3). The casts are
// needed because braces do not allow an int to be narrowed to int16_t.
FtnAddress addr(int z, int n, int f, int p) {
  return FtnAddress{static_cast<int16_t>(z), static_cast<int16_t>(n), static_cast<int16_t>(f),
                    static_cast<int16_t>(p)};
}

// A valid pair of addresses for the cases that test something else; without both, finishSettings
// would fail.
const std::string kBoth1 = "-O1:100/1";
const std::string kBoth2 = "-D1:100/2";

// Among the ignored arguments, "-Z-O5:5/5" is one argument with an unknown letter, so the -O
// inside it has no effect. A lone dash or slash and a plain word are skipped without a message.
INSTANTIATE_TEST_SUITE_P(
    Cases, Arguments,
    ::testing::Values(
        ArgCase{"LettersAnyCaseDashOrSlash",
                {"-o1:100/1", "/d1:100/2.3", "/f{dir}text.txt", "/a"},
                "",
                0,
                "",
                [](const LetwrapSettings& s) {
                  // An address without a point gets point 0. The names were not given and show
                  // their defaults, and "/a" sets an empty area, which leaves the message netmail.
                  EXPECT_EQ(s.orig, addr(1, 100, 1, 0));
                  EXPECT_EQ(s.dest, addr(1, 100, 2, 3));
                  EXPECT_EQ(s.fromName, "Letwrap");
                  EXPECT_EQ(s.toName, "All");
                  EXPECT_TRUE(s.textFile.ends_with(test::native("/text.txt")));
                  EXPECT_FALSE(s.isEchomail());
                }},
        ArgCase{"DestinationRelativeToEarlierOrigination",
                {"-O2:5020/100", "-D300.1", "-O3:10/1"},
                "",
                0,
                "",
                [](const LetwrapSettings& s) {
                  // "-D300.1" takes zone 2 and net 5020 from the -O that was in force when it was
                  // read. The later -O3:10/1 changes the origination only and does not reach back.
                  EXPECT_EQ(s.dest, addr(2, 5020, 300, 1));
                  EXPECT_EQ(s.orig, addr(3, 10, 1, 0));
                }},
        ArgCase{"DestinationBeforeOriginationHasNoZone",
                {"-D300.1", "-O2:5020/100"},
                "",
                2,
                "Illegal destination address, exiting\n",
                nullptr},
        ArgCase{"OriginationWithoutZone",
                {"-O5020/100", "-D2:5020/1"},
                "",
                2,
                "Illegal origination address, exiting\n",
                nullptr},
        ArgCase{"ArgumentErrorBeforeAddressCheck",
                {"-Fnothing"},
                "",
                2,
                "Cannot find file nothing, exiting\n",
                nullptr},
        ArgCase{
            "BothMissing", {"-SHello"}, "", 2, "Illegal origination address, exiting\n", nullptr},
        ArgCase{"IllegalOrigination",
                {"-Onode1", "-Fnothing"},
                "",
                2,
                "Illegal origination address node1, exiting\n",
                nullptr},
        ArgCase{
            "IllegalDestination", {kBoth1, "-D"}, "", 2, "Illegal address , exiting\n", nullptr},
        ArgCase{"MissingTextFile",
                {kBoth1, kBoth2, "-F{dir}none.txt"},
                "",
                2,
                "Cannot find file {dir}none.txt, exiting\n",
                nullptr},
        ArgCase{"IniAloneIsEnough",
                {"@{dir}a.ini"},
                "-O2:5020/1\r\n-D2:5020/2\r\n-F{dir}text.txt\r\n",
                0,
                "",
                [](const LetwrapSettings& s) {
                  // Each line of the ini file acts as one argument, and its CR LF is not part of
                  // the value.
                  EXPECT_EQ(s.orig, addr(2, 5020, 1, 0));
                  EXPECT_EQ(s.dest, addr(2, 5020, 2, 0));
                }},
        ArgCase{"IniAtItsPlaceLaterSwitchWins",
                {"-SFirst", "-WCmdLine", "-O1:100/1", "@{dir}a.ini", "-SLast"},
                "-SFromIni\n-WIniPw\n-D7\n",
                0,
                "",
                [](const LetwrapSettings& s) {
                  // The subject goes from First to FromIni to Last, while the password stays as
                  // the ini file left it because no later -W follows.
                  EXPECT_EQ(s.subject, "Last");
                  EXPECT_EQ(s.password, "IniPw");
                  EXPECT_EQ(s.dest, addr(1, 100, 7, 0));  // relative to the -O before the ini
                }},
        ArgCase{"IniLinesCleaned",
                {kBoth1, kBoth2, "@{dir}a.ini"},
                "  -SHello world; the rest is a comment\n\t-UJohn_Q_Public\t\n"
                "O9:9/9\nnot a switch -T\n\n-TAll_Points  \n",
                0,
                "",
                [](const LetwrapSettings& s) {
                  // Blanks and tabs around a line are removed and the text from the semicolon on
                  // is dropped. "O9:9/9" lacks its dash and is skipped, so the origination stays
                  // 1:100/1; a -T in the middle of a line does not count either.
                  EXPECT_EQ(s.subject, "Hello world");
                  EXPECT_EQ(s.fromName, "John Q Public");
                  EXPECT_EQ(s.toName, "All Points");
                  EXPECT_EQ(s.orig, addr(1, 100, 1, 0));
                }},
        ArgCase{"IniErrorStopsAtItsLine",
                {kBoth1, kBoth2, "@{dir}a.ini", "-O"},
                "-SOk\n-Dnot_an_address\n-Ono\n",
                2,
                "Illegal address not_an_address, exiting\n",
                nullptr},
        ArgCase{"MissingIni",
                {kBoth1, kBoth2, "@{dir}none.ini"},
                "",
                2,
                "Error: Can't open file {dir}none.ini\n",
                nullptr},
        ArgCase{"IniIsADirectory",
                {kBoth1, kBoth2, "@{dir}"},
                "",
                2,
                "Error: Can't open file {dir}\n",
                nullptr},
        ArgCase{"Limits",
                {kBoth1, kBoth2, "-WABCDEFGHIJKL", "-S" + std::string(80, 's'),
                 "-U" + std::string(40, 'u'), "-T" + std::string(40, 't'),
                 "-A" + std::string(120, 'a'), "-P" + std::string(300, 'p')},
                "",
                0,
                "",
                [](const LetwrapSettings& s) {
                  // Values that are too long are cut without an error. Eight characters are just
                  // what the password field of the packet holds.
                  EXPECT_EQ(s.password, "ABCDEFGH");
                  EXPECT_EQ(s.subject, std::string(71, 's'));
                  EXPECT_EQ(s.fromName, std::string(35, 'u'));
                  EXPECT_EQ(s.toName, std::string(35, 't'));
                  EXPECT_EQ(s.areaTag, std::string(99, 'a'));
                  // The argument is shortened to 179 characters including "-P", which leaves 177.
                  // A line of an ini file is not cut that early, so the next case gets the full
                  // 179.
                  EXPECT_EQ(s.output, std::string(177, 'p'));  // the argument is cut first
                }},
        ArgCase{"IniLineKeepsTheWholeOutputLimit",
                {kBoth1, kBoth2, "@{dir}a.ini"},
                "-P" + std::string(190, 'p') + "\n",
                0,
                "",
                [](const LetwrapSettings& s) { EXPECT_EQ(s.output, std::string(179, 'p')); }},
        ArgCase{"UnderscoresInSubjectAndNamesOnly",
                {kBoth1, kBoth2, "-SNew_files_today", "-USys_Op", "-T_All_", "-AMY_ECHO",
                 "-Pout_dir", "-Wpw_1"},
                "",
                0,
                "",
                [](const LetwrapSettings& s) {
                  // Underscores become spaces in the subject and the two names, and the spaces at
                  // the ends of " All " are kept. Area, output and password may need a real
                  // underscore and stay as typed.
                  EXPECT_EQ(s.subject, "New files today");
                  EXPECT_EQ(s.fromName, "Sys Op");
                  EXPECT_EQ(s.toName, " All ");
                  EXPECT_EQ(s.areaTag, "MY_ECHO");
                  EXPECT_EQ(s.output, "out_dir");
                  EXPECT_EQ(s.password, "pw_1");
                  EXPECT_TRUE(s.isEchomail());
                }},
        ArgCase{"OtherArgumentsIgnored",
                {"word", "-", "/", "-X1", "-9", kBoth1, kBoth2, "-Z-O5:5/5"},
                "",
                0,
                "",
                [](const LetwrapSettings& s) { EXPECT_EQ(s.orig, addr(1, 100, 1, 0)); }},
        ArgCase{"EmptyValuesReplace",
                {kBoth1, kBoth2, "-Usomeone", "-U", "-T", "-Aecho", "-A"},
                "",
                0,
                "",
                [](const LetwrapSettings& s) {
                  // A switch without a value empties the field instead of being skipped: -T
                  // removes even the default "All", and the second -A turns the message back into
                  // netmail.
                  EXPECT_EQ(s.fromName, "");
                  EXPECT_EQ(s.toName, "");
                  EXPECT_FALSE(s.isEchomail());
                }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ArgumentsIni, ReadOnlyIniIsRefusedLikeAMissingOne) {
  TempDir dir;
  test::writeFile(dir / "ro.ini", "-O1:1/1\n-D1:1/2\n");
  // The content is valid, so only the missing write permission can be the reason for the refusal.
  std::filesystem::permissions(dir / "ro.ini", std::filesystem::perms::owner_read);
  LetwrapSettings s;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(applyArguments({"@" + dir / "ro.ini"}, s), 2);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Error: Can't open file " + dir / "ro.ini" + "\n");
}

TEST(ArgumentsIni, LongAndBinaryLinesStayBounded) {
  TempDir dir;
  std::string binary;
  // Since 37 is odd, the sequence runs through all 256 byte values, 16 times in 4096 bytes, and is
  // the same in every run. After a line feed (10) come 47 and 84, the characters "/T", so these
  // lines leave the subject and the sender's name alone.
  for (int i = 0; i < 4096; ++i) binary.push_back(static_cast<char>((i * 37) & 0xFF));
  test::writeFile(dir / "a.ini", "-S" + std::string(10000, 'x') + "\n" + "-U" +
                                     std::string(10000, 'y') + "\n" + binary + "\n-D5\n");
  LetwrapSettings s;
  ::testing::internal::CaptureStderr();
  // The -O comes first so that "-D5", the last line of the ini file, can be completed to 1:2/5.
  // That result shows that reading went on past the long lines and the binary bytes.
  const int rc = applyArguments({"-O1:2/3", "@" + dir / "a.ini"}, s);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(rc, 0);
  // Of 10000 characters only the usual limits of 71 and 35 remain, and the rest of the long line
  // does not spill into the next switch.
  EXPECT_EQ(s.subject, std::string(71, 'x'));
  EXPECT_EQ(s.fromName, std::string(35, 'y'));
  EXPECT_EQ(s.dest, addr(1, 2, 5, 0));
}

}  // namespace
}  // namespace qrax
