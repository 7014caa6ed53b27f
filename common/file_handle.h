#pragma once

#include <cstdio>
#include <memory>

namespace qrax {

struct FileCloser {
  void operator()(std::FILE* f) const noexcept {
    if (f) std::fclose(f);
  }
};
// An open file closed when its owner goes, on every path. close() reports the close's own error
// (the last buffered write) where that matters.
using FileHandle = std::unique_ptr<std::FILE, FileCloser>;

// Closes the file now; false when the close (the final flush) failed.
inline bool closeFile(FileHandle& f) {
  if (!f) return true;
  const bool ok = std::fclose(f.release()) == 0;
  return ok;
}

}  // namespace qrax
