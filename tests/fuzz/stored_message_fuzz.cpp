// decodeStoredMessage and the robot's reading of the control lines, on the bytes alone.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "ftn/msg_file.h"
#include "robot/request_scan.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::optional<StoredMessage> m = decodeStoredMessage(fuzz::asText(data, size));
  if (!m) return 0;
  const RequestAddresses a = readControlLines(m->header, m->text, 2);
  RequestLineReader lines(m->text, a.bodyStart);
  std::string line;
  while (lines.next(line)) {
  }
  return 0;
}
