#include "forwarding/toss.h"

#include <algorithm>
#include <memory>
#include <new>

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "forwarding/area_files.h"
#include "forwarding/delayed_files.h"
#include "forwarding/delivery_method.h"
#include "forwarding/file_boxes.h"
#include "forwarding/flow_files.h"
#include "forwarding/hatch.h"
#include "forwarding/recipients.h"
#include "forwarding/to_be_sent.h"
#include "ftn/tic.h"
#include "netmail/netmail_writer.h"
#include "receiving/passthrough.h"

namespace qrax {

namespace {

// A file-attach message names the file in its subject, a field of 72 bytes.
constexpr std::size_t kAttachPathMax = 71;
constexpr uint16_t kAttachAttributes = MessageAttribute::kPrivate |
                                       MessageAttribute::kFileAttached | MessageAttribute::kKill |
                                       MessageAttribute::kLocal;

struct FileAtHand {
  const AreaEntry& area;
  std::string path;
  int64_t size = 0;
  uint32_t crc = 0;     // fileCrc: 0 unless the area computes it
  std::string keptTic;  // erased once forwarded; empty: none
  bool withSeenBy = false;
};

// What became of a delivery, from best to worst: a delivery of several parts (file and TIC) is
// what its worst part is.
enum class Delivery {
  kHandedOver,
  kDelayed,  // kept as a delayed file for a later -Fix
  kWaits,    // neither handed over nor kept: the file stays due for the next toss
  kFatal,    // the recipient's file box cannot be made: the run must end
};

Delivery worse(Delivery a, Delivery b) {
  return std::max(a, b);
}

// One recipient of the file at hand, with its flag set.
struct Recipient {
  const FtnAddress& address;
  FlagSet set;
  const NodeEntry* node;

  bool hold() const { return (set & flag::H) != 0; }
  bool direct() const { return (set & flag::D) != 0; }
};

struct OutgoingTic {
  std::string path;  // empty: the recipient takes no TIC
  Delivery outcome = Delivery::kHandedOver;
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
  Toss(const MainConfig& cfg, const AreaTable& areas, FileIndex& index, FileListState& lists)
      : cfg_(cfg), areas_(areas), index_(index), hatching_(cfg, lists) {}

  TossResult run() {
    walkAreaFiles(cfg_, areas_, {}, [this](const AreaFile& f) { return handleFile(f); });
    result_.messagesWritten += hatching_.finish();
    logSummary();
    return result_;
  }

 private:
  // False when the walk must end.
  bool handleFile(const AreaFile& f) {
    FileAtHand file{f.area, f.dir + f.entry.name, static_cast<int64_t>(f.entry.size), 0, {}, false};
    const std::optional<IndexHit> hit = index_.lookup(file.path);
    if (!hit && !(f.areaSet & flag::U)) return true;
    uint16_t date = 0, time = 0;
    dosStampOf(f.entry.mtime, date, time);
    if (hit && hit->record.date != 0 && hit->record.date == date && hit->record.time == time) {
      return true;
    }
    logVerbose("----------------- Processing file %s ----------------\n", file.path.c_str());
    if (f.areaSet & (flag::C | flag::K)) file.crc = crc32OfFile(file.path);

    switch (takeTic(file, f, hit)) {
      case TicTaken::kYes:
        break;
      case TicTaken::kNo:
        return true;
      case TicTaken::kNoMemory:
        result_.noMemory = true;
        return false;
    }

    if (verbose()) consoleOut("Making seenbys.. ");
    buildRecipients(file.withSeenBy ? std::optional<std::string_view>(tic_.seenBy) : std::nullopt,
                    &f.area.downlinkList(), tic_.origin, (f.areaSet & flag::S) != 0, f.area.address,
                    cfg_.own.main, recipients_);
    if (verbose()) consoleOut("done\n");

    FlagSet lastSet = f.areaSet;
    const Delivery outcome = deliverToAll(file, lastSet);
    if (outcome == Delivery::kFatal) {
      result_.fileBoxFailed = true;
      return false;  // the kept TIC and the record stay: a later toss serves the rest
    }
    // A delivery neither handed over nor kept as a delayed file: the record and the kept TIC
    // stay as they are, so the next toss sends the file again rather than never.
    if (outcome == Delivery::kWaits) return true;
    recordForwarded(file, hit, date, time, f.areaSet, lastSet);
    return true;
  }

