// File information, directory listings, changes to the file system, opening and syncing files.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "common/platform_faults.h"
#include "common/platform_posix_internal.h"
#include "common/text.h"

namespace qrax::platform {

bool runningAsRoot() {
  static const bool root = ::geteuid() == 0;
  return root;
}

bool noWriteBits(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

namespace {

bool modeWrites(const char* mode) {
  return std::strpbrk(mode, "wa+") != nullptr;
}

// A file without write bits cannot be opened for writing, also when running as root.
bool refusedAsReadOnly(const std::string& resolved, const char* mode) {
  struct stat st;
  if (!modeWrites(mode) || ::stat(resolved.c_str(), &st) != 0) return false;
  if (S_ISREG(st.st_mode) && noWriteBits(st.st_mode)) {
    errno = EACCES;
    return true;
  }
  return false;
}

}  // namespace

// ---- File information ---------------------------------------------------------------------

bool statPath(const std::string& path, FileInfo& info) {
  std::string resolved;
  struct stat st;
  if (!resolveWithStat(path, resolved, st)) return false;
  info.isDir = S_ISDIR(st.st_mode);
  info.special = !S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode);
  info.readOnly = noWriteBits(st.st_mode);
  info.size = static_cast<uint64_t>(st.st_size);
  info.mtime = st.st_mtime;
  info.device = st.st_dev;
  info.inode = st.st_ino;
  return true;
}

bool setModTime(const std::string& path, int64_t mtime) {
  struct timespec times[2];
  times[0].tv_sec = 0;
  times[0].tv_nsec = UTIME_OMIT;
  times[1].tv_sec = static_cast<time_t>(mtime);
  times[1].tv_nsec = 0;
  return ::utimensat(AT_FDCWD, resolvePath(path).c_str(), times, 0) == 0;
}

bool setReadOnly(const std::string& path, bool readOnly) {
  std::string resolved;
  struct stat st;
  if (!resolveWithStat(path, resolved, st)) return false;
  mode_t mode = st.st_mode & 07777 & ~static_cast<mode_t>(S_IWGRP | S_IWOTH);
  mode = readOnly ? (mode & ~static_cast<mode_t>(S_IWUSR)) : (mode | S_IWUSR);
  if (mode == (st.st_mode & 07777)) return true;
  return ::chmod(resolved.c_str(), mode) == 0;
}

bool isReadOnly(const std::string& path) {
  std::string resolved;
  struct stat st;
  return resolveWithStat(path, resolved, st) && noWriteBits(st.st_mode);
}

bool mayWriteIn(const std::string& directory) {
  std::string resolved;
  struct stat st;
  return resolveWithStat(directory, resolved, st) && S_ISDIR(st.st_mode) &&
         ::access(resolved.c_str(), W_OK | X_OK) == 0;
}

long processId() {
  return static_cast<long>(::getpid());
}

bool sameFileSystem(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return ::stat(nearestExisting(a).c_str(), &sa) == 0 &&
         ::stat(nearestExisting(b).c_str(), &sb) == 0 && sa.st_dev == sb.st_dev;
}

uint64_t freeSpace(const std::string& path) {
  struct statvfs vfs;
  // The path as given mostly exists; only a missing one is looked for further up.
  if (::statvfs(path.c_str(), &vfs) != 0 && ::statvfs(nearestExisting(path).c_str(), &vfs) != 0) {
    return 0;
  }
  return static_cast<uint64_t>(vfs.f_bavail) * static_cast<uint64_t>(vfs.f_frsize);
}

// ---- Directory listing --------------------------------------------------------------------

namespace {

// The entries of an open directory, which it closes.
// Nothing when reading the entries failed part way (errno tells why).
std::optional<std::vector<DirEntry>> entriesOf(DIR* d, std::string_view mask, unsigned what) {
  std::vector<DirEntry> out;
  int fd = ::dirfd(d);
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) break;
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (!mask.empty() && !matchMask(name, mask)) continue;
    struct stat st;
    if (::fstatat(fd, e->d_name, &st, 0) != 0) continue;  // vanished or a dangling link
    bool isDir = S_ISDIR(st.st_mode);
    if (!(what & (isDir ? kListDirs : kListFiles))) continue;
    DirEntry entry;
    entry.name = std::string(name);
    entry.isDir = isDir;
    entry.readOnly = noWriteBits(st.st_mode);
    entry.size = static_cast<uint64_t>(st.st_size);
    entry.mtime = st.st_mtime;
    out.push_back(std::move(entry));
  }
  const int error = errno;
  ::closedir(d);
  if (error != 0) {
    errno = error;
    return std::nullopt;
  }
  return out;
}

}  // namespace

