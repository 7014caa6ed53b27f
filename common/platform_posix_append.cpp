// Appending to files other programs share, and new files made whole in one write.

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/platform_faults.h"
#include "common/platform_posix_internal.h"

namespace qrax::platform {

namespace {

// Files appended to are held open between calls, each call first checking by the name that it
// still names the same file with the same owner and bits: a file renamed, removed, replaced or
// changed in its access meanwhile is opened anew, just as a fresh open would find it. One look
// and one write a call instead of an open, a look, a write and a close.
struct HeldAppend {
  std::string path;
  int fd = -1;
  struct stat st {};
  int watch = -1;  // the log's watch (see below); -1: looked at by name before every line
};

// The log takes a line for each file handed over. Instead of a look by its name before every
// line, the system tells when the held log is renamed, removed, replaced or changed in its
// access: an inotify watch on it raises a signal, and only then is the log looked at by name
// again. Where the system cannot watch, the look before every line stays.
volatile sig_atomic_t gWatchedChanged = 0;

void onWatchedChange(int) {
  gWatchedChanged = 1;
}

// The descriptor the watches report through; -1 when watching is not to be had.
int watchDescriptor() {
  static const int fd = [] {
    const int sig = SIGRTMIN + 3;
    struct sigaction sa {};
    sa.sa_handler = onWatchedChange;
    sa.sa_flags = SA_RESTART;
    sigemptyset(&sa.sa_mask);
    const int in = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (in < 0) return -1;
    if (::sigaction(sig, &sa, nullptr) != 0 || ::fcntl(in, F_SETSIG, sig) != 0 ||
        ::fcntl(in, F_SETOWN, ::getpid()) != 0 || ::fcntl(in, F_SETFL, O_ASYNC | O_NONBLOCK) != 0) {
      ::close(in);
      return -1;
    }
    return in;
  }();
  return fd;
}

int startWatch(const std::string& path) {
  const int in = watchDescriptor();
  if (in < 0) return -1;
  return ::inotify_add_watch(in, path.c_str(), IN_ATTRIB | IN_MOVE_SELF | IN_DELETE_SELF);
}

void endWatch(HeldAppend& h) {
  if (h.watch >= 0) ::inotify_rm_watch(watchDescriptor(), h.watch);
  h.watch = -1;
}

// What the watches told is taken in: every watched file is looked at by name once more.
void takeInWatchedChanges() {
  gWatchedChanged = 0;
  alignas(struct inotify_event) char events[4096];
  while (::read(watchDescriptor(), events, sizeof events) > 0) {
  }
}

bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
         a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

std::vector<HeldAppend>& heldAppends() {
  static std::vector<HeldAppend> held;
  return held;
}

constexpr std::size_t kMaxHeldAppends = 32;

// The open descriptor for appending to path (held or fresh) and whether it is held; -1 when the
// file cannot be opened for writing.
int appendDescriptor(const std::string& path, AppendAs as, bool& held) {
  auto& all = heldAppends();
  auto it =
      std::find_if(all.begin(), all.end(), [&](const HeldAppend& h) { return h.path == path; });
  if (it != all.end()) {
    if (it->watch >= 0 && !gWatchedChanged) {
      held = true;
      return it->fd;
    }
    if (it->watch >= 0) takeInWatchedChanges();
    struct stat now;
    if (::stat(path.c_str(), &now) == 0 && sameFile(now, it->st)) {
      held = true;
      return it->fd;
    }
    endWatch(*it);
    ::close(it->fd);
    all.erase(it);
  }
  held = false;
  std::string resolved = path;
  int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    beginCall();
    struct stat st;
    if (resolveWithStat(path, resolved, st)) {
      fd = ::open(resolved.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    } else {
      EntryChange change(resolved);
      fd = ::open(resolved.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
      if (fd >= 0) change.added();
    }
  }
  if (fd < 0) return -1;
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    ::close(fd);
    return -1;
  }
  // The system lets root write a read-only file; this program does not.
  if (runningAsRoot() && S_ISREG(st.st_mode) && noWriteBits(st.st_mode)) {
    ::close(fd);
    errno = EACCES;
    return -1;
  }
  // Only a plain file under the name as given is held: the check by name must find it again.
  if (S_ISREG(st.st_mode) && resolved == path) {
    if (all.size() >= kMaxHeldAppends) {
      endWatch(all.front());
      ::close(all.front().fd);
      all.erase(all.begin());
    }
    // Watched from the open on: a change between the open and the watch is caught by the look
    // that follows the watch.
    int watch = as == AppendAs::kLog ? startWatch(path) : -1;
    struct stat again;
    if (watch >= 0 && !(::stat(path.c_str(), &again) == 0 && sameFile(again, st))) {
      ::inotify_rm_watch(watchDescriptor(), watch);
      watch = -1;
    }
    all.push_back({path, fd, st, watch});
    held = true;
  }
  return fd;
}

}  // namespace

namespace {

// How many of the bytes went in before a write failed (all of them on success).
std::size_t writeWhatGoes(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// The part of an append that went in before the write failed is cut off again, unless the
// file has grown behind it meanwhile.
void cutPartialAppend(int fd, std::size_t done) {
  if (done == 0) return;
  const int saved = errno;
  const off_t end = ::lseek(fd, 0, SEEK_CUR);
  struct stat st;
  if (end >= static_cast<off_t>(done) && ::fstat(fd, &st) == 0 && st.st_size == end) {
    if (::ftruncate(fd, end - static_cast<off_t>(done)) != 0) {
      // nothing more to do: the caller reports the append as failed anyway
    }
  }
  errno = saved;
}

}  // namespace

Appended appendToFile(const std::string& path, std::string_view bytes, AppendAs as) {
  bool held = false;
  const int fd = appendDescriptor(path, as, held);
  if (fd < 0) return {};
  std::size_t done;
  bool written;
  if (as == AppendAs::kData && !bytes.empty() && faultDue(FaultOp::kWrite)) {
    const int error = errno;
    done = writeWhatGoes(fd, bytes.substr(0, bytes.size() / 2));
    errno = error;
    written = false;
  } else {
    done = writeWhatGoes(fd, bytes);
    written = done == bytes.size();
  }
  if (!written) cutPartialAppend(fd, done);
  bool closed = true;
  if (!held) {
    const int error = errno;
    closed = ::close(fd) == 0;
    if (!written) errno = error;
  }
  return {true, written && closed};
}

CreateResult createFileWith(const std::string& path, std::string_view bytes) {
  beginCall();
  // A made-up name is tried as given: no look before, no stream. Its directory in another
  // spelling is found only when the name as given cannot be made.
  std::string resolved = path;
  std::optional<EntryChange> change(std::in_place, resolved);
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0 && errno == ENOENT) {
    struct stat st;
    if (resolveWithStat(path, resolved, st)) return CreateResult::kTaken;
    change.emplace(resolved);
    fd = ::open(resolved.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  }
  if (fd < 0) return errno == EEXIST ? CreateResult::kTaken : CreateResult::kFailed;
  change->added();
  bool ok = !faultDue(FaultOp::kWrite) && writeAll(fd, bytes);
  ok = ::close(fd) == 0 && ok;
  if (!ok) {
    EntryChange gone(resolved);
    if (::unlink(resolved.c_str()) == 0) gone.removed();
  }
  return ok ? CreateResult::kCreated : CreateResult::kFailed;
}

}  // namespace qrax::platform
