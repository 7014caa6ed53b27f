#include "areas/file_index.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <new>

#include "areas/file_list.h"
#include "common/atomic_file.h"
#include "common/capacities.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "core/run_state.h"

namespace qrax {

namespace {

void upperAscii(std::string& s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
}

void put16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
}
void put32(unsigned char* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}
uint16_t get16(const unsigned char* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
uint32_t get32(const unsigned char* p) {
  return get16(p) | (static_cast<uint32_t>(get16(p + 2)) << 16);
}

void encode(const IndexRecord& r, unsigned char* p) {
  put32(p, r.key);
  put32(p + 4, r.ticNumber);
  put16(p + 8, r.time);
  put16(p + 10, r.date);
  put32(p + 12, r.crc);
}

IndexRecord decode(const unsigned char* p) {
  return {get32(p), get32(p + 4), get16(p + 8), get16(p + 10), get32(p + 12)};
}

std::string encodeAll(const std::vector<IndexRecord>& records) {
  std::string bytes(records.size() * kIndexRecordSize, '\0');
  auto* p = reinterpret_cast<unsigned char*>(bytes.data());
  for (const IndexRecord& r : records) {
    encode(r, p);
    p += kIndexRecordSize;
  }
  return bytes;
}

// The held records go back over the start of the file, the records appended behind them during
// the run are kept. The file is replaced whole through a flushed temporary file, so a crash
// leaves the old or the new index, never a torn one; the open handle follows it.
bool writeHeld(RunState& run) {
  FileIndex& index = run.index;
  if (!index.dirty) return true;
  if (!index.file) return false;
  std::string bytes = encodeAll(index.records);
  const long heldEnd = static_cast<long>(bytes.size());
  if (std::fseek(index.file, heldEnd, SEEK_SET) == 0) {
    char block[8192];
    std::size_t got;
    while ((got = std::fread(block, 1, sizeof block, index.file)) > 0) bytes.append(block, got);
  }
  if (std::ferror(index.file)) return false;
  AtomicFile out(run.names.index);
  if (!out.open() || !out.write(bytes) || !out.commit()) return false;
  std::fclose(index.file);
  index.file = platform::openFile(run.names.index, "r+b");
  index.dirty = false;
  return index.file != nullptr;
}

void release(FileIndex& index) {
  index.records = {};
  index.firstByKey = {};
  index.loaded = false;
  index.dirty = false;
  index.current = -1;
}

void logCannotUpdate(const std::string& name) {
  logMessage(" ? Q-Rax Error: Can't update file %s\n", name.c_str());
}

[[noreturn]] void outOfMemory() {
  logMessage(" ? Q-Rax Error: Not enough memory.\n");
  std::exit(2);
}

// Up to eight leading hexadecimal digits; 0 when there are none.
uint32_t ticNumberOf(std::string_view ticPath) {
  std::string_view name = fileNamePart(ticPath);
  uint32_t value = 0;
  for (std::size_t i = 0; i < name.size() && i < 8; ++i) {
    char c = name[i];
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'A' && c <= 'F') {
      digit = c - 'A' + 10;
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      break;
    }
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// Days since 1970-01-01 of a civil date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void dosStampOf(int64_t mtime, uint16_t& date, uint16_t& time) {
  std::tm t = platform::localTime(mtime);
  int64_t local = daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                                static_cast<unsigned>(t.tm_mday)) *
                      86400 +
                  t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  secondsToDosTime(local, date, time);
}

// Records for the files of one item of an area's path list.
void indexItem(std::string_view item, const std::string& defaultExclude,
               const std::string& areaExclude, bool withCrc, std::vector<IndexRecord>& out) {
  const std::string dir(directoryPart(item));
  const std::string_view mask = fileNamePart(item);
  for (const platform::DirEntry& e : platform::listDirectory(dir, mask, platform::kListFiles)) {
    if (matchMaskList(e.name, defaultExclude) || matchMaskList(e.name, areaExclude)) {
      continue;
    }
    const std::string full = dir + e.name;
    IndexRecord r;
    r.key = indexKey(full);
    dosStampOf(e.mtime, r.date, r.time);
    r.crc = withCrc ? crc32OfFile(full) : 0;
    out.push_back(r);
  }
}

// The new index reaches Q-RAX.BIN whole or not at all; the open handle follows it.
bool replaceIndexFile(RunState& run, const std::vector<IndexRecord>& records) {
  AtomicFile out(run.names.index);
  if (!out.open() || !out.write(encodeAll(records)) || !out.commit()) return false;
  if (run.index.file) std::fclose(run.index.file);
  run.index.file = platform::openFile(run.names.index, "r+b");
  return run.index.file != nullptr;
}

// Rebuilds the file lists and collects the records of every area that forwards files.
void walkAreas(RunState& run, FileListState& listState, std::vector<IndexRecord>& records,
               int& areasWalked) {
  const MainConfig& cfg = run.config;
  const bool keepLists = cfg.fileList.has_value() && cfg.fileListFormat.has_value();
  const std::string defaultExclude = cfg.defaultExclude.value_or("");
  for (const AreaEntry& area : run.areas.entries) {
    if (!area.inUse()) break;
    ++areasWalked;
    const std::string& tag = area.tag.text();
    if (!tag.empty()) consoleError("\r   Indexing area %-60.60s\r", tag.c_str());

    const std::string& path = area.path.text();
    const bool listFile = !path.empty() && path[0] == '@';
    // An '@' path names a list of directories, not a directory holding a file list.
    if (keepLists && !listFile) {
      rebuildFileList(listState, *cfg.fileListFormat,
                      std::string(directoryPart(path)) + *cfg.fileList);
    }
    if (skipBlanks(area.downlinks.text()).empty()) continue;

    FlagSet flags = flag::kDefault;
    applyFlagText(area.flags.text(), flags, nullptr, area.address);
    const bool withCrc = (flags & flag::K) != 0;

    const std::string items =
        listFile ? readListFile(run.names.programDir, path.substr(1)) : cut(path, kListFileBytes);
    std::string_view rest = items;
    for (std::string_view item = takeWord(rest); !item.empty(); item = takeWord(rest)) {
      indexItem(item, defaultExclude, area.exclude.text(), withCrc, records);
    }
  }
}

}  // namespace

