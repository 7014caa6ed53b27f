/*
 * Checks the command-line parser, the building of file names from a directory, and the choice of
 * that directory. The parser tests go through one helper that hides its stderr output and then
 * look at two results: an exit code that is unset when the run may go on, and the request the
 * arguments filled in. Order matters in these tests, as later options override earlier ones and
 * some modes take over the arguments behind them. The directory test changes an environment
 * variable of the whole process and puts it back at the end.
 */
#include "core/driver.h"

#include <gtest/gtest.h>

#include "common/platform.h"
#include "common/version.h"
#include "support/environment.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

// What the parser prints is captured and dropped, so a test of a refused command line leaves no
// usage text in the test output.
CommandLine parse(std::vector<std::string> args) {
  testing::internal::CaptureStderr();
  CommandLine c = parseCommandLine(args);
  testing::internal::GetCapturedStderr();
  return c;
}

TEST(ParseCommandLine, ModesInAnyOrderAndCase) {
  for (const auto& args :
       {std::vector<std::string>{"-fix", "-scan"}, std::vector<std::string>{"/SCAN", "-Toss"}}) {
    CommandLine c = parse(args);
    ASSERT_FALSE(c.exitCode);
    // -fix and -Toss set the same field, which is why both argument lists meet the same
    // expectations.
    EXPECT_TRUE(c.request.fix);
    EXPECT_TRUE(c.request.scan);
    EXPECT_FALSE(c.request.index);
  }
  CommandLine c = parse({"-Mgr", "-Sort", "-Pass", "-Index", "-debug"});
  EXPECT_TRUE(c.request.mgr && c.request.sort && c.request.pass && c.request.index);
  EXPECT_TRUE(c.request.verbose);
}

TEST(ParseCommandLine, PutMaskAndSubOptions) {
  CommandLine c = parse({"-Put", "/home/files/*.ZIP", "-Dnew_tool", "-Eutils", "-Scan", "junk"});
  ASSERT_FALSE(c.exitCode);
  // Positions count from 0 in the argument list: -Put is 0, so its mask is 1.
  EXPECT_EQ(c.request.putPosition, 1);
  EXPECT_EQ(c.request.putMask, "/home/files/*.ZIP");  // a '/' mask is no switch
  // An underscore stands for a blank, so a description of several words fits in one argument.
  EXPECT_EQ(c.request.put.description, "new tool");
  EXPECT_EQ(c.request.put.area, "utils");
  EXPECT_FALSE(c.request.put.magic);
  EXPECT_TRUE(c.request.scan);  // modes are still read after the mask

  // Options alone: a blank for -D, -A and -R, empty for -E; a later option wins.
  c = parse({"-Put", "*.*", "-D", "-A", "-R", "-E", "-dfirst", "-DSecond_one"});
  EXPECT_EQ(c.request.put.description, "Second one");
  EXPECT_EQ(c.request.put.magic, " ");
  EXPECT_EQ(c.request.put.replace, " ");
  EXPECT_EQ(c.request.put.area, "");
}

TEST(ParseCommandLine, PutOptionsFileAtItsPlace) {
  test::TempDir dir;
  test::writeFile(dir / "opts",
                  "; options for the put\r\n"
                  "desc=Fresh_files from the sysop\r\n"
                  "Alias  MAGIC ; comment\r\n"
                  "AREA NEWFILES\r\n"
                  "Replace=*.ZIP\r\n"
                  "Other line\r\n");
  CommandLine c = parse({"-Put", "*.ZIP", "-Eearlier", "-T" + (dir / "opts"), "-Alater"});
  ASSERT_FALSE(c.exitCode);
  EXPECT_EQ(c.request.put.description, "Fresh files from the sysop");
  // The file counts as if its lines stood where -T stands: its AREA replaces the -Eearlier before
  // it, while the -Alater behind it replaces its Alias.
  EXPECT_EQ(c.request.put.area, "NEWFILES");
  EXPECT_EQ(c.request.put.replace, "*.ZIP");
  EXPECT_EQ(c.request.put.magic, "later");

  // A file that cannot be opened changes nothing.
  c = parse({"-Put", "*.ZIP", "-T" + (dir / "missing")});
  EXPECT_FALSE(c.exitCode);
  EXPECT_FALSE(c.request.put.description);
}

