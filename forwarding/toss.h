#pragma once

// -Fix/-Toss: every new or changed file of every area with downlinks goes on to the downlinks
// not yet in its SEEN-BY list, each with a fresh TIC, by the downlink's delivery method.

#include "areas/file_index.h"
#include "areas/file_list.h"
#include "config/area_table.h"
#include "config/main_config.h"

namespace qrax {

struct TossCounters {
  int fileAttaches = 0;  // file-attach netmail
  int boxCopies = 0;     // files copied to file boxes
  int flowFiles = 0;     // files appended to flow files
  int delayed = 0;       // deliveries held back
  int toBeSent = 0;      // files added to TOBESENT.$$$
  int ticAttaches = 0;
  int ticBoxMoves = 0;
  int ticFlows = 0;
  int ticToBeSent = 0;
};

struct TossResult {
  TossCounters counts;
  int messagesWritten = 0;     // netmail made: file attaches, TIC attaches
  bool noMemory = false;       // a TIC could not be read for want of memory (logged)
  bool fileBoxFailed = false;  // a file box could not be made (logged): the run ends with code 2
};

// The index must be loaded.
TossResult tossFiles(const MainConfig& cfg, const AreaTable& areas, FileIndex& index,
                     FileListState& lists);

}  // namespace qrax
