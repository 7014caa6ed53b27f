#include "forwarding/area_files.h"

#include "areas/file_list.h"
#include "common/log.h"
#include "common/text.h"

namespace qrax {

namespace {

// False when the walk is to end.
bool walkArea(const MainConfig& cfg, const AreaEntry& area, const AreaFileFilter& filter,
              const std::function<bool(const AreaFile&)>& visit) {
  const FlagSet areaSet = area.flagsFor(flag::kDefault, nullptr);
  const std::string defaultExclude = cfg.defaultExclude.value_or("");
  const bool keepLists = cfg.keepsFileLists();
  bool stop = false;
  for (const std::string& item : areaPathItems(area, cfg.programDir)) {
    const std::string dir(directoryPart(item));
    const std::optional<std::vector<platform::DirEntry>> files =
        platform::readDirectory(dir, fileNamePart(item), platform::kListFiles);
    if (!files) {
      // Its files wait, due as they are, for a walk that can read them.
      logMessage(" ? Q-Rax Error: Cannot read directory %s\n", dir.c_str());
      continue;
    }
    for (const platform::DirEntry& e : *files) {
      if (userAbortRequested()) {
        logMessage(" \x10 Q-Rax: Operation has been terminated by user.\n");
        stop = true;
      }
      if (stop) return false;
      if (filter.mask && !matchMask(e.name, *filter.mask)) continue;
      // The file list the program keeps beside the files is no file of the echo, nor are its
      // scratch files.
      if (keepLists && equalsNoCase(e.name, *cfg.fileList)) continue;
      if (isScratchName(e.name, keepLists ? *cfg.fileList : std::string())) continue;
      if (matchMaskList(e.name, defaultExclude) || matchMaskList(e.name, area.exclude.text())) {
        logVerbose("Excluding file %s\n", e.name.c_str());
        continue;
      }
      if (!visit(AreaFile{area, areaSet, dir, e})) stop = true;
    }
  }
  return !stop;
}

}  // namespace

void walkAreaFiles(const MainConfig& cfg, const AreaTable& areas, const AreaFileFilter& filter,
                   const std::function<bool(const AreaFile&)>& visit) {
  for (const AreaEntry& area : areas.entries) {
    if (!area.inUse()) break;
    if (!area.hasDownlinks()) continue;
    if (filter.areaTag &&
        (area.tag.text().empty() || !equalsNoCase(area.tag.text(), *filter.areaTag))) {
      continue;
    }
    if (!walkArea(cfg, area, filter, visit)) break;
  }
}

}  // namespace qrax
