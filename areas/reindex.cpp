#include "areas/reindex.h"

#include <ctime>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

#include "common/capacities.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"

namespace qrax {

namespace {

// Days since 1970-01-01 of a civil date.
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

void dosStampOf(int64_t mtime, uint16_t& date, uint16_t& time) {
  std::tm t = platform::localTime(mtime);
  int64_t local = daysFromCivil(t.tm_year + 1900, static_cast<unsigned>(t.tm_mon + 1),
                                static_cast<unsigned>(t.tm_mday)) *
                      86400 +
                  t.tm_hour * 3600 + t.tm_min * 60 + t.tm_sec;
  secondsToDosTime(local, date, time);
}

// Records for the files of one item of an area's path list, from a listing of its directory.
// The area's own file list may have been rewritten since the listing: its stamp is looked at
// again.
void indexItem(std::string_view item, const std::vector<platform::DirEntry>& listing,
               std::string_view listName, const std::string& defaultExclude,
               const std::string& areaExclude, bool withCrc, std::vector<IndexRecord>& out) {
  const std::string dir(directoryPart(item));
  const std::string_view mask = fileNamePart(item);
  for (const platform::DirEntry& e : listing) {
    if (!mask.empty() && !matchMask(e.name, mask)) continue;
    if (matchMaskList(e.name, defaultExclude) || matchMaskList(e.name, areaExclude)) {
      continue;
    }
    const std::string full = dir + e.name;
    int64_t mtime = e.mtime;
    if (!listName.empty() && equalsNoCase(e.name, listName)) {
      platform::FileInfo now;
      if (!platform::statPath(full, now)) continue;
      mtime = now.mtime;
    }
    IndexRecord r;
    r.key = indexKey(full);
    dosStampOf(mtime, r.date, r.time);
    r.crc = withCrc ? crc32OfFile(full) : 0;
    out.push_back(r);
  }
}

}  // namespace

std::optional<ReindexResult> rebuildIndexRecords(const MainConfig& cfg, const AreaTable& areas,
                                                 FileListState& lists) {
  ReindexResult result;
  const bool keepLists = cfg.fileList.has_value() && cfg.fileListFormat.has_value();
  const std::string defaultExclude = cfg.defaultExclude.value_or("");
  try {
    for (const AreaEntry& area : areas.entries) {
      if (!area.inUse()) break;
      ++result.areasWalked;
      const std::string& tag = area.tag.text();
      if (!tag.empty()) consoleError("\r   Indexing area %-60.60s\r", tag.c_str());

      // One listing of each directory serves its file list and its index records alike.
      std::unordered_map<std::string, std::vector<platform::DirEntry>> listings;
      auto listingOf = [&](const std::string& dir) -> const std::vector<platform::DirEntry>& {
        auto [it, fresh] = listings.try_emplace(dir);
        if (fresh) it->second = platform::listDirectory(dir, "", platform::kListFiles);
        return it->second;
      };
      // Every directory of an area keeps its own list beside its files.
      if (keepLists) {
        for (const std::string& dir : areaDirectories(area, cfg.programDir)) {
          rebuildFileList(lists, *cfg.fileListFormat, dir + *cfg.fileList, &listingOf(dir));
        }
      }
      if (skipBlanks(area.downlinks.text()).empty()) continue;

      FlagSet flags = flag::kDefault;
      applyFlagText(area.flags.text(), flags, nullptr, area.address);
      const bool withCrc = (flags & flag::K) != 0;
      for (const std::string& item : areaPathItems(area, cfg.programDir)) {
        indexItem(item, listingOf(std::string(directoryPart(item))),
                  keepLists ? std::string_view(*cfg.fileList) : std::string_view(), defaultExclude,
                  area.exclude.text(), withCrc, result.records);
      }
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return result;
}

}  // namespace qrax
