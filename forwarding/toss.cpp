#include "forwarding/toss.h"

#include <memory>
#include <new>

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "forwarding/delivery_method.h"
#include "forwarding/file_boxes.h"
#include "forwarding/flow_files.h"
#include "forwarding/recipients.h"
#include "ftn/tic.h"
#include "netmail/stored_message.h"
#include "receiving/inbound_scan.h"
#include "receiving/passthrough.h"

namespace qrax {

namespace {

constexpr uint32_t kLongBoxBit = 1u << 21;
// A file-attach message names the file in its subject, a field of 72 bytes.
constexpr std::size_t kAttachPathMax = 71;
constexpr uint16_t kAttachAttributes = MessageAttribute::kPrivate |
                                       MessageAttribute::kFileAttached | MessageAttribute::kKill |
                                       MessageAttribute::kLocal;

// The file's modification time as the index records it: DOS packed local date and time.
void dosStampOf(int64_t mtime, uint16_t& date, uint16_t& time) {
  const std::tm t = platform::localTime(mtime);
  if (t.tm_year < 80) {
    date = (1 << 5) | 1;  // 1 Jan 1980, the first day the form holds
    time = 0;
    return;
  }
  if (t.tm_year > 80 + 127) {
    date = static_cast<uint16_t>((127 << 9) | (12 << 5) | 31);
    time = static_cast<uint16_t>((23 << 11) | (59 << 5) | 29);
    return;
  }
  date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
  time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
}

struct FileAtHand {
  const AreaEntry* area = nullptr;
  std::string path;
  int64_t size = 0;
  uint32_t crc = 0;  // fileCrc: 0 unless the area computes it
  bool withSeenBy = false;
};

// Whether a kept TIC is the one of the file listed under that name: its File names it, or the
// long name it gives beside a short File.
bool describes(const TicInfo& tic, const std::string& name) {
  const std::string kept = cut(name, kTicFileNameMax);
  return equalsNoCase(tic.fileName, kept) ||
         (!tic.longName.empty() && equalsNoCase(tic.longName, kept));
}

class Toss {
 public:
  Toss(const MainConfig& cfg, const AreaTable& areas, FileIndex& index, FileListState& lists,
       const PutRequest* put)
      : cfg_(cfg),
        areas_(areas),
        index_(index),
        put_(put),
        listFormat_(cfg.fileListFormat.value_or("")),
        lists_(lists, listFormat_),
        keepLists_(cfg.fileList.has_value() && cfg.fileListFormat.has_value()),
        notify_{cfg, platform::nowSeconds()},
        hatch_{cfg, keepLists_ ? &lists_ : nullptr, notify_} {}

  TossResult run() {
    for (const AreaEntry& area : areas_.entries) {
      if (!area.inUse() || stop_) break;
      if (skipBlanks(area.downlinks.text()).empty()) continue;
      if (put_ && put_->area &&
          (area.tag.text().empty() || !equalsNoCase(area.tag.text(), *put_->area))) {
        continue;
      }
      walkArea(area);
    }
    lists_.flushAll();
    logSummary();
    result_.messagesWritten += notify_.messagesWritten;
    return result_;
  }

 private:
  void walkArea(const AreaEntry& area) {
    FlagSet areaSet = flag::kDefault;
    applyFlagText(area.flags.text(), areaSet, nullptr, area.address);
    const std::string defaultExclude = cfg_.defaultExclude.value_or("");
    for (const std::string& item : areaPathItems(area, cfg_.programDir)) {
      const std::string dir(directoryPart(item));
      const std::optional<std::vector<platform::DirEntry>> files =
          platform::readDirectory(dir, fileNamePart(item), platform::kListFiles);
      if (!files) {
        // Its files wait, due as they are, for a toss that can read them.
        logMessage(" ? Q-Rax Error: Cannot read directory %s\n", dir.c_str());
        continue;
      }
      for (const platform::DirEntry& e : *files) {
        if (userAbortRequested()) {
          logMessage(" \x10 Q-Rax: Operation has been terminated by user.\n");
          stop_ = true;
        }
        if (stop_) return;
        if (put_ && !matchMask(e.name, put_->mask)) continue;
        // The file list the program keeps beside the files is no file of the echo, nor are
        // its scratch files.
        if (keepLists_ && equalsNoCase(e.name, *cfg_.fileList)) continue;
        if (isScratchName(e.name, keepLists_ ? *cfg_.fileList : std::string())) continue;
        if (matchMaskList(e.name, defaultExclude) || matchMaskList(e.name, area.exclude.text())) {
          logVerbose("Excluding file %s\n", e.name.c_str());
          continue;
        }
        handleFile(area, areaSet, dir, e);
      }
    }
  }

