#include "receiving/inbound_scan.h"

#include <optional>
#include <unordered_set>

#include "common/atomic_file.h"
#include "common/file_handle.h"
#include "common/file_names.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "ftn/tic.h"
#include "receiving/area_creation.h"
#include "receiving/link_checks.h"
#include "receiving/passthrough.h"
#include "receiving/traffic_records.h"

namespace qrax {

namespace {

constexpr int64_t kWeekSeconds = 604800;
constexpr uint32_t kAllBitsCrc = 0xFFFFFFFF;

bool isDangerousReplaceMask(std::string_view mask) {
  const std::size_t all = mask.find("*.*");
  return all == 0 || all == 1 || mask.front() == '*' || mask.front() == '?';
}

// One walk over the inbound directory.
class Scan {
 public:
  Scan(const MainConfig& cfg, AreaTable& areas, FileIndex& index, FileListState& lists,
       const std::function<bool()>& saveAreas)
      : cfg_(cfg),
        areas_(areas),
        index_(index),
        saveAreas_(saveAreas),
        listFormat_(cfg.fileListFormat.value_or("")),
        lists_(lists, listFormat_),
        keepLists_(cfg.keepsFileLists()),
        notify_{cfg, platform::nowSeconds()} {}

  ScanResult run() {
    ScanResult result;
    // What a run that ended before writing its lists had done goes into them first.
    if (keepLists_) journal_.replay(lists_, cfg_.filelistComments);
    const std::string mask = "*" + cfg_.ticExtension;
    const std::optional<std::vector<platform::DirEntry>> tics =
        platform::readDirectory(cfg_.inbound, mask, platform::kListFiles);
    if (!tics) {
      logMessage(" ? Q-Rax Error: Cannot read directory %s\n", cfg_.inbound.c_str());
      return result;
    }
    noteInboundNames();
    for (const platform::DirEntry& e : *tics) {
      if (userAbortRequested()) {
        logMessage(" \x10 Q-Rax: Operation has been terminated by user.\n");
        break;
      }
      if (!processTic(e)) {
        result.noMemory = true;
        break;
      }
    }
    // The lists show every note once all are written.
    if (lists_.flushAll() && keepLists_) journal_.clear();
    result.messagesWritten = notify_.messagesWritten;
    return result;
  }

 private:
  // False only when memory ran out.
  bool processTic(const platform::DirEntry& entry) {
    ticName_ = entry.name;
    ticPath_ = cfg_.inbound + entry.name;
    switch (readTic(ticPath_, tic_, cfg_.own)) {
      case TicRead::kRead:
        break;
      case TicRead::kUnreadable:
        return true;
      case TicRead::kNoMemory:
        return false;
    }
    notify_.now = platform::nowSeconds();
    receive(entry);
    return true;
  }

  // The BADTICS moves; A and B differ only in their message.
  void moveToBadTics(bool a) {
    logMessage(a ? " ? Q-Rax Warning: Tic file %s moved to BADTICS\n"
                 : " ? Q-Rax Warning: Tic file %s moved to BADTICS directory\n",
               ticName_.c_str());
    moveFile(cfg_.badTicsDir + ticName_, ticPath_);
  }

  // Senders spell names in any letter case, and TICs name files in upper case: the inbound's
  // names are looked up here, once listed, instead of by a miss and a search on the disk for
  // every file.
  void noteInboundNames() {
    const std::optional<std::vector<std::string>> names = platform::readNames(cfg_.inbound);
    if (!names) return;
    for (const std::string& name : *names) inboundNames_[toLower(name)].push_back(name);
  }

  // The name as the inbound spells it; a name the listing lacks (a file that came after it) is
  // left for the disk to find.
  std::string inboundSpelling(const std::string& name) const {
    const auto it = inboundNames_.find(toLower(name));
    if (it == inboundNames_.end()) return name;
    const std::vector<std::string>& spellings = it->second;
    return std::find(spellings.begin(), spellings.end(), name) != spellings.end()
               ? name
               : spellings.front();
  }

  std::optional<std::size_t> findArea(std::string_view tag) const {
    for (std::size_t i = 0; i < areas_.entries.size(); ++i) {
      const AreaEntry& a = areas_.entries[i];
      if (!a.inUse()) break;
      if (equalsNoCase(a.tag.text(), tag)) return i;
    }
    return std::nullopt;
  }

  std::string listPathIn(const std::string& dir) const {
    return keepLists_ ? dir + *cfg_.fileList : std::string();
  }

