// readTic over one TIC file, then the TIC a toss would write from what was read.

#include <cstddef>
#include <cstdint>

#include "ftn/tic.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const OwnAddresses own{{2, 5020, 999, 0}, {{2, 5020, 999, 1}, {9999, 1, 1, 0}}};
  // One TicInfo for every input, as a walk reuses one for every TIC.
  static TicInfo tic;
  const std::string path = fuzz::ScratchDir::get().write("IN.TIC", data, size);
  if (readTic(path, tic, own) != TicRead::kRead) return 0;
  const FtnAddress seenBy[] = {{2, 5020, 1, 0}, {2, 5020, 17, 0}};
  const TicAddressing addressing{.to = {2, 5020, 17, 0},
                                 .from = own.main,
                                 .fourD = size % 2 == 0,
                                 .seenBy = seenBy,
                                 .password = "SECRET"};
  formatTic(tic, addressing, 1765886400, "UTC");
  return 0;
}
