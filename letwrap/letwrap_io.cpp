#include "letwrap/letwrap_io.h"

#include "common/platform.h"

namespace qrax {

std::FILE* openForUpdate(const std::string& path) {
  if (path.empty()) return nullptr;
  // Opening for writing too refuses read-only files and directories, as the ini reader always
  // did.
  return platform::openFile(path, "r+b");
}

std::string_view untilZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

}  // namespace qrax