  enum class TicTaken { kYes, kNo, kNoMemory };

  // Puts in tic_ what the file travels with: its kept TIC, or for a file an area with U hatches
  // a new one, or nothing in an area without a tag.
  TicTaken takeTic(FileAtHand& file, const AreaFile& f, const std::optional<IndexHit>& hit) {
    if (f.area.tag.text().empty()) {
      tic_.reset();
      return TicTaken::kYes;
    }
    file.keptTic = hit ? keptTicPath(hit->record, cfg_.ticsDir, cfg_.ticExtension) : std::string();
    switch (readTic(file.keptTic, tic_, cfg_.own)) {
      case TicRead::kNoMemory:
        return TicTaken::kNoMemory;
      case TicRead::kUnreadable:
        // A record that names a kept TIC promised one: say why the file waits.
        if (hit && hit->record.ticNumber != 0) {
          logMessage(" ? Q-Rax Warning: Kept TIC %s of file %s cannot be read\n",
                     file.keptTic.c_str(), file.path.c_str());
        }
        if (!(f.areaSet & flag::U)) return TicTaken::kNo;
        hatching_.hatch(tic_, f.area, f.dir, f.entry.name, file.size, PutOptions{});
        file.keptTic.clear();
        break;
      case TicRead::kRead:
        if (!describes(tic_, f.entry.name)) {
          logMessage(" ? Q-Rax Warning: Kept TIC %s does not describe file %s, kept\n",
                     file.keptTic.c_str(), file.path.c_str());
          return TicTaken::kNo;
        }
        // A TIC of another area that shares the directory is not ours to forward.
        if (!equalsNoCase(tic_.areaTag, f.area.tag.text())) return TicTaken::kNo;
        break;
    }
    file.withSeenBy = true;
    return TicTaken::kYes;
  }

  // Every recipient in turn, until one cannot be served at all; lastSet becomes the flag set
  // evaluated last.
  Delivery deliverToAll(const FileAtHand& file, FlagSet& lastSet) {
    const AreaEntry& area = file.area;
    Delivery outcome = Delivery::kHandedOver;
    for (const FtnAddress& r : recipients_.recipientList()) {
      if (r.zone == 0) continue;
      FlagSet set = flag::kDefault;
      const NodeEntry* node = findNode(cfg_, r);
      if (node) set = node->flagRules().applied(set, &r, area.address);
      set = area.flagsFor(set, &r);
      lastSet = set;
      if (set & (flag::W | flag::P)) continue;
      const std::string& tag = area.tag.text();
      const bool tagged = !tag.empty();
      logMessage(" \x10 File %s %s%s%s \xc4\xc4\x10 %s\n", file.path.c_str(), tagged ? "('" : "",
                 tag.c_str(), tagged ? "')" : "", formatAddress(r).c_str());
      outcome = worse(outcome, deliver(file, {r, set, node}));
      if (outcome == Delivery::kFatal) break;
    }
    return outcome;
  }

  // Forwarded: the record gets the file's date, so the next toss passes it by.
  void recordForwarded(const FileAtHand& file, const std::optional<IndexHit>& hit, uint16_t date,
                       uint16_t time, FlagSet areaSet, FlagSet lastSet) {
    const IndexRecord record =
        makeIndexRecord(file.path, std::nullopt, date, time, (areaSet & flag::K) ? file.crc : 0);
    if (hit) {
      index_.update(hit->position, record);
    } else {
      index_.append(record);
    }
    if (file.withSeenBy && !file.keptTic.empty()) {
      logVerbose("Erasing old tic %s\n", file.keptTic.c_str());
      platform::removeFile(file.keptTic);
    }
    if (file.withSeenBy && (lastSet & flag::G)) {
      recordPassthrough(cfg_.programDir, file.area.tag.text(), file.path);
    }
  }

