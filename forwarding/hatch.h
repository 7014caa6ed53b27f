#pragma once

// Local files entering a file echo: -Put with a file mask, and the toss of an area with U. There
// is no received TIC, so its content is made up from the put options, the area's file list, or
// what the operator types at a prompt that gives up after WaitPrompt seconds.

#include <cstdint>
#include <optional>
#include <string>

#include "areas/file_index.h"
#include "areas/file_list.h"
#include "config/area_table.h"
#include "config/main_config.h"
#include "ftn/tic.h"
#include "receiving/area_creation.h"

namespace qrax {

// What -Put was given: the mask and its options, each absent until given.
struct PutRequest {
  std::string mask;
  std::optional<std::string> description;
  std::optional<std::string> magic;
  std::optional<std::string> replace;
  std::optional<std::string> area;
};

// What hatching a file changes besides its TIC.
struct HatchContext {
  const MainConfig& cfg;
  FileListUpdates* lists = nullptr;  // file-list changes of the walk; null: no file lists kept
  NotifyContext& notify;
};

// Fills tic for the local file (its name as listed) of the area: origin the area's address,
// description, replaces and magic from the options, the file list or the prompts. A description
// from the options or a prompt replaces the file's entry in the list (listPath empty: no list);
// the Notify file of the area gets its new-file notice.
void hatchFile(TicInfo& tic, const AreaEntry& area, const std::string& name, int64_t size,
               const std::string& listPath, const PutRequest* put, HatchContext& ctx);

// Ends -Put for the file: its TIC kept in TICS (addressed to nobody), its index record (the
// one found, or a new one) with date 0 so the next toss forwards it, its statistics record.
// False when the kept TIC cannot be written (logged); nothing else is changed then.
bool keepPutFile(const TicInfo& tic, const AreaEntry& area, const std::string& filePath,
                 const std::optional<IndexHit>& hit, int64_t size, const MainConfig& cfg,
                 FileIndex& index);

}  // namespace qrax