uint32_t indexKey(const std::string& path) {
  std::string upper = path;
  upperAscii(upper);
  return ~crc32OfText(upper);
}

void loadIndex(RunState& run) {
  FileIndex& index = run.index;
  // Changes that could not be written back stay in force over the records read again, and
  // the shutdown tries to write them once more.
  std::vector<IndexRecord> unsaved;
  if (index.loaded && !writeHeld(run)) {
    logCannotUpdate(run.names.index);
    unsaved = std::move(index.records);
  }
  release(index);

  std::size_t count = 0;
  if (index.file) {
    std::rewind(index.file);
    int64_t length = platform::fileLength(index.file);
    count = length > 0 ? static_cast<std::size_t>(length) / kIndexRecordSize : 0;
  }
  logVerbose(" Allocated %ld entries.\n", static_cast<long>(count));
  try {
    index.records.reserve(count);
    index.firstByKey.reserve(count);
    unsigned char block[kIndexRecordSize * 512];
    while (index.records.size() < count) {
      std::size_t want = std::min(count - index.records.size(), sizeof block / kIndexRecordSize);
      std::size_t got = std::fread(block, kIndexRecordSize, want, index.file);
      for (std::size_t i = 0; i < got; ++i) {
        const std::size_t at = index.records.size();
        index.records.push_back(at < unsaved.size() ? unsaved[at]
                                                    : decode(block + i * kIndexRecordSize));
        index.firstByKey.try_emplace(index.records.back().key, index.records.size() - 1);
      }
      if (got < want) break;
    }
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }
  index.loaded = true;
  index.dirty = !unsaved.empty();
  index.current = -1;
}

