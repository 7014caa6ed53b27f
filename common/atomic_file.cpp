#include "common/atomic_file.h"

#include <utility>

#include "common/platform.h"
#include "common/text.h"

namespace qrax {

AtomicFile::AtomicFile(std::string path, std::string tempPath)
    : path_(std::move(path)), temp_(std::move(tempPath)) {
  if (temp_.empty()) temp_ = path_ + ".$$$";
}

AtomicFile::~AtomicFile() {
  if (file_) abandon();
}

bool AtomicFile::open() {
  if (file_) abandon();
  failed_ = false;
  file_ = platform::openFile(temp_, "wb");
  return file_ != nullptr;
}

bool AtomicFile::write(const void* data, std::size_t n) {
  if (!file_ || failed_) return false;
  if (n > 0 && std::fwrite(data, 1, n, file_) != n) failed_ = true;
  return !failed_;
}

bool AtomicFile::commit() {
  if (!file_) return false;
  bool ok = !failed_ && !std::ferror(file_) && platform::syncFile(file_);
  ok = std::fclose(file_) == 0 && ok;
  file_ = nullptr;
  if (ok) ok = platform::renamePath(temp_, path_);
  if (!ok) {
    platform::removeFile(temp_);
    return false;
  }
  // The new name itself must survive a crash too.
  std::string dir(directoryPart(path_));
  platform::syncDirectory(dir.empty() ? std::string(".") : dir);
  return true;
}

void AtomicFile::abandon() {
  if (file_) {
    std::fclose(file_);
    file_ = nullptr;
  }
  platform::removeFile(temp_);
}

}  // namespace qrax
