#include "core/run_frame.h"

#include <cstdio>
#include <cstdlib>
#include <new>

#include "areas/file_index.h"
#include "common/atomic_file.h"
#include "common/capacities.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/version.h"
#include "ftn/address.h"

namespace qrax {

namespace {

// Free space a run needs beyond the size of the area table, to start and to rewrite it.
constexpr uint64_t kStartSpareBytes = 65500;
constexpr uint64_t kRewriteSpareBytes = 1024;

// The run lock lives for the whole process: every exit path, fatal ones included, drops it.
platform::FileLock& runLock() {
  static platform::FileLock lock;
  return lock;
}

[[noreturn]] void endRun(int code) {
  std::exit(code);
}

// A complete copy of a file under another name, for file systems without hard links.
bool copyWhole(const std::string& from, const std::string& to) {
  std::FILE* in = platform::openFile(from, "rb");
  if (!in) return false;
  AtomicFile out(to);
  bool ok = out.open();
  char block[8192];
  std::size_t got;
  while (ok && (got = std::fread(block, 1, sizeof block, in)) > 0) ok = out.write(block, got);
  ok = ok && !std::ferror(in);
  std::fclose(in);
  return ok && out.commit();
}

uint64_t sizeOf(const std::string& path) {
  platform::FileInfo info;
  return platform::statPath(path, info) ? info.size : 0;
}

void indexNeeded() {
  logMessage(" ? Q-Rax Warning: Indexing areas is needed. Please run first: q-rax -index\n");
  endRun(kExitConfig);
}

void notAvailable(const char* mode) {
  logMessage(" ? Q-Rax Warning: Mode -%s is not available in this version.\n", mode);
}

}  // namespace

void startRun(RunState& run) {
  const FileNames& names = run.names;

  if (diskFree(names.programDir.empty() ? "." : names.programDir) <
      sizeOf(names.table) + kStartSpareBytes) {
    logMessage(" ? Q-Rax Error: Not enough disk space.\n");
    endRun(kExitResources);
  }

  try {
    run.areas.entries.reserve(kMaxAreas);
  } catch (const std::bad_alloc&) {
    logMessage(" ? Q-Rax Error: Not enough memory.\n");
    endRun(kExitResources);
  }

  run.config.programDir = names.programDir;
  switch (readMainConfig(names.config, run.config)) {
    case kConfigNoMemory:
      logMessage(" ? Q-Rax Error: Not enough memory.\n");
      endRun(kExitResources);
    case kConfigCannotOpen:
      logMessage(" ? Q-Rax Error: Cannot read file %s\n", names.config.c_str());
      endRun(kExitConfig);
    default:
      break;
  }
  setLogFile(run.config.logName);
  run.fileLists.comments = run.config.filelistComments;

  // Two runs at once would each rewrite the table and the index and lose the other's changes.
  if (!runLock().acquire(names.lock, kRunLockWaitSeconds)) {
    if (runLock().openFailed()) {
      logMessage(" ? Q-Rax Error: Cannot create lock file %s\n", names.lock.c_str());
    } else {
      logMessage(" ? Q-Rax Error: Another Q-Rax run is in progress.\n");
    }
    endRun(kExitConfig);
  }

  std::FILE* table = platform::openFile(names.table, "rb");
  if (!table || platform::fileLength(table) <= 0) {
    if (table) std::fclose(table);
    logMessage(" ? Q-Rax Error: File Q-rax.tbl not found or empty.\n");
    endRun(kExitConfig);
  }

  if (fileExists(names.marker) && !run.request.index) indexNeeded();
  std::FILE* index = platform::openFile(names.index, "r+b");
  if (!index) index = platform::openFile(names.index, "w+b");
  if (!index) {
    std::fclose(table);
    logMessage(" ? Q-Rax Error: Cannot open file %s\n", names.index.c_str());
    endRun(kExitConfig);
  }
  run.index.file = index;
  if (platform::fileLength(index) % static_cast<int64_t>(kIndexRecordSize) != 0 &&
      !run.request.index) {
    indexNeeded();
  }

  const FtnAddress& a = run.config.own.main;
  logMessage("\n \x04 Q-Rax ver %s.%s started %s at %d:%d/%d.%d\n", kVersion, kPlatformName,
             ftnDateText().c_str(), a.zone, a.net, a.node, a.point);

  const int read = readAreaTable(table, run.config, run.areas);
  std::fclose(table);
  if (read != 0) {
    logMessage(" ? Q-Rax Error: Too many entries in Q-Rax.tbl\n");
    endRun(kExitResources);
  }
}

void runModes(RunState& run) {
  const RunRequest& req = run.request;
  if (req.manPosition != 0) notAvailable("Man");
  if (req.index && reindexAreas(run, &run.fileLists) != 0) run.indexWriteFailed = true;
  if (req.pass) notAvailable("Pass");
  if (req.putPosition != 0) {
    loadIndex(run);
    notAvailable("Put");
  }
  if (req.mgr) notAvailable("Mgr");
  if (req.scan) {
    loadIndex(run);
    notAvailable("Scan");
  }
  if (req.fix) {
    loadIndex(run);
    notAvailable("Fix");
  }
  if (req.sort) sortAreaTable(run.areas);
}

bool rewriteAreaTable(RunState& run) {
  const FileNames& names = run.names;
  if (fileExists(names.tableTemp) && !platform::removeFile(names.tableTemp)) return false;

  AtomicFile table(names.table, names.tableTemp);
  const bool written = table.open() &&
                       diskFree(table.tempPath()) >= sizeOf(names.table) + kRewriteSpareBytes &&
                       writeAreaTable(table.get(), run.areas);
  if (run.config.flagRescanNetmail && run.messagesWritten > 0) {
    if (std::FILE* flag = platform::openFile(*run.config.flagRescanNetmail, "wb")) {
      std::fclose(flag);
    }
  }
  if (!written) return false;

  // The previous table becomes the backup under a second name, so the table's own name is never
  // missing: the commit replaces it in one rename.
  if (fileExists(names.tableBackup) && !platform::removeFile(names.tableBackup)) return false;
  if (!platform::hardLink(table.targetPath(), names.tableBackup) &&
      !copyWhole(table.targetPath(), names.tableBackup)) {
    return false;
  }
  return table.commit();
}

int finishRun(RunState& run) {
  // Both report their own failure; the script learns of it from the exit code.
  const bool indexSaved = saveIndex(run) && !run.indexWriteFailed;

  if (!rewriteAreaTable(run)) {
    logMessage(" ? Q-Rax Error: Can't update file Q-rax.tbl\n");
    return kExitConfig;
  }
  logMessage(" \x04 Q-Rax finished %s.\n", ftnDateText().c_str());
  return indexSaved ? kExitOk : kExitConfig;
}

}  // namespace qrax
