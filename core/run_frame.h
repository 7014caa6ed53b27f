#pragma once

#include <optional>

#include "core/run_state.h"

namespace qrax {

// Exit codes of the program.
enum ExitCode : int {
  kExitOk = 0,
  kExitConfig = 1,     // configuration unreadable, table missing or empty, index needs rebuild
  kExitResources = 2,  // disk space, memory, too many areas, file box directory
  kExitWorkDir = 5,    // a working directory cannot be created
  kExitFatal = 255,    // memory ran out while a TIC was read (-1 to the calling script)
};

// How long a run waits for another run to finish before giving up.
inline constexpr int kRunLockWaitSeconds = 60;

// Start-up: disk and memory checks, configuration, working directories, run lock, area table,
// index. Nothing when the run may go on; otherwise the exit code the run ends with at once
// (its message logged, the table and the index on disk left as they were).
std::optional<int> startRun(RunState& run);
// Shutdown: index written back, table rewritten, rescan flag, finish line. The exit code.
int finishRun(RunState& run);

// The area table rewritten through Q-RAX.TB@ with the previous table kept as Q-RAX.T@@, and the
// rescan flag raised when the run has written netmail (whether or not the table could be
// written). True on success; on failure the table under its own name is unchanged.
bool rewriteAreaTableAndRescanFlag(RunState& run);

}  // namespace qrax
