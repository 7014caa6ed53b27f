#include "common/atomic_file.h"

#include <utility>

#include "common/platform.h"
#include "common/text.h"

namespace qrax {

AtomicFile::AtomicFile(std::string path, std::string tempPath)
    : path_(std::move(path)), givenTemp_(std::move(tempPath)) {
  temp_ = givenTemp_.empty() ? path_ + kScratchSuffix : givenTemp_;
  target_ = path_;
}

AtomicFile::~AtomicFile() {
  abandon();
}

bool AtomicFile::open(bool exclusive) {
  abandon();
  failed_ = false;
  target_ = platform::followLink(path_);
  if (givenTemp_.empty()) {
    temp_ = target_ + kScratchSuffix;
  } else if (target_ != platform::resolvePath(path_)) {
    // A rename works within one directory only.
    temp_ = std::string(directoryPart(target_)) + std::string(fileNamePart(givenTemp_));
  }
  platform::FileInfo info;
  const bool replacing = platform::statPath(target_, info) && !info.isDir;
  auto create = [&] {
    if (replacing) return platform::createOwnerOnly(temp_, exclusive);
    return platform::openFile(temp_, exclusive ? "wbx" : "wb");
  };
  file_.reset(create());
  // A temporary file left by a crash may carry a read-only file's bits; the name is ours.
  // (Windows removes no read-only file: the attribute goes first.)
  if (!file_ && !exclusive && platform::isReadOnly(temp_) && platform::setReadOnly(temp_, false) &&
      platform::removeFile(temp_)) {
    file_.reset(create());
  }
  if (!file_) return false;
  if (replacing && !platform::copyOwnerAndMode(target_, file_.get())) {
    abandon();
    return false;
  }
  return true;
}

bool AtomicFile::write(const void* data, std::size_t n) {
  if (!file_ || failed_) return false;
  if (n > 0 && !platform::writeBytes(file_.get(), data, n)) failed_ = true;
  return !failed_;
}

bool AtomicFile::commit() {
  if (!file_) return false;
  bool ok = !failed_ && !std::ferror(file_.get()) && platform::syncFile(file_.get());
  ok = closeFile(file_) && ok;
  if (ok) ok = platform::renamePath(temp_, target_);
  if (!ok) {
    platform::removeFile(temp_);
    return false;
  }
  // The new name itself must survive a crash too.
  std::string dir(directoryPart(target_));
  platform::syncDirectory(dir.empty() ? std::string(".") : dir);
  return true;
}

void AtomicFile::abandon() {
  if (!file_) return;
  file_.reset();
  platform::removeFile(temp_);
}

}  // namespace qrax
