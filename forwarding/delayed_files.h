#pragma once

// Delayed files: deliveries held back while a node is busy, kept as records in DELAYED that a
// later -Fix turns into flow or TOBESENT lines.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "config/area_table.h"
#include "config/main_config.h"
#include "ftn/address.h"

namespace qrax {

inline constexpr std::size_t kDelayedRecordSize = 524;
inline constexpr std::size_t kDelayedPathWidth = 256;

// One held-back delivery: the file, then (with kill-after-sending) its TIC.
struct DelayedRecord {
  FtnAddress node;
  FlagSet flags = 0;  // the node's flag set when the file was held back
  std::string path;
  std::string secondPath;  // empty: the file goes alone
};

std::string encodeDelayedRecord(const DelayedRecord& record);
// Nothing when the bytes are no whole record: shorter than 524 bytes, no node, no first path, or
// a path field without its terminating zero.
std::optional<DelayedRecord> decodeDelayedRecord(std::string_view bytes);

// Keeps the delivery as a record file in DELAYED (the warning names file and node). False when
// the record cannot be written, or a path is too long for it (logged).
bool keepDelayedFile(const MainConfig& cfg, const FtnAddress& node, FlagSet flags,
                     const std::string& path, const std::string& secondPath);

struct DelayedRun {
  int processed = 0;  // records turned into lines and deleted
  int kept = 0;       // records left for a later run (busy, Z, unreadable, lines not written)
  int damaged = 0;    // records that are no whole record, renamed aside
};

// Every record of DELAYED whose node is free becomes its flow or TOBESENT lines and is deleted.
// Records of busy nodes, records with Z, records whose lines could not be written and record
// files that cannot be opened or read (logged) stay; a record that is no whole record is renamed
// to .BAD beside it, with a warning.
DelayedRun processDelayedFiles(const MainConfig& cfg);

}  // namespace qrax