  void receive(const platform::DirEntry& entry) {
    const std::optional<FtnAddress> sender = parseAddress(tic_.from, cfg_.own.main);
    if (!sender) {
      logMessage(" ? Q-Rax Error: Illegal address %s\n", tic_.from.c_str());
      return moveToBadTics(true);
    }
    if (tic_.to.zone != 0 && !isOwnAddress(cfg_.own, tic_.to)) {
      logMessage(" ? Q-Rax Error: Tic file not for this system. It's for %s \n",
                 formatAddress(tic_.to).c_str());
      return moveToBadTics(true);
    }
    const NodeEntry* node = findNode(cfg_, *sender);
    if (!node) {
      logMessage(" ? Q-Rax Error: Node %s is unknown for Q-Rax\n", tic_.from.c_str());
      return moveToBadTics(false);
    }
    if (!passwordMatches(*node, tic_.password)) {
      logMessage(" ? Q-Rax Error: Password '%s' not match for node %s\n",
                 maskedPassword(tic_.password).c_str(), tic_.from.c_str());
      return moveToBadTics(false);
    }
    const FlagSet flags = node->flagRules().applied(flag::kDefault, &*sender, cfg_.own.main);

    // Only a plain name of the inbound directory may be taken from a TIC, and none that the
    // program's scratch files have in an area (such a file would be neither sent nor kept).
    const std::string scratchOf = keepLists_ ? *cfg_.fileList : std::string();
    for (const std::string* name : {&tic_.fileName, &tic_.longName}) {
      if (name->empty() && name == &tic_.longName) continue;
      if (!isPlainFileName(*name) || isScratchName(*name, scratchOf)) {
        logMessage(" ? Q-Rax Error: Illegal file name %s\n", name->c_str());
        return moveToBadTics(false);
      }
    }

    std::optional<std::size_t> found;
    std::string inboundFile;
    platform::FileInfo inboundInfo;
    for (bool created = false;;) {
      const Received received = findReceivedFile(inboundFile, inboundInfo);
      if (received != Received::kWhole) {
        if (entry.mtime + kWeekSeconds < platform::nowSeconds()) {
          logMessage(" ? Q-Rax Warning: Week-old Tic file %s moved to BADTICS\n", ticName_.c_str());
          moveToBadTics(true);
        } else if (received == Received::kShort) {
          logMessage(" ? Q-Rax Warning: File %s has %llu bytes, Tic file %s says %lld; waiting\n",
                     std::string(fileNamePart(inboundFile)).c_str(),
                     static_cast<unsigned long long>(inboundInfo.size), ticName_.c_str(),
                     static_cast<long long>(*tic_.size));
        }
        return;
      }
      if (inboundInfo.readOnly) platform::setReadOnly(inboundFile, false);
      found = findArea(tic_.areaTag);
      if (found || created) break;
      if (!createAreaFromTic(tic_, areas_, notify_)) return;
      created = true;
      // A run that ended after placing the file but before the table was written would leave
      // the file in an area no table names.
      if (saveAreas_ && !saveAreas_()) {
        logMessage(" ? Q-Rax Error: Can't update file Q-rax.tbl\n");
        return;
      }
    }
    if (!found) return;
    place(areas_.entries[*found], *sender, flags, inboundFile, inboundInfo);
  }

  // The received file, under the long name the TIC gives or under its File name. A TIC that
  // gives a size waits for a file of that size: it may still be arriving.
  enum class Received { kMissing, kShort, kWhole };
  Received findReceivedFile(std::string& path, platform::FileInfo& info) const {
    for (const std::string* name : {&tic_.longName, &tic_.fileName}) {
      if (name->empty()) continue;
      path = cfg_.inbound + inboundSpelling(*name);
      if (platform::statPath(path, info) && !info.isDir) {
        const bool whole = !tic_.size || static_cast<uint64_t>(*tic_.size) == info.size;
        return whole ? Received::kWhole : Received::kShort;
      }
    }
    return Received::kMissing;
  }

