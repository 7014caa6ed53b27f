/*
 * These cases write small TIC texts into a temporary directory and check what two readers make of
 * them. readTic fills a TicInfo from a node's own addresses and returns a status; readTicFields
 * takes just five text fields and returns true or false. Most input is table driven: a case holds
 * file content and the expected record, and one parameterised test body per reader writes, reads
 * and compares. The remaining tests cover what a table cannot show: reuse of one record across
 * reads, locked or read-only files, log lines, and memory running out in a forked child.
 */
#include "ftn/tic.h"

#include <gtest/gtest.h>
#if !defined(_WIN32)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>
#include <string>

#include "common/log.h"
#include "common/platform.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

// The cases name only the fields they expect; every other one is empty.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace qrax {
namespace {

namespace fs = std::filesystem;
using test::LogCapture;
using test::TempDir;
using test::writeFile;

// The cases depend on these numbers. The main address 2:5020/1 supplies what a To or Destination
// line leaves out: "100/7.3" becomes 2:100/7.3 and ".5" becomes 2:5020/1.5. The two akas are what
// the Destination cases match, so changing them changes which of those lines take effect.
OwnAddresses ownAddresses() {
  OwnAddresses own;
  own.main = {2, 5020, 1, 0};
  own.akas = {{2, 5020, 1, 5}, {1, 100, 7, 0}};
  return own;
}

// Every field, one per line, so that a failing case shows what differs.
std::string text(const TicInfo& t) {
  std::ostringstream s;
  // The CRC is printed in hex, as the TIC text has it, and the stream is set back to decimal after
  // it. A size that was not given prints as "none", which keeps it apart from a size of 0.
  s << "fileName=" << t.fileName << "\ndescription=" << t.description << "\nareaTag=" << t.areaTag
    << "\nmagic=" << t.magic << "\ncrc=" << std::hex << t.crc << std::dec << "\norigin=" << t.origin
    << "\nfrom=" << t.from << "\npathLines=" << t.pathLines << "\npassword=" << t.password
    << "\nreplaces=" << t.replaces << "\nto=" << formatAddress(t.to)
    << "\nreceiptTo=" << formatAddress(t.receiptTo) << "\nseenBy=" << t.seenBy
    << "\nlongName=" << t.longName << "\nsize=" << (t.size ? std::to_string(*t.size) : "none");
  // Each entry gets its own label, so two entries print differently from one entry holding both
  // texts.
  for (const std::string& line : t.longDescription) s << "\nlongDescription=" << line;
  s << "\nextraLines=" << t.extraLines << "\n";
  return s.str();
}

// One input text and the record it must give. The expected record is written with designated
// initialisers, so a field left out keeps its default, and the comparison then demands that the
// reader left it empty as well.
struct TicCase {
  const char* name;
  std::string content;
  TicInfo expected;
  // GoogleTest finds this friend by argument-dependent lookup and prints the case name when a test
  // fails. Without it the struct would be shown as raw bytes.
  friend void PrintTo(const TicCase& c, std::ostream* os) { *os << c.name; }
};

class ReadTic : public ::testing::TestWithParam<TicCase> {};

// Writes the content unchanged, reads it with the addresses of ownAddresses() and compares whole
// records through text(). A value that lands in the wrong field therefore fails the case even if
// the field it belongs to was right.
TEST_P(ReadTic, Fields) {
  TempDir dir;
  writeFile(dir / "in.tic", GetParam().content);
  TicInfo tic;
  // An ASSERT, because comparing fields after a failed read would only add a misleading second
  // failure.
  ASSERT_EQ(readTic(dir / "in.tic", tic, ownAddresses()), TicRead::kRead);
  EXPECT_EQ(text(tic), text(GetParam().expected));
}

// A count of zero or less gives an empty string.
std::string repeated(const std::string& line, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += line;
  return s;
}

// Some lengths here are exact. In LongLineComesInPieces "Desc " and 293 letters make 298
// characters, so " Area TAIL" starts the next piece. In KeptLinesStopAtTheirLimit a kept line is 6
// + 250 + 1 = 257 characters, hence the division by 257. ZeroByteEndsTheLine passes the length 24
// because a plain literal would stop at the zero byte. The lambda at the end turns the case names
// into test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadTic,
    ::testing::Values(
        TicCase{"EveryKeywordInAnyCase",
                "file readme.txt\r\nDESC A fine file\r\narea UTILS\r\nMagic README\r\n"
                "CRC 1a2B3c4D\r\norigin 2:5020/9\r\nFrom 2:5020/8\r\npath 2:5020/9 123\r\n"
                "PW secret\r\nReplaces README.*\r\nto Sysop, 2:5020/1\r\nrrq 2:5020/8\r\n"
                "seenby 5020/8\r\nSeenBy 5020/9\r\n",
                {.fileName = "README.TXT",
                 .description = "A fine file",
                 .areaTag = "UTILS",
                 .magic = "README",
                 .crc = 0x1a2b3c4d,
                 .origin = "2:5020/9",
                 .from = "2:5020/8",
                 .pathLines = "Path 2:5020/9 123\n",
                 .password = "secret",
                 .replaces = "README.*",
                 .to = {2, 5020, 1, 0},
                 .receiptTo = {2, 5020, 8, 0},
                 .seenBy = "5020/8 5020/9 "}},
        TicCase{"LfLineEndsTabsAndBlanks",
                "  File\treadme.txt  \nDesc   two  words\t\n\tArea X\n",
                {.fileName = "README.TXT", .description = "two  words", .areaTag = "X"}},
        TicCase{"SemicolonEndsTheValue",
                "Desc Great; the best\r\nArea ;none\r\n",
                {.description = "Great"}},
        TicCase{"LastValueWins",
                "Desc first\r\nDesc second\r\nFile A\r\nFile B\r\n",
                {.fileName = "B", .description = "second"}},
        TicCase{"OnlyWholeKeywords",
                "Files A.ZIP\r\nDesc2 x\r\nToss 1:100/7\r\nLDesc long\r\nSize 10\r\n"
                "Created by hand\r\nFile\r\nDesc\r\n",
                {.size = 10, .longDescription = {"long"}, .extraLines = "LDesc long\nSize 10\n"}},
        TicCase{"ValuesCutToTheirFields",
                "File " + std::string(280, 'f') + "\nDesc " + std::string(280, 'd') + "\nArea " +
                    std::string(100, 'a') + "\nMagic " + std::string(100, 'm') + "\nOrigin " +
                    std::string(100, 'o') + "\nFrom " + std::string(100, 'r') + "\nPw " +
                    std::string(40, 'p') + "\nReplaces " + std::string(280, 'x') + "\n",
                {.fileName = std::string(kTicFileNameMax, 'f'),
                 .description = std::string(249, 'd'),
                 .areaTag = std::string(79, 'a'),
                 .magic = std::string(79, 'm'),
                 .origin = std::string(79, 'o'),
                 .from = std::string(79, 'r'),
                 .password = std::string(29, 'p'),
                 .replaces = std::string(kTicReplacesMax, 'x')}},
        // Only a-z change: the file name keeps every other byte as sent.
        TicCase{
            "FileNameUpperCasedAsciiOnly", "File abc-\xe4.z_p\r\n", {.fileName = "ABC-\xe4.Z_P"}},
        // A name that is no DOS 8.3 name keeps the sender's spelling: on this file system it is
        // part of the name.
        TicCase{
            "LongNamesKeepTheirSpelling",
            "File Linux-Kernel-6.1.57.tar.xz\r\nReplaces Linux-Kernel-6.1.56.tar.xz\r\n",
            {.fileName = "Linux-Kernel-6.1.57.tar.xz", .replaces = "Linux-Kernel-6.1.56.tar.xz"}},
        TicCase{"EightThreeNamesUpperCased", "File abcdefgh.zip\r\n", {.fileName = "ABCDEFGH.ZIP"}},
        TicCase{"NineCharacterBaseIsLong", "File abcdefghi.zip\r\n", {.fileName = "abcdefghi.zip"}},
        TicCase{"TwoDotsAreLong", "File a.b.c\r\n", {.fileName = "a.b.c"}},
        // The lines of today's file echoes: read, and kept in order to be written on.
        TicCase{"TodaysLinesKeptInOrder",
                "File KERNEL.TXZ\r\nLfile linux-kernel-source.tar.xz\r\nSize 1234\r\n"
                "Date 1700000000\r\nLDesc first line\r\nAreadesc Linux files\r\n"
                "ldesc second line\r\n",
                {.fileName = "KERNEL.TXZ",
                 .longName = "linux-kernel-source.tar.xz",
                 .size = 1234,
                 .longDescription = {"first line", "second line"},
                 .extraLines = "Lfile linux-kernel-source.tar.xz\nSize 1234\nDate 1700000000\n"
                               "LDesc first line\nAreadesc Linux files\nldesc second line\n"}},
        TicCase{"FullnameGivesTheLongNameToo",
                "Fullname Some Long Name.zip\r\n",
                {.longName = "Some Long Name.zip", .extraLines = "Fullname Some Long Name.zip\n"}},
        // A long name is a name of the inbound as File is: one that could reach elsewhere is
        // dropped, and so is a size that is no number.
        TicCase{"UnusableLongNamesAndSizesAreDropped",
                "Lfile ../etc/passwd\r\nLfile a\\b\r\nFullname ..\r\nSize 12k\r\nSize -1\r\n",
                {}},
        TicCase{"LongNameCutToTheLongestName",
                "Lfile " + std::string(280, 'l') + "\r\n",
                {.longName = std::string(kTicFileNameMax, 'l'),
                 .extraLines = "Lfile " + std::string(kTicFileNameMax, 'l') + "\n"}},
        // The kept lines are bounded: a line that does not fit is dropped whole, a shorter one
        // after it still fits.
        TicCase{"KeptLinesStopAtTheirLimit",
                repeated("LDesc " + std::string(250, 'l') + "\r\n", 70) + "Size 5\r\n",
                {.size = 5,
                 .longDescription = std::vector<std::string>(kTicExtraLinesLimit / 257,
                                                             std::string(250, 'l')),
                 .extraLines = repeated("LDesc " + std::string(250, 'l') + "\n",
                                        static_cast<int>(kTicExtraLinesLimit / 257)) +
                               "Size 5\n"}},
        // A line is read in pieces of 298 characters; the rest of a long line is a line of its
        // own, and its first word a keyword.
        TicCase{"LongLineComesInPieces",
                "Desc " + std::string(293, 'd') + " Area TAIL\r\n",
                {.description = std::string(249, 'd'), .areaTag = "TAIL"}},
        TicCase{"ZeroByteEndsTheLine",
                std::string("File GOOD.ZIP\0/../../x\r\n", 24),
                {.fileName = "GOOD.ZIP"}},
        TicCase{"ReplacesWithAPathIsIgnored",
                "Replaces OLD*.ZIP\r\nReplaces ..\\..\\AUTOEXEC.BAT\r\nReplaces /etc/passwd\r\n"
                "Replaces a/b\r\n",
                {.replaces = "OLD*.ZIP"}},
        TicCase{"CrcForms", "Crc 0x1F\r\n", {.crc = 0x1f}},
        TicCase{"CrcNotHexKeepsTheEarlierValue",
                "Crc DEADBEEF\r\nCrc xyz\r\nCrc -1\r\nCrc\r\n",
                {.crc = 0xdeadbeef}},
        TicCase{"CrcStopsAtTheFirstNonDigit", "Crc 12ab zz\r\n", {.crc = 0x12ab}},
        TicCase{"ToTakesTheLastWordRelativeToTheMainAddress",
                "To Sysop Name, 100/7.3\r\n",
                {.to = {2, 100, 7, 3}}},
        TicCase{
            "ToWithoutAddressClearsTheZone", "To 1:100/7\r\nTo Sysop\r\n", {.to = {0, 100, 7, 0}}},
        TicCase{"DestinationOwnAddressOnly",
                "To 1:1/1\r\nDestination 3:3/3, Someone\r\nDestination junk,x\r\n",
                {.to = {1, 1, 1, 0}}},
        TicCase{"DestinationCutAtTheLastComma",
                "To 1:1/1\r\nDestination 1:100/7,a,b\r\nDestination .5,Sysop\r\n",
                {.to = {2, 5020, 1, 5}}},
        TicCase{"DestinationAkaOverridesTo",
                "To 1:1/1\r\nDestination 1:100/7,x\r\n",
                {.to = {1, 100, 7, 0}}},
        TicCase{"RrqReadsWhatFits", "RRQ 1:100/1\r\n", {.receiptTo = {1, 100, 1, 0}}},
        TicCase{"RrqStopsAtThePartThatDoesNotFit",
                "RRQ 1:100/1.2\r\nRRQ 3:200\r\n",
                {.receiptTo = {3, 200, 1, 2}}},
        TicCase{
            "RrqSkipsBlanksBeforeNumbers", "RRQ  1: 100/ 7.1\r\n", {.receiptTo = {1, 100, 7, 1}}},
        // The 30th line would bring the kept lines to 2040 characters; a shorter one still fits.
        TicCase{
            "PathLinesStopBefore2040",
            repeated("Path " + std::string(64, 'p') + "\r\n", 30) + "Path short\r\n",
            {.pathLines = repeated("Path " + std::string(64, 'p') + "\n", 29) + "Path short\n"}},
        TicCase{"SeenByGrowsWithoutBound",
                repeated("SeenBy " + std::string(80, 's') + "\r\n", 60),
                {.seenBy = repeated(std::string(80, 's') + " ", 60)}}),
    [](const auto& info) { return std::string(info.param.name); });

