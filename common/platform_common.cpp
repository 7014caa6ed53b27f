// The parts of the platform layer that every platform shares.

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "common/platform.h"
#include "common/platform_faults.h"
#include "common/platform_input.h"

namespace qrax::platform {

namespace {

// Makes a chosen call of an operation fail with a chosen errno, passes stdio reads and writes
// through those counters, and cuts buffered standard input into lines. The line functions share
// one buffer, which fillInput tops up, and readFailed relies on the mark that readBytes leaves.
struct FaultCounter {
  int armedAt = 0;  // 0: disarmed
  int seen = 0;
  int error = ENOSPC;
};
std::array<FaultCounter, 7> faults;
// The file whose read an injected fault failed, until its next read.
std::FILE* gFaultedRead = nullptr;

const auto kStart = std::chrono::steady_clock::now();

}  // namespace

void failNth(FaultOp op, int nth, int error) {
  faults[static_cast<std::size_t>(op)] = {nth > 0 ? nth : 0, 0, error};
}

void clearFaults() {
  faults = {};
  gFaultedRead = nullptr;
}

bool faultDue(FaultOp op) {
  FaultCounter& c = faults[static_cast<std::size_t>(op)];
  // Armed at 3, seen goes 1, 2, 3 and the third call fails; disarming then makes the fault strike
  // once.
  if (c.armedAt == 0 || ++c.seen != c.armedAt) return false;
  c.armedAt = 0;
  errno = c.error;
  return true;
}

bool writeBytes(std::FILE* f, const void* data, std::size_t n) {
  if (!f) return false;
  // Returns before faultDue, so an empty write does not count towards the nth.
  if (n == 0) return true;
  if (faultDue(FaultOp::kWrite)) return false;
  return std::fwrite(data, 1, n, f) == n;
}

std::size_t readBytes(std::FILE* f, void* data, std::size_t n) {
  if (!f) return 0;
  if (f == gFaultedRead) gFaultedRead = nullptr;
  if (n == 0) return 0;
  if (faultDue(FaultOp::kRead)) {
    gFaultedRead = f;
    return 0;
  }
  return std::fread(data, 1, n, f);
}

bool readFailed(std::FILE* f) {
  // An injected fault never touches the stream, so ferror alone would miss it.
  return f && (std::ferror(f) || f == gFaultedRead);
}

int64_t nowSeconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

int64_t msSinceStart() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               kStart)
      .count();
}

std::string& inputBuffer() {
  static std::string buffer;
  return buffer;
}

bool takeLine(std::string& line) {
  std::string& buf = inputBuffer();
  std::size_t nl = buf.find('\n');
  if (nl == std::string::npos) return false;
  // For "ab\ncd" this appends "ab" after whatever line already holds, and "cd" stays buffered.
  line.append(buf, 0, nl);
  buf.erase(0, nl + 1);
  return true;
}

bool readBufferedLine(std::string& line) {
  while (!takeLine(line)) {
    if (!fillInput()) {
      // A last line without its line end still counts.
      std::string& buf = inputBuffer();
      if (buf.empty() && line.empty()) return false;
      line += buf;
      buf.clear();
      break;
    }
  }
  // Drops one CR at most; a blank line still returns true, unlike the end of input.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

}  // namespace qrax::platform
