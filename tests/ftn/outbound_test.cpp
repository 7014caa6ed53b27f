// Bink-style outbound names, byte for byte: what a mailer of the same system looks for (lower
// case on Linux, upper case on Windows).
#include "ftn/outbound.h"

#include <gtest/gtest.h>

#include <string>

#include "common/platform.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::TempDir;

// The name is net and node as four hex digits each: net 1234 is 04d2 and node 56 is 38, giving
// 04d20038. A zone other than our own adds a suffix of at least three hex digits to the root, so
// zone 100 goes to OUT.064. A point gets a directory named after its node, and its own number
// becomes the file name, 300 being 0000012c.
TEST(Outbound, NamesTable) {
  struct Case {
    const char* name;
    std::string root;
    FtnAddress node;
    std::string_view extension;
    std::string expected;
  };
  // Roots in upper case, so that the expected names read alike on every system.
  const Case cases[] = {
      {"main zone: in the root", "/OUT/", {2, 2, 10, 0}, kFlowNormal, "/OUT/0002000a.flo"},
      {"net and node in hex", "/OUT/", {2, 1234, 56, 0}, kFlowNormal, "/OUT/04d20038.flo"},
      {"other zone: sibling directory",
       "/FIDO/OUT/",
       {3, 2, 10, 0},
       kFlowHold,
       "/FIDO/OUT.003/0002000a.hlo"},
      {"zone 100 in three hex digits",
       "/OUT/",
       {100, 1, 1, 0},
       kFlowDirect,
       "/OUT.064/00010001.dlo"},
      {"zone 4096 takes four digits",
       "/OUT/",
       {4096, 1, 1, 0},
       kFlowNormal,
       "/OUT.1000/00010001.flo"},
      {"point directory", "/OUT/", {2, 1234, 56, 7}, kFlowNormal, "/OUT/04d20038.pnt/00000007.flo"},
      {"point of another zone",
       "/OUT/",
       {1, 1234, 56, 300},
       kBusyFlag,
       "/OUT.001/04d20038.pnt/0000012c.bsy"},
      {"no root: no directory, no zone directory", "", {3, 2, 10, 0}, kFlowNormal, "0002000a.flo"},
  };
  for (const Case& c : cases) {
    // 2 is our own zone, and false asks for the name only, without creating directories.
    EXPECT_EQ(outboundPath(test::native(c.root), 2, c.node, c.extension, false),
              test::native(platform::fidoName(c.expected)))
        << c.name;
  }
}

TEST(Outbound, FlavoursAndLines) {
  EXPECT_EQ(flowExtension(false, false), ".flo");
  EXPECT_EQ(flowExtension(true, false), ".hlo");
  EXPECT_EQ(flowExtension(false, true), ".dlo");
  // Hold wins when both flavours are asked for.
  EXPECT_EQ(flowExtension(true, true), ".hlo");
  EXPECT_EQ(flowLine("/files/a.zip", false), "/files/a.zip\r\n");
  // The second argument puts "^" before the path; either way the line ends in CR and LF.
  EXPECT_EQ(flowLine("/out/qr01abcd.tic", true), "^/out/qr01abcd.tic\r\n");
}

TEST(Outbound, CreateMakesTheZoneAndPointDirectories) {
  TempDir dir;
  const std::string root = dir / "out/";
  const std::string path = outboundPath(root, 2, {3, 1234, 56, 7}, kFlowNormal, true);
  EXPECT_EQ(path, dir / ("out" + platform::fidoName(".003/04d20038.pnt/00000007.flo")));
  EXPECT_TRUE(std::filesystem::is_directory(dir / "out.003/04d20038.pnt"));
  // Only the directories are made; the flow file is left to the caller.
  EXPECT_FALSE(test::exists(path));
}

TEST(Outbound, FlagsDirectoryNames) {
  // A point of 0 is left out of the key, so it does not enter the checksum either.
  EXPECT_EQ(flagsDirKey({2, 5020, 17, 0}), "2:5020/17");
  EXPECT_EQ(flagsDirKey({2, 5020, 17, 3}), "2:5020/17.3");
  // The complement of the CRC-32 of the key, as eight upper-case digits.
  EXPECT_EQ(flagsDirStem({2, 5020, 17, 0}), "952671CF");
  EXPECT_EQ(flagsDirStem({1, 100, 1, 0}), "C2A51EFC");
  EXPECT_EQ(flagsDirStem({1, 100, 1, 1}), "18DF5861");

  const std::string stem = "952671CF";
  struct Case {
    std::string name;
    bool flag;
  };
  // After the stem come a dot, a backquote and at most two more characters in these cases, with
  // letters in either case. The stem must match from the first character on.
  const Case cases[] = {
      {"952671CF.`", true},     {"952671CF.`B", true},   {"952671cf.`bs", true},
      {"952671CF.`BSY", false}, {"952671CF.BSY", false}, {"952671CF", false},
      {"952671CE.`B", false},   {"X952671CF.`", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isFlagsDirFlag(c.name, stem), c.flag) << c.name;
}

}  // namespace
}  // namespace qrax
