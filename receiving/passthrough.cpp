/*
 * Keeps a list of files placed in areas that pass them on to no one, and later deletes those no
 * longer needed. Receiving appends one fixed-size record per file. The clearing first gathers a
 * key for the TICs in the outbound, then walks the list: a record whose key is among them is
 * copied to a new list, while the others lose their file. Nothing is deleted until the outbound
 * has been read, and the new list is committed last.
 */
#include "receiving/passthrough.h"

#include <new>
#include <unordered_set>

#include "common/atomic_file.h"
#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"
#include "ftn/tic.h"

namespace qrax {

namespace {

constexpr std::size_t kPathWidth = 80;
constexpr std::size_t kTagWidth = 40;

// Key of a file waiting in an area: its name and its area tag, upper-cased. The tag is taken as
// far as a record holds it, so a long tag still finds its record.
uint32_t waitingKey(std::string_view fileName, std::string_view areaTag) {
  // The key is only a 32-bit checksum, so two different files may share one; a clash keeps a file
  // longer and never deletes one.
  return ~crc32OfText(
      toUpper(std::string(fileName) + std::string(areaTag.substr(0, kTagWidth - 1))));
}

std::string_view field(std::string_view record, std::size_t at, std::size_t width) {
  // The last byte of a field is left for the terminator: a path is read from bytes 0 to 78, a tag
  // from 80 to 118.
  std::string_view text = record.substr(at, width - 1);
  return text.substr(0, text.find('\0'));
}

}  // namespace

std::string encodePassthroughRecord(std::string_view areaTag, std::string_view filePath) {
  std::string record(kPassthroughRecordSize, '\0');
  filePath = filePath.substr(0, kPathWidth - 1);
  areaTag = areaTag.substr(0, kTagWidth - 1);
  record.replace(0, filePath.size(), filePath);
  record.replace(kPathWidth, areaTag.size(), areaTag);
  return record;
}

PassthroughRecord decodePassthroughRecord(std::string_view record) {
  return {std::string(field(record, 0, kPathWidth)),
          std::string(field(record, kPathWidth, kTagWidth))};
}

bool recordPassthrough(const std::string& programDir, std::string_view areaTag,
                       std::string_view filePath) {
  // A path of 79 characters still fits its field, one of 80 is refused.
  if (filePath.size() >= kPathWidth) {
    // Cut, the path would name another file for -Pass to delete.
    logMessage(" ? Q-Rax Warning: Path %s too long for the passthrough list, the file is kept\n",
               std::string(filePath).c_str());
    return true;
  }
  const std::string list = programDir + kPassthroughFileName;
  if (platform::appendToFile(list, encodePassthroughRecord(areaTag, filePath))) return true;
  // Only the clearing is lost: the file stays in its area until the operator removes it.
  logMessage(" ? Q-Rax Error: Cannot write %s\n", list.c_str());
  return false;
}

PassResult clearPassthroughAreas(const MainConfig& cfg, FileListState& lists) {
  std::unordered_set<uint32_t> waiting;
  try {
    TicInfo tic;
    // Unread, the TICs that wait would look gone, and their files would be deleted.
    const std::optional<std::vector<platform::DirEntry>> tics =
        platform::readDirectory(cfg.outbound, "*" + cfg.ticExtension, platform::kListFiles);
    if (!tics) {
      logMessage(" ? Q-Rax Error: Cannot read directory %s\n", cfg.outbound.c_str());
      return PassResult::kOutboundUnreadable;
    }
    for (const platform::DirEntry& e : *tics) {
      if (waiting.size() >= kMaxWaitingTics) break;
      switch (readTic(cfg.outbound + e.name, tic, cfg.own)) {
        case TicRead::kRead:
          // The scan places a file under this same name, so the key agrees with the one made from
          // the record's path.
          waiting.insert(waitingKey(tic.areaName(), tic.areaTag));
          break;
        case TicRead::kUnreadable:
          return PassResult::kTicUnreadable;
        case TicRead::kNoMemory:
          return PassResult::kNoMemory;
      }
    }
  } catch (const std::bad_alloc&) {
    logMessage(" ? Q-Rax Error: Not enough memory.\n");
    return PassResult::kNoMemory;
  }

  const std::string listName = cfg.programDir + kPassthroughFileName;
  AtomicFile kept(listName, cfg.programDir + kPassthroughTempName);
  if (!kept.open()) return PassResult::kCannotOpen;
  FileHandle in(platform::openFile(listName, "rb"));
  if (!in) return PassResult::kCannotOpen;

  const bool keepLists = cfg.keepsFileLists();
  FileListUpdates updates(lists, cfg.fileListFormat.value_or(""));
  std::string record(kPassthroughRecordSize, '\0');
  while (platform::readBytes(in.get(), record.data(), record.size()) == record.size()) {
    const PassthroughRecord r = decodePassthroughRecord(record);
    const std::string& path = r.path;
    // A path without a directory separator is neither deleted nor carried over to the new list.
    if (path.find(kPathSep) == std::string::npos) continue;
    const std::string_view name = fileNamePart(path);
    if (waiting.count(waitingKey(name, r.areaTag))) {
      kept.write(record);
      continue;
    }
    logMessage(" \x10 Q-Rax Passthrough area '%s': deleting file %s\n", r.areaTag.c_str(),
               path.c_str());
    // The file list loses its entry only when the file was really removed.
    if (platform::removeFile(path) && keepLists) {
      updates.remove(std::string(directoryPart(path)) + *cfg.fileList, name);
    }
  }
  updates.flushAll();
  // The loop also ends on a read error; a commit then would lose the records not yet read.
  if (platform::readFailed(in.get())) return PassResult::kCannotOpen;
  // Closed before the commit puts a new file under the same name, which Windows normally refuses
  // while the old one is open.
  in.reset();
  return kept.commit() ? PassResult::kDone : PassResult::kCannotOpen;
}

}  // namespace qrax
