// POSIX implementation of the platform layer: the only file of the program with OS headers.

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "common/platform.h"
#include "common/platform_faults.h"
#include "common/platform_input.h"
#include "common/text.h"

extern char** environ;

namespace qrax::platform {

namespace {

// ---- Letter-case resolution ------------------------------------------------------------------
// A walk over N names of one directory must not list that directory N times, so listings are
// kept per directory and trusted while the directory's modification time is unchanged. Changes
// made through this layer update the listing instead of throwing it away.

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The time stamps of a directory are coarse: another program may change it within the same
// tick in which it was listed, leaving the time unchanged. A listing taken so close to the last
// change is "racy" and trusted only until that tick is surely over; then it is read once more.
struct Listing {
  dev_t device = 0;  // with inode: the same directory, also after a change of directory
  ino_t inode = 0;
  timespec mtime{};
  bool racy = true;
  // The call of this layer that last found the listing current (see beginCall).
  uint64_t validatedIn = 0;
  // Lower-cased name -> the spellings present, in listing order.
  std::unordered_map<std::string, std::vector<std::string>> names;
};

constexpr std::size_t kMaxCachedDirs = 64;

// Numbers the calls into this layer that change directories. A listing found current during
// the same call needs no second look before the change is applied to it.
uint64_t gCall = 0;
void beginCall() {
  ++gCall;
}

bool unchanged(const Listing& listing, const struct stat& dirStat) {
  return listing.device == dirStat.st_dev && listing.inode == dirStat.st_ino &&
         sameTime(listing.mtime, dirStat.st_mtim);
}

std::unordered_map<std::string, Listing>& listings() {
  static std::unordered_map<std::string, Listing> cache;
  return cache;
}

// One spelling per directory for the cache: no doubled or trailing separators.
std::string dirKey(const std::string& dir) {
  std::string key;
  key.reserve(dir.size());
  for (char c : dir) {
    if (c == '/' && !key.empty() && key.back() == '/') continue;
    key += c;
  }
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key.empty() ? std::string(".") : key;
}

// The listing of dir, fresh or cached; nullptr when dir cannot be read.
Listing* listingOf(const std::string& dir, const struct stat& dirStat) {
  auto& cache = listings();
  std::string key = dirKey(dir);
  auto it = cache.find(key);
  if (it != cache.end() && unchanged(it->second, dirStat) &&
      !(it->second.racy && ::time(nullptr) > it->second.mtime.tv_sec + 1)) {
    it->second.validatedIn = gCall;
    return &it->second;
  }
  if (it != cache.end()) cache.erase(it);

  DIR* d = ::opendir(key.c_str());
  if (!d) return nullptr;
  Listing listing;
  struct stat st;
  // The time is taken before reading, so a change during the read makes the listing stale.
  if (::fstat(::dirfd(d), &st) != 0) st = dirStat;
  listing.device = st.st_dev;
  listing.inode = st.st_ino;
  listing.mtime = st.st_mtim;
  listing.racy = ::time(nullptr) <= listing.mtime.tv_sec + 1;
  while (struct dirent* e = ::readdir(d)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    listing.names[lowerAscii(name)].emplace_back(name);
  }
  ::closedir(d);
  listing.validatedIn = gCall;
  if (cache.size() >= kMaxCachedDirs) cache.clear();
  return &cache.emplace(key, std::move(listing)).first->second;
}

std::string joinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

// Splits a path into its directory (empty for the current one) and its last name; trailing
// separators are ignored.
void splitPath(const std::string& path, std::string& dir, std::string& name) {
  std::size_t end = path.find_last_not_of('/');
  if (end == std::string::npos) {
    dir = path;
    name.clear();
    return;
  }
  std::size_t sep = path.rfind('/', end);
  if (sep == std::string::npos) {
    dir.clear();
    name = path.substr(0, end + 1);
  } else {
    dir = sep == 0 ? std::string("/") : path.substr(0, sep);
    name = path.substr(sep + 1, end - sep);
  }
}

// Keeps a cached listing right across one change of a directory entry made by this process.
class EntryChange {
 public:
  explicit EntryChange(const std::string& resolvedPath) {
    splitPath(resolvedPath, dir_, name_);
    dir_ = dirKey(dir_);
    auto& cache = listings();
    auto it = cache.find(dir_);
    if (it == cache.end()) return;
    struct stat st;
    trusted_ = (gCall != 0 && it->second.validatedIn == gCall) ||
               (::stat(dir_.c_str(), &st) == 0 && unchanged(it->second, st));
  }