  // Hands the file, and its TIC when the recipient takes one, to the recipient.
  Delivery deliver(const FileAtHand& file, const Recipient& to) {
    switch (deliveryMethodOf(to.set)) {
      case DeliveryMethod::kFileBox:
        return toFileBox(file, to);
      case DeliveryMethod::kToBeSent:
        return toToBeSent(file, to);
      case DeliveryMethod::kFlowFile:
        return toFlowFile(file, to);
      case DeliveryMethod::kAttach:
        return toNetmail(file, to);
    }
    return Delivery::kWaits;
  }

  bool takesTic(const FileAtHand& file, const Recipient& to) const {
    return file.withSeenBy && (to.set & flag::T);
  }

  Delivery toFileBox(const FileAtHand& file, const Recipient& to) {
    const std::optional<std::string> box =
        fileBoxDir(cfg_, to.address, to.hold(), (to.set & flag::LongBoxBit) != 0, boxes_);
    if (!box) return Delivery::kFatal;
    const FtnAddress& r = to.address;
    if (diskFree(*box) < static_cast<uint64_t>(file.size)) {
      logMessage(
          " ? Q-Rax Error: Insufficient Disk space to move file into filebox for "
          "%s\n",
          formatAddress(r).c_str());
      return Delivery::kWaits;
    }
    Delivery outcome = Delivery::kHandedOver;
    if (copyFile(*box, file.path, false) == CopyResult::kCopied) {
      ++result_.counts.boxCopies;
    } else {
      logMessage(" ? Q-Rax Error: Cannot copy %s to %s\n", file.path.c_str(), box->c_str());
      outcome = Delivery::kWaits;
    }
    if (!takesTic(file, to)) return outcome;
    const OutgoingTic tic = writeOutgoingTic(file, to);
    outcome = worse(outcome, tic.outcome);
    if (moveFile(*box + std::string(fileNamePart(tic.path)), tic.path)) {
      ++result_.counts.ticBoxMoves;
    } else {
      logMessage(" ? Q-Rax Error: Cannot copy %s to %s\n", tic.path.c_str(), box->c_str());
      outcome = Delivery::kWaits;
    }
    return outcome;
  }

  Delivery toToBeSent(const FileAtHand& file, const Recipient& to) {
    const bool busy = isFlagsDirBusy(cfg_, to.address);
    const OutgoingTic tic = ticIfTaken(file, to);
    if (busy) return worse(tic.outcome, keepDelayed(file, to, tic));
    if (!appendToBeSent(cfg_, to.address, to.hold(), FileWithTic(file.path, tic.path).entries())) {
      return worse(tic.outcome, cannotHandOver(file, to, tic));
    }
    ++result_.counts.toBeSent;
    if (!tic.path.empty()) ++result_.counts.ticToBeSent;
    return tic.outcome;
  }

  Delivery toFlowFile(const FileAtHand& file, const Recipient& to) {
    const bool busy = isBinkBusy(cfg_, to.address);
    const OutgoingTic tic = ticIfTaken(file, to);
    if (busy || (to.set & flag::Z)) return worse(tic.outcome, keepDelayed(file, to, tic));
    if (!appendFlowEntries(cfg_, to.address, to.hold(), to.direct(),
                           FileWithTic(file.path, tic.path).entries())) {
      return worse(tic.outcome, cannotHandOver(file, to, tic));
    }
    ++result_.counts.flowFiles;
    if (!tic.path.empty()) ++result_.counts.ticFlows;
    return tic.outcome;
  }

  Delivery toNetmail(const FileAtHand& file, const Recipient& to) {
    if (file.path.size() > kAttachPathMax) {
      // Cut, the subject would attach another file, or none: the recipient goes without (the
      // message says so), and nothing is left for a later toss to do for it.
      logMessage(" ? Q-Rax Error: Path too long for a file-attach message: %s\n",
                 file.path.c_str());
      return Delivery::kHandedOver;
    }
    Delivery outcome = sendAttach(file, to, file.path, true);
    if (!takesTic(file, to)) return outcome;
    const OutgoingTic tic = writeOutgoingTic(file, to);
    return worse(outcome, worse(tic.outcome, sendAttach(file, to, tic.path, false)));
  }

