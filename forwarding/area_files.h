#pragma once

// The walk the toss and -Put share: the areas with downlinks, in table order, and the files of
// their directories that belong to the echo.

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "common/platform.h"
#include "config/area_table.h"
#include "config/main_config.h"

namespace qrax {

struct AreaFile {
  const AreaEntry& area;
  FlagSet areaSet;         // the default with the area's flags, for no node in particular
  const std::string& dir;  // the directory that listed it, ending in the separator
  const platform::DirEntry& entry;
};

// Which files a walk visits: with an area tag, only those of the area of that tag (any letter
// case; an area without a tag has none); with a mask, only those whose names match it.
struct AreaFileFilter {
  std::optional<std::string_view> areaTag;
  std::optional<std::string_view> mask;
};

// Visits the files in the order the directories yield them, passing over the file list kept
// beside them and its scratch files, and those DefaultExclude or the area's Exclude names. A
// directory that cannot be read is logged and passed over: its files wait for a later walk.
// The walk ends when visit returns false, or when Esc is pressed (logged).
void walkAreaFiles(const MainConfig& cfg, const AreaTable& areas, const AreaFileFilter& filter,
                   const std::function<bool(const AreaFile&)>& visit);

}  // namespace qrax
