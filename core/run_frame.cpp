#include "core/run_frame.h"

#include <algorithm>
#include <cstdio>
#include <new>

#include "common/atomic_file.h"
#include "common/capacities.h"
#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"
#include "ftn/address.h"

namespace qrax {

namespace {

// Free space a run needs beyond the size of the area table, to start and to rewrite it.
constexpr uint64_t kStartSpareBytes = 65500;
constexpr uint64_t kRewriteSpareBytes = 1024;

uint64_t sizeOf(const std::string& path) {
  platform::FileInfo info;
  return platform::statPath(path, info) ? info.size : 0;
}

int indexNeeded() {
  logMessage(" ? Q-Rax Warning: Indexing areas is needed. Please run first: q-rax -index\n");
  return kExitConfig;
}

void printWarnings(const std::vector<std::string>& warnings) {
  for (const std::string& w : warnings) consoleError("%s", w.c_str());
}

// Reads Q-RAX.CTL and makes the node ready for the run: the log, the working directories, the
// file-box probe, the Security file.
std::optional<int> readConfiguration(RunState& run) {
  ConfigReadResult read = readMainConfig(run.names.config, run.names.programDir);
  printWarnings(read.warnings);
  if (read.error == ConfigError::kNoMemory) {
    logMessage(" ? Q-Rax Error: Not enough memory.\n");
    return kExitResources;
  }
  if (read.error == ConfigError::kCannotOpen) {
    logMessage(" ? Q-Rax Error: Cannot read file %s\n", run.names.config.c_str());
    return kExitConfig;
  }
  run.config = std::move(read.config);
  MainConfig& cfg = run.config;
  setLogFile(cfg.logName);

  // Each under the name as written: flow files in an OUTBOUND that binkd never reads, because
  // its outbound was not yet made, would be lost to it.
  const std::vector<std::string> roles = configuredDirectories(cfg);
  for (const std::string& dir : workingDirectories(cfg)) {
    if (!ensureOwnDirectory(dir, roles)) {
      logMessage(" ? Q-Rax Error: Unable to create %s\n", dir.c_str());
      return kExitWorkDir;
    }
  }
  for (const std::string* dir : {&cfg.inbound, &cfg.fileBoxes}) {
    if (!dir->empty()) ensureOwnDirectory(*dir, roles);
  }
  // An empty program directory is the current one, which the probe must still look at.
  cfg.fileBoxLongNames = supportsLongNames(cfg.fileBoxes.empty() ? "./" : cfg.fileBoxes);
  if (cfg.securityGiven) printWarnings(applySecurityFile(cfg.securityFile, cfg));
  run.fileLists.comments = cfg.filelistComments;
  return std::nullopt;
}

}  // namespace

std::optional<int> startRun(RunState& run) {
  const FileNames& names = run.names;

  if (diskFree(names.programDir.empty() ? "." : names.programDir) <
      sizeOf(names.table) + kStartSpareBytes) {
    logMessage(" ? Q-Rax Error: Not enough disk space.\n");
    return kExitResources;
  }

  try {
    run.areas.entries.reserve(kMaxAreas);
  } catch (const std::bad_alloc&) {
    logMessage(" ? Q-Rax Error: Not enough memory.\n");
    return kExitResources;
  }

  if (auto end = readConfiguration(run)) return end;

  // Two runs at once would each rewrite the table and the index and lose the other's changes.
  // Said once, on the console: a run started from a script would otherwise seem to hang.
  auto waiting = [&names](const std::string& holder) {
    const std::string pid = trimRight(
        std::string_view(holder).substr(0, std::min(holder.find_first_of("\r\n"), holder.size())));
    if (pid.empty()) {
      consoleError(" ! Waiting up to %d seconds for another Q-Rax run to finish (%s)\n",
                   kRunLockWaitSeconds, names.lock.c_str());
    } else {
      consoleError(" ! Waiting up to %d seconds for the Q-Rax run of process %s to finish (%s)\n",
                   kRunLockWaitSeconds, pid.c_str(), names.lock.c_str());
    }
  };
  if (!run.lock.acquire(names.lock, kRunLockWaitSeconds, waiting)) {
    if (run.lock.openFailed()) {
      logMessage(" ? Q-Rax Error: Cannot create lock file %s\n", names.lock.c_str());
    } else {
      logMessage(" ? Q-Rax Error: Another Q-Rax run is in progress.\n");
    }
    return kExitConfig;
  }
  // Whom a run that waits waits for; the lock holds without it.
  run.lock.writeHolder(std::to_string(platform::processId()) + "\n");

  FileHandle table(platform::openFile(names.table, "rb"));
  if (!table || platform::fileLength(table.get()) <= 0) {
    logMessage(" ? Q-Rax Error: File Q-rax.tbl not found or empty.\n");
    return kExitConfig;
  }

  if (fileExists(names.marker) && !run.request.index) return indexNeeded();
  run.index = FileIndex(names.index);
  if (!run.index.open()) {
    logMessage(" ? Q-Rax Error: Cannot open file %s\n", names.index.c_str());
    return kExitConfig;
  }
  if (run.index.fileLength() % static_cast<int64_t>(kIndexRecordSize) != 0 && !run.request.index) {
    return indexNeeded();
  }

  const FtnAddress& a = run.config.own.main;
  logMessage("\n \x04 Q-Rax ver %s.%s started %s at %s\n", kVersion, kPlatformName,
             ftnDateText().c_str(), formatAddress(a).c_str());

  std::vector<std::string> tableWarnings;
  const bool tableRead = readAreaTable(table.get(), run.config, run.areas, &tableWarnings);
  printWarnings(tableWarnings);
  if (!tableRead) {
    logMessage(" ? Q-Rax Error: Too many entries in Q-Rax.tbl\n");
    return kExitResources;
  }
  return std::nullopt;
}

bool rewriteAreaTableAndRescanFlag(RunState& run) {
  const FileNames& names = run.names;
  if (fileExists(names.tableTemp) && !platform::removeFile(names.tableTemp)) return false;

  AtomicFile table(names.table, names.tableTemp);
  const bool written = table.open() &&
                       diskFree(table.tempPath()) >= sizeOf(names.table) + kRewriteSpareBytes &&
                       writeAreaTable(table.get(), run.areas);
  if (run.config.flagRescanNetmail && run.messagesWritten > 0) {
    FileHandle flag(platform::openFile(*run.config.flagRescanNetmail, "wb"));
  }
  if (!written) return false;

  // The previous table becomes the backup under a second name, so the table's own name is never
  // missing: the commit replaces it in one rename. A table written again within the run (a new
  // area) keeps the backup of the table the run started with.
  if (!run.tableBackedUp) {
    if (fileExists(names.tableBackup) && !platform::removeFile(names.tableBackup)) return false;
    if (!platform::hardLink(table.targetPath(), names.tableBackup) &&
        !copyWholeFile(names.tableBackup, table.targetPath(), false)) {
      return false;
    }
  }
  if (!table.commit()) return false;
  run.tableBackedUp = true;
  return true;
}

int finishRun(RunState& run) {
  // Both report their own failure; the script learns of it from the exit code.
  const bool indexSaved = run.index.save() && !run.indexWriteFailed;

  if (!rewriteAreaTableAndRescanFlag(run)) {
    logMessage(" ? Q-Rax Error: Can't update file Q-rax.tbl\n");
    return kExitConfig;
  }
  logMessage(" \x04 Q-Rax finished %s.\n", ftnDateText().c_str());
  return indexSaved ? kExitOk : kExitConfig;
}

}  // namespace qrax
