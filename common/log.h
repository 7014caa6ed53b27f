#pragma once

#include <functional>
#include <string>
#include <string_view>

// The log writer and the console. Messages carry their own leading mark and line ends.
namespace qrax {

// Lets the compiler check a printf-style format against its arguments where it knows how.
#if defined(__GNUC__) || defined(__clang__)
#define QRAX_PRINTF(formatIndex, firstArgIndex) \
  __attribute__((format(printf, formatIndex, firstArgIndex)))
#else
#define QRAX_PRINTF(formatIndex, firstArgIndex)
#endif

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

// Whoever wants the messages besides the console and the log file (a test, a report of the
// run): an observer sees each logMessage text as written, in the order observers were added.
using LogObserver = std::function<void(std::string_view text)>;
using LogObserverId = int;
LogObserverId addLogObserver(LogObserver observer);
// Unknown ids are ignored; an observer may remove itself or another while it is called.
void removeLogObserver(LogObserverId id);

}  // namespace qrax
