// The parts of the platform layer that every platform shares.

#include <array>
#include <cerrno>
#include <chrono>
#include <ctime>

#include "common/platform.h"
#include "common/platform_faults.h"

namespace qrax::platform {

namespace {

struct FaultCounter {
  int armedAt = 0;  // 0: disarmed
  int seen = 0;
};
std::array<FaultCounter, 3> faults;

const auto kStart = std::chrono::steady_clock::now();

}  // namespace

void failNth(FaultOp op, int nth) {
  faults[static_cast<std::size_t>(op)] = {nth > 0 ? nth : 0, 0};
}

void clearFaults() {
  faults = {};
}

bool faultDue(FaultOp op) {
  FaultCounter& c = faults[static_cast<std::size_t>(op)];
  if (c.armedAt == 0 || ++c.seen != c.armedAt) return false;
  c.armedAt = 0;
  errno = ENOSPC;
  return true;
}

bool writeBytes(std::FILE* f, const void* data, std::size_t n) {
  if (!f) return false;
  if (n == 0) return true;
  if (faultDue(FaultOp::kWrite)) return false;
  return std::fwrite(data, 1, n, f) == n;
}

int64_t nowSeconds() {
  return static_cast<int64_t>(std::time(nullptr));
}

int64_t msSinceStart() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                               kStart)
      .count();
}

}  // namespace qrax::platform
