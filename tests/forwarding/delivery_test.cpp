// The delivery methods on their own: flow files and busy flags, file boxes, TOBESENT.$$$ and
// delayed records, each against a temporary node directory.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "common/log.h"
#include "common/platform.h"
#include "forwarding/delayed_files.h"
#include "forwarding/file_boxes.h"
#include "forwarding/flow_files.h"
#include "forwarding/to_be_sent.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

using test::entries;
using test::exists;
using test::LogCapture;
using test::readFile;
using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

// Builds the node the tests below run on. Its own address is in zone 2, so zone 2 traffic lands in
// `out` itself while zone 3 goes to `out.003`. Only DELAYED is created here. `out` and `boxes`
// stay absent, which lets a test check that they get made, or put a plain file in their place to
// force a failure. No FlagsDir is set either.
MainConfig configIn(const TempDir& dir) {
  MainConfig cfg;
  cfg.programDir = dir.path();
  cfg.own.main = {2, 5020, 999, 0};
  // The directory settings end in a slash because names are appended to them directly, as in
  // `cfg.delayedDir + name`.
  cfg.binkOutbound = dir / "out/";
  cfg.fileBoxes = dir / "boxes/";
  cfg.delayedDir = dir / "DELAYED/";
  fs::create_directories(cfg.delayedDir);
  return cfg;
}

// The node address decides the path in hex: net 1234 is 04d2 and node 56 is 0038, so point 7 of
// 2:1234/56 writes `04d20038.pnt/00000007.flo`. No directory exists beforehand, so the append has
// to create the outbound and the point directory itself.
TEST(FlowFiles, AppendsLinesInCallOrderAndMakesPointDirectories) {
  TempDir dir;
  const MainConfig cfg = configIn(dir);
  ASSERT_TRUE(appendFlowEntry(cfg, {2, 1234, 56, 7}, false, false, false, "/f/a.zip"));
  // The second switch puts `^` in front of the path. Both calls name the same node, so this line
  // must follow the first one in the same flow file.
  ASSERT_TRUE(appendFlowEntry(cfg, {2, 1234, 56, 7}, false, true, false, "/o/a.tic"));
  // With the first and the third switch both set, the file is `.hlo` and not `.dlo`.
  ASSERT_TRUE(appendFlowEntry(cfg, {3, 2, 10, 0}, true, false, true, "/f/b.zip"));
  const FlowEntry both[] = {{"/f/c.zip", false}, {"/o/c.tic", true}};
  ASSERT_TRUE(appendFlowEntries(cfg, {2, 2, 10, 0}, false, true, both));
  EXPECT_EQ(readFile(dir / "out/04d20038.pnt/00000007.flo"), "/f/a.zip\r\n^/o/a.tic\r\n");
  EXPECT_EQ(readFile(dir / "out.003/0002000a.hlo"), "/f/b.zip\r\n");
  EXPECT_EQ(readFile(dir / "out/0002000a.dlo"), "/f/c.zip\r\n^/o/c.tic\r\n");
}

// A plain file occupies the outbound's path, so neither a flow file in it nor a point directory
// below it can be created. Both address forms must report this as false.
TEST(FlowFiles, UnwritableOutboundFails) {
  TempDir dir;
  const MainConfig cfg = configIn(dir);
  writeFile(dir / "out", "a file where the outbound should be");
  EXPECT_FALSE(appendFlowEntry(cfg, {2, 2, 10, 0}, false, false, false, "/f/a.zip"));
  EXPECT_FALSE(appendFlowEntry(cfg, {2, 2, 10, 1}, false, false, false, "/f/a.zip"));
}

