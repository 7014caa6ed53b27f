// The advisory lock held on a file.

#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "common/platform.h"
#include "common/platform_posix_internal.h"

namespace qrax::platform {

// Polls for an exclusive flock until it is granted or time runs out. acquire stores the descriptor
// in handle_ only once the lock is held, so writeHolder and release do nothing without it. Text
// left by writeHolder is what another waiting process passes to its callback.
struct FileLock::Handle {
  int fd = -1;
};

FileLock::FileLock() noexcept = default;

FileLock::~FileLock() {
  release();
}

bool FileLock::acquire(const std::string& path, int timeoutSeconds,
                       const std::function<void(const std::string& holder)>& waiting) {
  release();
  openFailed_ = false;
  auto handle = std::make_unique<Handle>();
  beginCall();
  std::string resolved = resolvePath(path);
  EntryChange change(resolved);
  int fd = ::open(resolved.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
  // flock needs no write access, so a file that can only be read still locks; writeHolder then
  // returns false.
  if (fd < 0) fd = ::open(resolved.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    openFailed_ = true;
    return false;
  }
  change.added();
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (bool told = false;; told = true) {
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
      handle->fd = fd;
      handle_ = std::move(handle);
      return true;
    }
    if (errno != EWOULDBLOCK && errno != EINTR) break;
    // Checked after a try, so a timeout of 0 still makes one attempt.
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (!told && waiting) {
      char text[32] = {};
      const ssize_t got = ::pread(fd, text, sizeof text - 1, 0);
      waiting(got > 0 ? std::string(text, static_cast<std::size_t>(got)) : std::string());
    }
    sleepMs(100);
  }
  ::close(fd);
  return false;
}

bool FileLock::writeHolder(std::string_view text) {
  if (!handle_) return false;
  // Emptied first, or a shorter text would keep the old tail: 99 written over 1234 would read
  // 9934.
  return ::ftruncate(handle_->fd, 0) == 0 &&
         ::pwrite(handle_->fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

void FileLock::release() {
  if (!handle_) return;
  ::flock(handle_->fd, LOCK_UN);
  ::close(handle_->fd);
  handle_.reset();
}

}  // namespace qrax::platform