// Reads a long TIC and then a short one into the same TicInfo. The first file sets many fields
// that the second does not mention, so a value carried over from one TIC to the next shows up in
// the comparison.
TEST(ReadTicRecord, IsResetForEveryTicAndKeepsTheSeenByStorage) {
  TempDir dir;
  writeFile(dir / "a.tic",
            "File A.ZIP\r\nDesc a\r\nCrc 1\r\nPath x\r\nTo 1:100/7\r\nRRQ 1:1/1\r\n" +
                repeated("SeenBy " + std::string(200, 's') + "\r\n", 100));
  writeFile(dir / "b.tic", "Area B\r\n");
  TicInfo tic;
  const OwnAddresses own = ownAddresses();
  ASSERT_EQ(readTic(dir / "a.tic", tic, own), TicRead::kRead);
  // Each SeenBy line adds its 200 characters and one blank, so 100 lines give 100 * 201 = 20100.
  ASSERT_EQ(tic.seenBy.size(), 100u * 201u);
  const std::size_t room = tic.seenBy.capacity();
  ASSERT_EQ(readTic(dir / "b.tic", tic, own), TicRead::kRead);
  EXPECT_EQ(text(tic), text(TicInfo{.areaTag = "B"}));
  // The reset must empty seenBy without giving its memory back, so that a run over many TICs does
  // not have to grow the string anew for each one.
  EXPECT_GE(tic.seenBy.capacity(), room);

  ASSERT_EQ(readTic(dir / "a.tic", tic, own), TicRead::kRead);
  // The record is full from the read just before, so this shows that a failed read clears it too
  // and the caller cannot mistake old values for new ones.
  EXPECT_EQ(readTic(dir / "none.tic", tic, own), TicRead::kUnreadable);
  EXPECT_EQ(text(tic), text(TicInfo{}));
}