TEST(BusyFlags, BsyInAnyCaseAndOnlyTheNodesOwn) {
  TempDir dir;
  MainConfig cfg = configIn(dir);
  LogCapture log;
  // The outbound directory does not exist yet at this point; that counts as not busy and logs
  // nothing, as the exact log text checked below shows.
  EXPECT_FALSE(isBinkBusy(cfg, {2, 2, 10, 0}));
  writeFile(dir / "out/0002000A.BSY", "");
  EXPECT_TRUE(isBinkBusy(cfg, {2, 2, 10, 0}));
  EXPECT_EQ(log.text(), " ? Q-Rax Warning: detected busy flag for 2:2/10.0 \n");
  // A busy boss does not make its points busy; a point's flag lies in its point directory.
  EXPECT_FALSE(isBinkBusy(cfg, {2, 2, 10, 1}));
  // The point's flag is named after the point number alone, since the directory around it already
  // carries net and node.
  writeFile(dir / "out/0002000a.pnt/00000001.bsy", "");
  EXPECT_TRUE(isBinkBusy(cfg, {2, 2, 10, 1}));
  // Same net and node as the busy 2:2/10 but in another zone: the lookup goes to `out.003`, where
  // there is no flag yet.
  EXPECT_FALSE(isBinkBusy(cfg, {3, 2, 10, 0}));
  writeFile(dir / "out.003/0002000a.bsy", "");
  EXPECT_TRUE(isBinkBusy(cfg, {3, 2, 10, 0}));
}

// The extension must begin with a back quote and may have at most two characters after it. The
// stem is matched whatever its case: the accepted file is written as `952671cf`, the refused ones
// as `952671CF`.
TEST(BusyFlags, FlagsDirectoryWithTheBackQuoteExtension) {
  TempDir dir;
  MainConfig cfg = configIn(dir);
  EXPECT_FALSE(isFlagsDirBusy(cfg, {2, 5020, 17, 0}));  // no FlagsDir: never busy
  cfg.flagsDir = dir / "flags/";
  writeFile(dir / "flags/952671CF.BSY", "");   // not a back-quote extension
  writeFile(dir / "flags/952671CF.`BSY", "");  // three characters after it: no flag
  EXPECT_FALSE(isFlagsDirBusy(cfg, {2, 5020, 17, 0}));
  writeFile(dir / "flags/952671cf.`b", "");
  EXPECT_TRUE(isFlagsDirBusy(cfg, {2, 5020, 17, 0}));
  // Point 0 and no point give the same name; another point another one.
  EXPECT_FALSE(isFlagsDirBusy(cfg, {2, 5020, 17, 1}));
}

// The short name is base 32: two digits for the zone, three each for net and node, then the point
// as a two-digit extension. For 2:451/10, 451 is 14*32+3, giving `0E3`, and 10 gives `00A`, hence
// `020E300A.00`. A hold box adds `H` to the short form but `.H` to the long one. The largest
// values that fit are 1023 (`VV`) for zone and point and 32767 (`VVV`) for net and node; 1024
// would need a third digit, so the long form is used even when not asked for.
TEST(FileBoxes, NamesLongAndShort) {
  struct Case {
    FtnAddress node;
    bool hold, longForm;
    std::string expected;
  };
  const Case cases[] = {
      {{2, 451, 10, 0}, false, false, "/b/020E300A.00/"},
      {{2, 451, 10, 0}, true, false, "/b/020E300A.00H/"},
      {{2, 451, 10, 3}, false, false, "/b/020E300A.03/"},
      {{2, 451, 10, 0}, false, true, "/b/2.451.10.0/"},
      {{2, 451, 10, 0}, true, true, "/b/2.451.10.0.H/"},
      {{1023, 32767, 32767, 1023}, true, false, "/b/VVVVVVVV.VVH/"},
      // Beyond what base 32 can say in its digits: the long form.
      {{1024, 1, 1, 0}, false, false, "/b/1024.1.1.0/"},
      {{2, 1, 1, 1024}, true, false, "/b/2.1.1.1024.H/"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fileBoxName(test::native("/b/"), c.node, c.hold, c.longForm),
              test::native(c.expected))
        << c.expected;
  }
}

// The long form is requested in every call, but without `fileBoxLongNames` the short name is used
// instead. Both first calls share one `state`, which is how the warning comes out once and not per
// box; a fresh state for each call would defeat that.
TEST(FileBoxes, LongFormWarnedOnceWithoutLongNames) {
  TempDir dir;
  MainConfig cfg = configIn(dir);
  FileBoxState state;
  LogCapture log;
  EXPECT_EQ(fileBoxDir(cfg, {2, 451, 10, 0}, false, true, state), dir / "boxes/020E300A.00/");
  EXPECT_EQ(fileBoxDir(cfg, {2, 451, 10, 0}, true, true, state), dir / "boxes/020E300A.00H/");
  EXPECT_EQ(log.text(), " ! Q-Rax Warning: Filebox directory does not support long file names.\n");
  EXPECT_TRUE(fs::is_directory(dir / "boxes/020E300A.00H"));
  cfg.fileBoxLongNames = true;
  EXPECT_EQ(fileBoxDir(cfg, {2, 451, 10, 0}, false, true, state), dir / "boxes/2.451.10.0/");
}

