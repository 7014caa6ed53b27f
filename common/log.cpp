#include "common/log.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string_view>
#include <utility>
#include <vector>

#include "common/capacities.h"
#include "common/platform.h"

namespace qrax {

namespace {

std::string gLogFile;
bool gLogFailing = false;  // the last append to the log file failed
bool gVerbose = false;

struct Observer {
  LogObserverId id;
  LogObserver notify;
};
std::vector<Observer> gObservers;
LogObserverId gLastObserverId = 0;

constexpr int kEsc = 27;

std::string formatBounded(const char* fmt, va_list args) {
  char buffer[kMaxLogMessage + 1];
  int n = std::vsnprintf(buffer, sizeof buffer, fmt, args);
  if (n < 0) return {};
  std::string out(buffer, std::min<std::size_t>(static_cast<std::size_t>(n), kMaxLogMessage));
  // A message cut short keeps its line end, or the next one would run on in its line (a long
  // file name in a path is enough).
  if (static_cast<std::size_t>(n) > kMaxLogMessage && std::string_view(fmt).ends_with('\n')) {
    out.back() = '\n';
  }
  return out;
}

std::string formatUnbounded(const char* fmt, va_list args) {
  va_list again;
  va_copy(again, args);
  char small[512];
  int n = std::vsnprintf(small, sizeof small, fmt, args);
  std::string out;
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    out.assign(small, static_cast<std::size_t>(n));
  } else if (n >= 0) {
    out.resize(static_cast<std::size_t>(n) + 1);
    std::vsnprintf(out.data(), out.size(), fmt, again);
    out.resize(static_cast<std::size_t>(n));
  }
  va_end(again);
  return out;
}

void writeStream(std::FILE* stream, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

void notifyObservers(const std::string& text) {
  if (gObservers.empty()) return;
  // An observer may add or remove observers while it is called: those present now are told,
  // unless they were removed before their turn.
  std::vector<LogObserverId> ids;
  for (const Observer& o : gObservers) ids.push_back(o.id);
  for (LogObserverId id : ids) {
    auto it = std::find_if(gObservers.begin(), gObservers.end(),
                           [id](const Observer& o) { return o.id == id; });
    if (it == gObservers.end()) continue;
    const LogObserver notify = it->notify;
    notify(text);
  }
}

void emit(const std::string& text) {
  writeStream(stderr, text);
  notifyObservers(text);
  if (gLogFile.empty()) return;
  // One write at the end of the file, opened for the message (in effect): other programs may
  // append between two messages, and a log renamed or removed meanwhile is found anew.
  const bool written =
      static_cast<bool>(platform::appendToFile(gLogFile, text, platform::AppendAs::kLog));
  // The message itself is on the console already. The log cannot tell of its own failure, so
  // the console (and observers) are told once each time the log stops taking messages.
  if (!written && !gLogFailing) {
    const std::string warning =
        formatText(" ? Q-Rax Warning: Cannot write log file %s\n", gLogFile.c_str());
    writeStream(stderr, warning);
    notifyObservers(warning);
  }
  gLogFailing = !written;
}

}  // namespace

std::string formatText(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = formatBounded(fmt, args);
  va_end(args);
  return out;
}

std::string formatLong(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string out = formatUnbounded(fmt, args);
  va_end(args);
  return out;
}

void setLogFile(std::string path) {
  gLogFile = std::move(path);
  gLogFailing = false;
}
const std::string& logFile() {
  return gLogFile;
}
void setVerbose(bool on) {
  gVerbose = on;
}
bool verbose() {
  return gVerbose;
}

namespace {
void emitFormatted(const char* fmt, va_list args) {
  emit(formatBounded(fmt, args));
}
}  // namespace

int logMessage(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  emitFormatted(fmt, args);
  va_end(args);
  return 0;
}

int logVerbose(const char* fmt, ...) {
  if (!gVerbose) return 0;
  va_list args;
  va_start(args, fmt);
  emitFormatted(fmt, args);
  va_end(args);
  return 0;
}

void consoleError(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = formatUnbounded(fmt, args);
  va_end(args);
  writeStream(stderr, text);
}

void consoleOut(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  std::string text = formatUnbounded(fmt, args);
  va_end(args);
  writeStream(stdout, text);
}

std::string promptWithTimeout(const std::string& prompt, long seconds, const std::string& def,
                              std::size_t maxLen) {
  writeStream(stderr, prompt);
  const int64_t start = platform::nowSeconds();
  auto takeDefault = [&def] {
    writeStream(stderr, def.empty() ? std::string("\n") : " " + def + "\n");
    return def;
  };
  for (;;) {
    // The clock is asked before the keyboard: a limit of 0 never takes a key.
    if (platform::nowSeconds() - start >= seconds) return takeDefault();
    if (platform::keyWaiting() || platform::lineWaiting()) {
      std::string line;
      if (platform::readLine(line)) return line.substr(0, maxLen);
      // End of input (cron, </dev/null): nobody will answer, so waiting is no use.
      return takeDefault();
    }
    platform::sleepMs(50);
  }
}

bool userAbortRequested() {
  if (!platform::keyWaiting()) return false;
  int key = platform::readKey();
  if (key != kEsc) return false;
  // Esc followed at once by more bytes is a cursor or function key, not Esc pressed alone.
  if (!platform::keyWaiting()) return true;
  while (platform::keyWaiting() && platform::readKey() >= 0) {
  }
  return false;
}

LogObserverId addLogObserver(LogObserver observer) {
  gObservers.push_back({++gLastObserverId, std::move(observer)});
  return gLastObserverId;
}

void removeLogObserver(LogObserverId id) {
  std::erase_if(gObservers, [id](const Observer& o) { return o.id == id; });
}

}  // namespace qrax