std::optional<std::vector<DirEntry>> readDirectory(const std::string& dir, std::string_view mask,
                                                   unsigned what) {
  if (faultDue(FaultOp::kList)) return std::nullopt;
  std::string resolved = resolvePath(dir);
  DIR* d = ::opendir(resolved.empty() ? "." : resolved.c_str());
  if (!d) {
    if (errno == ENOENT || errno == ENOTDIR) return std::vector<DirEntry>{};
    return std::nullopt;
  }
  return entriesOf(d, mask, what);
}

std::optional<std::vector<std::string>> readNames(const std::string& dir) {
  const std::string resolved = resolvePath(dir);
  DIR* d = ::opendir(resolved.empty() ? "." : resolved.c_str());
  if (!d) return std::nullopt;
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* e = ::readdir(d);
    if (!e) break;
    std::string_view name = e->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  const int error = errno;
  ::closedir(d);
  if (error != 0) return std::nullopt;
  return names;
}

std::vector<DirEntry> listDirectory(const std::string& dir, std::string_view mask, unsigned what) {
  return readDirectory(dir, mask, what).value_or(std::vector<DirEntry>{});
}

std::optional<std::vector<DirEntry>> listDirectoryAsNamed(const std::string& dir, unsigned what) {
  DIR* d = ::opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return std::nullopt;
  return entriesOf(d, {}, what);
}

// ---- Changing the file system -------------------------------------------------------------

bool renamePath(const std::string& from, const std::string& to) {
  if (faultDue(FaultOp::kRename)) return false;
  beginCall();
  std::string src = from, dst;
  struct stat srcStat, dstStat;
  const bool dstThere = resolveWithStat(to, dst, dstStat);
  // Two names of one file: the system's rename would succeed and leave both. Without a target
  // there is nothing to compare, and the source is found by the rename itself.
  if (dstThere) {
    if (resolveWithStat(from, src, srcStat) && srcStat.st_dev == dstStat.st_dev &&
        srcStat.st_ino == dstStat.st_ino) {
      errno = EEXIST;
      return false;
    }
  }
  for (;;) {
    EntryChange gone(src);
    EntryChange came(dst);
    if (::rename(src.c_str(), dst.c_str()) == 0) {
      gone.removed();
      came.added();
      return true;
    }
    if (errno != ENOENT || dstThere || src != from) return false;
    // The source in another spelling.
    if (!resolveWithStat(from, src, srcStat) || src == from) {
      errno = ENOENT;
      return false;
    }
  }
}

bool removeFile(const std::string& path) {
  if (faultDue(FaultOp::kRemove)) return false;
  beginCall();
  // The name as given is the one resolution would find first; only when it is missing is
  // another spelling looked for.
  std::optional<EntryChange> change(std::in_place, path);
  std::string resolved = path;
  if (::unlink(path.c_str()) != 0) {
    if (errno != ENOENT) return false;
    resolved = resolvePath(path);
    if (resolved == path) return false;
    change.emplace(resolved);
    if (::unlink(resolved.c_str()) != 0) return false;
  }
  change->removed();
  return true;
}

bool makeDir(const std::string& path) {
  beginCall();
  std::string resolved = resolvePath(path);
  EntryChange change(resolved);
  if (::mkdir(resolved.c_str(), 0777) != 0) return false;
  change.added();
  return true;
}

bool makeDirAsNamed(const std::string& path) {
  beginCall();
  EntryChange change(path);
  if (::mkdir(path.c_str(), 0777) != 0) return false;
  change.added();
  return true;
}

bool removeDir(const std::string& path) {
  beginCall();
  std::string resolved = resolvePath(path);
  EntryChange change(resolved);
  if (::rmdir(resolved.c_str()) != 0) return false;
  change.removed();
  forgetListing(resolved);
  return true;
}