bool saveIndex(RunState& run) {
  FileIndex& index = run.index;
  bool ok = !index.loaded || writeHeld(run);
  if (index.file && std::fclose(index.file) != 0) ok = false;
  index.file = nullptr;
  release(index);
  if (!ok) logCannotUpdate(run.names.index);
  return ok;
}

int indexLookup(RunState& run, std::string& path, std::string* ticName, uint16_t* date,
                uint16_t* time, uint32_t* crc) {
  FileIndex& index = run.index;
  upperAscii(path);
  auto it = index.firstByKey.find(indexKey(path));
  if (it == index.firstByKey.end()) {
    if (ticName) ticName->clear();
    if (date) *date = 0;
    if (time) *time = 0;
    if (crc) *crc = 0;
    index.current = -1;
    return -1;
  }
  const IndexRecord& r = index.records[it->second];
  if (ticName) {
    *ticName = r.ticNumber == 0 ? std::string()
                                : formatLong("%s%08lX%s", run.config.ticsDir.c_str(),
                                             static_cast<unsigned long>(r.ticNumber),
                                             run.config.ticExtension.c_str());
  }
  if (date) *date = r.date;
  if (time) *time = r.time;
  if (crc) *crc = r.crc;
  index.current = static_cast<long>(it->second);
  return 0;
}

int indexStore(RunState& run, std::string& path, const std::string* ticPath, uint16_t date,
               uint16_t time, bool append, uint32_t crc) {
  FileIndex& index = run.index;
  upperAscii(path);
  IndexRecord r{indexKey(path), ticPath ? ticNumberOf(*ticPath) : 0, time, date, crc};

  if (append) {
    // Appended records wait on disk for the next load.
    unsigned char bytes[kIndexRecordSize];
    encode(r, bytes);
    if (!index.file || std::fseek(index.file, 0, SEEK_END) != 0 ||
        std::fwrite(bytes, 1, sizeof bytes, index.file) != sizeof bytes ||
        std::fflush(index.file) != 0) {
      logCannotUpdate(run.names.index);
      return -1;
    }
    return 0;
  }
  if (index.current < 0 || static_cast<std::size_t>(index.current) >= index.records.size()) {
    return 0;
  }
  const std::size_t at = static_cast<std::size_t>(index.current);
  const uint32_t oldKey = index.records[at].key;
  index.records[at] = r;
  index.dirty = true;
  if (oldKey != r.key) {
    // Keep the map pointing at the first record of each key.
    if (auto old = index.firstByKey.find(oldKey);
        old != index.firstByKey.end() && old->second == at) {
      index.firstByKey.erase(old);
      for (std::size_t i = at + 1; i < index.records.size(); ++i) {
        if (index.records[i].key == oldKey) {
          index.firstByKey.emplace(oldKey, i);
          break;
        }
      }
    }
    auto [it, fresh] = index.firstByKey.try_emplace(r.key, at);
    if (!fresh && it->second > at) it->second = at;
  }
  return 0;
}

int reindexAreas(RunState& run, FileListState* lists) {
  const MainConfig& cfg = run.config;
  FileListState own;
  own.comments = cfg.filelistComments;
  FileListState& listState = lists ? *lists : own;

  std::vector<IndexRecord> records;
  int areasWalked = 0;
  try {
    walkAreas(run, listState, records, areasWalked);
  } catch (const std::bad_alloc&) {
    outOfMemory();
  }

  // Whatever was held in memory belongs to the index being replaced.
  release(run.index);
  int result = 0;
  if (replaceIndexFile(run, records)) {
    // Only a finished index lifts the demand for one.
    if (fileExists(run.names.marker)) platform::removeFile(run.names.marker);
    logMessage(" \x04 Q-Rax Index: %d file(s) indexed in %d area(s).\n",
               static_cast<int>(records.size()), areasWalked);
  } else {
    logCannotUpdate(run.names.index);
    result = -1;
  }
  return result;
}

}  // namespace qrax
