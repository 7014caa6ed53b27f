#include "areas/reindex.h"

#include <algorithm>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <vector>

#include "common/capacities.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"

namespace qrax {

namespace {

// Whether a listed file of a path item gets an index record.
bool indexed(std::string_view name, std::string_view mask, const std::string& defaultExclude,
             const std::string& areaExclude) {
  return (mask.empty() || matchMask(name, mask)) && !matchMaskList(name, defaultExclude) &&
         !matchMaskList(name, areaExclude);
}

// Full path -> CRC, taken ahead of the walk.
using Crcs = std::unordered_map<std::string, uint32_t>;

// Records for the files of one item of an area's path list, from a listing of its directory.
// crcs: those taken ahead, when the area wants them; a file not among them is read here.
void indexItem(std::string_view item, const std::vector<platform::DirEntry>& listing,
               std::string_view listName, const std::string& defaultExclude,
               const std::string& areaExclude, bool withCrc, const Crcs& crcs,
               std::vector<IndexRecord>& out) {
  const std::string dir(directoryPart(item));
  const std::string_view mask = fileNamePart(item);
  for (const platform::DirEntry& e : listing) {
    if (!indexed(e.name, mask, defaultExclude, areaExclude)) continue;
    if (isScratchName(e.name, listName)) continue;
    const std::string full = dir + e.name;
    int64_t mtime = e.mtime;
    // The list may have been rewritten since the listing: its stamp and CRC are taken now.
    const bool isList = !listName.empty() && equalsNoCase(e.name, listName);
    if (isList) {
      platform::FileInfo now;
      if (!platform::statPath(full, now)) continue;
      mtime = now.mtime;
    }
    IndexRecord r;
    r.key = indexKey(full);
    dosStampOf(mtime, r.date, r.time);
    if (withCrc) {
      auto ahead = isList ? crcs.end() : crcs.find(full);
      r.crc = ahead != crcs.end() ? ahead->second : crc32OfFile(full);
    }
    out.push_back(r);
  }
}

using Listing = std::vector<platform::DirEntry>;

// A scratch list left in the directory by a run that ended while rewriting the list: no other
// run writes it now (the run lock), so it goes, and out of the listing with it.
void removeStaleScratchList(const std::string& dir, Listing& listing, std::string_view listName) {
  if (listName.empty()) return;
  const std::string scratch = fileListScratchName(listName);
  std::erase_if(listing, [&](const platform::DirEntry& e) {
    if (!equalsNoCase(e.name, scratch)) return false;
    const std::string path = dir + e.name;
    if (!platform::removeFile(path)) return false;
    logMessage(" ? Q-Rax Warning: Removed %s left by an interrupted run\n", path.c_str());
    return true;
  });
}

// What the walk reads of an area, worked out once before the walk starts.
struct AreaPlan {
  std::vector<std::string> listDirs;  // directories whose file lists are rebuilt
  std::vector<std::string> items;     // path items indexed (none when the area forwards nothing)
  bool withCrc = false;               // K: the records carry the files' CRCs
  std::string exclude;                // the area's Exclude
  std::vector<std::string> dirs;      // every directory to list, in the order first needed
};
struct AreaAhead {
  std::vector<std::optional<Listing>> listings;  // one per planned directory
  Crcs crcs;
};

// The listings and CRCs of the areas, taken in walk order by a second thread at most kAhead
// areas in front of the walk: that part is mostly waiting on the system, the walk mostly work
// of its own. Without a thread the walk reads everything itself.
class ListingsAhead {
 public:
  ListingsAhead(const std::vector<AreaPlan>& plans, const std::string& defaultExclude)
      : plans_(plans), defaultExclude_(defaultExclude), done_(plans_.size()) {
    // Over a few areas a second thread costs more than it saves.
    if (plans_.size() <= kAhead) return;
    try {
      thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
      // no second thread here: every listing is taken by the walk
    }
  }
  ~ListingsAhead() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  ListingsAhead(const ListingsAhead&) = delete;
  ListingsAhead& operator=(const ListingsAhead&) = delete;

  // Area i's listings, one per planned directory (nullopt where the thread could not list it
  // under the name as given), and the CRCs it could take.
  AreaAhead take(std::size_t i) {
    if (!thread_.joinable() || i >= done_.size()) return {};
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return produced_ > i; });
    consumed_ = i + 1;
    AreaAhead out = std::move(done_[i]);
    lock.unlock();
    changed_.notify_all();
    return out;
  }

 private:
  static constexpr std::size_t kAhead = 16;