// With a plain file where the boxes directory belongs, the result tests false and the error names
// the full box path that was wanted.
TEST(FileBoxes, DirectoryThatCannotBeMade) {
  TempDir dir;
  MainConfig cfg = configIn(dir);
  writeFile(dir / "boxes", "a file");
  FileBoxState state;
  LogCapture log;
  EXPECT_FALSE(fileBoxDir(cfg, {2, 451, 10, 0}, false, false, state));
  EXPECT_EQ(log.text(),
            " ! Q-Rax Error: Unable to create directory " + (dir / "boxes/020E300A.00/") + "\n");
}

TEST(ToBeSent, LinesInTheFlavoursBoxFallingBackToTheOther) {
  TempDir dir;
  const MainConfig cfg = configIn(dir);
  ASSERT_TRUE(appendToBeSent(cfg, {2, 451, 10, 0}, true, false, "/f/a.zip"));
  ASSERT_TRUE(appendToBeSent(cfg, {2, 451, 10, 0}, true, true, "/o/a.tic"));
  EXPECT_EQ(readFile(dir / "boxes/020E300A.00H/TOBESENT.$$$"), "/f/a.zip\r\n^/o/a.tic\r\n");

  // The hold box's list cannot be opened: the line goes to the normal box.
  fs::remove(dir / "boxes/020E300A.00H/TOBESENT.$$$");
  // A directory under the list's own name makes opening the list fail while the box itself remains
  // usable, which is the case that triggers the fallback.
  fs::create_directories(dir / "boxes/020E300A.00H/TOBESENT.$$$");
  ASSERT_TRUE(appendToBeSent(cfg, {2, 451, 10, 0}, true, false, "/f/b.zip"));
  EXPECT_EQ(readFile(dir / "boxes/020E300A.00/TOBESENT.$$$"), "/f/b.zip\r\n");
  fs::create_directories(dir / "boxes/020E300A.00/TOBESENT.$$$.x");
  fs::remove(dir / "boxes/020E300A.00/TOBESENT.$$$");
  // Now both boxes have a directory in place of the list, so there is no box left to fall back to
  // and the call must fail. The list file written above has to be removed first, because a
  // directory cannot be created over it.
  fs::create_directories(dir / "boxes/020E300A.00/TOBESENT.$$$");
  EXPECT_FALSE(appendToBeSent(cfg, {2, 451, 10, 0}, true, false, "/f/c.zip"));
}