TEST(ParseCommandLine, ManualRequestTakesEveryLaterArgument) {
  CommandLine c = parse({"-Scan", "-Manual", "2:5020/17", "UTILS", "-GAMES", "-Sort"});
  ASSERT_FALSE(c.exitCode);
  EXPECT_EQ(c.request.manPosition, 2);
  // Behind -Manual nothing is read as a switch: -GAMES and -Sort become words of the request,
  // joined by single blanks. Only the -Scan before it still counts as a mode.
  EXPECT_EQ(c.request.manualRequest, "2:5020/17 UTILS -GAMES -Sort");
  EXPECT_FALSE(c.request.sort);
  EXPECT_TRUE(c.request.scan);
}

TEST(ParseCommandLine, SyntaxCases) {
  const std::vector<std::vector<std::string>> cases = {
      {},       {"-?"},          {"-h"},   {"-Index", "-HELP"},     {"-Put"},
      {"-Man"}, {"-Frobnicate"}, {"word"}, {"-Put", "*.zip", "-Hx"}};
  for (const auto& args : cases) {
    // Comparing with 0 also demands that the code is set: an empty optional, which means "go on",
    // is not equal to 0.
    EXPECT_EQ(parse(args).exitCode, 0) << (args.empty() ? "(none)" : args.back());
  }
}

TEST(FileNames, BuiltFromTheProgramDirectory) {
  FileNames n = buildFileNames("/fido/qrax/");
  EXPECT_EQ(n.config, "/fido/qrax/Q-RAX.CTL");
  EXPECT_EQ(n.marker, "/fido/qrax/Q-RAX.$BL");
  EXPECT_EQ(n.tableTemp, "/fido/qrax/Q-RAX.TB@");
  EXPECT_EQ(n.tableBackup, "/fido/qrax/Q-RAX.T@@");
  // The name is simply put behind the directory, so the directory must bring its own closing
  // separator, and an empty one gives a bare name.
  EXPECT_EQ(buildFileNames("").index, "Q-RAX.BIN");
}

// Where the files are looked for: QRAX_HOME first, then the build's default home, then the
// directory of the program itself.
TEST(ProgramDirectory, HomeThenDefaultThenProgramsOwn) {
  const std::optional<std::string> saved = platform::getEnvNoCase("QRAX_HOME");
  // The paths in the build's separator.
  const auto native = [](std::string path) {
    for (char& c : path) {
      if (c == '/') c = kPathSep;
    }
    return path;
  };
  struct Case {
    std::string home;  // QRAX_HOME; empty counts as not set
    std::string defaultHome;
    std::optional<std::string> argv0;
    std::string expected;
  };
  // Without either home, the directory is cut from argv0, and a bare "qrax" or no argv0 gives an
  // empty one. A home lacking its closing separator gets one, and one that has it gets no second.
  const std::vector<Case> cases = {
      {"", "", native("/usr/bin/qrax"), native("/usr/bin/")},
      {"", "", "qrax", ""},
      {"", "", std::nullopt, ""},
      {"", native("/var/lib/qrax"), native("/usr/bin/qrax"), native("/var/lib/qrax/")},
      {"", native("/var/lib/qrax/"), "qrax", native("/var/lib/qrax/")},
      {native("/fido/node"), native("/var/lib/qrax"), native("/usr/bin/qrax"),
       native("/fido/node/")},
      {native("/fido/node/"), "", native("/usr/bin/qrax"), native("/fido/node/")},
  };
  for (const Case& c : cases) {
    test::setEnv("QRAX_HOME", c.home);
    EXPECT_EQ(programDirectory(c.argv0 ? c.argv0->c_str() : nullptr, c.defaultHome), c.expected)
        << "QRAX_HOME=" << c.home << " default=" << c.defaultHome
        << " argv0=" << c.argv0.value_or("(none)");
  }
  // A variable that was not set before comes back as empty, which counts the same.
  test::setEnv("QRAX_HOME", saved.value_or(""));
}

}  // namespace
}  // namespace qrax
