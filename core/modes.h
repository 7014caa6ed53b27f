#pragma once

#include <optional>

#include "core/run_state.h"

namespace qrax {

// The requested modes in their fixed order: Man, Index, Pass, Put, Mgr, the TICs back from
// BADTICS, Scan, Fix, then Sort.
// Nothing when the run goes on to its shutdown; otherwise the exit code it ends with at once.
// An index that cannot be read to its end ends the run with code 1 after its shutdown, which
// leaves Q-RAX.BIN as it is.
std::optional<int> runModes(RunState& run);

// -Index: every file list and the index rebuilt from the disk. When the new index cannot be
// written the old one stays and the run ends with code 1 after its shutdown.
std::optional<int> runIndexMode(RunState& run);

// -Scan: the inbound TICs checked and their files placed into their areas.
std::optional<int> runScanMode(RunState& run);
// -Put: the files matching the mask prepared for the next toss.
std::optional<int> runPutMode(RunState& run);
// -Fix/-Toss: delayed files handed over, then new and changed files forwarded to the downlinks.
std::optional<int> runFixMode(RunState& run);
// -Man: the operator's request for one node.
std::optional<int> runManMode(RunState& run);
// -Mgr: the robot answers the requests in MAIL_IN.
std::optional<int> runMgrMode(RunState& run);
// --retry-badtics: refused TICs whose files wait in the inbound go back there for the scan.
std::optional<int> runRetryBadTicsMode(RunState& run);
// -Pass: files of passthrough areas deleted once no TIC for them waits any more.
std::optional<int> runPassMode(RunState& run);

}  // namespace qrax
