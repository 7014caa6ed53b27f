#pragma once

// -Man: the operator manages one node's subscriptions from the command line, with moderator
// rights, and the node hears of it by netmail.

#include <string>

#include "config/area_table.h"
#include "config/main_config.h"
#include "robot/area_report.h"

namespace qrax {

struct ManResult {
  bool done = false;  // false: no command part, an invalid address, or a node not in the table
  int messagesWritten = 0;
};

// The request: "<address> [Q] [L] [H] [[-]<areatag> ...]", the words in any letter case.
ManResult runManualRequest(const MainConfig& cfg, AreaTable& areas, const RobotFiles& files,
                           const std::string& request);

}  // namespace qrax