  void place(const AreaEntry& area, const FtnAddress& sender, FlagSet flags,
             const std::string& inboundFile, const platform::FileInfo& inboundInfo) {
    const std::string& tag = area.tag.text();
    const std::vector<std::string> dirs = areaDirectories(area, cfg_.programDir);
    const std::string areaDir = dirs.empty() ? std::string() : dirs.front();
    // A long name the TIC gives beside an alias is the name the file has in the area.
    const std::string& name = tic_.areaName();
    const std::string areaFile = areaDir + name;
    flags = area.flagsFor(flags, &sender);

    if (!area.isUplink(sender)) {
      logMessage(" ? Q-Rax Warning: %s is NOT an uplink for area %s\n",
                 formatAddress(sender).c_str(), tag.c_str());
      return moveToBadTics(false);
    }
    if (cfg_.checkCrc && tic_.crc != 0 && crc32OfFile(inboundFile) != tic_.crc) {
      logMessage(" ? Q-Rax Error: Bad CRC of file %s in area %s\n", name.c_str(),
                 tic_.areaTag.c_str());
      return moveToBadTics(false);
    }
    // A directory list that names no directory gives the file no place to go.
    if (dirs.empty() || !areaDirectoryReady(areaDir)) {
      logMessage(" ? Q-Rax Error: cannot create area path %s\n", area.path.text().c_str());
      return;
    }
    const bool forwards = area.hasDownlinks();
    if ((flags & flag::G) && !forwards) recordPassthrough(cfg_.programDir, tag, areaFile);

    if (matchMaskList(name, cfg_.defaultExclude.value_or("")) ||
        matchMaskList(name, area.exclude.text())) {
      logMessage(" \x10 Q-Rax File %s excluded from area '%s'\n", name.c_str(), tag.c_str());
      return moveToBadTics(false);
    }
    if (diskFree(areaDir.empty() ? areaFile : areaDir) < inboundInfo.size) {
      logMessage(" ? Q-Rax Error: Insufficient Disk space (area %s)\n", tag.c_str());
      return;
    }

    std::string keptTic;
    std::optional<IndexHit> hit;
    if (forwards) {
      keptTic = newKeptTicName(cfg_.ticsDir, cfg_.ticExtension);
      hit = index_.lookup(areaFile);
      if (!hit) {
        // Without its record the toss would never send the file: it waits for a later run.
        if (!index_.append(makeIndexRecord(areaFile, keptTic, 0, 0, tic_.crc))) return;
      } else if (isDuplicate(hit->record, flags) && fileExists(areaFile)) {
        // A record without its file is one a run ended before placing: no duplicate.
        return dropDuplicate(tag, inboundFile);
      } else {
        const std::string oldTic = keptTicPath(hit->record, cfg_.ticsDir, cfg_.ticExtension);
        if (!oldTic.empty() && fileExists(oldTic)) platform::removeFile(oldTic);
        // On disk before the file moves: a run ending after the move must leave the toss the
        // record that sends it. Its CRC waits for the file, or a run ending before the move
        // would make the new version a duplicate of itself.
        if (!index_.updateThrough(hit->position, makeIndexRecord(areaFile, keptTic, 0, 0, 0))) {
          return;
        }
      }
      // The TIC is kept before the file moves, so a placed file always has its kept TIC; the
      // one in the inbound goes once the file is in place.
      if (!keepTic(keptTic)) return;
    }

    const std::string listPath = listPathIn(areaDir);
    const std::string description = listDescription(tic_);
    const std::optional<std::string> replaced =
        tic_.replaces.empty() ? std::nullopt : replaceMask(area, sender, flags);
    // Noted before the area changes: a run that ends before the lists are written leaves the
    // notes, and the next scan lists what it finds done.
    if (keepLists_ && (!journal_.notePlaced(listPath, name, description) ||
                       (replaced && !journal_.noteRemoved(listPath, *replaced)))) {
      return unkeep(hit, areaFile, keptTic);
    }
    if (!area.exec.text().empty()) {
      // Whatever the command starts sees the area's list complete.
      lists_.flush(listPath);
      platform::runShell(execCommandLine(area.exec.text(), tag, inboundFile, ticPath_));
    }
    if (keepLists_) lists_.remove(listPath, name);
    if (replaced) {
      deleteByMask(areaDir, *replaced);
      if (keepLists_) lists_.remove(listPath, *replaced);
    }

    if (!moveFile(areaFile, inboundFile)) {
      logMessage(" ? Q-Rax Error: Unable to move file to %s\n", areaFile.c_str());
      return unkeep(hit, areaFile, keptTic);
    }
    // The file came writable and as stated from the inbound, unless the area's command has
    // been at it.
    const bool changedByCommand = !area.exec.text().empty();
    if (changedByCommand || (flags & flag::ReadOnly)) {
      platform::setReadOnly(areaFile, (flags & flag::ReadOnly) != 0);
    }
    platform::removeFile(ticPath_);
    if (hit) index_.update(hit->position, makeIndexRecord(areaFile, keptTic, 0, 0, tic_.crc));

    platform::FileInfo placed = inboundInfo;
    if (changedByCommand && !platform::statPath(areaFile, placed)) placed.size = 0;
    const auto size = static_cast<int64_t>(placed.size);
    notifyNewFile(tic_, area, size, notify_);
    if (!area.semaphore.text().empty()) {
      lists_.flush(listPath);
      FileHandle flag(platform::openFile(area.semaphore.text(), "wb"));
    }
    recordFileStat(cfg_.programDir, {sender, tic_.fileName, tic_.areaTag, size, tic_.crc},
                   platform::localTime(platform::nowSeconds()));
    logMessage(" \x10 Q-Rax Scan: New file %s (from %s) moved to area %s.\n", name.c_str(),
               tic_.from.c_str(), tic_.areaTag.c_str());
    if (keepLists_) lists_.add(listPath, name, size, description);
  }

