#pragma once

// File boxes (one directory per node under FileBoxes, sent from by the mailer), the TOBESENT.$$$
// lists inside them, and delayed files: deliveries held back while a node is busy, kept as
// records in DELAYED that a later -Fix turns into flow or TOBESENT lines.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "config/area_table.h"
#include "config/main_config.h"
#include "forwarding/flow_files.h"
#include "ftn/address.h"

namespace qrax {

inline constexpr const char* kToBeSentName = "TOBESENT.$$$";
inline constexpr std::size_t kDelayedRecordSize = 524;
inline constexpr std::size_t kDelayedPathWidth = 256;

// A box name below the root (which ends in the separator), ending in the separator. Long form
// "2.451.10.0/" and hold "2.451.10.0.H/"; short form in base 32 "020E300A.00/" and hold
// "020E300A.00H/". An address the short form cannot express (zone or point of 1024 and more,
// negative numbers) gets the long form.
std::string fileBoxName(std::string_view root, const FtnAddress& node, bool hold, bool longForm);

// Whether the long-name warning was given in this run.
struct FileBoxState {
  bool longNameWarned = false;
};

// The node's box, made with its missing parents. The long form only where FileBoxes takes long
// names (otherwise a warning, once per run). Nothing when the directory cannot be made: " !
// Q-Rax Error: Unable to create directory %s\n" is logged, and the run must end with code 2.
std::optional<std::string> fileBoxDir(const MainConfig& cfg, const FtnAddress& node, bool hold,
                                      bool longForm, FileBoxState& state);

// Appends the entries, in order and in one write, to TOBESENT.$$$ of the node's short-form box
// of the flavour, or of the other flavour's box when that list cannot be opened. False when the
// lines could not be written: then none of them is in any list, and nothing is logged.
bool appendToBeSent(const MainConfig& cfg, const FtnAddress& node, bool hold,
                    std::span<const FlowEntry> entries);
bool appendToBeSent(const MainConfig& cfg, const FtnAddress& node, bool hold, bool killAfterSending,
                    const std::string& path);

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
  int kept = 0;       // records left for a later run (busy, Z, or the lines not written)
  int damaged = 0;    // records that are no whole record, renamed aside
};

// Every record of DELAYED whose node is free becomes its flow or TOBESENT lines and is deleted.
// Records of busy nodes, records with Z, and records whose lines could not be written stay; a
// record that is no whole record is renamed to .BAD beside it, with a warning.
DelayedRun processDelayedFiles(const MainConfig& cfg);

}  // namespace qrax
