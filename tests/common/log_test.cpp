/*
 * Sends messages through the logger and compares what lands on the console, in the log file and in
 * a LogCapture, then answers prompts from a file put in place of stdin. The log file name, the
 * verbose flag and stdin outlive a single test, so the fixtures reset or drain them around it. The
 * log file tests name the file, attach a capture, redirect stderr and send messages; a redirected
 * stderr has to be collected before it can be redirected again.
 */
#include "common/log.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "common/platform.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace qrax {
namespace {

namespace fs = std::filesystem;
using qrax::test::LogCapture;
using qrax::test::readFile;
using qrax::test::TempDir;
using qrax::test::writeFile;

// Every test starts without a log file and without -DEBUG.
class LogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setLogFile("");
    setVerbose(false);
  }
  void TearDown() override {
    // gtest calls TearDown before it destroys the fixture, so the logger lets go of a name inside
    // dir while dir still exists.
    setLogFile("");
    setVerbose(false);
  }
  TempDir dir;
};

TEST_F(LogTest, FormatTextIsBoundedFormatLongIsNot) {
  // bounded is the length formatText may return: 299 characters pass whole, and of 300 the last
  // one is dropped. formatLong has no such limit and is compared with the full text.
  struct Case {
    std::size_t length;
    std::size_t bounded;
  } cases[] = {{0, 0}, {298, 298}, {299, 299}, {300, 299}, {10000, 299}};
  for (const auto& c : cases) {
    std::string text(c.length, 'x');
    EXPECT_EQ(formatText("%s", text.c_str()), text.substr(0, c.bounded)) << c.length;
    EXPECT_EQ(formatLong("%s", text.c_str()), text) << c.length;
  }
  EXPECT_EQ(formatText(" \x10 Q-Rax Scan: %s %d%%\n", "done", 5), " \x10 Q-Rax Scan: done 5%\n");
}

TEST_F(LogTest, MessagesReachConsoleLogFileAndCapture) {
  std::string log = dir / "logs/q-rax.log";
  // The logger makes no directories itself, so this one must exist before the first message.
  fs::create_directory(dir / "logs");
  setLogFile(log);
  LogCapture capture;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(logMessage("\n \x04 Q-Rax ver %s started\n", "3.06"), 0);
  EXPECT_EQ(logMessage(" ? Q-Rax Warning: %s", "no line end"), 0);
  std::string err = ::testing::internal::GetCapturedStderr();
  const std::string expected = "\n \x04 Q-Rax ver 3.06 started\n ? Q-Rax Warning: no line end";
  EXPECT_EQ(err, expected);
  EXPECT_EQ(capture.text(), expected);
  // Nothing added: no time stamp, no line end; a leading "\n" is an empty line in the log.
  EXPECT_EQ(readFile(log), test::textMode(expected));
}

TEST_F(LogTest, LongMessageIsCutEverywhere) {
  std::string log = dir / "q-rax.log";
  setLogFile(log);
  LogCapture capture;
  std::string big(5000, 'm');
  ::testing::internal::CaptureStderr();
  logMessage("%s", big.c_str());
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), big.substr(0, 299));
  EXPECT_EQ(readFile(log), test::textMode(big.substr(0, 299)));
  EXPECT_EQ(capture.text(), big.substr(0, 299));
}

TEST_F(LogTest, MessageCutShortKeepsItsLineEnd) {
  LogCapture capture;
  const std::string path(400, 'p');
  ::testing::internal::CaptureStderr();
  logMessage(" ? Q-Rax Error: Path too long for a delayed record: %s\n", path.c_str());
  logMessage(" \x10 next\n");
  ::testing::internal::GetCapturedStderr();
  // The limit of 299 includes the line end. The fixed words take 52 characters, so 246 of the 400
  // path characters fit before position 298 and "\n" takes the last place. Without it the next
  // message would continue on the same line.
  const std::string first =
      (" ? Q-Rax Error: Path too long for a delayed record: " + path).substr(0, 298) + "\n";
  EXPECT_EQ(capture.text(), first + " \x10 next\n");
}