  // Nothing is lost when the outbound cannot be written: the delivery waits as a delayed file
  // for the next run.
  Delivery cannotHandOver(const FileAtHand& file, const Recipient& to, const OutgoingTic& tic) {
    const FtnAddress& r = to.address;
    logMessage(" ? Q-Rax Error: Cannot write the outbound of %s for %s\n", formatAddress(r).c_str(),
               file.path.c_str());
    return keepDelayed(file, to, tic);
  }

  Delivery keepDelayed(const FileAtHand& file, const Recipient& to, const OutgoingTic& tic) {
    if (keepDelayedFile(cfg_, to.address, to.set, file.path, tic.path)) {
      ++result_.counts.delayed;
      return Delivery::kDelayed;
    }
    // No TIC waits in OUTBOUND without its delivery.
    if (!tic.path.empty()) platform::removeFile(tic.path);
    // A path the record cannot hold never will: the recipient goes without (the message says
    // so), the others are served. Any other failure leaves the file to the next toss.
    const bool fits = file.path.size() < kDelayedPathWidth && tic.path.size() < kDelayedPathWidth;
    return fits ? Delivery::kWaits : Delivery::kHandedOver;
  }

  OutgoingTic ticIfTaken(const FileAtHand& file, const Recipient& to) {
    return takesTic(file, to) ? writeOutgoingTic(file, to) : OutgoingTic{};
  }

  // The TIC for the recipient under a new name in the outbound TIC directory.
  OutgoingTic writeOutgoingTic(const FileAtHand& file, const Recipient& to) {
    tic_.crc = (to.set & flag::C) ? file.crc : 0;
    // A password still "*" was never defined; the TIC then carries none.
    const std::string_view password = to.node && to.node->password != "*"
                                          ? std::string_view(to.node->password)
                                          : std::string_view();
    const TicAddressing addressing{to.address,
                                   file.area.address,
                                   (to.set & flag::S) != 0,
                                   recipients_.seenByList(),
                                   password,
                                   cfg_.ticSize ? std::optional<int64_t>(file.size) : std::nullopt};
    OutgoingTic tic;
    TicWrite written;
    do {
      tic.path = cfg_.outbound + uniqueName(cfg_.ticExtension);
      written = writeNewTic(tic.path, tic_, addressing);
    } while (written == TicWrite::kTaken);
    if (written == TicWrite::kFailed) {
      logMessage(" ? Q-Rax Error: Unable to create %s\n", tic.path.c_str());
      tic.outcome = Delivery::kWaits;
    }
    return tic;
  }

  Delivery sendAttach(const FileAtHand& file, const Recipient& to, const std::string& path,
                      bool isFile) {
    const AreaEntry& area = file.area;
    NetmailMessage m;
    m.dest = to.address;
    m.orig = area.address;
    m.toName = "SysOp";
    m.subject = path;
    m.attribute = kAttachAttributes | (to.hold() ? MessageAttribute::kHold : 0);
    m.flags = to.direct() ? MessageFlags::kDir : 0;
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
    if (!writeStoredMessage(m, {cfg_.mailOut, cfg_.own.main})) return Delivery::kWaits;
    ++result_.messagesWritten;
    ++(isFile ? result_.counts.fileAttaches : result_.counts.ticAttaches);
    return Delivery::kHandedOver;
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
  Hatching hatching_;
  FileBoxState boxes_;
  TicInfo tic_;
  Recipients recipients_;
  TossResult result_;
};

}  // namespace

TossResult tossFiles(const MainConfig& cfg, const AreaTable& areas, FileIndex& index,
                     FileListState& lists) {
  try {
    return std::make_unique<Toss>(cfg, areas, index, lists)->run();
  } catch (const std::bad_alloc&) {
    logMessage(" ? Q-Rax Error: Not enough memory.\n");
    TossResult result;
    result.noMemory = true;
    return result;
  }
}

}  // namespace qrax
