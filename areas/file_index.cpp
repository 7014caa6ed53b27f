#include "areas/file_index.h"

#include <algorithm>
#include <new>
#include <unordered_set>

#include "common/atomic_file.h"
#include "common/byte_order.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"

namespace qrax {

namespace {

void encode(const IndexRecord& r, unsigned char* p) {
  putLe32(p, r.key);
  putLe32(p + 4, r.ticNumber);
  putLe16(p + 8, r.time);
  putLe16(p + 10, r.date);
  putLe32(p + 12, r.crc);
}

IndexRecord decode(const unsigned char* p) {
  return {getLe32(p), getLe32(p + 4), getLe16(p + 8), getLe16(p + 10), getLe32(p + 12)};
}

void logCannotUpdate(const std::string& name) {
  logMessage(" ? Q-Rax Error: Can't update file %s\n", name.c_str());
}

// Unbuffered: the index is read in large blocks and written a record at a time, and a buffer
// would read back a block of the file for every record appended.
bool unbuffered(FileHandle& f) {
  if (f) std::setvbuf(f.get(), nullptr, _IONBF, 0);
  return f != nullptr;
}

}  // namespace

uint32_t indexKey(std::string_view path) {
  return ~crc32OfText(toUpper(path));
}

uint32_t ticNumberOf(std::string_view ticPath) {
  return leadingHex(fileNamePart(ticPath).substr(0, 8)).value_or(0);
}

IndexRecord makeIndexRecord(std::string_view path, std::optional<std::string_view> ticPath,
                            uint16_t date, uint16_t time, uint32_t crc) {
  return {indexKey(path), ticPath ? ticNumberOf(*ticPath) : 0, time, date, crc};
}

std::string keptTicPath(const IndexRecord& record, const std::string& ticsDir,
                        const std::string& ticExtension) {
  if (record.ticNumber == 0) return {};
  return formatLong("%s%08lX%s", ticsDir.c_str(), static_cast<unsigned long>(record.ticNumber),
                    ticExtension.c_str());
}

std::string newKeptTicName(const std::string& ticsDir, const std::string& ticExtension) {
  // Starting each name from the clock again would walk the names this run already took, one
  // look each: a scan of many TICs would slow with the square of their number.
  static std::optional<uint32_t> next;
  uint32_t value = next.value_or(static_cast<uint32_t>(platform::nowSeconds()) ^
                                 static_cast<uint32_t>(platform::msSinceStart()));
  for (;; ++value) {
    if (value == 0) continue;  // number 0 means "no kept TIC" in the index
    std::string name = formatLong("%s%08lX%s", ticsDir.c_str(), static_cast<unsigned long>(value),
                                  ticExtension.c_str());
    // The names are this program's own, in its own directory: the name as written answers,
    // without a listing of TICS that every kept and removed TIC would then have to update.
    if (!platform::existsAsNamed(name)) {
      next = value + 1;
      return name;
    }
  }
}

std::string encodeIndexRecords(const std::vector<IndexRecord>& records) {
  std::string bytes(records.size() * kIndexRecordSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  for (const IndexRecord& r : records) {
    encode(r, p);
    p += kIndexRecordSize;
  }
  return bytes;
}

bool FileIndex::open() {
  end_ = -1;
  file_.reset(platform::openFile(path_, "r+b"));
  if (!file_) file_.reset(platform::openFile(path_, "w+b"));
  return unbuffered(file_);
}

int64_t FileIndex::fileLength() const {
  return file_ ? platform::fileLength(file_.get()) : -1;
}

bool FileIndex::reopen() {
  end_ = -1;
  file_.reset(platform::openFile(path_, "r+b"));
  return unbuffered(file_);
}

// The held records go back over the start of the file, the records appended behind them during
// the run are kept. The file is replaced whole through a flushed temporary file, so a crash
// leaves the old or the new index, never a torn one; the open handle follows it.
bool FileIndex::writeHeld() {
  if (!dirty_) return true;
  if (!file_) return false;
  std::string bytes = encodeIndexRecords(records_);
  const long heldEnd = static_cast<long>(bytes.size());
  if (std::fseek(file_.get(), heldEnd, SEEK_SET) == 0) {
    char block[8192];
    std::size_t got;
    while ((got = platform::readBytes(file_.get(), block, sizeof block)) > 0)
      bytes.append(block, got);
  }
  if (platform::readFailed(file_.get())) return false;
  AtomicFile out(path_);
  if (!out.open() || !out.write(bytes)) return false;
  // Windows replaces no file that is open: the handle lets go and follows the new (or old) file.
  file_.reset();
  if (!out.commit()) {
    reopen();
    return false;
  }
  dirty_ = false;
  return reopen();
}

void FileIndex::release() {
  records_ = {};
  firstByKey_ = {};
  loaded_ = false;
  dirty_ = false;
}

FileIndex::LoadResult FileIndex::keepRecordsBeside(std::vector<IndexRecord>& rebuilt) {
  if (!loaded_) {
    if (const LoadResult read = load(); read != LoadResult::kLoaded) return read;
  }
  try {
    std::unordered_set<uint32_t> keys;
    for (const IndexRecord& r : rebuilt) keys.insert(r.key);
    for (const IndexRecord& r : records_) {
      if (keys.count(r.key) == 0) rebuilt.push_back(r);
    }
  } catch (const std::bad_alloc&) {
    return LoadResult::kNoMemory;
  }
  return LoadResult::kLoaded;
}

FileIndex::LoadResult FileIndex::load() {
  std::vector<IndexRecord> unsaved;
  if (loaded_ && !writeHeld()) {
    logCannotUpdate(path_);
    unsaved = std::move(records_);
  }
  release();

  std::size_t count = 0;
  if (file_) {
    std::rewind(file_.get());
    const int64_t length = platform::fileLength(file_.get());
    end_ = length;
    count = length > 0 ? static_cast<std::size_t>(length) / kIndexRecordSize : 0;
  }
  logVerbose(" Allocated %ld entries.\n", static_cast<long>(count));
  try {
    records_.reserve(count);
    firstByKey_.reserve(count);
    unsigned char block[kIndexRecordSize * 512];
    while (records_.size() < count) {
      const std::size_t want = std::min(count - records_.size(), sizeof block / kIndexRecordSize);
      const std::size_t got =
          platform::readBytes(file_.get(), block, want * kIndexRecordSize) / kIndexRecordSize;
      for (std::size_t i = 0; i < got; ++i) {
        const std::size_t at = records_.size();
        records_.push_back(at < unsaved.size() ? unsaved[at]
                                               : decode(block + i * kIndexRecordSize));
        firstByKey_.try_emplace(records_.back().key, records_.size() - 1);
      }
      // Records missing from memory would be written over by a later save.
      if (got < want) {
        release();
        logMessage(" ? Q-Rax Error: Cannot read file %s\n", path_.c_str());
        return LoadResult::kReadError;
      }
    }
  } catch (const std::bad_alloc&) {
    release();
    return LoadResult::kNoMemory;
  }
  loaded_ = true;
  dirty_ = !unsaved.empty();
  return LoadResult::kLoaded;
}

bool FileIndex::save() {
  bool ok = !loaded_ || writeHeld();
  if (!closeFile(file_)) ok = false;
  release();
  if (!ok) logCannotUpdate(path_);
  return ok;
}

std::optional<IndexHit> FileIndex::lookup(std::string_view path) const {
  auto it = firstByKey_.find(indexKey(path));
  if (it == firstByKey_.end()) return std::nullopt;
  return IndexHit{it->second, records_[it->second]};
}

void FileIndex::update(std::size_t at, const IndexRecord& r) {
  if (at >= records_.size()) return;
  const uint32_t oldKey = records_[at].key;
  records_[at] = r;
  dirty_ = true;
  if (oldKey == r.key) return;
  // Keep the map pointing at the first record of each key.
  if (auto old = firstByKey_.find(oldKey); old != firstByKey_.end() && old->second == at) {
    firstByKey_.erase(old);
    for (std::size_t i = at + 1; i < records_.size(); ++i) {
      if (records_[i].key == oldKey) {
        firstByKey_.emplace(oldKey, i);
        break;
      }
    }
  }
  auto [it, fresh] = firstByKey_.try_emplace(r.key, at);
  if (!fresh && it->second > at) it->second = at;
}

bool FileIndex::updateThrough(std::size_t at, const IndexRecord& r) {
  if (at >= records_.size()) return false;
  update(at, r);
  unsigned char bytes[kIndexRecordSize];
  encode(r, bytes);
  if (!file_ || std::fseek(file_.get(), static_cast<long>(at * kIndexRecordSize), SEEK_SET) != 0 ||
      !platform::writeBytes(file_.get(), bytes, sizeof bytes) || std::fflush(file_.get()) != 0) {
    logCannotUpdate(path_);
    return false;
  }
  return true;
}

bool FileIndex::append(const IndexRecord& r) {
  unsigned char bytes[kIndexRecordSize];
  encode(r, bytes);
  // Where the end is known, the seek needs no look at the file.
  const bool known = end_ >= 0;
  if (!file_ ||
      std::fseek(file_.get(), known ? static_cast<long>(end_) : 0L, known ? SEEK_SET : SEEK_END) !=
          0 ||
      !platform::writeBytes(file_.get(), bytes, sizeof bytes) || std::fflush(file_.get()) != 0) {
    end_ = -1;
    logCannotUpdate(path_);
    return false;
  }
  if (known) end_ += kIndexRecordSize;
  return true;
}

bool FileIndex::replaceAll(const std::vector<IndexRecord>& records) {
  // Whatever was held belongs to the index being replaced.
  release();
  AtomicFile out(path_);
  if (!out.open() || !out.write(encodeIndexRecords(records))) return false;
  file_.reset();  // as in writeHeld
  if (!out.commit()) {
    reopen();
    return false;
  }
  return reopen();
}

}  // namespace qrax