// A list that opens but takes no write: the lines go to no list at all, not to the other
// flavour's box, and the list keeps what it held; a delayed record stays for the next run.
TEST(ToBeSent, FailedWriteGoesToNoListAndKeepsTheDelayedRecord) {
  // Both a full disk and an I/O error are tried, as a failed write must have the same outcome
  // whatever its cause.
  for (const int error : {ENOSPC, EIO}) {
    SCOPED_TRACE(error);
    TempDir dir;
    const MainConfig cfg = configIn(dir);
    const std::string list = dir / "boxes/020E300A.00H/TOBESENT.$$$";
    const std::string b = test::native("/f/b.zip"), bTic = test::native("/o/b.tic");
    writeFile(list, "/f/old.zip\r\n");
    const FlowEntry both[] = {{"/f/a.zip", false}, {"/o/a.tic", true}};
    // Makes the next write fail with this error. It is armed after the old list has been set up,
    // right before the call under test.
    platform::failNth(platform::FaultOp::kWrite, 1, error);
    EXPECT_FALSE(appendToBeSent(cfg, {2, 451, 10, 0}, true, both));
    EXPECT_EQ(readFile(list), "/f/old.zip\r\n");
    EXPECT_FALSE(exists(dir / "boxes/020E300A.00/TOBESENT.$$$"));

    // X with H leads to the hold box, the same list that the direct call above failed to extend.
    ASSERT_TRUE(keepDelayedFile(cfg, {2, 451, 10, 0}, flag::X | flag::H, b, bTic));
    LogCapture log;
    // Armed only after the record has been stored, so that the failure hits the handing over and
    // not the keeping of the record.
    platform::failNth(platform::FaultOp::kWrite, 1, error);
    EXPECT_EQ(processDelayedFiles(cfg).kept, 1);
    EXPECT_EQ(readFile(list), "/f/old.zip\r\n");
    EXPECT_NE(log.text().find(" ? Q-Rax Error: Cannot hand over delayed file b.zip for "
                              "2:451/10.0, kept\n"),
              std::string::npos)
        << log.text();
    // The fault fires once, so this run succeeds without any further setup. Each line appears
    // exactly once after the old content, which proves that the failed attempts left no partial or
    // duplicate lines behind.
    EXPECT_EQ(processDelayedFiles(cfg).processed, 1);
    EXPECT_EQ(readFile(list), "/f/old.zip\r\n" + b + "\r\n^" + bTic + "\r\n");
    EXPECT_FALSE(exists(dir / "boxes/020E300A.00/TOBESENT.$$$"));
    platform::clearFaults();
  }
}

// A record is a 12-byte head followed by two 256-byte path fields at offsets 12 and 268, so 12 +
// 256 + 256 = 524. Records outlive the run that wrote them, so changing this layout would make
// those already in DELAYED unreadable.
TEST(DelayedRecords, LayoutOf524Bytes) {
  const std::string b =
      encodeDelayedRecord({{2, 5020, 17, 1}, flag::I | flag::H, "/f/a.zip", "/o/a.tic"});
  ASSERT_EQ(b.size(), 524u);
  // Little-endian numbers: zone, net, node and point in two bytes each, then four bytes of flags.
  // Net 5020 is 0x139c and is stored as 9c 13. The explicit length is needed because the literal
  // contains zero bytes.
  EXPECT_EQ(b.substr(0, 12), std::string("\x02\x00\x9c\x13\x11\x00\x01\x00\x01\x08\x00\x00", 12));
  EXPECT_EQ(b.substr(12, 9), std::string("/f/a.zip\0", 9));
  EXPECT_EQ(b.substr(268, 9), std::string("/o/a.tic\0", 9));
  // The second path ends with its zero at offset 276, so everything from 277 on must be zero
  // padding.
  EXPECT_EQ(b.find_first_not_of('\0', 277), std::string::npos);
  const std::optional<DelayedRecord> r = decodeDelayedRecord(b);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->node, (FtnAddress{2, 5020, 17, 1}));
  EXPECT_EQ(r->flags, flag::I | flag::H);
  EXPECT_EQ(r->secondPath, "/o/a.tic");
  // One byte short is refused, and so is a record of the right size with senseless content: the
  // length alone does not make a record valid.
  EXPECT_FALSE(decodeDelayedRecord(b.substr(0, 523)));
  EXPECT_FALSE(decodeDelayedRecord(std::string(524, 'x')));
}

// The record files of DELAYED, read whole.
std::vector<std::string> delayed(const MainConfig& cfg) {
  std::vector<std::string> out;
  for (const std::string& name : entries(cfg.delayedDir))
    out.push_back(readFile(cfg.delayedDir + name));
  return out;
}

