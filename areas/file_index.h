#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/file_handle.h"

namespace qrax {

// One 16-byte record of Q-RAX.BIN (little-endian on disk).
struct IndexRecord {
  uint32_t key = 0;
  uint32_t ticNumber = 0;
  uint16_t time = 0;  // DOS packed
  uint16_t date = 0;  // DOS packed
  uint32_t crc = 0;
  friend bool operator==(const IndexRecord&, const IndexRecord&) = default;
};

inline constexpr std::size_t kIndexRecordSize = 16;

// Key of a full path: complement of the CRC-32 of the path with a-z upper-cased.
uint32_t indexKey(std::string_view path);
// Up to eight leading hexadecimal digits of the name part of a kept TIC's path; 0 when none.
uint32_t ticNumberOf(std::string_view ticPath);
// A record for the file at path; the TIC number from the kept TIC's path (none: 0).
IndexRecord makeIndexRecord(std::string_view path, std::optional<std::string_view> ticPath,
                            uint16_t date, uint16_t time, uint32_t crc);
// Full name of the TIC kept for the record ("%s%08lX%s"), empty when it has none.
std::string keptTicPath(const IndexRecord& record, const std::string& ticsDir,
                        const std::string& ticExtension);
// A free name for a TIC to keep: the clock's seconds XOR the milliseconds of the run as
// "%08lX", the first time; after that the number following the last one given.
std::string newKeptTicName(const std::string& ticsDir, const std::string& ticExtension);

std::string encodeIndexRecords(const std::vector<IndexRecord>& records);

// A record found by a lookup and where it is held, so an update names it.
struct IndexHit {
  std::size_t position = 0;
  IndexRecord record;
};

// The file index: the open Q-RAX.BIN (held from start-up to shutdown) and, between load() and
// save(), its records in memory. A lookup gives the first record with the path's key, through a
// hash from key to first record. Records appended during a run wait on disk for the next load.
class FileIndex {
 public:
  // kReadError: the file could not be read to its end (logged); nothing is held, and the
  // index is not written back from this load.
  enum class LoadResult { kLoaded, kNoMemory, kReadError };

  FileIndex() = default;
  explicit FileIndex(std::string path) : path_(std::move(path)) {}
  FileIndex(FileIndex&&) = default;
  FileIndex& operator=(FileIndex&&) = default;

  // Opens the file for the run, creating it when missing. False when it cannot be opened.
  bool open();
  bool isOpen() const { return file_ != nullptr; }
  // Length of the file in bytes, -1 when it is not open.
  int64_t fileLength() const;
  const std::string& path() const { return path_; }

  // Brings the records into memory. Changes held from an earlier load are written back first;
  // when that fails they stay in force over the records read again and the next write-back
  // tries once more.
  LoadResult load();
  // Writes held changes back, closes the file, releases the records. False when the write or
  // the close failed.
  bool save();
  bool loaded() const { return loaded_; }
  std::size_t size() const { return records_.size(); }

  std::optional<IndexHit> lookup(std::string_view path) const;
  // Overwrites the held record at the position (from a lookup of this load); any other
  // position changes nothing.
  void update(std::size_t position, const IndexRecord& record);
  // As update(), and the record is written over its place in the file at once, so a run that
  // ends before save() still leaves it there. False (logged) when that write failed; the held
  // record is changed either way.
  bool updateThrough(std::size_t position, const IndexRecord& record);
  // Writes the record at the end of the file; the next load brings it in.
  bool append(const IndexRecord& record);
  // Replaces the whole file with these records (the old file stays complete until the new one
  // is in place); the held records are dropped.
  bool replaceAll(const std::vector<IndexRecord>& records);
  // Adds to a rebuilt set of records every record of the file whose key the set lacks: what a
  // rebuild that could not read every directory must keep. The result of the load it needs.
  LoadResult keepRecordsBeside(std::vector<IndexRecord>& rebuilt);

 private:
  bool writeHeld();
  void release();
  bool reopen();

  std::string path_;
  FileHandle file_;
  std::vector<IndexRecord> records_;
  std::unordered_map<uint32_t, std::size_t> firstByKey_;
  bool loaded_ = false;
  bool dirty_ = false;  // a held record changed since the load
  int64_t end_ = -1;    // the file's length while this handle knows it, else -1
};

}  // namespace qrax