  void added() { apply(true); }
  void removed() { apply(false); }

 private:
  void apply(bool add) {
    auto& cache = listings();
    auto it = cache.find(dir_);
    if (it == cache.end() || name_.empty()) return;
    if (!trusted_) {
      cache.erase(it);
      return;
    }
    struct stat st;
    if (::stat(dir_.c_str(), &st) != 0 || st.st_ino != it->second.inode) {
      cache.erase(it);
      return;
    }
    auto& spellings = it->second.names[lowerAscii(name_)];
    auto pos = std::find(spellings.begin(), spellings.end(), name_);
    if (add && pos == spellings.end()) spellings.push_back(name_);
    if (!add && pos != spellings.end()) spellings.erase(pos);
    if (spellings.empty()) it->second.names.erase(lowerAscii(name_));
    it->second.mtime = st.st_mtim;
    it->second.racy = true;
  }

  std::string dir_;
  std::string name_;
  bool trusted_ = false;
};

bool isDirectory(const std::string& path, struct stat& st) {
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// resolvePath; st is filled and true returned when the resolved path exists.
bool resolveWithStat(const std::string& path, std::string& resolved, struct stat& st) {
  resolved = path;
  if (path.empty()) return false;
  if (::stat(path.c_str(), &st) == 0) return true;
  if (errno != ENOENT && errno != ENOTDIR) return false;

  // The deepest directory that exists under its exact name.
  std::size_t bodyEnd = path.find_last_not_of('/');
  if (bodyEnd == std::string::npos) return false;
  std::string body = path.substr(0, bodyEnd + 1);
  std::string trailing = path.substr(bodyEnd + 1);
  std::size_t cut = body.size();
  std::string base;
  struct stat dirStat;
  for (;;) {
    std::size_t sep = cut == 0 ? std::string::npos : body.rfind('/', cut - 1);
    if (sep == std::string::npos) {
      base.clear();
      cut = 0;
    } else {
      base = sep == 0 ? std::string("/") : body.substr(0, sep);
      cut = sep;
    }
    if (isDirectory(base, dirStat)) break;
    if (cut == 0) return false;  // not even the start exists in any spelling we can see
  }

  // Forward from there, one component at a time.
  std::string cur = base;
  std::size_t pos = cut;
  bool first = true;
  while (pos < body.size()) {
    if (body[pos] == '/') {
      ++pos;
      continue;
    }
    std::size_t next = body.find('/', pos);
    if (next == std::string::npos) next = body.size();
    std::string comp = body.substr(pos, next - pos);
    std::string exact = joinPath(cur, comp);
    struct stat compStat;
    bool found = false;
    if (comp == "." || comp == "..") {
      found = true;
    } else if (!first && ::stat(exact.c_str(), &compStat) == 0) {
      found = true;
    } else if (Listing* listing = listingOf(cur, dirStat)) {  // dirStat is that of cur
      auto it = listing->names.find(lowerAscii(comp));
      if (it != listing->names.end() && !it->second.empty()) {
        exact = joinPath(cur, it->second.front());
        found = true;
      }
    }
    if (!found) {
      // Missing in every spelling: this and the rest keep the spelling given.
      resolved = joinPath(cur, body.substr(pos)) + trailing;
      return false;
    }
    cur = exact;
    first = false;
    pos = next;
    if (pos < body.size() && !isDirectory(cur, dirStat)) {
      resolved = cur + body.substr(pos) + trailing;
      return false;
    }
  }
  resolved = cur + trailing;
  return ::stat(resolved.c_str(), &st) == 0;
}

// The nearest part of the path (itself or a parent) that exists.
std::string nearestExisting(const std::string& path) {
  std::string cur = resolvePath(path);
  struct stat st;
  while (!cur.empty()) {
    if (::stat(cur.c_str(), &st) == 0) return cur;
    std::string dir, name;
    splitPath(cur, dir, name);
    if (dir == cur) break;
    cur = dir;
  }
  return path.starts_with('/') ? "/" : ".";
}

bool runningAsRoot() {
  static const bool root = ::geteuid() == 0;
  return root;
}

bool noWriteBits(mode_t mode) {
  return (mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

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

// ---- Console state ------------------------------------------------------------------------
// The terminal is switched to single keys without echo on the first key test and back to the
// saved mode before a line is read, a command runs, and on every way out of the program.

termios gSavedTerm;
volatile sig_atomic_t gTermSaved = 0;
volatile sig_atomic_t gTermRaw = 0;
struct sigaction gOldInt, gOldTerm, gOldHup, gOldQuit;

void restoreTerminal() {
  if (gTermRaw) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerm);
    gTermRaw = 0;
  }
}

void onFatalSignal(int sig) {
  restoreTerminal();
  const struct sigaction* old = sig == SIGINT    ? &gOldInt
                                : sig == SIGTERM ? &gOldTerm
                                : sig == SIGHUP  ? &gOldHup
                                                 : &gOldQuit;
  ::sigaction(sig, old, nullptr);
  ::raise(sig);
}

struct TerminalRestorer {
  ~TerminalRestorer() { restoreTerminal(); }
} gTerminalRestorer;

bool foregroundTerminal() {
  return stdinIsTerminal() && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

bool enterKeyMode() {
  if (gTermRaw) return true;
  if (!foregroundTerminal()) return false;
  if (!gTermSaved) {
    if (::tcgetattr(STDIN_FILENO, &gSavedTerm) != 0) return false;
    gTermSaved = 1;
    std::atexit(restoreTerminal);
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    const std::pair<int, struct sigaction*> watched[] = {
        {SIGINT, &gOldInt}, {SIGTERM, &gOldTerm}, {SIGHUP, &gOldHup}, {SIGQUIT, &gOldQuit}};
    for (auto [sig, old] : watched) {
      // A signal the program was told to ignore stays ignored.
      if (::sigaction(sig, nullptr, old) == 0 && old->sa_handler != SIG_IGN) {
        ::sigaction(sig, &sa, nullptr);
      }
    }
  }
  termios keys = gSavedTerm;
  keys.c_lflag &= ~(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return false;
  gTermRaw = 1;
  return true;
}

bool stdinReadable() {
  struct pollfd p {
    STDIN_FILENO, POLLIN, 0
  };
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

// All the bytes, however many writes it takes; false on an error or a write that makes no way.
bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void writeErr(std::string_view s) {
  std::fflush(stderr);
  writeAll(STDERR_FILENO, s);
}

// A line typed while the terminal gives single keys: its first keys may already be waiting
// (they were not echoed), so the whole line is edited here, with the usual erase keys. False
// when Ctrl-D ends the input on an empty line.
bool editLine(std::string& line) {
  auto isKey = [](unsigned char c, int which) {
    return gSavedTerm.c_cc[which] != _POSIX_VDISABLE && c == gSavedTerm.c_cc[which];
  };
  std::string& buf = inputBuffer();
  for (;;) {
    if (buf.empty() && !fillInput()) return !line.empty();
    unsigned char c = static_cast<unsigned char>(buf[0]);
    buf.erase(0, 1);
    if (c == '\n' || c == '\r') {
      writeErr("\n");
      return true;
    }
    if (isKey(c, VEOF) && line.empty()) return false;
    if (c == 0x7f || c == '\b' || isKey(c, VERASE)) {
      // One character, with the continuation bytes of a UTF-8 sequence.
      while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) {
        line.pop_back();
      }
      if (!line.empty()) {
        line.pop_back();
        writeErr("\b \b");
      }
    } else if (isKey(c, VKILL)) {
      for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) writeErr("\b \b");
      }
      line.clear();
    } else if (c >= 0x20 || c == '\t') {
      line.push_back(static_cast<char>(c));
      writeErr(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }
}

}  // namespace

// ---- Paths ----------------------------------------------------------------------------------

std::string resolvePath(const std::string& path) {
  std::string resolved;
  struct stat st;
  resolveWithStat(path, resolved, st);
  return resolved;
}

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

bool nameExists(const std::string& path) {
  // Mostly the name is missing: in a directory whose listing is held, one look at the
  // directory answers instead of a look at the name and then at the directory.
  std::string dir, name;
  splitPath(path, dir, name);
  const std::string key = dirKey(dir);
  struct stat st;
  if (!name.empty() && listings().count(key) != 0 && ::stat(key.c_str(), &st) == 0 &&
      S_ISDIR(st.st_mode)) {
    if (const Listing* listing = listingOf(key, st)) {
      auto it = listing->names.find(lowerAscii(name));
      if (it != listing->names.end() && !it->second.empty()) return true;
      // A listing taken within the tick of a change may miss a name made in that tick; the
      // name as given is then looked at too.
      return listing->racy && ::stat(joinPath(key, name).c_str(), &st) == 0;
    }
  }
  FileInfo info;
  return statPath(path, info);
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
  std::string src, dst;
  struct stat srcStat, dstStat;
  const bool srcThere = resolveWithStat(from, src, srcStat);
  // Two names of one file: the system's rename would succeed and leave both.
  if (resolveWithStat(to, dst, dstStat) && srcThere && srcStat.st_dev == dstStat.st_dev &&
      srcStat.st_ino == dstStat.st_ino) {
    errno = EEXIST;
    return false;
  }
  EntryChange gone(src);
  EntryChange came(dst);
  if (::rename(src.c_str(), dst.c_str()) != 0) return false;
  gone.removed();
  came.added();
  return true;
}

bool removeFile(const std::string& path) {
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
  listings().erase(dirKey(resolved));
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

std::FILE* createOwnerOnly(const std::string& path, bool exclusive) {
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

namespace {

// Files appended to are held open between calls, each call first checking by the name that it
// still names the same file with the same owner and bits: a file renamed, removed, replaced or
// changed in its access meanwhile is opened anew, just as a fresh open would find it. One look
// and one write a call instead of an open, a look, a write and a close.
struct HeldAppend {
  std::string path;
  int fd = -1;
  struct stat st {};
};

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
int appendDescriptor(const std::string& path, bool& held) {
  auto& all = heldAppends();
  auto it =
      std::find_if(all.begin(), all.end(), [&](const HeldAppend& h) { return h.path == path; });
  if (it != all.end()) {
    struct stat now;
    if (::stat(path.c_str(), &now) == 0 && sameFile(now, it->st)) {
      held = true;
      return it->fd;
    }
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
      ::close(all.front().fd);
      all.erase(all.begin());
    }
    all.push_back({path, fd, st});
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
  const int fd = appendDescriptor(path, held);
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
  return ::ftruncate(handle_->fd, 0) == 0 &&
         ::pwrite(handle_->fd, text.data(), text.size(), 0) == static_cast<ssize_t>(text.size());
}

void FileLock::release() {
  if (!handle_) return;
  ::flock(handle_->fd, LOCK_UN);
  ::close(handle_->fd);
  handle_.reset();
}

// ---- Console ------------------------------------------------------------------------------

bool stdinIsTerminal() {
  // Input that is no terminal never becomes one: the question costs a system call, and the
  // key test asks it for every file.
  static bool never = false;
  if (never) return false;
  never = ::isatty(STDIN_FILENO) == 0;
  return !never;
}

bool keyWaiting() {
  if (!enterKeyMode()) return false;
  return !inputBuffer().empty() || stdinReadable();
}

bool lineWaiting() {
  if (stdinIsTerminal()) return false;
  return !inputBuffer().empty() || stdinReadable();
}

int readKey() {
  if (!gTermRaw) return -1;
  std::string& buf = inputBuffer();
  if (buf.empty() && !(stdinReadable() && fillInput())) return -1;
  int key = static_cast<unsigned char>(buf[0]);
  buf.erase(0, 1);
  return key;
}

bool fillInput() {
  char chunk[4096];
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  inputBuffer().append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool readLine(std::string& line) {
  line.clear();
  if (gTermRaw) {
    bool got = editLine(line);
    restoreTerminal();
    return got;
  }
  return readBufferedLine(line);
}

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec req;
  req.tv_sec = milliseconds / 1000;
  req.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (::nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

// ---- Processes and time -------------------------------------------------------------------

// The command interpreter here is /bin/sh -c, as for system().
int runShell(const std::string& command) {
  restoreTerminal();  // the command may want the console as it normally is
  std::fflush(nullptr);

  // Like system(): the command, not this program, gets the keyboard's interrupts meanwhile.
  struct sigaction ignore {
  }, oldInt, oldQuit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);

  int result = -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGINT, &dfl, nullptr);
    ::sigaction(SIGQUIT, &dfl, nullptr);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid > 0) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      if (WIFEXITED(status)) {
        result = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        result = 128 + WTERMSIG(status);
      }
    }
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

std::string shellQuote(std::string_view arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::tm localTime(int64_t seconds) {
  std::tm tm{};
  time_t t = static_cast<time_t>(seconds);
  ::localtime_r(&t, &tm);
  return tm;
}

std::optional<std::string> getEnvNoCase(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string exact(name);
  if (const char* v = ::getenv(exact.c_str())) return std::string(v);
  auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    if (entry.size() <= name.size() || entry[name.size()] != '=') continue;
    if (std::equal(name.begin(), name.end(), entry.begin(),
                   [&](char x, char y) { return lower(x) == lower(y); })) {
      return std::string(entry.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

// One code page for names and texts alike.
void useOemFileNames() {}

std::string ansiToOem(std::string_view text) {
  return std::string(text);
}

}  // namespace qrax::platform
