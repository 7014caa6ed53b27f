#pragma once

// -Scan: every TIC the mailer left in the inbound directory is checked; the files of accepted
// ones go into their areas, their TICs are kept for the toss, and rejected TICs go to BADTICS or
// stay for a later run.

#include <cstdint>
#include <functional>
#include <string>

#include "areas/file_index.h"
#include "areas/file_list.h"
#include "config/area_table.h"
#include "config/main_config.h"

namespace qrax {

struct ScanResult {
  int messagesWritten = 0;  // netmail of new-area notifications
  bool noMemory = false;    // logged; the run must end
};

// The index must be loaded. Areas created for unknown tags join the table; saveAreas, when
// given, writes the table out before a file goes into a new area (false: it could not, and the
// file waits for a later run).
ScanResult scanInbound(const MainConfig& cfg, AreaTable& areas, FileIndex& index,
                       FileListState& lists, const std::function<bool()>& saveAreas = {});

// The command of an area's Exec line for one received file: the text, then the area tag, the
// inbound file and the TIC, each quoted so that it reaches the command as one argument.
std::string execCommandLine(const std::string& exec, std::string_view areaTag,
                            std::string_view inboundFile, std::string_view ticPath);

}  // namespace qrax
