// The letter-case resolver: paths resolved the way a case-ignoring file system would, over
// listings kept per directory.

#include <dirent.h>
#include <errno.h>
#include <sys/stat.h>
#include <time.h>

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/platform.h"
#include "common/platform_posix_internal.h"
#include "common/text.h"

namespace qrax::platform {

namespace {

// A walk over N names of one directory must not list that directory N times, so listings are
// kept per directory and trusted while the directory's modification time is unchanged. Changes
// made through this layer update the listing instead of throwing it away.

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

uint64_t gCall = 0;  // see beginCall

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
    listing.names[toLower(name)].emplace_back(name);
  }
  ::closedir(d);
  listing.validatedIn = gCall;
  if (cache.size() >= kMaxCachedDirs) cache.clear();
  return &cache.emplace(key, std::move(listing)).first->second;
}

bool isDirectory(const std::string& path, struct stat& st) {
  return ::stat(path.empty() ? "." : path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void beginCall() {
  ++gCall;
}

std::string joinPath(const std::string& dir, std::string_view name) {
  if (dir.empty()) return std::string(name);
  if (dir.back() == '/') return dir + std::string(name);
  return dir + "/" + std::string(name);
}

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

EntryChange::EntryChange(const std::string& resolvedPath) {
  splitPath(resolvedPath, dir_, name_);
  dir_ = dirKey(dir_);
  auto& cache = listings();
  auto it = cache.find(dir_);
  if (it == cache.end()) return;
  struct stat st;
  trusted_ = (gCall != 0 && it->second.validatedIn == gCall) ||
             (::stat(dir_.c_str(), &st) == 0 && unchanged(it->second, st));
}

void EntryChange::apply(bool add) {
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
  auto& spellings = it->second.names[toLower(name_)];
  auto pos = std::find(spellings.begin(), spellings.end(), name_);
  if (add && pos == spellings.end()) spellings.push_back(name_);
  if (!add && pos != spellings.end()) spellings.erase(pos);
  if (spellings.empty()) it->second.names.erase(toLower(name_));
  it->second.mtime = st.st_mtim;
  it->second.racy = true;
}

void forgetListing(const std::string& dir) {
  listings().erase(dirKey(dir));
}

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
      auto it = listing->names.find(toLower(comp));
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

// ---- Paths ----------------------------------------------------------------------------------

std::string resolvePath(const std::string& path) {
  std::string resolved;
  struct stat st;
  resolveWithStat(path, resolved, st);
  return resolved;
}

bool existsAsNamed(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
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
      auto it = listing->names.find(toLower(name));
      if (it != listing->names.end() && !it->second.empty()) return true;
      // A listing taken within the tick of a change may miss a name made in that tick; the
      // name as given is then looked at too.
      return listing->racy && ::stat(joinPath(key, name).c_str(), &st) == 0;
    }
  }
  FileInfo info;
  return statPath(path, info);
}

}  // namespace qrax::platform
