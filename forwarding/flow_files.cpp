/*
 * Appends lines to a node's flow file and tells whether the node is busy, from a flag in the
 * outbound or in the flags directory. The appends do not look at the busy flags themselves, so a
 * caller that must respect them asks first.
 */
#include "forwarding/flow_files.h"

#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "ftn/outbound.h"

namespace qrax {

namespace {

void logBusy(const FtnAddress& a) {
  logMessage(" ? Q-Rax Warning: detected busy flag for %s \n", formatAddress(a).c_str());
}

}  // namespace

bool appendFlowEntries(const MainConfig& cfg, const FtnAddress& node, bool hold, bool direct,
                       std::span<const FlowEntry> entries) {
  const std::string flow =
      outboundPath(cfg.binkOutbound, cfg.own.main.zone, node, flowExtension(hold, direct), false);
  // All entries go out in a single append, so a file and its TIC are not written by separate
  // calls.
  std::string lines;
  for (const FlowEntry& e : entries) lines += flowLine(e.path, e.killAfterSending);
  const platform::Appended appended = platform::appendToFile(flow, lines);
  if (appended) return true;
  // The zone or point directory is made the first time only, not looked for on every append.
  const std::string dir(directoryPart(flow));
  // Only a file that could not be opened for want of its directory is worth a second try. When it
  // was opened and the write failed, repeating the append could double lines already written.
  if (appended.opened || dir.empty() || pathExists(dir)) return false;
  makeDirectories(dir, false);
  return static_cast<bool>(platform::appendToFile(flow, lines));
}

bool appendFlowEntry(const MainConfig& cfg, const FtnAddress& node, bool hold,
                     bool killAfterSending, bool direct, const std::string& path) {
  const FlowEntry entry{path, killAfterSending};
  return appendFlowEntries(cfg, node, hold, direct, std::span<const FlowEntry>(&entry, 1));
}

bool isBinkBusy(const MainConfig& cfg, const FtnAddress& node) {
  // The path is built with the same arguments as the flow file's, apart from the extension.
  if (!platform::nameExists(
          outboundPath(cfg.binkOutbound, cfg.own.main.zone, node, kBusyFlag, false))) {
    return false;
  }
  logBusy(node);
  return true;
}

bool isFlagsDirBusy(const MainConfig& cfg, const FtnAddress& node) {
  // Without a flags directory no node counts as busy here.
  if (cfg.flagsDir.empty()) return false;
  const std::string stem = flagsDirStem(node);
  for (const platform::DirEntry& e :
       platform::listDirectory(cfg.flagsDir, stem + ".`*", platform::kListAll)) {
    // The mask only narrows the listing; this test decides whether a name is a flag of the node,
    // and the first match is enough.
    if (isFlagsDirFlag(e.name, stem)) {
      logBusy(node);
      return true;
    }
  }
  return false;
}

}  // namespace qrax