  // The file stays in the inbound after all: its kept TIC goes, its record waits for it.
  void unkeep(const std::optional<IndexHit>& hit, const std::string& areaFile,
              const std::string& keptTic) {
    if (hit) index_.updateThrough(hit->position, makeIndexRecord(areaFile, keptTic, 0, 0, 0));
    if (!keptTic.empty()) platform::removeFile(keptTic);
  }

  // A second name for the TIC under TICS (a copy where links are impossible); false when
  // neither can be made.
  bool keepTic(const std::string& keptTic) const {
    return platform::hardLinkNewName(ticPath_, keptTic) ||
           copyWholeFile(keptTic, ticPath_, true, keptTic + kScratchSuffix);
  }

  bool isDuplicate(const IndexRecord& record, FlagSet flags) const {
    return record.crc != 0 && (flags & flag::K) && tic_.crc != 0 && tic_.crc != kAllBitsCrc &&
           tic_.crc == record.crc;
  }

  void dropDuplicate(const std::string& tag, const std::string& inboundFile) {
    logMessage(" ? Q-Rax Warning: file %s is duplicated in area %s\n", tic_.areaName().c_str(),
               tag.c_str());
    if (cfg_.killDupFiles) {
      platform::removeFile(inboundFile);
      logMessage(" ? Q-Rax Warning: Duplicated file %s removed\n", tic_.areaName().c_str());
    }
    if (cfg_.killDupTics) {
      platform::removeFile(ticPath_);
      logMessage(" ? Q-Rax Warning: Duplicated TIC file %s removed\n", ticPath_.c_str());
    } else {
      moveToBadTics(false);
    }
  }

  // The files the TIC's Replaces may delete in the area: its mask when it is safe and the
  // sender may use it (a wildcard needs E); otherwise nothing, with a warning.
  std::optional<std::string> replaceMask(const AreaEntry& area, const FtnAddress& sender,
                                         FlagSet flags) const {
    const std::string& mask = tic_.replaces;
    if (isDangerousReplaceMask(mask)) {
      logMessage(" ? Q-Rax Warning: Replace mask too dangerous: %s, ignored.\n", mask.c_str());
      return std::nullopt;
    }
    if ((flags & flag::E) || mask.find_first_of("?*") == std::string::npos) return mask;
    logMessage(" ? Q-Rax Warning: Replacing files in area %s not allowed for %s\n",
               area.tag.text().c_str(), formatAddress(sender).c_str());
    return std::nullopt;
  }

  // Once a run for each directory: one that another role's directory would stand in for by its
  // letter case is made under its own name.
  bool areaDirectoryReady(const std::string& dir) {
    if (readyDirs_.count(dir) != 0) return true;
    if (!ensureOwnDirectory(dir, roleDirs_)) return false;
    readyDirs_.insert(dir);
    return true;
  }

  const MainConfig& cfg_;
  const std::vector<std::string> roleDirs_ = configuredDirectories(cfg_);
  std::unordered_set<std::string> readyDirs_;
  AreaTable& areas_;
  FileIndex& index_;
  const std::function<bool()>& saveAreas_;
  std::string listFormat_;
  FileListUpdates lists_;
  bool keepLists_;
  FileListJournal journal_{cfg_.programDir + kFileListJournalName};
  NotifyContext notify_;
  std::unordered_map<std::string, std::vector<std::string>> inboundNames_;
  TicInfo tic_;
  std::string ticName_;
  std::string ticPath_;
};

}  // namespace

ScanResult scanInbound(const MainConfig& cfg, AreaTable& areas, FileIndex& index,
                       FileListState& lists, const std::function<bool()>& saveAreas) {
  try {
    Scan scan(cfg, areas, index, lists, saveAreas);
    return scan.run();
  } catch (const std::bad_alloc&) {
    ScanResult result;
    result.noMemory = true;
    return result;
  }
}

std::string execCommandLine(const std::string& exec, std::string_view areaTag,
                            std::string_view inboundFile, std::string_view ticPath) {
  return exec + " " + platform::shellQuote(areaTag) + " " + platform::shellQuote(inboundFile) +
         " " + platform::shellQuote(ticPath);
}

}  // namespace qrax
