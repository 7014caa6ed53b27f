#pragma once

#include <optional>
#include <string>

#include "areas/file_index.h"
#include "areas/file_list.h"
#include "common/platform.h"
#include "config/area_table.h"
#include "config/main_config.h"
#include "forwarding/hatch.h"

namespace qrax {

// Names of the program's files, built from the program directory.
struct FileNames {
  std::string programDir;   // ends in the separator, or empty (current directory)
  std::string config;       // Q-RAX.CTL
  std::string help;         // Q-RAX.HLP
  std::string listReport;   // Q-RAX.LST
  std::string queryReport;  // Q-RAX.QUE
  std::string table;        // Q-RAX.TBL
  std::string marker;       // Q-RAX.$BL
  std::string index;        // Q-RAX.BIN
  std::string tableTemp;    // Q-RAX.TB@
  std::string tableBackup;  // Q-RAX.T@@
  std::string lock;         // Q-RAX.LCK
};

// What the command line asked for.
struct RunRequest {
  bool mgr = false, sort = false, fix = false, pass = false, index = false, scan = false;
  int putPosition = 0;  // argument index of -Put, 0 when absent
  int manPosition = 0;  // argument index of -Man, 0 when absent
  bool verbose = false;
  bool retryBadTics = false;  // --retry-badtics
  std::string putMask;
  PutOptions put;
  std::string manualRequest;
};

// Everything one run owns, handed to every mode.
struct RunState {
  RunRequest request;
  FileNames names;
  MainConfig config;
  AreaTable areas;
  FileIndex index;
  FileListState fileLists;
  platform::FileLock lock;        // Q-RAX.LCK, held from start-up to the end of the run
  int messagesWritten = 0;        // netmail written by this run (the rescan flag)
  bool indexWriteFailed = false;  // the run ends with code 1 after its shutdown
  bool tableBackedUp = false;     // Q-RAX.T@@ holds the table the run started with
};

}  // namespace qrax