bool hardLink(const std::string& existing, const std::string& newName) {
  beginCall();
  std::string src = resolvePath(existing);
  std::string dst = resolvePath(newName);
  EntryChange change(dst);
  if (::link(src.c_str(), dst.c_str()) != 0) return false;
  change.added();
  return true;
}

bool hardLinkNewName(const std::string& existing, const std::string& newName) {
  beginCall();
  EntryChange change(newName);
  if (::link(existing.c_str(), newName.c_str()) == 0) {
    change.added();
    return true;
  }
  // Either name in another spelling, or its directory: the long way.
  return errno == ENOENT && hardLink(existing, newName);
}

std::string followLink(const std::string& path) {
  const std::string resolved = resolvePath(path);
  std::string cur = resolved;
  // Far more hops than any sane chain; a loop ends here too.
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0) return resolved;
    if (!S_ISLNK(st.st_mode)) return cur;
    std::string target(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4095) + 1, '\0');
    const ssize_t n = ::readlink(cur.c_str(), target.data(), target.size());
    if (n <= 0 || static_cast<std::size_t>(n) >= target.size()) return resolved;
    target.resize(static_cast<std::size_t>(n));
    if (target[0] != '/') {
      // A relative link is read from the directory that holds it.
      std::string dir, name;
      splitPath(cur, dir, name);
      target = joinPath(dir, target);
    }
    cur = target;
  }
  return resolved;
}

// ---- Opening files ------------------------------------------------------------------------

std::FILE* openToReadAsNamed(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // A directory opens for reading here; elsewhere it cannot be opened as a file.
  struct stat st;
  int error = 0;
  if (::fstat(fd, &st) != 0) {
    error = errno;
  } else if (S_ISDIR(st.st_mode)) {
    error = EISDIR;
  }
  if (error != 0) {
    ::close(fd);
    errno = error;
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, "rb");
  if (!f) ::close(fd);
  return f;
}

std::FILE* openFile(const std::string& path, const char* mode) {
  if (faultDue(FaultOp::kOpen)) return nullptr;
  beginCall();
  std::string resolved;
  struct stat st;
  const bool existed = resolveWithStat(path, resolved, st);
  if (existed) {
    if (modeWrites(mode) && S_ISREG(st.st_mode) && noWriteBits(st.st_mode)) {
      errno = EACCES;
      return nullptr;
    }
    // Other systems cannot open a directory as a file; reading one here would pass for an
    // empty or unreadable file.
    if (S_ISDIR(st.st_mode)) {
      errno = EISDIR;
      return nullptr;
    }
  }
  // Close on exec: a command run later must not inherit files or the locks on them.
  std::string withCloexec = std::string(mode) + "e";
  // Only a file made here adds an entry the cached listing must learn of.
  if (existed || !modeWrites(mode)) return std::fopen(resolved.c_str(), withCloexec.c_str());
  EntryChange change(resolved);
  std::FILE* f = std::fopen(resolved.c_str(), withCloexec.c_str());
  if (f) change.added();
  return f;
}

std::FILE* openExclusive(const std::string& path, const char* mode) {
  if (faultDue(FaultOp::kOpen)) return nullptr;
  beginCall();
  std::string resolved;
  struct stat st;
  const bool existed = resolveWithStat(path, resolved, st);
  if (existed && modeWrites(mode) && S_ISREG(st.st_mode) && noWriteBits(st.st_mode)) {
    errno = EACCES;
    return nullptr;
  }
  bool plus = std::strchr(mode, '+') != nullptr;
  int flags = O_CLOEXEC;
  switch (mode[0]) {
    case 'r':
      flags |= plus ? O_RDWR : O_RDONLY;
      break;
    case 'w':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT;
      break;
    case 'a':
      flags |= (plus ? O_RDWR : O_WRONLY) | O_CREAT | O_APPEND;
      break;
    default:
      errno = EINVAL;
      return nullptr;
  }
  // Only a file made here adds an entry the cached listing must learn of.
  std::optional<EntryChange> change;
  if ((flags & O_CREAT) && !existed) change.emplace(resolved);
  int fd = ::open(resolved.c_str(), flags, 0666);
  if (fd < 0) return nullptr;
  if (change) change->added();
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return nullptr;
  }
  // Truncating only once the lock is ours, so a holder's content is never cut.
  if (mode[0] == 'w' && ::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return nullptr;
  }
  std::FILE* f = ::fdopen(fd, mode);
  if (!f) ::close(fd);
  return f;
}