TEST(DelayedRecords, KeptWhileBusyAndForeverWithZ) {
  TempDir dir;
  const MainConfig cfg = configIn(dir);
  LogCapture log;
  ASSERT_TRUE(keepDelayedFile(cfg, {2, 2, 10, 0}, flag::I | flag::D, test::native("/f/a.zip"),
                              test::native("/o/a.tic")));
  ASSERT_TRUE(keepDelayedFile(cfg, {2, 2, 11, 0}, flag::I | flag::Z, test::native("/f/b.zip"), ""));
  EXPECT_EQ(log.text(),
            " ? Q-Rax Warning: Temporary keeping file a.zip for 2:2/10.0\n"
            " ? Q-Rax Warning: Temporary keeping file b.zip for 2:2/11.0\n");
  ASSERT_EQ(delayed(cfg).size(), 2u);
  // The run finds records by name, so what is kept must carry the `qr` prefix and the `.TMP`
  // extension.
  for (const std::string& name : entries(cfg.delayedDir)) {
    EXPECT_EQ(name.substr(0, 2), "qr");
    EXPECT_EQ(name.substr(name.size() - 4), ".TMP");
  }

  // Only the first record's node is made busy. The second record is held by its Z flag, and the
  // log shows that this happens without a message.
  writeFile(dir / "out/0002000a.bsy", "");
  log.clear();
  DelayedRun run = processDelayedFiles(cfg);
  EXPECT_EQ(run.processed, 0);
  EXPECT_EQ(run.kept, 2);
  EXPECT_EQ(log.text(), " ? Q-Rax Warning: detected busy flag for 2:2/10.0 \n");

  fs::remove(dir / "out/0002000a.bsy");
  log.clear();
  run = processDelayedFiles(cfg);
  EXPECT_EQ(run.processed, 1);
  EXPECT_EQ(log.text(), " \x10 Q-Rax: temporary delayed file a.zip proceed for 2:2/10.0\n");
  // The D flag kept in the record turns the flow file into a `.dlo`, and the second path becomes
  // the `^` line.
  EXPECT_EQ(readFile(dir / "out/0002000a.dlo"), test::native("/f/a.zip\r\n^/o/a.tic\r\n"));
  ASSERT_EQ(delayed(cfg).size(), 1u);  // the Z record stays
  EXPECT_EQ(processDelayedFiles(cfg).kept, 1);
  EXPECT_EQ(delayed(cfg).size(), 1u);
}

TEST(DelayedRecords, ToBeSentRecordsAndRecordsWhoseLinesCannotBeWritten) {
  TempDir dir;
  MainConfig cfg = configIn(dir);
  ASSERT_TRUE(keepDelayedFile(cfg, {2, 451, 10, 0}, flag::X | flag::H, test::native("/f/a.zip"),
                              test::native("/o/a.tic")));
  ASSERT_TRUE(keepDelayedFile(cfg, {2, 2, 10, 0}, flag::I, test::native("/f/b.zip"), ""));
  writeFile(dir / "out", "not a directory");
  LogCapture log;
  const DelayedRun run = processDelayedFiles(cfg);
  EXPECT_EQ(run.processed, 1);
  EXPECT_EQ(run.kept, 1);
  EXPECT_EQ(readFile(dir / "boxes/020E300A.00H/TOBESENT.$$$"),
            test::native("/f/a.zip\r\n^/o/a.tic\r\n"));
  EXPECT_NE(
      log.text().find(" ? Q-Rax Error: Cannot hand over delayed file b.zip for 2:2/10.0, kept\n"),
      std::string::npos)
      << log.text();
  EXPECT_EQ(delayed(cfg).size(), 1u);
}

TEST(DelayedRecords, ShortOrGarbledRecordIsRenamedAsideNotLost) {
  TempDir dir;
  const MainConfig cfg = configIn(dir);
  const std::string good = encodeDelayedRecord({{2, 2, 10, 0}, flag::I, "/f/a.zip", ""});
  // 300 bytes cover the head and the whole first path field, which ends at 268, and cut into the
  // second. The file path is thus still legible, yet the record must not be acted on, as the
  // missing flow file at the end confirms.
  writeFile(cfg.delayedDir + "qr000001.TMP", good.substr(0, 300));
  // The lower-case extension is picked up as well, and the renamed file gets an upper-case `.BAD`
  // all the same.
  writeFile(cfg.delayedDir + "qr000002.tmp", std::string(524, '\x7f'));
  LogCapture log;
  const DelayedRun run = processDelayedFiles(cfg);
  EXPECT_EQ(run.damaged, 2);
  EXPECT_EQ(entries(cfg.delayedDir), (std::vector<std::string>{"qr000001.BAD", "qr000002.BAD"}));
  EXPECT_EQ(readFile(cfg.delayedDir + "qr000001.BAD"), good.substr(0, 300));
  EXPECT_NE(log.text().find(" ? Q-Rax Warning: Delayed file " + cfg.delayedDir +
                            "qr000001.TMP is damaged (300 bytes), renamed to " + cfg.delayedDir +
                            "qr000001.BAD\n"),
            std::string::npos)
      << log.text();
  EXPECT_FALSE(exists(dir / "out/0002000a.flo"));
}

