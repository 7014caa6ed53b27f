#pragma once

// PASSTH.BIN: files of passthrough areas waiting until every copy announced for them has left
// the outbound; -Pass then deletes them.

#include <string>
#include <string_view>

namespace qrax {

inline constexpr const char* kPassthroughFileName = "PASSTH.BIN";
inline constexpr const char* kPassthroughTempName = "PASSTH.BI$";
inline constexpr std::size_t kPassthroughRecordSize = 120;

std::string encodePassthroughRecord(std::string_view areaTag, std::string_view filePath);

// Appends the record to PASSTH.BIN of the program directory. False when it cannot be opened. A
// path too long for the record is not recorded (logged): its file is never deleted by -Pass.
bool recordPassthrough(const std::string& programDir, std::string_view areaTag,
                       std::string_view filePath);

}  // namespace qrax
