#pragma once

#include <functional>
#include <string>
#include <string_view>

// The log writer and the console. Messages carry their own leading mark and line ends.
namespace qrax {

#define QRAX_PRINTF(a, b) __attribute__((format(printf, a, b)))

// printf into a string bounded to 299 characters (the one checked formatter of the program).
std::string formatText(const char* fmt, ...) QRAX_PRINTF(1, 2);
// Unbounded variant for texts that are not messages (file lines, message bodies).
std::string formatLong(const char* fmt, ...) QRAX_PRINTF(1, 2);

void setLogFile(std::string path);  // empty: no log file
const std::string& logFile();
void setVerbose(bool on);
bool verbose();

// Error stream and, when set, the log file (opened for appending and closed for each message).
int logMessage(const char* fmt, ...) QRAX_PRINTF(1, 2);
// logMessage only with the verbose flag.
int logVerbose(const char* fmt, ...) QRAX_PRINTF(1, 2);
// Error stream only (syntax text, configuration warnings, progress lines).
void consoleError(const char* fmt, ...) QRAX_PRINTF(1, 2);
// Standard output only (step texts).
void consoleOut(const char* fmt, ...) QRAX_PRINTF(1, 2);

// Writes the prompt, then waits up to the given seconds for the operator; the typed line (at
// most maxLen characters) or the default.
std::string promptWithTimeout(const std::string& prompt, long seconds, const std::string& def,
                              std::size_t maxLen);
// True when the operator pressed Esc.
bool userAbortRequested();

// Tests: while alive, every logMessage text is also appended to text().
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }
  // Appends the text to every live capture.
  static void deliver(const std::string& text);

 private:
  std::string text_;
  LogCapture* previous_;
};

}  // namespace qrax
