/*
 * Does the file work under the rest of the program: checksums, copying, name generation, directory
 * set-up and DOS date conversion, with the system calls left to the platform layer. The checksum
 * functions all pass a running, non-inverted CRC through crc32Update, which folds large blocks
 * with CPU instructions where it can and leaves the rest to zlib; copyFile feeds the same function
 * while it copies. Directory creation first asks ownDirectoryState what is there and then acts on
 * the answer. The date functions count days on a calendar whose year starts in March. Unique names
 * depend on a counter kept between calls.
 */
#include "common/fileutil.h"

#include <zlib.h>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <cstdio>

#include "common/file_handle.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"

namespace qrax {

namespace {

constexpr std::size_t kCrcBlock = 8192;
constexpr std::size_t kCopyBlock = 8192;
constexpr uint64_t kShareFreeSpace = 268435455;
constexpr const char* kScratchName = "TEMPTEMP.$$$";
// The base has nine characters, one more than 8.3 allows, so a file system limited to short names
// cannot keep the file under this name.
constexpr const char* kLongNameProbe = "$$$$$$$$X.TMP";

// Raised by each uniqueName call, so two calls in a row that read the same clock values still get
// different names.
int16_t gNameCounter = 0;

// One trailing separator removed (a lone "/" stays: it is the root).
std::string withoutTrailingSep(std::string_view path) {
  if (path.size() > 1 && path.back() == kPathSep) path.remove_suffix(1);
  return std::string(path);
}

std::string scratchPath(const std::string& directory) {
  std::string dir = withoutTrailingSep(directory);
  if (dir.empty()) return kScratchName;  // the current directory, never the root
  return withTrailingBackslash(dir) + kScratchName;
}

// Days from 1970-01-01 to the given civil date (proleptic Gregorian); month 1..12.
int64_t daysFromCivil(int64_t y, int64_t m, int64_t d) {
  // January and February count as the last months of the year before, which puts the leap day at
  // the very end of a year, where it shifts no other month.
  y -= m <= 2;
  // An era is 400 years, or 146097 days. Subtracting 399 first makes the truncating division round
  // down for negative years.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year counted from 1 March: April is month 1 and gives (153 + 2) / 5 = 31, the
  // length of March.
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // 719468 is the number of days from 1 March of year 0 to 1970-01-01. That date itself gives era
  // 4 and day 135080 of the era: 584388 + 135080 - 719468 = 0.
  return era * 146097 + doe - 719468;
}

// The inverse of daysFromCivil, through the same March-based eras; day 0 comes back as 1970-01-01.
void civilFromDays(int64_t z, int64_t& y, int64_t& m, int64_t& d) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // The terms take out the leap days so that dividing by 365 gives the year of the era. The last
  // one matters on the era's final day: 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000
  // would give 400.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = yoe + era * 400 + (m <= 2);
}

// Rounds towards minus infinity where the plain division truncates towards zero: floorDiv(-1, 12)
// is -1, not 0. The divisor must not be zero.
int64_t floorDiv(int64_t a, int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

// ---- CRC-32 -----------------------------------------------------------------------------------

#if defined(__x86_64__) && defined(__GNUC__)
#define QRAX_CRC_FOLDING 1

namespace {

// Lets the marked functions use these instructions while the rest of the file is built for the
// baseline CPU. They may therefore run only after canFold has said yes.
#define QRAX_FOLDING_TARGET __attribute__((target("pclmul,sse4.1")))

QRAX_FOLDING_TARGET inline __m128i load(const unsigned char* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// One lane folded over 128 bits onto the next data.
QRAX_FOLDING_TARGET inline __m128i fold(__m128i lane, __m128i k, __m128i next) {
  // 0x00 multiplies the two low halves and 0x11 the two high halves. The constants set the
  // distance a lane is carried: k1k2 moves it 64 bytes ahead, k3k4 16 bytes.
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

// CRC-32 of whole 16-byte blocks (count a multiple of 16, at least 64) by carry-less
// multiplication: four lanes folded 64 bytes at a time, then to one, then the Barrett reduction
// (Gopal et al., "Fast CRC Computation for Generic Polynomials Using PCLMULQDQ", Intel 2009,
// with the bit-reflected constants of the ISO 3309 polynomial). The running value as
// crc32Update keeps it.
QRAX_FOLDING_TARGET uint32_t crc32Folded(const unsigned char* p, std::size_t count,
                                         uint32_t running) {
  // The alignment is needed because _mm_load_si128 requires an address that is a multiple of 16;
  // the caller's data has no such guarantee and goes through load.
  alignas(16) static const uint64_t k1k2[] = {0x0154442bd4, 0x01c6e41596};
  alignas(16) static const uint64_t k3k4[] = {0x01751997d0, 0x00ccaa009e};
  alignas(16) static const uint64_t k5k0[] = {0x0163cd6124, 0x0000000000};
  alignas(16) static const uint64_t poly[] = {0x01db710641, 0x01f7011641};

  // Mixing the running value into the first four bytes continues an earlier checksum as if both
  // pieces had been one.
  __m128i x1 = _mm_xor_si128(load(p), _mm_cvtsi32_si128(static_cast<int>(running)));
  __m128i x2 = load(p + 16), x3 = load(p + 32), x4 = load(p + 48);
  p += 64;
  // The first 64 bytes are already in the lanes. With a smaller count this unsigned subtraction
  // would wrap and the loops would read far past the data.
  count -= 64;
  __m128i k = _mm_load_si128(reinterpret_cast<const __m128i*>(k1k2));
  for (; count >= 64; p += 64, count -= 64) {
    x1 = fold(x1, k, load(p));
    x2 = fold(x2, k, load(p + 16));
    x3 = fold(x3, k, load(p + 32));
    x4 = fold(x4, k, load(p + 48));
  }
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(k3k4));
  // x1 holds the earliest bytes, so it is carried over x2, x3 and x4 in that order; another order
  // would give another checksum.
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  // Up to three blocks remain here: of 112 bytes, 64 were loaded at the start and 48 are folded in
  // one by one.
  for (; count >= 16; p += 16, count -= 16) x1 = fold(x1, k, load(p));

  // 128 bits to 64, to 32, then the Barrett reduction.
  const __m128i mask32 = _mm_setr_epi32(~0, 0, ~0, 0);
  // k still holds k3k4; 0x10 multiplies the low half of x1 by the high half of k.
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(k5k0));
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_xor_si128(_mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00), x2);
  k = _mm_load_si128(reinterpret_cast<const __m128i*>(poly));
  // The high half of poly yields the quotient, the low half multiplies it back by the polynomial.
  // The XOR then leaves the remainder in the second 32-bit element, which is the one extracted.
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<uint32_t>(_mm_extract_epi32(x1, 1));
}

// The CPU is asked once and the answer kept. Both features count: the multiplication needs pclmul,
// and _mm_extract_epi32 needs sse4.1.
bool canFold() {
  static const bool supported =
      __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return supported;
}

}  // namespace
#endif

uint32_t crc32Update(const void* bytes, std::size_t count, uint32_t running) {
  const Bytef* p = static_cast<const Bytef*>(bytes);
#ifdef QRAX_CRC_FOLDING
  // File CRCs of whole areas are read here: the folding is several times zlib's speed.
  if (count >= 64 && canFold()) {
    // Rounds down to a multiple of 16, as crc32Folded requires: of 100 bytes, 96 are folded and 4
    // are left for zlib.
    const std::size_t whole = count & ~static_cast<std::size_t>(15);
    running = crc32Folded(p, whole, running);
    p += whole;
    count -= whole;
  }
#endif
  // zlib keeps the value inverted between calls; the running value here is not.
  uLong crc = ~running & 0xFFFFFFFFu;
  // zlib takes its length as a uInt, so larger buffers go in pieces of at most 1 GiB. With nothing
  // left the loop is skipped, which matters for an empty text with a null pointer: zlib would
  // answer that with its start value and lose the running one.
  while (count > 0) {
    uInt chunk = static_cast<uInt>(std::min<std::size_t>(count, 1u << 30));
    crc = ::crc32(crc, p, chunk);
    p += chunk;
    count -= chunk;
  }
  return ~static_cast<uint32_t>(crc);
}

uint32_t crc32OfText(std::string_view text) {
  return ~crc32Update(text.data(), text.size(), 0xFFFFFFFFu);
}

namespace {

uint32_t crc32OfStream(std::FILE* f) {
  unsigned char block[kCrcBlock];
  uint32_t running = 0xFFFFFFFFu;
  std::size_t got;
  do {
    got = std::fread(block, 1, sizeof block, f);
    // A short read ends the loop, whether from the end of the file or an error. A file of exactly
    // 8192 bytes takes a second read of 0 bytes, which leaves the value unchanged.
    running = crc32Update(block, got, running);
  } while (got == sizeof block);
  // A read error gives no checksum rather than the checksum of part of the file.
  return std::ferror(f) ? 0 : ~running;
}

}  // namespace

uint32_t crc32OfFile(const std::string& path) {
  FileHandle f{platform::openFile(path, "rb")};
  return f ? crc32OfStream(f.get()) : 0;
}

std::optional<uint32_t> crc32OfFileAsNamed(const std::string& path) {
  FileHandle f{platform::openToReadAsNamed(path)};
  if (!f) return std::nullopt;
  // nullopt stands for a failed open alone; a read error after it gives 0, as does an empty file.
  return crc32OfStream(f.get());
}

// ---- Copying ----------------------------------------------------------------------------------

namespace {

// Two paths of one file name in one directory (not two hard links).
bool sameDirectoryEntry(const std::string& a, const std::string& b) {
  // The file names must match as text after resolution, but the directories are compared by device
  // and inode, so two spellings of one directory still count as the same.
  const std::string nameA = platform::resolvePath(a), nameB = platform::resolvePath(b);
  if (fileNamePart(nameA) != fileNamePart(nameB)) return false;
  platform::FileInfo dirA, dirB;
  const std::string partA(directoryPart(nameA)), partB(directoryPart(nameB));
  return platform::statPath(partA.empty() ? "." : partA, dirA) &&
         platform::statPath(partB.empty() ? "." : partB, dirB) && dirA.device == dirB.device &&
         dirA.inode == dirB.inode;
}

}  // namespace

CopyResult copyFile(const std::string& targetDir, const std::string& source, bool deleteSource,
                    uint32_t* crc) {
  platform::FileInfo srcInfo;
  if (!platform::statPath(source, srcInfo) || srcInfo.isDir) return CopyResult::kSourceUnreadable;
  FileHandle in{platform::openFile(source, "rb")};
  if (!in) return CopyResult::kSourceUnreadable;
  const std::string target = targetDir + std::string(fileNamePart(source));

  // Copying a file onto itself would truncate it to nothing: it is already where it belongs.
  // When the target is only a second name of the source, the source name can still go.
  platform::FileInfo targetInfo;
  if (platform::statPath(target, targetInfo) && targetInfo.device == srcInfo.device &&
      targetInfo.inode == srcInfo.inode) {
    // Closed first, since crc32OfFile opens the file anew and some systems refuse to remove a file
    // that is still open.
    in.reset();
    if (crc) *crc = crc32OfFile(source);
    if (deleteSource && !sameDirectoryEntry(source, target)) platform::removeFile(source);
    return CopyResult::kCopied;
  }

  // Opening truncates a target that already exists, and a failure further down removes it, so its
  // earlier content does not come back.
  FileHandle out{platform::openFile(target, "wb")};
  if (!out) return CopyResult::kTargetFailed;
  unsigned char block[kCopyBlock];
  uint32_t running = 0xFFFFFFFFu;
  CopyResult result = CopyResult::kCopied;
  for (;;) {
    std::size_t got = std::fread(block, 1, sizeof block, in.get());
    if (got > 0) {
      if (crc) running = crc32Update(block, got, running);
      if (!platform::writeBytes(out.get(), block, got)) {
        result = CopyResult::kTargetFailed;
        break;
      }
    }
    // A short block is the last one; only ferror tells a finished file from a failed read.
    if (got < sizeof block) {
      if (std::ferror(in.get())) result = CopyResult::kSourceUnreadable;
      break;
    }
  }
  in.reset();
  const auto copied = [&result] { return result == CopyResult::kCopied; };
  // The source may go only when its copy is safely on disk; plain copies need no flush.
  if (copied() && std::fflush(out.get()) != 0) result = CopyResult::kTargetFailed;
  // The time is set before the flush, so it reaches the disk with the content.
  if (copied()) platform::setModTime(target, srcInfo.mtime);
  // The sync is paid for only when the source is about to go, because from then on the copy is the
  // sole one.
  if (copied() && deleteSource && !platform::syncFile(out.get())) {
    result = CopyResult::kTargetFailed;
  }
  // closeFile stands first in the condition so that the file is closed after an earlier failure
  // too, before the removal below. The first failure's result is kept.
  if (!closeFile(out) && copied()) result = CopyResult::kTargetFailed;
  if (!copied()) {
    platform::removeFile(target);
    return result;
  }
  if (deleteSource) {
    // The new directory entry is synced before the old name goes, so that a crash between the two
    // does not lose both.
    platform::syncDirectory(targetDir);
    platform::removeFile(source);
  }
  // Set on success only; after a failure the caller's variable keeps its value.
  if (crc) *crc = ~running;
  return CopyResult::kCopied;
}

// ---- Unique names -----------------------------------------------------------------------------

std::string uniqueNameFor(int64_t seconds, int64_t msSinceStart, int16_t counter,
                          std::string_view extension) {
  // The classic rand(): state = state * 1103515245 + 12345, result (state >> 16) & 0x7FFF.
  uint32_t state = static_cast<uint32_t>(seconds + msSinceStart) << 4;
  // Unsigned arithmetic wraps modulo 2^32, as the generator needs. For seconds 0, 1 ms and counter
  // 1 the state goes from 16 to 476387081, random is 7269 (hex 1c65), and the name starts with
  // "qr011c66".
  state = state * 1103515245u + 12345u;
  int random = static_cast<int>((state >> 16) & 0x7FFF);
  unsigned lowMs = static_cast<unsigned>(msSinceStart) & 0xFF;
  // The precision bounds the extension because a string_view need not end in a zero byte.
  return formatLong("qr%02x%04x%.*s", lowMs, static_cast<unsigned>(random + counter),
                    static_cast<int>(extension.size()), extension.data());
}

std::string uniqueName(std::string_view extension) {
  int64_t seconds = platform::nowSeconds();
  int64_t ms = platform::msSinceStart();
  gNameCounter = static_cast<int16_t>(gNameCounter + 1);
  return uniqueNameFor(seconds, ms, gNameCounter, extension);
}

// ---- Disks and directories --------------------------------------------------------------------

uint64_t diskFree(const std::string& path) {
  if (path.starts_with("\\\\")) return kShareFreeSpace;
  return platform::freeSpace(path.empty() ? std::string(".") : path);
}

bool supportsLongNames(const std::string& directory) {
  if (directory.empty()) return false;
  std::string probe = withTrailingBackslash(directory) + kLongNameProbe;
  if (fileExists(probe)) return true;
  // The handle is a temporary and closes at the end of this condition, so the probe is no longer
  // open when it is looked up and removed.
  if (!FileHandle{platform::openFile(probe, "wb")}) return false;
  bool kept = fileExists(probe);
  platform::removeFile(probe);
  return kept;
}

bool pathExists(const std::string& path) {
  if (path.empty()) return true;
  platform::FileInfo info;
  return platform::statPath(withoutTrailingSep(path), info) && info.isDir;
}

bool fileExists(const std::string& path) {
  platform::FileInfo info;
  return !path.empty() && platform::statPath(path, info);
}

bool ensureDirectory(const std::string& directory) {
  // With no other roles to compare against, kSharedByCase cannot come back, so a directory found
  // in another letter case is accepted.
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
      // An ordinary creation could resolve to the other role's directory, so this one is made
      // under the exact spelling.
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
  // Resolution changed nothing, so the directory exists under the spelling given and the other
  // roles need no look.
  if (resolved == dir) return OwnDirectory::kReady;
  for (const std::string& other : others) {
    const std::string o = withoutTrailingSep(trimRight(other));
    platform::FileInfo theirs;
    // An entry spelled just like dir is passed over: creating dir as written could not separate
    // the two.
    if (o.empty() || o == dir || !platform::statPath(o, theirs)) continue;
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
    // search starts at position 1 to skip the root, and a doubled separator gives a prefix ending
    // in one, which is skipped.
    std::string prefix = full.substr(0, sep);
    if (!prefix.empty() && prefix.back() != kPathSep && !pathExists(prefix)) {
      platform::makeDir(prefix);
    }
  }
  if (!full.empty() && !pathExists(full)) platform::makeDir(full);
  // The results of the single creations are ignored; what counts is whether dir exists now, not
  // whether the scratch directory does.
  return pathExists(dir);
}

void removeScratch(const std::string& directory) {
  platform::removeDir(scratchPath(directory));
}

void deleteByMask(const std::string& directory, std::string_view mask) {
  std::string dir = withTrailingBackslash(directory);
  for (const auto& entry : platform::listDirectory(
           dir, mask.empty() ? std::string_view("*.*") : mask, platform::kListFiles)) {
    platform::removeFile(dir + entry.name);
  }
}

// ---- Dates ------------------------------------------------------------------------------------

std::string ftnDateText(const std::tm& tm) {
  static constexpr const char* kMonths[12] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const char* month = tm.tm_mon >= 0 && tm.tm_mon < 12 ? kMonths[tm.tm_mon] : "???";
  // tm_year counts from 1900, so 124 gives 24. Adding 100 keeps years before 1900 in range: -1
  // gives 99.
  int year = ((tm.tm_year % 100) + 100) % 100;
  return formatText("%02d %3.3s %02d  %02d:%02d:%02d", tm.tm_mday, month, year, tm.tm_hour,
                    tm.tm_min, tm.tm_sec);
}

std::string ftnDateText() {
  return ftnDateText(platform::localTime(platform::nowSeconds()));
}

int64_t dosTimeToSeconds(uint16_t date, uint16_t time) {
  // The date holds 7 bits of year, 4 of month and 5 of day; the time 5 bits of hours, 6 of minutes
  // and 5 of seconds in steps of two. Date 0x58CF with time 0x6DAF is 2024-06-15 13:45:30.
  int64_t year = 1980 + (date >> 9);
  int64_t month = (date >> 5) & 0x0F;
  int64_t day = date & 0x1F;
  int64_t hours = time >> 11;
  int64_t minutes = (time >> 5) & 0x3F;
  int64_t seconds = (time & 0x1F) * 2;
  // Out-of-range fields roll over into the neighbouring ones, as mktime would do.
  year += floorDiv(month - 1, 12);
  // Month 0 becomes December of the year before: floorDiv(-1, 12) is -1, so the month is -1 + 12 +
  // 1 = 12. The year is adjusted first because it needs the month as read.
  month = month - 1 - floorDiv(month - 1, 12) * 12 + 1;
  int64_t days = daysFromCivil(year, month, 1) + day - 1;
  return days * 86400 + hours * 3600 + minutes * 60 + seconds;
}

void secondsToDosTime(int64_t localSeconds, uint16_t& date, uint16_t& time) {
  const int64_t first = daysFromCivil(1980, 1, 1) * 86400;
  const int64_t last = daysFromCivil(2107, 12, 31) * 86400 + 86399;
  // Seven bits of year reach from 1980 to 2107; a time outside that would spill into wrong bits,
  // so it is held to the nearest end.
  localSeconds = std::clamp(localSeconds, first, last);
  int64_t days = floorDiv(localSeconds, 86400);
  int64_t rest = localSeconds - days * 86400;
  int64_t y, m, d;
  civilFromDays(days, y, m, d);
  date = static_cast<uint16_t>(((y - 1980) << 9) | (m << 5) | d);
  // Halving drops the odd second: 59 is stored as 29 and reads back as 58.
  time =
      static_cast<uint16_t>(((rest / 3600) << 11) | (((rest / 60) % 60) << 5) | ((rest % 60) / 2));
}

}  // namespace qrax