  void handleFile(const AreaEntry& area, FlagSet areaSet, const std::string& dir,
                  const platform::DirEntry& e) {
    FileAtHand file{&area, dir + e.name, static_cast<int64_t>(e.size), 0, false};
    const std::optional<IndexHit> hit = index_.lookup(file.path);
    if (!hit && !(areaSet & flag::U) && !put_) return;
    uint16_t date = 0, time = 0;
    dosStampOf(e.mtime, date, time);
    if (hit && !put_ && hit->record.date != 0 && hit->record.date == date &&
        hit->record.time == time) {
      return;
    }
    logVerbose("----------------- Processing file %s ----------------\n", file.path.c_str());
    if (areaSet & (flag::C | flag::K)) file.crc = crc32OfFile(file.path);

    std::string keptTic;
    if (area.tag.text().empty()) {
      if (put_) return;
      resetTic();
    } else {
      keptTic = hit ? keptTicPath(hit->record, cfg_.ticsDir, cfg_.ticExtension) : std::string();
      switch (readTic(keptTic, tic_, cfg_.own)) {
        case TicRead::kNoMemory:
          result_.noMemory = true;
          stop_ = true;
          return;
        case TicRead::kUnreadable:
          // A record that names a kept TIC promised one: say why the file waits.
          if (hit && hit->record.ticNumber != 0 && !put_) {
            logMessage(" ? Q-Rax Warning: Kept TIC %s of file %s cannot be read\n", keptTic.c_str(),
                       file.path.c_str());
          }
          if (!(areaSet & flag::U) && !put_) return;
          hatchFile(tic_, area, e.name, file.size, listPathIn(dir), put_, hatch_);
          if (put_) {
            keepPutFile(tic_, area, file.path, hit, file.size, cfg_, index_);
            return;
          }
          keptTic.clear();
          break;
        case TicRead::kRead:
          if (put_) return;
          if (!describes(tic_, e.name)) {
            logMessage(" ? Q-Rax Warning: Kept TIC %s does not describe file %s, kept\n",
                       keptTic.c_str(), file.path.c_str());
            return;
          }
          // A TIC of another area that shares the directory is not ours to forward.
          if (!equalsNoCase(tic_.areaTag, area.tag.text())) return;
          break;
      }
      file.withSeenBy = true;
    }

    if (verbose()) consoleOut("Making seenbys.. ");
    buildRecipients(file.withSeenBy ? std::optional<std::string_view>(tic_.seenBy) : std::nullopt,
                    area.downlinks.text(), tic_.origin, (areaSet & flag::S) != 0, area.address,
                    cfg_.own.main, recipients_);
    if (verbose()) consoleOut("done\n");

    FlagSet lastSet = areaSet;
    notHandedOver_ = false;
    for (const FtnAddress& r : recipients_.recipientList()) {
      if (r.zone == 0) continue;
      FlagSet set = flag::kDefault;
      const NodeEntry* node = findNode(cfg_, r);
      if (node) applyFlagText(node->flags, set, &r, area.address);
      applyFlagText(area.flags.text(), set, &r, area.address);
      lastSet = set;
      if (set & (flag::W | flag::P)) continue;
      const std::string& tag = area.tag.text();
      const bool tagged = !tag.empty();
      logMessage(" \x10 File %s %s%s%s \xc4\xc4\x10 %d:%d/%d.%d\n", file.path.c_str(),
                 tagged ? "('" : "", tag.c_str(), tagged ? "')" : "", r.zone, r.net, r.node,
                 r.point);
      if (!deliver(file, r, set, node)) {
        result_.fileBoxFailed = true;
        stop_ = true;
        return;  // the kept TIC and the record stay: a later toss serves the rest
      }
    }

    // A delivery neither handed over nor kept as a delayed file: the record and the kept TIC
    // stay as they are, so the next toss sends the file again rather than never.
    if (notHandedOver_) return;

    // Forwarded: the record gets the file's date, so the next toss passes it by.
    const IndexRecord record =
        makeIndexRecord(file.path, std::nullopt, date, time, (areaSet & flag::K) ? file.crc : 0);
    if (hit) {
      index_.update(hit->position, record);
    } else {
      index_.append(record);
    }
    if (file.withSeenBy && !keptTic.empty()) {
      logVerbose("Erasing old tic %s\n", keptTic.c_str());
      platform::removeFile(keptTic);
    }
    if (file.withSeenBy && (lastSet & flag::G)) {
      recordPassthrough(cfg_.programDir, area.tag.text(), file.path);
    }
  }

