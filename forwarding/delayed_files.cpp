/*
 * Keeps a delivery that cannot be made now as a fixed-size record file in the delayed directory,
 * and later turns such records into flow or TOBESENT lines. Encoding and decoding share one byte
 * layout, so a change to one needs the same change in the other. A later run lists the record
 * files, reads and decodes each, checks the Z flag and whether the node is busy, writes the lines
 * and only then deletes the record. Whatever stops a record on that path leaves its bytes on disk
 * for another run or for the operator.
 */
#include "forwarding/delayed_files.h"

#include "common/byte_order.h"
#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "forwarding/delivery_method.h"
#include "forwarding/flow_files.h"
#include "forwarding/to_be_sent.h"

namespace qrax {

namespace {

// A path field up to its zero; nothing when the field holds no zero.
std::optional<std::string> pathField(std::string_view bytes, std::size_t at) {
  // The caller must have checked the record's length first, because substr throws when the start
  // lies past the end of the bytes.
  const std::string_view field = bytes.substr(at, kDelayedPathWidth);
  const std::size_t end = field.find('\0');
  if (end == std::string_view::npos) return std::nullopt;
  return std::string(field.substr(0, end));
}

// Up to one record's bytes of the file; nothing when it cannot be opened or read.
std::optional<std::string> readRecordBytes(const std::string& file) {
  // A short file is no failure here: it comes back with the bytes it has, and decoding refuses it
  // as damaged. Only an open or read error gives nothing, which lets the caller tell a disk fault
  // from a bad record. Bytes beyond 524 are not read.
  FileHandle f(platform::openFile(file, "rb"));
  if (!f) return std::nullopt;
  char buffer[kDelayedRecordSize];
  const std::size_t got = platform::readBytes(f.get(), buffer, sizeof buffer);
  if (platform::readFailed(f.get())) return std::nullopt;
  return std::string(buffer, got);
}

// Writes the lines of one record; false when any could not be written.
bool deliverDelayed(const MainConfig& cfg, const DelayedRecord& r) {
  const bool hold = (r.flags & flag::H) != 0;
  const DeliveryMethod method = deliveryMethodOf(r.flags);
  const FileWithTic lines(r.path, r.secondPath);
  if (method == DeliveryMethod::kFlowFile) {
    return appendFlowEntries(cfg, r.node, hold, (r.flags & flag::D) != 0, lines.entries());
  }
  if (method == DeliveryMethod::kToBeSent) {
    return appendToBeSent(cfg, r.node, hold, lines.entries());
  }
  return true;  // a record of another method has no lines to become
}

}  // namespace

std::string encodeDelayedRecord(const DelayedRecord& r) {
  // Layout: four 16-bit address parts at 0, 2, 4 and 6, the flags at 8, the first path at 12 and
  // the second at 268, so 12 + 2 * 256 = 524 bytes. Starting from zeros supplies the terminator
  // and padding of both paths.
  std::string b(kDelayedRecordSize, '\0');
  putLe16(b.data(), static_cast<uint16_t>(r.node.zone));
  putLe16(b.data() + 2, static_cast<uint16_t>(r.node.net));
  putLe16(b.data() + 4, static_cast<uint16_t>(r.node.node));
  putLe16(b.data() + 6, static_cast<uint16_t>(r.node.point));
  putLe32(b.data() + 8, r.flags);
  // As many bytes are replaced as are put in, at most 255, so the second field stays at its offset
  // and the last byte of the field stays zero. A 20-character path replaces 20 zeros and leaves
  // 236.
  b.replace(12, std::min(r.path.size(), kDelayedPathWidth - 1), r.path, 0, kDelayedPathWidth - 1);
  b.replace(12 + kDelayedPathWidth, std::min(r.secondPath.size(), kDelayedPathWidth - 1),
            r.secondPath, 0, kDelayedPathWidth - 1);
  b.resize(kDelayedRecordSize);
  return b;
}

std::optional<DelayedRecord> decodeDelayedRecord(std::string_view b) {
  if (b.size() < kDelayedRecordSize) return std::nullopt;
  DelayedRecord r;
  // The casts restore the sign: a part of -1 is stored as 65535 and reads back as -1.
  r.node = {static_cast<int16_t>(getLe16(b.data())), static_cast<int16_t>(getLe16(b.data() + 2)),
            static_cast<int16_t>(getLe16(b.data() + 4)),
            static_cast<int16_t>(getLe16(b.data() + 6))};
  r.flags = getLe32(b.data() + 8);
  std::optional<std::string> path = pathField(b, 12);
  std::optional<std::string> second = pathField(b, 12 + kDelayedPathWidth);
  // Zone 0 counts as no node. An empty second path is valid and means the file goes alone, but its
  // field must still hold a zero.
  if (r.node.zone == 0 || !path || path->empty() || !second) return std::nullopt;
  r.path = std::move(*path);
  r.secondPath = std::move(*second);
  return r;
}

bool keepDelayedFile(const MainConfig& cfg, const FtnAddress& node, FlagSet flags,
                     const std::string& path, const std::string& secondPath) {
  // A path of 255 characters still fits with its zero; one of 256 is refused.
  for (const std::string* p : {&path, &secondPath}) {
    if (p->size() >= kDelayedPathWidth) {
      // Cut, the record would name another file.
      logMessage(" ? Q-Rax Error: Path too long for a delayed record: %s\n", p->c_str());
      return false;
    }
  }
  logMessage(" ? Q-Rax Warning: Temporary keeping file %s for %s\n",
             std::string(fileNamePart(path)).c_str(), formatAddress(node).c_str());
  const std::string record = encodeDelayedRecord({node, flags, path, secondPath});
  // Tries new names until one is free; any failure other than a name already taken ends the loop.
  for (;;) {
    const std::string name = cfg.delayedDir + uniqueName(".TMP");
    if (fileExists(name)) continue;
    // The x mode makes the open fail if the file already exists, so a record created by another
    // writer after the check above is not overwritten.
    FileHandle f(platform::openFile(name, "wbx"));
    if (!f) {
      if (fileExists(name)) continue;  // taken by another writer in between
      logMessage(" ? Q-Rax Error: Unable to create %s\n", name.c_str());
      return false;
    }
    // Closed also after a failed write: an open file cannot be removed on every system.
    const bool written = platform::writeBytes(f.get(), record);
    // The close comes first in the condition so that it runs even when the write failed. Its
    // result counts too, since buffered bytes may reach the disk only then.
    const bool ok = closeFile(f) && written;
    if (!ok) {
      platform::removeFile(name);
      logMessage(" ? Q-Rax Error: Unable to create %s\n", name.c_str());
    }
    return ok;
  }
}

DelayedRun processDelayedFiles(const MainConfig& cfg) {
  DelayedRun run;
  for (const platform::DirEntry& e :
       platform::listDirectory(cfg.delayedDir, "*.TMP", platform::kListFiles)) {
    const std::string file = cfg.delayedDir + e.name;
    const std::optional<std::string> bytes = readRecordBytes(file);
    if (!bytes) {
      // The disk failed, not the record: a later -Fix reads it again.
      logMessage(" ? Q-Rax Error: Cannot read delayed file %s, kept\n", file.c_str());
      ++run.kept;
      continue;
    }
    const std::optional<DelayedRecord> r = decodeDelayedRecord(*bytes);
    if (!r) {
      // Nothing is thrown away: the operator finds the bytes under the new name.
      const std::string aside = file.substr(0, file.size() - 4) + ".BAD";
      logMessage(" ? Q-Rax Warning: Delayed file %s is damaged (%d bytes), renamed to %s\n",
                 file.c_str(), static_cast<int>(bytes->size()), aside.c_str());
      platform::renamePath(file, aside);
      ++run.damaged;
      continue;
    }
    // Z holds the record back whether or not the node is busy, so it is tested before the busy
    // flags are looked up.
    if (r->flags & flag::Z) {
      ++run.kept;
      continue;
    }
    const DeliveryMethod method = deliveryMethodOf(r->flags);
    // Each method has its own busy sign: the outbound's flag for flow files, the flags directory
    // for TOBESENT.
    const bool busy = method == DeliveryMethod::kFlowFile   ? isBinkBusy(cfg, r->node)
                      : method == DeliveryMethod::kToBeSent ? isFlagsDirBusy(cfg, r->node)
                                                            : false;
    if (busy) {
      ++run.kept;
      continue;
    }
    if (!deliverDelayed(cfg, *r)) {
      logMessage(" ? Q-Rax Error: Cannot hand over delayed file %s for %s, kept\n",
                 std::string(fileNamePart(r->path)).c_str(), formatAddress(r->node).c_str());
      ++run.kept;
      continue;
    }
    logMessage(" \x10 Q-Rax: temporary delayed file %s proceed for %s\n",
               std::string(fileNamePart(r->path)).c_str(), formatAddress(r->node).c_str());
    // The record goes only after its lines are written; deleted earlier, a failed append would
    // lose the delivery.
    platform::removeFile(file);
    ++run.processed;
  }
  return run;
}

}  // namespace qrax