TEST(ReadTicRecord, UnreadableTics) {
  TempDir dir;
  writeFile(dir / "ro.tic", "Area X\r\n");
  // Reading alone would be allowed here; the reader must still refuse a TIC it has no permission
  // to write.
  fs::permissions(dir / "ro.tic", fs::perms::owner_read | fs::perms::group_read);
  fs::create_directory(dir / "dir.tic");
  writeFile(dir / "held.tic", "Area X\r\n");
  // Stands for another run that holds the TIC. The lock has to stay held through the loop below,
  // since held.tic is the last path tried.
  platform::FileLock otherRun;
  ASSERT_TRUE(otherRun.acquire(dir / "held.tic", 0));

  const OwnAddresses own = ownAddresses();
  // The empty path is among the inputs as well and must give the same result as a missing file.
  for (const std::string& path :
       {std::string(), dir / "missing.tic", dir / "ro.tic", dir / "dir.tic", dir / "held.tic"}) {
    TicInfo tic;
    // Set beforehand so that the empty area tag expected below can only come from the reader
    // clearing the record, not from the record being new.
    tic.areaTag = "left over";
    EXPECT_EQ(readTic(path, tic, own), TicRead::kUnreadable) << path;
    EXPECT_EQ(tic.areaTag, "") << path;
  }
  // The same file reads well once the lock is released, which shows that the lock was the reason
  // for the refusal and not the file or its content.
  otherRun.release();
  TicInfo tic;
  EXPECT_EQ(readTic(dir / "held.tic", tic, own), TicRead::kRead);
  EXPECT_EQ(tic.areaTag, "X");
}

