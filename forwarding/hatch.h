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

// What -Put was given besides its mask; each text is absent until given.
struct PutOptions {
  std::optional<std::string> description;
  std::optional<std::string> magic;
  std::optional<std::string> replace;
  std::optional<std::string> area;  // only the area of this tag
};

// What hatching files changes during one walk besides their TICs: the areas' file lists (kept
// when FileList and FileListFormat are both set) and the new-file notices.
class Hatching {
 public:
  Hatching(const MainConfig& cfg, FileListState& lists);
  Hatching(const Hatching&) = delete;
  Hatching& operator=(const Hatching&) = delete;

  // Fills tic for the local file of the area, listed by its name in dir: origin the area's
  // address, description, replaces and magic from the options, the file list or the prompts. A
  // description from the options or a prompt replaces the file's entry in the list; the Notify
  // file of the area gets its new-file notice.
  void hatch(TicInfo& tic, const AreaEntry& area, const std::string& dir, const std::string& name,
             int64_t size, const PutOptions& options);

  // Writes the file lists changed. The netmail the notices made.
  int finish();

 private:
  const MainConfig& cfg_;
  FileListUpdates lists_;
  bool keepLists_;
  NotifyContext notify_;
};

// Ends -Put for the file: its TIC kept in TICS (addressed to nobody), its index record (the
// one found, or a new one) with date 0 so the next toss forwards it, its statistics record.
// False when the kept TIC cannot be written (logged); nothing else is changed then.
bool keepPutFile(const TicInfo& tic, const AreaEntry& area, const std::string& filePath,
                 const std::optional<IndexHit>& hit, int64_t size, const MainConfig& cfg,
                 FileIndex& index);

struct PutResult {
  int messagesWritten = 0;  // new-file notices
  bool noMemory = false;    // a TIC could not be read for want of memory (logged)
};

// -Put: the files matching the mask in the areas with downlinks (only the area the options name,
// when they name one) that have no kept TIC yet are prepared for the next toss: kept TIC, index
// record of date 0. Nothing is forwarded. The index must be loaded.
PutResult putFiles(const MainConfig& cfg, const AreaTable& areas, FileIndex& index,
                   FileListState& lists, const std::string& mask, const PutOptions& options);

}  // namespace qrax