  // Hands the file, and its TIC when the recipient takes one, to R. False only when R's file
  // box cannot be made: the run must end.
  bool deliver(const FileAtHand& file, const FtnAddress& r, FlagSet set, const NodeEntry* node) {
    const bool hold = (set & flag::H) != 0;
    const bool direct = (set & flag::D) != 0;
    const bool withTic = file.withSeenBy && (set & flag::T);

    const DeliveryMethod method = deliveryMethodOf(set);
    if (method == DeliveryMethod::kFileBox) {
      const std::optional<std::string> box =
          fileBoxDir(cfg_, r, hold, (set & kLongBoxBit) != 0, boxes_);
      if (!box) return false;
      if (diskFree(*box) < static_cast<uint64_t>(file.size)) {
        logMessage(
            " ? Q-Rax Error: Insufficient Disk space to move file into filebox for "
            "%d:%d/%d.%d\n",
            r.zone, r.net, r.node, r.point);
        notHandedOver_ = true;
        return true;
      }
      if (copyFile(*box, file.path, false) == CopyResult::kCopied) {
        ++result_.counts.boxCopies;
      } else {
        logMessage(" ? Q-Rax Error: Cannot copy %s to %s\n", file.path.c_str(), box->c_str());
        notHandedOver_ = true;
      }
      if (!withTic) return true;
      const std::string tic = writeOutgoingTic(file, r, set, node);
      if (moveFile(*box + std::string(fileNamePart(tic)), tic)) {
        ++result_.counts.ticBoxMoves;
      } else {
        logMessage(" ? Q-Rax Error: Cannot copy %s to %s\n", tic.c_str(), box->c_str());
        notHandedOver_ = true;
      }
      return true;
    }

    if (method == DeliveryMethod::kToBeSent || method == DeliveryMethod::kFlowFile) {
      const bool flow = method == DeliveryMethod::kFlowFile;
      const bool busy = flow ? isBinkBusy(cfg_, r) : isFlagsDirBusy(cfg_, r);
      const std::string tic = withTic ? writeOutgoingTic(file, r, set, node) : std::string();
      if (busy || (flow && (set & flag::Z))) {
        keepDelayed(r, set, file.path, tic);
        return true;
      }
      // The file and its TIC in one append: a list never names the TIC without its file.
      const FlowEntry entries[2] = {{file.path, false}, {tic, true}};
      const std::span<const FlowEntry> lines(entries, tic.empty() ? 1 : 2);
      if (flow ? appendFlowEntries(cfg_, r, hold, direct, lines)
               : appendToBeSent(cfg_, r, hold, lines)) {
        ++(flow ? result_.counts.flowFiles : result_.counts.toBeSent);
        if (!tic.empty()) ++(flow ? result_.counts.ticFlows : result_.counts.ticToBeSent);
        return true;
      }
      // Nothing is lost when the outbound cannot be written: the delivery waits as a delayed
      // file for the next run.
      logCannotHandOver(file.path, r);
      keepDelayed(r, set, file.path, tic);
      return true;
    }

    if (file.path.size() > kAttachPathMax) {
      // Cut, the subject would attach another file, or none: R goes without, the others are
      // served.
      logMessage(" ? Q-Rax Error: Path too long for a file-attach message: %s\n",
                 file.path.c_str());
      return true;
    }
    sendAttach(r, set, file.path, true, file);
    if (withTic) sendAttach(r, set, writeOutgoingTic(file, r, set, node), false, file);
    return true;
  }

  void logCannotHandOver(const std::string& path, const FtnAddress& r) {
    logMessage(" ? Q-Rax Error: Cannot write the outbound of %d:%d/%d.%d for %s\n", r.zone, r.net,
               r.node, r.point, path.c_str());
  }

  void keepDelayed(const FtnAddress& r, FlagSet set, const std::string& path,
                   const std::string& tic) {
    if (keepDelayedFile(cfg_, r, set, path, tic)) {
      ++result_.counts.delayed;
      return;
    }
    // No TIC waits in OUTBOUND without its delivery.
    if (!tic.empty()) platform::removeFile(tic);
    // A path the record cannot hold never will: R goes without (the message says so), the
    // others are served. Any other failure leaves the file to the next toss.
    if (path.size() < kDelayedPathWidth && tic.size() < kDelayedPathWidth) notHandedOver_ = true;
  }

  // The TIC for R under a new name in the outbound TIC directory.
  std::string writeOutgoingTic(const FileAtHand& file, const FtnAddress& r, FlagSet set,
                               const NodeEntry* node) {
    tic_.crc = (set & flag::C) ? file.crc : 0;
    // A password still "*" was never defined; the TIC then carries none.
    const std::string_view password =
        node && node->password != "*" ? std::string_view(node->password) : std::string_view();
    const TicAddressing addressing{r,
                                   file.area->address,
                                   (set & flag::S) != 0,
                                   recipients_.seenByList(),
                                   password,
                                   cfg_.ticSize ? std::optional<int64_t>(file.size) : std::nullopt};
    std::string name;
    TicWrite written;
    do {
      name = cfg_.outbound + uniqueName(cfg_.ticExtension);
      written = writeNewTic(name, tic_, addressing);
    } while (written == TicWrite::kTaken);
    if (written == TicWrite::kFailed) {
      logMessage(" ? Q-Rax Error: Unable to create %s\n", name.c_str());
      notHandedOver_ = true;
    }
    return name;
  }

