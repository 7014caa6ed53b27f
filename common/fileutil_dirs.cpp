// Disks, directories and the names of scratch files.

#include <string>

#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"

namespace qrax {

namespace {

constexpr uint64_t kShareFreeSpace = 268435455;
constexpr const char* kScratchName = "TEMPTEMP.$$$";
// The stem has nine characters, one more than an 8.3 name can hold, so finding a file under this
// name shows that the directory keeps long names.
constexpr const char* kLongNameProbe = "$$$$$$$$X.TMP";

int16_t gNameCounter = 0;

// One trailing separator removed (a lone "/" stays: it is the root).
std::string withoutTrailingSep(std::string_view path) {
  if (path.size() > 1 && path.back() == kPathSep) path.remove_suffix(1);
  return std::string(path);
}

// makeDirectories and removeScratch both take the scratch name from here, so the second looks
// where the first created it.
std::string scratchPath(const std::string& directory) {
  std::string dir = withoutTrailingSep(directory);
  if (dir.empty()) return kScratchName;  // the current directory, never the root
  return withTrailingBackslash(dir) + kScratchName;
}

}  // namespace

// ---- Unique names -----------------------------------------------------------------------------

std::string uniqueNameFor(int64_t seconds, int64_t msSinceStart, int16_t counter,
                          std::string_view extension) {
  // The classic rand(): state = state * 1103515245 + 12345, result (state >> 16) & 0x7FFF.
  uint32_t state = static_cast<uint32_t>(seconds + msSinceStart) << 4;
  // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. With seconds 0 and
  // msSinceStart 1 the seed is 16, the new state 476387081 and the result 7269, or 0x1c65.
  state = state * 1103515245u + 12345u;
  int random = static_cast<int>((state >> 16) & 0x7FFF);
  unsigned lowMs = static_cast<unsigned>(msSinceStart) & 0xFF;
  // The extension is appended as given, so it must bring its own dot: with the values above,
  // counter 1 and ".pkt" the name is "qr011c66.pkt". The precision argument is needed because a
  // string_view need not end in a zero.
  return formatLong("qr%02x%04x%.*s", lowMs, static_cast<unsigned>(random + counter),
                    static_cast<int>(extension.size()), extension.data());
}

// Two calls within one millisecond get the same random part, so it is the counter that makes their
// names differ.
std::string uniqueName(std::string_view extension) {
  int64_t seconds = platform::nowSeconds();
  int64_t ms = platform::msSinceStart();
  gNameCounter = static_cast<int16_t>(gNameCounter + 1);
  return uniqueNameFor(seconds, ms, gNameCounter, extension);
}

// ---- Disks and directories --------------------------------------------------------------------

uint64_t diskFree(const std::string& path) {
  // A path starting with two backslashes names a network share; it gets the fixed figure and the
  // platform is not asked.
  if (path.starts_with("\\\\")) return kShareFreeSpace;
  return platform::freeSpace(path.empty() ? std::string(".") : path);
}

bool supportsLongNames(const std::string& directory) {
  if (directory.empty()) return false;
  std::string probe = withTrailingBackslash(directory) + kLongNameProbe;
  // A probe file that is already there answers the question, and returning here keeps it from
  // being emptied by "wb" and then removed.
  if (fileExists(probe)) return true;
  if (!FileHandle{platform::openFile(probe, "wb")}) return false;
  bool kept = fileExists(probe);
  platform::removeFile(probe);
  return kept;
}

// An empty path stands for the current directory and so counts as existing; a plain file does not.
bool pathExists(const std::string& path) {
  if (path.empty()) return true;
  platform::FileInfo info;
  return platform::statPath(withoutTrailingSep(path), info) && info.isDir;
}

// Whatever statPath finds counts, a directory included, but an empty path is never a file.
bool fileExists(const std::string& path) {
  platform::FileInfo info;
  return !path.empty() && platform::statPath(path, info);
}

// With no other directories to compare, kSharedByCase cannot arise, so a directory existing in
// another letter case is accepted as it is.
bool ensureDirectory(const std::string& directory) {
  return ensureOwnDirectory(directory, {});
}

bool ensureOwnDirectory(const std::string& directory, const std::vector<std::string>& others) {
  const std::string dir = withoutTrailingSep(trimRight(directory));
  switch (ownDirectoryState(directory, others)) {
    case OwnDirectory::kReady:
      return true;
    case OwnDirectory::kMissing:
      return makeDirectories(dir, false);
    case OwnDirectory::kSharedByCase:
      // makeDirectories would do nothing here, since pathExists already finds the other spelling;
      // the directory has to be made under its exact name.
      return platform::makeDirAsNamed(dir) && pathExists(dir);
    case OwnDirectory::kNotDirectory:
      break;
  }
  return false;
}

OwnDirectory ownDirectoryState(const std::string& directory, const std::vector<std::string>& others,
                               std::string* sharedWith) {
  const std::string dir = withoutTrailingSep(trimRight(directory));
  if (dir.empty()) return OwnDirectory::kReady;
  const std::string resolved = platform::resolvePath(dir);
  platform::FileInfo found;
  if (!platform::statPath(dir, found)) return OwnDirectory::kMissing;
  if (!found.isDir) return OwnDirectory::kNotDirectory;
  // The exact spelling is on disk, so the directory is its own whatever the others are called.
  if (resolved == dir) return OwnDirectory::kReady;
  for (const std::string& other : others) {
    const std::string o = withoutTrailingSep(trimRight(other));
    platform::FileInfo theirs;
    if (o.empty() || o == dir || !platform::statPath(o, theirs)) continue;
    // Device and inode show that both names lead to one directory. If "/in/Temp" is asked for,
    // only "/in/temp" exists and others lists "/in/temp", the answer is kSharedByCase; without
    // that entry it is kReady. sharedWith receives the entry untrimmed and is left alone in every
    // other outcome.
    if (theirs.device == found.device && theirs.inode == found.inode) {
      if (sharedWith) *sharedWith = other;
      return OwnDirectory::kSharedByCase;
    }
  }
  return OwnDirectory::kReady;
}

bool makeDirectories(const std::string& directory, bool scratch) {
  std::string dir = withoutTrailingSep(directory);
  std::string full = scratch ? scratchPath(dir) : dir;
  // Every prefix ending before a separator, shortest first. Without drive letters even the
  // first component may be missing, so it is created too.
  for (std::size_t sep = full.find(kPathSep, 1); sep != std::string::npos;
       sep = full.find(kPathSep, sep + 1)) {
    // For "/a/b/c" the prefixes are "/a" and "/a/b"; the full path follows after the loop. The
    // search starts at 1 to pass over a leading separator, and a prefix that still ends in one
    // comes from a doubled separator and is skipped.
    std::string prefix = full.substr(0, sep);
    if (!prefix.empty() && prefix.back() != kPathSep && !pathExists(prefix)) {
      platform::makeDir(prefix);
    }
  }
  if (!full.empty() && !pathExists(full)) platform::makeDir(full);
  // The results of makeDir are not used: a directory that something else made in the meantime is
  // just as good. The answer concerns dir itself, not the scratch directory below it.
  return pathExists(dir);
}

void removeScratch(const std::string& directory) {
  platform::removeDir(scratchPath(directory));
}

void deleteByMask(const std::string& directory, std::string_view mask) {
  std::string dir = withTrailingBackslash(directory);
  // The listing is complete before the first removal, so deleting does not disturb the walk.
  // Subdirectories are not listed and stay.
  for (const auto& entry : platform::listDirectory(
           dir, mask.empty() ? std::string_view("*.*") : mask, platform::kListFiles)) {
    platform::removeFile(dir + entry.name);
  }
}

}  // namespace qrax
