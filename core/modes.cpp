#include "core/modes.h"

#include "areas/reindex.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "core/run_frame.h"
#include "forwarding/delayed_files.h"
#include "forwarding/hatch.h"
#include "forwarding/toss.h"
#include "receiving/bad_tics.h"
#include "receiving/inbound_scan.h"
#include "receiving/passthrough.h"
#include "robot/manual_request.h"
#include "robot/request_scan.h"

namespace qrax {

namespace {

int outOfMemory() {
  logMessage(" ? Q-Rax Error: Not enough memory.\n");
  return kExitResources;
}

// An index not read whole is never written back: records missing from memory would be written
// over, and the toss would send their files again. What the run did before is finished on disk.
int indexUnreadable(RunState& run) {
  const int code = finishRun(run);
  return code == kExitOk ? kExitConfig : code;
}

std::optional<int> loadEnd(RunState& run, FileIndex::LoadResult read) {
  switch (read) {
    case FileIndex::LoadResult::kLoaded:
      return std::nullopt;
    case FileIndex::LoadResult::kNoMemory:
      return outOfMemory();
    case FileIndex::LoadResult::kReadError:
      return indexUnreadable(run);
  }
  return std::nullopt;
}

// Put, Scan and Fix work on the records in memory.
std::optional<int> loadIndex(RunState& run) {
  return loadEnd(run, run.index.load());
}

RobotFiles robotFiles(const FileNames& names) {
  return {.help = names.help,
          .queryHead = names.queryReport,
          .listHead = names.listReport,
          .table = names.table};
}

}  // namespace

std::optional<int> runIndexMode(RunState& run) {
  std::optional<ReindexResult> rebuilt = rebuildIndexRecords(run.config, run.areas, run.fileLists);
  if (!rebuilt) return outOfMemory();
  const std::size_t indexed = rebuilt->records.size();
  // The files of a directory that could not be read keep the records they had.
  const bool complete = rebuilt->unreadableDirectories == 0;
  if (!complete) {
    if (auto end = loadEnd(run, run.index.keepRecordsBeside(rebuilt->records))) return end;
  }
  if (!run.index.replaceAll(rebuilt->records)) {
    logMessage(" ? Q-Rax Error: Can't update file %s\n", run.names.index.c_str());
    run.indexWriteFailed = true;
    return std::nullopt;
  }
  // Only a finished index lifts the demand for one.
  if (complete && fileExists(run.names.marker)) platform::removeFile(run.names.marker);
  logMessage(" \x04 Q-Rax Index: %d file(s) indexed in %d area(s).\n", static_cast<int>(indexed),
             rebuilt->areasWalked);
  return std::nullopt;
}

std::optional<int> runScanMode(RunState& run) {
  if (auto end = loadIndex(run)) return end;
  const ScanResult scan = scanInbound(run.config, run.areas, run.index, run.fileLists,
                                      [&run] { return rewriteAreaTableAndRescanFlag(run); });
  run.messagesWritten += scan.messagesWritten;
  // The TIC reader has logged it; the script sees all bits set.
  if (scan.noMemory) return kExitFatal;
  return std::nullopt;
}

// The end a toss asks for; a file box that cannot be made ends the run with code 2 once what was
// forwarded before it is on disk.
std::optional<int> tossEnd(RunState& run, const TossResult& toss) {
  run.messagesWritten += toss.messagesWritten;
  if (toss.noMemory) return kExitFatal;
  if (toss.fileBoxFailed) {
    const int code = finishRun(run);
    return code == kExitOk ? kExitResources : code;
  }
  return std::nullopt;
}

std::optional<int> runPutMode(RunState& run) {
  if (auto end = loadIndex(run)) return end;
  const RunRequest& req = run.request;
  const PutResult put =
      putFiles(run.config, run.areas, run.index, run.fileLists, req.putMask, req.put);
  run.messagesWritten += put.messagesWritten;
  // Logged where memory ran out; the script sees all bits set.
  if (put.noMemory) return kExitFatal;
  return std::nullopt;
}

std::optional<int> runFixMode(RunState& run) {
  if (auto end = loadIndex(run)) return end;
  processDelayedFiles(run.config);
  return tossEnd(run, tossFiles(run.config, run.areas, run.index, run.fileLists));
}

std::optional<int> runPassMode(RunState& run) {
  // What went wrong has been logged where it went wrong; the run goes on either way.
  clearPassthroughAreas(run.config, run.fileLists);
  return std::nullopt;
}

std::optional<int> runManMode(RunState& run) {
  // A request that was not carried out has logged why; the run goes on.
  const ManResult man =
      runManualRequest(run.config, run.areas, robotFiles(run.names), run.request.manualRequest);
  run.messagesWritten += man.messagesWritten;
  return std::nullopt;
}

std::optional<int> runMgrMode(RunState& run) {
  run.messagesWritten += scanManagerRequests(run.config, run.areas, robotFiles(run.names), [&run] {
                           return rewriteAreaTableAndRescanFlag(run);
                         }).messagesWritten;
  return std::nullopt;
}

std::optional<int> runRetryBadTicsMode(RunState& run) {
  // A BADTICS that cannot be read has been logged; the scan after it goes on as usual.
  returnBadTics(run.config);
  return std::nullopt;
}

std::optional<int> runModes(RunState& run) {
  const RunRequest& req = run.request;
  if (req.manPosition != 0) {
    if (auto end = runManMode(run)) return end;
  }
  if (req.index) {
    if (auto end = runIndexMode(run)) return end;
  }
  if (req.pass) {
    if (auto end = runPassMode(run)) return end;
  }
  if (req.putPosition != 0) {
    if (auto end = runPutMode(run)) return end;
  }
  if (req.mgr) {
    if (auto end = runMgrMode(run)) return end;
  }
  if (req.retryBadTics) {
    if (auto end = runRetryBadTicsMode(run)) return end;
  }
  if (req.scan) {
    if (auto end = runScanMode(run)) return end;
  }
  if (req.fix) {
    if (auto end = runFixMode(run)) return end;
  }
  if (req.sort) sortAreaTable(run.areas);
  return std::nullopt;
}

}  // namespace qrax
