#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

namespace qrax {

struct RunState;
struct FileListState;

// One 16-byte record of Q-RAX.BIN (little-endian on disk).
struct IndexRecord {
  uint32_t key = 0;
  uint32_t ticNumber = 0;
  uint16_t time = 0;  // DOS packed
  uint16_t date = 0;  // DOS packed
  uint32_t crc = 0;
};

inline constexpr std::size_t kIndexRecordSize = 16;

// The open index file and its records in memory, held for the whole run.
struct FileIndex {
  std::FILE* file = nullptr;         // open from start-up to shutdown
  std::vector<IndexRecord> records;  // as of the last load
  bool loaded = false;
  bool dirty = false;  // a held record changed since the load
  long current = -1;   // record found by the last successful lookup, or -1
  std::unordered_map<uint32_t, std::size_t> firstByKey;  // key -> first record with it
};

// Key of a full path: complement of the CRC-32 of the path with a-z upper-cased.
uint32_t indexKey(const std::string& path);

// Brings the records into memory (writing back any held first). Ends the run (code 2) when they
// cannot be held.
void loadIndex(RunState& run);
// Writes the records held back over the start of the file, closes it, releases the records.
// False when the write failed.
bool saveIndex(RunState& run);
// 0 found (outputs set, current position set); -1 not found (outputs cleared, no position).
// path is upper-cased in place. ticName may be null.
int indexLookup(RunState& run, std::string& path, std::string* ticName, uint16_t* date,
                uint16_t* time, uint32_t* crc);
// With append the record goes to the end of the file; else it overwrites the current record.
int indexStore(RunState& run, std::string& path, const std::string* ticPath, uint16_t date,
               uint16_t time, bool append, uint32_t crc);
// -Index: rebuilds every file list and the index, which replaces Q-RAX.BIN whole (the open
// handle follows it). 0; -1 when the new index could not be written (the old one stays).
// lists: the run's file-list state; a fresh one from the configuration when none.
int reindexAreas(RunState& run, FileListState* lists = nullptr);

}  // namespace qrax
