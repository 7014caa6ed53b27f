#include "core/modes.h"

#include "areas/reindex.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "core/run_frame.h"

namespace qrax {

namespace {

int outOfMemory() {
  logMessage(" ? Q-Rax Error: Not enough memory.\n");
  return kExitResources;
}

// Put, Scan and Fix work on the records in memory.
std::optional<int> loadIndex(RunState& run) {
  if (run.index.load() == FileIndex::LoadResult::kNoMemory) return outOfMemory();
  return std::nullopt;
}

void notAvailable(const char* mode) {
  logMessage(" ? Q-Rax Warning: Mode -%s is not available in this version.\n", mode);
}

}  // namespace

std::optional<int> runIndexMode(RunState& run) {
  std::optional<ReindexResult> rebuilt = rebuildIndexRecords(run.config, run.areas, run.fileLists);
  if (!rebuilt) return outOfMemory();
  if (!run.index.replaceAll(rebuilt->records)) {
    logMessage(" ? Q-Rax Error: Can't update file %s\n", run.names.index.c_str());
    run.indexWriteFailed = true;
    return std::nullopt;
  }
  // Only a finished index lifts the demand for one.
  if (fileExists(run.names.marker)) platform::removeFile(run.names.marker);
  logMessage(" \x04 Q-Rax Index: %d file(s) indexed in %d area(s).\n",
             static_cast<int>(rebuilt->records.size()), rebuilt->areasWalked);
  return std::nullopt;
}

std::optional<int> runModes(RunState& run) {
  const RunRequest& req = run.request;
  if (req.manPosition != 0) notAvailable("Man");
  if (req.index) {
    if (auto end = runIndexMode(run)) return end;
  }
  if (req.pass) notAvailable("Pass");
  if (req.putPosition != 0) {
    if (auto end = loadIndex(run)) return end;
    notAvailable("Put");
  }
  if (req.mgr) notAvailable("Mgr");
  if (req.scan) {
    if (auto end = loadIndex(run)) return end;
    notAvailable("Scan");
  }
  if (req.fix) {
    if (auto end = loadIndex(run)) return end;
    notAvailable("Fix");
  }
  if (req.sort) sortAreaTable(run.areas);
  return std::nullopt;
}

}  // namespace qrax