// The file is stored in lower case and asked for in upper case. On a case-sensitive file system a
// plain open with the given name would fail, so the reader has to find the name by itself.
TEST(ReadTicRecord, FoundInAnyLetterCase) {
  TempDir dir;
  writeFile(dir / "abc.tic", "Area X\r\n");
  TicInfo tic;
  ASSERT_EQ(readTic(dir / "ABC.TIC", tic, ownAddresses()), TicRead::kRead);
  EXPECT_EQ(tic.areaTag, "X");
}

TEST(ReadTicRecord, VerboseLinesNameTheTic) {
  TempDir dir;
  writeFile(dir / "a.tic", "Area X\r\n");
  const std::string present = dir / "a.tic";
  const std::string missing = dir / "b.tic";
  // A missing TIC gets the "Opening" line but no "Reading" line, because the second is logged only
  // once the file is open. Without verbose mode neither appears.
  const struct {
    bool verbose;
    std::string path;
    std::string log;
  } cases[] = {
      {true, present, "Opening tic " + present + "\nReading tic " + present + "\n"},
      {true, missing, "Opening tic " + missing + "\n"},
      {false, present, ""},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so the log text compared below holds the lines of this read
    // alone.
    LogCapture log;
    setVerbose(c.verbose);
    TicInfo tic;
    readTic(c.path, tic, ownAddresses());
    // The setting belongs to the process and not to this test, so it is switched off before the
    // check; otherwise later tests would log extra lines.
    setVerbose(false);
    EXPECT_EQ(log.text(), c.log) << c.path;
  }
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines the macro tested above when building with -fsanitize=address. Keeping the answer in
// a constant lets the memory test be compiled either way and reported as skipped, where an #if
// around it would make it vanish.
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

#if !defined(_WIN32)
// SeenBy lines grow without bound; when memory runs out the reader says so instead of ending the
// process. The reading runs in a child whose address space is capped just above what it uses.
// (POSIX only: it needs fork and an address-space limit.)
TEST(ReadTicRecord, NoMemoryIsAnErrorValue) {
  if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs the address space";
  TempDir dir;
  {
    // The inner block closes the stream at its end, so the whole file is written out before the
    // child reads it.
    std::ofstream out(dir / "big.tic", std::ios::binary);
    const std::string line = "SeenBy " + std::string(290, 's') + "\r\n";
    // The reader keeps 290 letters and a blank from each line: 140000 * 291 = 40,740,000 bytes,
    // well above the 24 MiB of room the child gets below.
    for (int i = 0; i < 140000; ++i) out << line;  // about 40 MiB of SeenBy
  }
  // Text still waiting in stdio buffers would be copied into the child by fork and could then be
  // printed twice.
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit, so it does not go on to run the remaining tests as a second
  // process, and no exit handlers run. Its exit code names the step that went wrong: 10 the limit
  // could not be set, 11 the wrong result, 12 the wrong log text, 0 success.
  if (child == 0) {
    std::ifstream status("/proc/self/status");
    std::string word;
    long kib = 0;
    // Goes through the status file word by word; the number after "VmSize:" is the present address
    // space in KiB. Where the file does not exist, as outside Linux, kib stays 0 and the child
    // ends with 10.
    while (status >> word) {
      if (word == "VmSize:") status >> kib;
    }
    // The sum is in KiB and the last factor makes it bytes. A child of 100000 KiB gets (100000 +
    // 24576) * 1024 = 127,565,824 bytes: enough to start reading, too little for all the SeenBy
    // text. A much larger margin would let the read succeed and the test fail.
    const rlim_t cap = static_cast<rlim_t>(kib + 24 * 1024) * 1024;
    const rlimit limit{cap, cap};
    // kib is checked first, because a cap worked out from 0 would lie below what the process
    // already uses.
    if (kib == 0 || setrlimit(RLIMIT_AS, &limit) != 0) _exit(10);
    LogCapture log;
    TicInfo tic;
    const TicRead got = readTic(dir / "big.tic", tic, ownAddresses());
    if (got != TicRead::kNoMemory) _exit(11);
    if (log.text() != " ? Q-Rax Error: Not enough memory.\n") _exit(12);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // The exit code has a meaning only if the child ended by itself. A crash or an abort from an
  // uncaught exception ends it by signal, and that is reported here.
  ASSERT_TRUE(WIFEXITED(status)) << "the child ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0);
}
#endif

// ---- Letwrap's reader ----------------------------------------------------------------------

TEST(TicFileName, EndsInTicAnyCase) {
  // Only the ending counts: a directory in front is allowed and ".tic" alone is enough, but "tic"
  // and "filetic" fail for want of the dot, and "file.tic.txt" because the ending is not last.
  const struct {
    const char* name;
    bool tic;
  } cases[] = {
      {"file.tic", true},      {"FILE.TIC", true}, {"/in/x.Tic", true}, {".tic", true},
      {"file.tics", false},    {"filetic", false}, {"tic", false},      {"", false},
      {"file.tic.txt", false}, {"file.ti", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isTicFileName(c.name), c.tic) << c.name;
}

// The expected fields are given by position: file, desc, area, origin, from. An empty string means
// that the reader must leave that field empty.
struct FieldsCase {
  const char* name;
  std::string content;
  TicFields expected;
  friend void PrintTo(const FieldsCase& c, std::ostream* os) { *os << c.name; }
};

class TicFieldsRead : public ::testing::TestWithParam<FieldsCase> {};

TEST_P(TicFieldsRead, Fields) {
  TempDir dir;
  writeFile(dir / "in.tic", GetParam().content);
  TicFields f;
  // Several cases expect an empty file field, so this old value would make them fail if the reader
  // did not clear the record first.
  f.file = "left over from an earlier file";
  ASSERT_TRUE(readTicFields(dir / "in.tic", f));
  const TicFields& e = GetParam().expected;
  EXPECT_EQ(f.file, e.file);
  EXPECT_EQ(f.desc, e.desc);
  EXPECT_EQ(f.area, e.area);
  EXPECT_EQ(f.origin, e.origin);
  EXPECT_EQ(f.from, e.from);
}

// This reader differs from readTic on purpose-made inputs: the file name keeps its case, a tab
// does not end a keyword, and values are cut shorter, File to 39 and Desc to 99 characters. The
// overlong line is "Desc " and 9995 letters, 10000 in all, so " File EVIL.EXE" lies just past that
// point and must be dropped, where readTic would take a tail as a new line. The length 29 again
// carries the text past the zero byte.
INSTANTIATE_TEST_SUITE_P(
    Cases, TicFieldsRead,
    ::testing::Values(
        FieldsCase{"AllFieldsAnyKeywordCase",
                   "area UTILS\r\nFILE unzip.zip\r\nDesc Unpacker\r\norigin 2:5020/1\r\n"
                   "FROM 2:5020/2\r\nCrc 12345678\r\nPath 2:5020/1 123\r\n",
                   {"unzip.zip", "Unpacker", "UTILS", "2:5020/1", "2:5020/2"}},
        FieldsCase{
            "LastDescWins", "Desc first\nDesc second\nDesc third\n", {"", "third", "", "", ""}},
        FieldsCase{"BlanksAroundValueAndLineEnds",
                   "   File    A.ZIP   \r\nDesc  two  words \r\r\n",
                   {"A.ZIP", "two  words", "", "", ""}},
        FieldsCase{"KeywordOnlyLinesAndTabsArePassedOver",
                   "Desc\nFile\tTAB.ZIP\nArea X\n",
                   {"", "", "X", "", ""}},
        FieldsCase{"LongValuesCut",
                   "File " + std::string(60, 'f') + "\nDesc " + std::string(150, 'd') + "\nArea " +
                       std::string(90, 'a') + "\nOrigin " + std::string(90, 'o') + "\nFrom " +
                       std::string(90, 'r') + "\n",
                   {std::string(39, 'f'), std::string(99, 'd'), std::string(79, 'a'),
                    std::string(79, 'o'), std::string(79, 'r')}},
        // The tail of a 10,000-character line is not a line of its own, even when it looks like
        // one.
        FieldsCase{"RestOfALongLineIsNotALine",
                   "Desc " + std::string(9995, 'x') + " File EVIL.EXE\nArea GOOD\n",
                   {"", std::string(99, 'x'), "GOOD", "", ""}},
        FieldsCase{"ZeroByteEndsTheValue",
                   std::string("Desc before\0after\nFile F.ZIP\n", 29),
                   {"F.ZIP", "before", "", "", ""}},
        FieldsCase{"NoLineEndAtTheEnd", "Area LAST", {"", "", "LAST", "", ""}}),
    [](const auto& info) { return std::string(info.param.name); });

// The reader has no status to tell the causes apart, so a missing file, a file without write
// permission and a directory all have to give false.
TEST(TicFieldsReadFailure, MissingReadOnlyOrDirectory) {
  TempDir dir;
  writeFile(dir / "ro.tic", "Desc x\n");
  fs::permissions(dir / "ro.tic", fs::perms::owner_read);
  fs::create_directory(dir / "sub.tic");
  for (const std::string& path : {dir / "none.tic", dir / "ro.tic", dir / "sub.tic"}) {
    TicFields f;
    EXPECT_FALSE(readTicFields(path, f)) << path;
  }
}

}  // namespace
}  // namespace qrax
