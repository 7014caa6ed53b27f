#include "forwarding/hatch.h"

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "receiving/traffic_records.h"

namespace qrax {

namespace {

constexpr std::size_t kPutDescriptionMax = 255;
constexpr const char* kNoDescription = "(Description not available)";

std::string prompt(const char* format, const std::string& name, const HatchContext& ctx,
                   const std::string& def, std::size_t maxLen) {
  const long seconds = ctx.cfg.waitPrompt;
  const std::string text =
      name.empty() ? formatLong(format, seconds) : formatLong(format, name.c_str(), seconds);
  return promptWithTimeout(text, seconds, def, maxLen);
}

}  // namespace

void hatchFile(TicInfo& tic, const AreaEntry& area, const std::string& name, int64_t size,
               const std::string& listPath, const PutRequest* put, HatchContext& ctx) {
  std::string seenBy = std::move(tic.seenBy);
  seenBy.clear();
  tic = TicInfo{};
  tic.seenBy = std::move(seenBy);
  tic.fileName = fileNameCase(cut(name, kTicFileNameMax));
  tic.areaTag = cut(area.tag.text(), kTicAreaTagMax);
  const FtnAddress& a = area.address;
  tic.origin = a.point != 0 ? formatAddress(a) : formatAddress3(a);

  if (!listPath.empty()) {
    tic.description = findListDescription(listPath, name, ctx.cfg.filelistComments).value_or("");
  }
  logMessage(" \x04 Q-Rax is putting new file %s in area %s\n", name.c_str(),
             area.tag.text().c_str());

  bool listChanged = true;
  if (put && put->description) {
    tic.description = cut(*put->description, kPutDescriptionMax);
  } else if (!tic.description.empty()) {
    listChanged = false;  // the list already says it
  } else {
    tic.description = prompt(" ! Enter the description [Waiting %ld seconds]\n --> ", {}, ctx,
                             kNoDescription, kPutDescriptionMax);
  }
  if (listChanged && !listPath.empty() && ctx.lists) {
    ctx.lists->remove(listPath, name);
    ctx.lists->add(listPath, tic.fileName, size, tic.description);
  }

  if (put && put->replace) {
    tic.replaces = cut(*put->replace, kTicReplacesMax);
  } else {
    tic.replaces = prompt(" ! File %s replaces [Waiting %ld seconds]\n --> ", name, ctx,
                          tic.fileName, kTicReplacesMax);
  }
  if (put && put->magic) {
    tic.magic = cut(*put->magic, kTicMagicMax);
  } else {
    tic.magic = prompt(" ! Magic word (Alias) for file %s [Waiting %ld seconds]\n --> ", name, ctx,
                       {}, kTicMagicMax);
  }
  notifyNewFile(tic, area, size, ctx.notify);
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

}  // namespace qrax
