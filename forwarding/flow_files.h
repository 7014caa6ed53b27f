#pragma once

// Handing files to a Bink-style mailer: lines appended to the node's flow files, and the busy
// flags that say a session with the node is in progress.

#include <span>
#include <string>

#include "config/main_config.h"
#include "ftn/address.h"

namespace qrax {

struct FlowEntry {
  std::string path;
  bool killAfterSending = false;  // "^": the mailer deletes the file once sent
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