TEST_F(LogTest, UnopenableLogFileIsSkippedAndTriedAgain) {
  std::string log = dir / "missing/q-rax.log";
  const std::string warning = " ? Q-Rax Warning: Cannot write log file " + log + "\n";
  setLogFile(log);
  LogCapture capture;
  ::testing::internal::CaptureStderr();
  logMessage("first\n");
  // The message reaches the console before the log is tried, so the warning comes after the
  // message that met the failure.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first\n" + warning);
  EXPECT_FALSE(fs::exists(log));

  // No new setLogFile call follows: the next message tries the same name again. "first" is not
  // made up for, so the file holds only "second".
  fs::create_directory(dir / "missing");
  ::testing::internal::CaptureStderr();
  logMessage("second\n");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(log), test::textMode("second\n"));
  EXPECT_EQ(capture.text(), "first\n" + warning + "second\n");

  // Another program's read-only log is not written, also when running as root. (The log is
  // held open from its first message on, so the next run is the one that finds it read-only.)
  ASSERT_TRUE(platform::setReadOnly(log, true));
  setLogFile(log);
  ::testing::internal::CaptureStderr();
  logMessage("third\n");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(log), test::textMode("second\n"));
}

// The log cannot report its own failure: the console is told once each time the log stops
// taking messages, and the messages themselves still reach the console.
TEST_F(LogTest, LogThatCannotBeWrittenIsToldOnTheConsoleOnce) {
  const std::string log = dir / "missing/q-rax.log";
  const std::string warning = " ? Q-Rax Warning: Cannot write log file " + log + "\n";
  setLogFile(log);
  LogCapture capture;
  ::testing::internal::CaptureStderr();
  logMessage("first\n");
  // The log is still failing, so this message brings no second warning.
  logMessage("second\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "first\n" + warning + "second\n");
  fs::create_directory(dir / "missing");
  ::testing::internal::CaptureStderr();
  // This one gets into the log, which ends the failed state; the next failure is therefore
  // reported anew.
  logMessage("third\n");
  // The file has to go first, because fs::remove deletes a directory only when it is empty.
  fs::remove(log);
  fs::remove(dir / "missing");
  // With its directory gone the log cannot be made again under its name, so the failure shows even
  // though the previous message was written.
  logMessage("fourth\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "third\nfourth\n" + warning);
  EXPECT_EQ(capture.text(), "first\n" + warning + "second\nthird\nfourth\n" + warning);
}

TEST_F(LogTest, VerboseMessagesOnlyWithTheFlag) {
  std::string log = dir / "q-rax.log";
  setLogFile(log);
  LogCapture capture;
  ::testing::internal::CaptureStderr();
  // Without the flag the message is dropped before it reaches any output, so neither the capture
  // nor the file has a trace of it.
  logVerbose("hidden %d\n", 1);
  setVerbose(true);
  logVerbose("shown %d\n", 2);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(capture.text(), "shown 2\n");
  EXPECT_EQ(readFile(log), test::textMode("shown 2\n"));
}

TEST_F(LogTest, ConsoleStreamsBypassTheLog) {
  std::string log = dir / "q-rax.log";
  setLogFile(log);
  LogCapture capture;
  std::string longLine(1000, 's');
  ::testing::internal::CaptureStderr();
  ::testing::internal::CaptureStdout();
  // The format pads and cuts to exactly ten characters: "FILES" gets five spaces, which lets a
  // shorter name overwrite a longer one after "\r".
  consoleError("\r   Indexing area %-10.10s\r", "FILES");
  // At 1000 characters this is well over the 299 of a log message, yet it must come out whole.
  consoleError("%s", longLine.c_str());
  consoleOut("Making seenbys.. %s", "done\n");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Making seenbys.. done\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\r   Indexing area FILES     \r" + longLine);
  EXPECT_EQ(capture.text(), "");
  // Naming a log file does not create it; only a message does, and none was sent.
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(LogTest, NestedCapturesBothSeeMessages) {
  ::testing::internal::CaptureStderr();
  LogCapture outer;
  {
    // The inner capture stops observing at the closing brace, while the outer one keeps what it
    // has and goes on collecting.
    LogCapture inner;
    logMessage("a");
    EXPECT_EQ(inner.text(), "a");
  }
  logMessage("b");
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(outer.text(), "ab");
}

TEST_F(LogTest, ObserversMayLeaveWhileBeingTold) {
  std::string seen;
  // The ids are declared ahead of the observers because the lambdas hold them by reference: the
  // first one needs the id of the second, which is not known until that is added.
  LogObserverId second = 0, third = 0;
  const LogObserverId first = addLogObserver([&](std::string_view text) {
    seen += "1" + std::string(text);
    removeLogObserver(second);
  });
  second = addLogObserver([&](std::string_view text) { seen += "2" + std::string(text); });
  third = addLogObserver([&](std::string_view text) {
    seen += "3" + std::string(text);
    removeLogObserver(third);
  });
  ::testing::internal::CaptureStderr();
  logMessage("a");
  logMessage("b");
  removeLogObserver(first);
  removeLogObserver(first);  // unknown by now: nothing happens
  logMessage("c");
  ::testing::internal::GetCapturedStderr();
  // On "a" the first observer removes the second before its turn, so no "2" appears, and the third
  // removes itself after adding "3a". On "b" only the first is left, and "c" finds nobody.
  EXPECT_EQ(seen, "1a3a1b");
}

// ---- Prompts and the abort key, with stdin a file as in a script --------------------------------

class PromptTest : public LogTest {
 protected:
  void feed(const std::string& text) {
    writeFile(dir / "stdin", text);
    // Binary mode keeps "\r\n" as written, so taking off the line end is left to the code under
    // test.
    ASSERT_NE(std::freopen((dir / "stdin").c_str(), "rb", stdin), nullptr);
  }
  void TearDown() override {
    std::string rest;
    // Reads stdin to its end, so that an answer a test left unread cannot reach the next one.
    while (platform::readLine(rest)) {
    }
    LogTest::TearDown();
  }
};

TEST_F(PromptTest, WaitingLineIsTakenAsTyped) {
  // An empty line counts as an answer and gives "", not the default. Only the line end is taken
  // off, spaces stay, and maxLen cuts the rest: "abcdefgh" with 3 gives "abc".
  struct Case {
    const char* input;
    std::size_t maxLen;
    const char* expected;
  } cases[] = {
      {"new tool\n", 255, "new tool"},
      {"  spaces kept  \r\n", 255, "  spaces kept  "},
      {"\n", 255, ""},
      {"abcdefgh\n", 3, "abc"},
  };
  for (const auto& c : cases) {
    feed(c.input);
    ::testing::internal::CaptureStderr();
    std::string got = promptWithTimeout(" ! Enter the description [Waiting 7 seconds]\n --> ", 7,
                                        "(none)", c.maxLen);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              " ! Enter the description [Waiting 7 seconds]\n --> ");
    EXPECT_EQ(got, c.expected) << c.input;
  }
}

TEST_F(PromptTest, ZeroSecondsGivesDefaultWithoutReading) {
  feed("answer\n");
  for (long seconds : {0L, -5L}) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(promptWithTimeout(" ! File X replaces\n --> ", seconds, "X.ZIP", 39), "X.ZIP");
    // The default is shown after a space, with a line end, as if it had been typed.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), " ! File X replaces\n -->  X.ZIP\n");
  }
  // The answer is still there for whoever reads next.
  std::string line;
  ASSERT_TRUE(platform::readLine(line));
  EXPECT_EQ(line, "answer");
}

TEST_F(PromptTest, EndOfInputMeansNobodyAnswersAndTheDefaultIsTakenAtOnce) {
  feed("");
  for (const char* def : {"", "X.ZIP"}) {
    ::testing::internal::CaptureStderr();
    // A limit beyond the test's own: only an answer taken from the end of input passes.
    EXPECT_EQ(promptWithTimeout(" ! Magic\n --> ", 3600, def, 79), def);
    // The space belongs to the default: "X.ZIP" adds " X.ZIP" and a line end, an empty default the
    // line end alone.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string(" ! Magic\n --> ") + (*def ? std::string(" ") + def : "") + "\n");
  }
}

TEST_F(PromptTest, AbortTestNeverReadsScriptInput) {
  // An Escape byte is waiting, but in a script it is part of an answer. Had the abort test read
  // it, the line below would come back empty.
  feed("\x1b\n");
  EXPECT_FALSE(userAbortRequested());
  std::string line;
  ASSERT_TRUE(platform::readLine(line));
  EXPECT_EQ(line, "\x1b");
}

}  // namespace
}  // namespace qrax