WholeRead readExclusive(const std::string& path, std::string& bytes) {
  bytes.clear();
  if (faultDue(FaultOp::kOpen)) return WholeRead::kNotOpened;
  // The name as given first: a look before every open would cost a call for each TIC.
  int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    beginCall();
    std::string resolved;
    struct stat st;
    if (!resolveWithStat(path, resolved, st) || resolved == path) {
      errno = ENOENT;
      return WholeRead::kNotOpened;
    }
    fd = ::open(resolved.c_str(), O_RDWR | O_CLOEXEC);
  }
  if (fd < 0) return WholeRead::kNotOpened;
  const auto fail = [fd](WholeRead result) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return result;
  };
  struct stat st;
  // The system lets root open a read-only file for update; this program does not.
  if (runningAsRoot() &&
      (::fstat(fd, &st) != 0 || (S_ISREG(st.st_mode) && noWriteBits(st.st_mode)))) {
    errno = EACCES;
    return fail(WholeRead::kNotOpened);
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) return fail(WholeRead::kNotOpened);
  char block[8192];
  for (;;) {
    if (faultDue(FaultOp::kRead)) return fail(WholeRead::kReadError);
    const ssize_t n = ::read(fd, block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(WholeRead::kReadError);
    if (n == 0) break;
    bytes.append(block, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return WholeRead::kRead;
}

std::FILE* createOwnerOnly(const std::string& path, bool exclusive) {
  if (faultDue(FaultOp::kOpen)) return nullptr;
  beginCall();
  std::string resolved = resolvePath(path);
  if (refusedAsReadOnly(resolved, "wb")) return nullptr;
  EntryChange change(resolved);
  const int flags = O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | (exclusive ? O_EXCL : 0);
  const int fd = ::open(resolved.c_str(), flags, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  change.added();
  std::FILE* f = ::fdopen(fd, "wb");
  if (!f) ::close(fd);
  return f;
}

bool copyOwnerAndMode(const std::string& from, std::FILE* to) {
  struct stat src, dst;
  if (!to || ::stat(resolvePath(from).c_str(), &src) != 0) return false;
  const int fd = ::fileno(to);
  if (::fstat(fd, &dst) != 0) return false;
  if (!S_ISREG(dst.st_mode)) return true;
  if (dst.st_uid != src.st_uid || dst.st_gid != src.st_gid) {
    // Another owner takes privilege; the group alone may still be ours to give.
    if (::fchown(fd, src.st_uid, src.st_gid) != 0 && dst.st_gid != src.st_gid &&
        ::fchown(fd, static_cast<uid_t>(-1), src.st_gid) != 0) {
      // Neither is ours to give: the copy keeps the owner and group it was made with.
    }
  }
  // After the owner: a change of owner clears the set-id bits.
  return ::fchmod(fd, src.st_mode & 07777) == 0;
}

bool syncFile(std::FILE* f) {
  if (!f) return false;
  if (faultDue(FaultOp::kSync)) return false;
  if (std::fflush(f) != 0 || std::ferror(f)) return false;
  if (::fsync(::fileno(f)) == 0) return true;
  struct stat st;
  return errno == EINVAL && ::fstat(::fileno(f), &st) == 0 && !S_ISREG(st.st_mode) &&
         !S_ISDIR(st.st_mode);
}

bool syncDirectory(const std::string& dir) {
  std::string resolved = resolvePath(dir);
  int fd = ::open(resolved.empty() ? "." : resolved.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

bool truncateFile(std::FILE* f, uint64_t length) {
  if (!f || std::fflush(f) != 0) return false;
  return ::ftruncate(::fileno(f), static_cast<off_t>(length)) == 0;
}

int64_t fileLength(std::FILE* f) {
  if (!f || std::fflush(f) != 0) return -1;
  struct stat st;
  if (::fstat(::fileno(f), &st) != 0) return -1;
  return st.st_size;
}

}  // namespace qrax::platform
