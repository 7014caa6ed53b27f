#pragma once

// Handing files to a Bink-style mailer: lines appended to the node's flow files, and the busy
// flags that say a session with the node is in progress.

#include <array>
#include <cstddef>
#include <span>
#include <string>

#include "config/main_config.h"
#include "ftn/address.h"

namespace qrax {

struct FlowEntry {
  std::string path;
  bool killAfterSending = false;  // "^": the mailer deletes the file once sent
};

// A file's line and, when it travels with one, its TIC's (deleted once sent), for one append: a
// list never names the TIC without its file.
class FileWithTic {
 public:
  FileWithTic(const std::string& file, const std::string& tic)
      : entries_{FlowEntry{file, false}, FlowEntry{tic, true}}, count_(tic.empty() ? 1 : 2) {}
  std::span<const FlowEntry> entries() const { return {entries_.data(), count_}; }

 private:
  std::array<FlowEntry, 2> entries_;
  std::size_t count_;
};

// Appends the entries, in order and in one write, to the node's flow file of the flavour (hold
// wins over direct), making its zone or point directory first. False when the flow file cannot
// be opened or written; nothing is logged.
bool appendFlowEntries(const MainConfig& cfg, const FtnAddress& node, bool hold, bool direct,
                       std::span<const FlowEntry> entries);
bool appendFlowEntry(const MainConfig& cfg, const FtnAddress& node, bool hold,
                     bool killAfterSending, bool direct, const std::string& path);

// The node's .bsy flag (any letter case) is there; the busy warning is logged.
bool isBinkBusy(const MainConfig& cfg, const FtnAddress& node);
// A flag of the node is in FlagsDir (never when FlagsDir is not set); the warning is logged.
bool isFlagsDirBusy(const MainConfig& cfg, const FtnAddress& node);

}  // namespace qrax
