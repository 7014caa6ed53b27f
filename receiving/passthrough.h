#pragma once

// PASSTH.BIN: files of passthrough areas waiting until every copy announced for them has left
// the outbound; -Pass then deletes them.

#include <string>
#include <string_view>

#include "areas/file_list.h"
#include "config/main_config.h"

namespace qrax {

inline constexpr const char* kPassthroughFileName = "PASSTH.BIN";
inline constexpr const char* kPassthroughTempName = "PASSTH.BI$";
inline constexpr std::size_t kPassthroughRecordSize = 120;

std::string encodePassthroughRecord(std::string_view areaTag, std::string_view filePath);

// The fields of one record (kPassthroughRecordSize bytes), each up to its first zero byte.
struct PassthroughRecord {
  std::string path;
  std::string areaTag;
};
PassthroughRecord decodePassthroughRecord(std::string_view record);

// Appends the record to PASSTH.BIN of the program directory. False (logged) when it cannot be
// opened or written. A path too long for the record is not recorded (logged): its file is never
// deleted by -Pass.
bool recordPassthrough(const std::string& programDir, std::string_view areaTag,
                       std::string_view filePath);

// Waiting outgoing TICs counted by -Pass; TICs beyond are not looked at.
inline constexpr std::size_t kMaxWaitingTics = 2000;

enum class PassResult {
  kDone,
  kNoMemory,            // logged; PASSTH.BIN unchanged
  kTicUnreadable,       // a waiting TIC could not be read; PASSTH.BIN unchanged
  kOutboundUnreadable,  // the outbound TIC directory could not be read (logged); nothing deleted
  kCannotOpen,          // PASSTH.BIN missing or unreadable, or its replacement cannot be made
};

// -Pass: deletes every recorded file for which no TIC waits in the outbound TIC directory any
// more, with its file-list entry, and keeps the records of the others.
PassResult clearPassthroughAreas(const MainConfig& cfg, FileListState& lists);

}  // namespace qrax
