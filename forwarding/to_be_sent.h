#pragma once

// TOBESENT.$$$ lists: the files a node's short-form file box sends besides those inside it.

#include <span>
#include <string>

#include "config/main_config.h"
#include "forwarding/flow_files.h"
#include "ftn/address.h"

namespace qrax {

inline constexpr const char* kToBeSentName = "TOBESENT.$$$";

// Appends the entries, in order and in one write, to TOBESENT.$$$ of the node's short-form box
// of the flavour, or of the other flavour's box when that list cannot be opened. False when the
// lines could not be written: then none of them is in any list, and nothing is logged.
bool appendToBeSent(const MainConfig& cfg, const FtnAddress& node, bool hold,
                    std::span<const FlowEntry> entries);
bool appendToBeSent(const MainConfig& cfg, const FtnAddress& node, bool hold, bool killAfterSending,
                    const std::string& path);

}  // namespace qrax
