#pragma once

// --retry-badtics: the way back for TICs the scan refused, once the sysop has mended the cause.

#include <optional>

#include "config/main_config.h"

namespace qrax {

struct BadTicsReturn {
  int moved = 0;  // back in the inbound
  int kept = 0;   // left in BADTICS: their file is not in the inbound, or the move failed
};

// Every TIC in BADTICS whose file is still in the inbound goes back there, where the next scan
// takes it; a name that is taken there gets a new one, nothing is overwritten. Each TIC that
// stays is named in the log. Nothing when BADTICS cannot be read (logged).
std::optional<BadTicsReturn> returnBadTics(const MainConfig& cfg);

}  // namespace qrax