  void sendAttach(const FtnAddress& r, FlagSet set, const std::string& path, bool isFile,
                  const FileAtHand& file) {
    const AreaEntry& area = *file.area;
    NetmailMessage m;
    m.dest = r;
    m.orig = area.address;
    m.toName = "SysOp";
    m.subject = path;
    m.attribute = kAttachAttributes | ((set & flag::H) ? MessageAttribute::kHold : 0);
    m.flags = (set & flag::D) ? MessageFlags::kDir : 0;
    if (isFile) {
      m.textFile = area.templ.text();
      m.values.fileName = std::string(fileNamePart(file.path));
      m.values.description = tic_.description;
      m.values.magic = tic_.magic;
      m.values.origin = tic_.origin;
      m.values.replaces = tic_.replaces;
      m.values.size = static_cast<int32_t>(file.size);
      m.values.sender = tic_.from.empty() ? tic_.origin : tic_.from;
      m.values.areaTag = area.tag.text();
      m.values.areaComment = area.comment.value;
    } else {
      m.flags |= MessageFlags::kKfs;
    }
    m.time = platform::nowSeconds();
    if (!writeStoredMessage(m, {cfg_.mailOut, cfg_.own.main})) {
      notHandedOver_ = true;
      return;
    }
    ++result_.messagesWritten;
    ++(isFile ? result_.counts.fileAttaches : result_.counts.ticAttaches);
  }

  void resetTic() {
    std::string seenBy = std::move(tic_.seenBy);
    seenBy.clear();
    tic_ = TicInfo{};
    tic_.seenBy = std::move(seenBy);
  }

  std::string listPathIn(const std::string& dir) const {
    return keepLists_ ? dir + *cfg_.fileList : std::string();
  }

  void logSummary() const {
    const TossCounters& c = result_.counts;
    if (c.fileAttaches || c.boxCopies || c.flowFiles || c.delayed || c.toBeSent) logMessage("\n");
    const char* ext = cfg_.ticExtension.c_str();
    if (c.fileAttaches)
      logMessage(" \x04 Q-Rax Toss: %d F/A message(s) created.\n", c.fileAttaches);
    if (c.boxCopies) logMessage(" \x04 Q-Rax Toss: %d file(s) copied to FileBoxes.\n", c.boxCopies);
    if (c.flowFiles) {
      logMessage(" \x04 Q-Rax Toss: %d file(s) appended to Bink outbound .?lo files.\n",
                 c.flowFiles);
    }
    if (c.delayed) logMessage(" \x04 Q-Rax Toss: %d file(s) temporary delayed\n", c.delayed);
    if (c.toBeSent) {
      logMessage(" \x04 Q-Rax Toss: %d file(s) added to TOBESENT.$$$ files\n", c.toBeSent);
    }
    if (c.ticAttaches) {
      logMessage(" \x04 Q-Rax Toss: %d %s attached message(s) created.\n", c.ticAttaches, ext);
    }
    if (c.ticBoxMoves) {
      logMessage(" \x04 Q-Rax Toss: %d %s file(s) moved to FileBoxes.\n", c.ticBoxMoves, ext);
    }
    if (c.ticFlows) {
      logMessage(" \x04 Q-Rax Toss: %d %s file(s) appended to Bink outbound .?lo files.\n",
                 c.ticFlows, ext);
    }
    if (c.ticToBeSent) {
      logMessage(" \x04 Q-Rax Toss: %d %s file(s) added to TOBESENT.$$$ files\n", c.ticToBeSent,
                 ext);
    }
  }

  const MainConfig& cfg_;
  const AreaTable& areas_;
  FileIndex& index_;
  const PutRequest* put_;
  std::string listFormat_;
  FileListUpdates lists_;
  bool keepLists_;
  NotifyContext notify_;
  HatchContext hatch_;
  FileBoxState boxes_;
  TicInfo tic_;
  Recipients recipients_;
  TossResult result_;
  bool stop_ = false;
  bool notHandedOver_ = false;  // for the file at hand
};

}  // namespace

TossResult tossFiles(const MainConfig& cfg, const AreaTable& areas, FileIndex& index,
                     FileListState& lists, const PutRequest* put) {
  try {
    auto toss = std::make_unique<Toss>(cfg, areas, index, lists, put);
    return toss->run();
  } catch (const std::bad_alloc&) {
    logMessage(" ? Q-Rax Error: Not enough memory.\n");
    TossResult result;
    result.noMemory = true;
    return result;
  }
}

}  // namespace qrax
