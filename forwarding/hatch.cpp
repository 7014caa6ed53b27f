/*
 * Gives local files that came without a TIC the data a TIC would hold, and prepares them for the
 * next toss. A -Put walk takes matching files through putFile(), which leaves alone those with a
 * readable kept TIC; for the others hatch() fills the shared TIC record, then keepPutFile() stores
 * it and marks the index. The toss calls hatch() too, but forwards the filled TIC at once instead
 * of keeping it. List changes gather over the whole walk, so finish() has to run after the last
 * file.
 */
#include "forwarding/hatch.h"

#include <memory>
#include <new>

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "forwarding/area_files.h"
#include "receiving/traffic_records.h"

namespace qrax {

namespace {

constexpr std::size_t kPutDescriptionMax = 255;
constexpr const char* kNoDescription = "(Description not available)";

// The format takes name and seconds, or seconds alone when name is empty; placeholders that do not
// fit that choice would read the wrong arguments.
std::string prompt(const char* format, const std::string& name, long seconds,
                   const std::string& def, std::size_t maxLen) {
  const std::string text =
      name.empty() ? formatLong(format, seconds) : formatLong(format, name.c_str(), seconds);
  return promptWithTimeout(text, seconds, def, maxLen);
}

}  // namespace

Hatching::Hatching(const MainConfig& cfg, FileListState& lists)
    : cfg_(cfg),
      lists_(lists, cfg.fileListFormat.value_or("")),
      keepLists_(cfg.keepsFileLists()),
      notify_{cfg, platform::nowSeconds()} {}

void Hatching::hatch(TicInfo& tic, const AreaEntry& area, const std::string& dir,
                     const std::string& name, int64_t size, const PutOptions& options) {
  const std::string listPath = keepLists_ ? dir + *cfg_.fileList : std::string();
  const long seconds = cfg_.waitPrompt;
  tic.reset();
  tic.fileName = fileNameCase(cut(name, kTicFileNameMax));
  tic.areaTag = cut(area.tag.text(), kTicAreaTagMax);
  tic.origin = formatAddressShort(area.address);

  if (!listPath.empty()) {
    tic.description = findListDescription(listPath, name, cfg_.filelistComments).value_or("");
  }
  logMessage(" \x04 Q-Rax is putting new file %s in area %s\n", name.c_str(),
             area.tag.text().c_str());

  // Stays true when the description comes from the options or the prompt, the prompt's default
  // included, so the list takes it over.
  bool listChanged = true;
  if (options.description) {
    tic.description = cut(*options.description, kPutDescriptionMax);
  } else if (!tic.description.empty()) {
    listChanged = false;  // the list already says it
  } else {
    tic.description = prompt(" ! Enter the description [Waiting %ld seconds]\n --> ", {}, seconds,
                             kNoDescription, kPutDescriptionMax);
  }
  if (listChanged && !listPath.empty()) {
    // The old entry goes first so the file is not listed twice. It is removed under the name on
    // disk but added under the TIC's name, which may be cut or differ in letter case.
    lists_.remove(listPath, name);
    lists_.add(listPath, tic.fileName, size, tic.description);
  }

  if (options.replace) {
    tic.replaces = cut(*options.replace, kTicReplacesMax);
  } else {
    tic.replaces = prompt(" ! File %s replaces [Waiting %ld seconds]\n --> ", name, seconds,
                          tic.fileName, kTicReplacesMax);
  }
  if (options.magic) {
    tic.magic = cut(*options.magic, kTicMagicMax);
  } else {
    tic.magic = prompt(" ! Magic word (Alias) for file %s [Waiting %ld seconds]\n --> ", name,
                       seconds, {}, kTicMagicMax);
  }
  // Comes last because the notice is made from the TIC, whose description, replaces and magic are
  // only now settled.
  notifyNewFile(tic, area, size, notify_);
}

int Hatching::finish() {
  lists_.flushAll();
  return notify_.messagesWritten;
}

bool keepPutFile(const TicInfo& tic, const AreaEntry& area, const std::string& filePath,
                 const std::optional<IndexHit>& hit, int64_t size, const MainConfig& cfg,
                 FileIndex& index) {
  const std::string kept = newKeptTicName(cfg.ticsDir, cfg.ticExtension);
  const std::optional<int64_t> sizeLine = cfg.ticSize ? std::optional<int64_t>(size) : std::nullopt;
  if (!writeTic(kept, tic, {FtnAddress{}, area.address, true, {}, {}, sizeLine})) {
    logMessage(" ? Q-Rax Error: Unable to create %s\n", kept.c_str());
    return false;
  }
  // The toss passes a file by only when the recorded date is nonzero and matches the file's, so
  // date 0 makes this one count as due.
  const IndexRecord record = makeIndexRecord(filePath, kept, 0, 0, tic.crc);
  if (hit) {
    index.update(hit->position, record);
  } else {
    index.append(record);
  }
  recordFileStat(cfg.programDir, {area.address, tic.fileName, tic.areaTag, size, tic.crc},
                 platform::localTime(platform::nowSeconds()));
  return true;
}

namespace {

class Put {
 public:
  Put(const MainConfig& cfg, FileIndex& index, FileListState& lists, const PutOptions& options)
      : cfg_(cfg), index_(index), options_(options), hatching_(cfg, lists) {}

  PutResult run(const AreaTable& areas, const std::string& mask) {
    walkAreaFiles(cfg_, areas, {options_.area, mask},
                  [this](const AreaFile& f) { return putFile(f); });
    // Runs even when putFile() ended the walk early, so list changes of the files already done are
    // still written.
    result_.messagesWritten = hatching_.finish();
    return result_;
  }

 private:
  // False when the walk must end.
  bool putFile(const AreaFile& f) {
    const std::string path = f.dir + f.entry.name;
    const std::optional<IndexHit> hit = index_.lookup(path);
    logVerbose("----------------- Processing file %s ----------------\n", path.c_str());
    // A TIC names its area by tag, so a file of an untagged area gets none.
    if (f.area.tag.text().empty()) return true;
    const std::string keptTic =
        hit ? keptTicPath(hit->record, cfg_.ticsDir, cfg_.ticExtension) : std::string();
    switch (readTic(keptTic, tic_, cfg_.own)) {
      case TicRead::kNoMemory:
        result_.noMemory = true;
        return false;
      case TicRead::kRead:
        return true;  // a file with a kept TIC is not put again
      // No usable kept TIC, whether the file is not indexed or its TIC cannot be read: it is put.
      case TicRead::kUnreadable:
        break;
    }
    const auto size = static_cast<int64_t>(f.entry.size);
    hatching_.hatch(tic_, f.area, f.dir, f.entry.name, size, options_);
    keepPutFile(tic_, f.area, path, hit, size, cfg_, index_);
    return true;
  }

  const MainConfig& cfg_;
  FileIndex& index_;
  const PutOptions& options_;
  Hatching hatching_;
  TicInfo tic_;
  PutResult result_;
};

}  // namespace

PutResult putFiles(const MainConfig& cfg, const AreaTable& areas, FileIndex& index,
                   FileListState& lists, const std::string& mask, const PutOptions& options) {
  try {
    return std::make_unique<Put>(cfg, index, lists, options)->run(areas, mask);
  } catch (const std::bad_alloc&) {
    logMessage(" ? Q-Rax Error: Not enough memory.\n");
    return {.messagesWritten = 0, .noMemory = true};
  }
}

}  // namespace qrax
