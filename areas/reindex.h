#pragma once

#include <optional>
#include <vector>

#include "areas/file_index.h"
#include "areas/file_list.h"
#include "config/area_table.h"
#include "config/main_config.h"

namespace qrax {

struct ReindexResult {
  std::vector<IndexRecord> records;
  int areasWalked = 0;
  // Directories that could not be read (logged): their lists were left alone and their files
  // have no records here, so the index must keep the records it had for them.
  int unreadableDirectories = 0;
};

// Walks the areas in use: rebuilds every area's file list (when FileList and FileListFormat are
// set) and collects a record for each file of the areas that forward files. Nothing when memory
// ran out.
std::optional<ReindexResult> rebuildIndexRecords(const MainConfig& cfg, const AreaTable& areas,
                                                 FileListState& lists);

}  // namespace qrax