// Only content that is no record goes aside as .BAD; a file the disk fails to give is no proof
// of that, and stays to be handed over by a later run.
TEST(DelayedRecords, UnreadableRecordStaysDamagedOneGoesAside) {
  const std::string good = encodeDelayedRecord({{2, 2, 10, 0}, flag::I, "/f/a.zip", ""});
  struct Case {
    const char* what;
    std::string content;
    platform::FaultOp fault;
    int error;  // 0: no fault
    const char* left;
    const char* logged;
  };
  // In the expected messages `@` stands for the DELAYED directory, whose path differs with each
  // temporary directory and is filled in below.
  const Case cases[] = {
      {"read fails", good, platform::FaultOp::kRead, EIO, "qr000001.TMP",
       " ? Q-Rax Error: Cannot read delayed file @qr000001.TMP, kept\n"},
      {"open fails", good, platform::FaultOp::kOpen, EMFILE, "qr000001.TMP",
       " ? Q-Rax Error: Cannot read delayed file @qr000001.TMP, kept\n"},
      {"short record", good.substr(0, 300), platform::FaultOp::kRead, 0, "qr000001.BAD",
       " ? Q-Rax Warning: Delayed file @qr000001.TMP is damaged (300 bytes), renamed to "
       "@qr000001.BAD\n"},
      {"garbled record", std::string(524, '\x7f'), platform::FaultOp::kRead, 0, "qr000001.BAD",
       " ? Q-Rax Warning: Delayed file @qr000001.TMP is damaged (524 bytes), renamed to "
       "@qr000001.BAD\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const MainConfig cfg = configIn(dir);
    writeFile(cfg.delayedDir + "qr000001.TMP", c.content);
    // Armed after the record has been written, so the first read or open to fail belongs to the
    // run under test.
    if (c.error != 0) platform::failNth(c.fault, 1, c.error);
    LogCapture log;
    const DelayedRun run = processDelayedFiles(cfg);
    // Cleared before the checks, which read the directory and the files themselves.
    platform::clearFaults();
    std::string logged = c.logged;
    // Each pass replaces the first `@` left; the messages about damaged records contain two.
    for (std::size_t at; (at = logged.find('@')) != std::string::npos;)
      logged.replace(at, 1, cfg.delayedDir);
    EXPECT_EQ(log.text(), logged);
    EXPECT_EQ(entries(cfg.delayedDir), std::vector<std::string>{c.left});
    EXPECT_EQ(readFile(cfg.delayedDir + c.left), c.content);
    EXPECT_EQ(run.processed, 0);
    // The single record is counted either as kept or as damaged, never as both; the name left in
    // the directory tells which one applied.
    EXPECT_EQ(run.kept + run.damaged, 1);
    EXPECT_FALSE(exists(dir / "out/0002000a.flo"));
    if (c.error != 0) {
      // Read again, the kept record is handed over.
      EXPECT_EQ(processDelayedFiles(cfg).processed, 1);
      EXPECT_EQ(readFile(dir / "out/0002000a.flo"), "/f/a.zip\r\n");
      EXPECT_TRUE(entries(cfg.delayedDir).empty());
    }
  }
}

// The path is 301 characters long and the field holds 256 bytes. The call must refuse it instead
// of cutting it short, and must leave no record file behind.
TEST(DelayedRecords, PathTooLongForTheRecordIsRefused) {
  TempDir dir;
  const MainConfig cfg = configIn(dir);
  LogCapture log;
  EXPECT_FALSE(keepDelayedFile(cfg, {2, 2, 10, 0}, flag::I, "/" + std::string(300, 'a'), ""));
  EXPECT_TRUE(delayed(cfg).empty());
  EXPECT_NE(log.text().find("too long for a delayed record"), std::string::npos);
}

}  // namespace
}  // namespace qrax
