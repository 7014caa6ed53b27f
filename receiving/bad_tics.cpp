#include "receiving/bad_tics.h"

#include "common/file_names.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "ftn/tic.h"
#include "receiving/inbound_scan.h"

namespace qrax {

namespace {

// A free name in the inbound: the TIC's own, or a made-up one with the TIC extension.
std::string freeInboundName(const MainConfig& cfg, const std::string& name) {
  std::string candidate = name;
  while (platform::nameExists(cfg.inbound + candidate)) candidate = uniqueName(cfg.ticExtension);
  return candidate;
}

// Moves without ever replacing a file: a new link first, a rename across file systems only to
// a name found free.
bool moveToFreeName(const std::string& from, const std::string& to) {
  if (platform::hardLinkNewName(from, to)) return platform::removeFile(from);
  return !platform::nameExists(to) && moveFile(to, from);
}

}  // namespace

std::optional<BadTicsReturn> returnBadTics(const MainConfig& cfg) {
  const std::optional<std::vector<platform::DirEntry>> entries =
      platform::readDirectory(cfg.badTicsDir, "*" + cfg.ticExtension, platform::kListFiles);
  if (!entries) {
    logMessage(" ? Q-Rax Error: Cannot read directory %s\n", cfg.badTicsDir.c_str());
    return std::nullopt;
  }
  BadTicsReturn result;
  for (const platform::DirEntry& entry : *entries) {
    const std::string ticPath = cfg.badTicsDir + entry.name;
    TicFields fields;
    readTicFields(ticPath, fields);
    platform::FileInfo info;
    // Back in the inbound without its file, the TIC would only wait there or come back here.
    if (!isPlainFileName(fields.file) || !platform::statPath(cfg.inbound + fields.file, info) ||
        info.isDir) {
      logMessage(" ? Q-Rax Warning: Tic file %s stays in BADTICS: file %s is not in %s\n",
                 entry.name.c_str(), fields.file.c_str(), cfg.inbound.c_str());
      ++result.kept;
      continue;
    }
    const std::string name = freeInboundName(cfg, entry.name);
    if (!moveToFreeName(ticPath, cfg.inbound + name)) {
      logMessage(" ? Q-Rax Error: Cannot move Tic file %s back to %s\n", entry.name.c_str(),
                 cfg.inbound.c_str());
      ++result.kept;
      continue;
    }
    logMessage(" \x10 Q-Rax Tic file %s moved back from BADTICS to the inbound as %s\n",
               entry.name.c_str(), name.c_str());
    ++result.moved;
  }
  logMessage(" \x04 Q-Rax %d Tic file(s) moved back from BADTICS, %d left there\n", result.moved,
             result.kept);
  return result;
}

}  // namespace qrax