  void run() {
    for (std::size_t i = 0; i < plans_.size(); ++i) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return stop_ || i < consumed_ + kAhead; });
        if (stop_) return;
      }
      AreaAhead ahead;
      try {
        read(plans_[i], ahead);
      } catch (const std::exception&) {
        ahead = {};  // the walk reads all of it itself
      }
      {
        std::lock_guard<std::mutex> lock(mutex_);
        done_[i] = std::move(ahead);
        produced_ = i + 1;
      }
      changed_.notify_all();
    }
  }

  void read(const AreaPlan& plan, AreaAhead& ahead) const {
    for (const std::string& dir : plan.dirs) {
      ahead.listings.push_back(platform::listDirectoryAsNamed(dir, platform::kListFiles));
    }
    if (!plan.withCrc) return;
    for (const std::string& item : plan.items) {
      const std::string dir(directoryPart(item));
      const std::string_view mask = fileNamePart(item);
      auto at = std::find(plan.dirs.begin(), plan.dirs.end(), dir);
      if (at == plan.dirs.end()) continue;
      const std::optional<Listing>& listing = ahead.listings[at - plan.dirs.begin()];
      if (!listing) continue;
      for (const platform::DirEntry& e : *listing) {
        if (!indexed(e.name, mask, defaultExclude_, plan.exclude)) continue;
        std::string full = dir + e.name;
        if (ahead.crcs.count(full) != 0) continue;
        if (std::optional<uint32_t> crc = crc32OfFileAsNamed(full)) {
          ahead.crcs.emplace(std::move(full), *crc);
        }
      }
    }
  }

  const std::vector<AreaPlan>& plans_;
  const std::string& defaultExclude_;
  std::vector<AreaAhead> done_;
  std::size_t produced_ = 0;
  std::size_t consumed_ = 0;
  bool stop_ = false;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::thread thread_;
};

AreaPlan planOf(const AreaEntry& area, const MainConfig& cfg, bool keepLists) {
  AreaPlan plan;
  auto add = [&](std::string dir) {
    if (std::find(plan.dirs.begin(), plan.dirs.end(), dir) == plan.dirs.end()) {
      plan.dirs.push_back(std::move(dir));
    }
  };
  // Every directory of an area keeps its own list beside its files.
  if (keepLists) plan.listDirs = areaDirectories(area, cfg.programDir);
  for (const std::string& dir : plan.listDirs) add(dir);
  if (area.hasDownlinks()) {
    plan.items = areaPathItems(area, cfg.programDir);
    for (const std::string& item : plan.items) add(std::string(directoryPart(item)));
    plan.withCrc = (area.flagsFor(flag::kDefault, nullptr) & flag::K) != 0;
    plan.exclude = area.exclude.text();
  }
  return plan;
}

}  // namespace

std::optional<ReindexResult> rebuildIndexRecords(const MainConfig& cfg, const AreaTable& areas,
                                                 FileListState& lists) {
  ReindexResult result;
  const bool keepLists = cfg.keepsFileLists();
  const std::string defaultExclude = cfg.defaultExclude.value_or("");
  try {
    std::vector<AreaPlan> plans;
    for (const AreaEntry& area : areas.entries) {
      if (!area.inUse()) break;
      plans.push_back(planOf(area, cfg, keepLists));
    }
    ListingsAhead ahead(plans, defaultExclude);
    for (std::size_t i = 0; i < plans.size(); ++i) {
      const AreaPlan& plan = plans[i];
      ++result.areasWalked;
      const std::string& tag = areas.entries[i].tag.text();
      if (!tag.empty()) consoleError("\r   Indexing area %-60.60s\r", tag.c_str());

      // One listing of each directory serves its file list and its index records alike.
      std::unordered_map<std::string, Listing> listings;
      AreaAhead taken = ahead.take(i);
      for (std::size_t d = 0; d < taken.listings.size() && d < plan.dirs.size(); ++d) {
        if (taken.listings[d]) listings.emplace(plan.dirs[d], std::move(*taken.listings[d]));
      }
      const std::string_view listName =
          keepLists ? std::string_view(*cfg.fileList) : std::string_view();
      // A directory that cannot be read is no empty one: its list and its files' records are
      // left as they were.
      std::unordered_map<std::string, bool> unreadable;
      auto listingOf = [&](const std::string& dir) -> Listing* {
        if (auto it = listings.find(dir); it != listings.end()) return &it->second;
        if (auto it = unreadable.find(dir); it != unreadable.end()) return nullptr;
        std::optional<Listing> read = platform::readDirectory(dir, "", platform::kListFiles);
        if (!read) {
          logMessage(" ? Q-Rax Error: Cannot read directory %s\n", dir.c_str());
          unreadable.emplace(dir, true);
          ++result.unreadableDirectories;
          return nullptr;
        }
        return &listings.emplace(dir, std::move(*read)).first->second;
      };
      for (const std::string& dir : plan.dirs) {
        if (Listing* listing = listingOf(dir)) {
          removeStaleScratchList(dir, *listing, listName);
        }
      }
      for (const std::string& dir : plan.listDirs) {
        if (const Listing* listing = listingOf(dir)) {
          rebuildFileList(lists, *cfg.fileListFormat, dir + *cfg.fileList, listing);
        }
      }
      for (const std::string& item : plan.items) {
        if (const Listing* listing = listingOf(std::string(directoryPart(item)))) {
          indexItem(item, *listing, listName, defaultExclude, plan.exclude, plan.withCrc,
                    taken.crcs, result.records);
        }
      }
    }
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  return result;
}

}  // namespace qrax
