#pragma once

// The append-only traffic files of the program directory: Q-RAX.STA (files that entered an area)
// and QRAXLOOP.IN (delivery confirmations the robot recognised). The program never reads them.

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "ftn/address.h"

namespace qrax {

inline constexpr const char* kStatFileName = "Q-RAX.STA";
inline constexpr const char* kLoopFileName = "QRAXLOOP.IN";
inline constexpr std::size_t kStatRecordSize = 82;
inline constexpr std::size_t kLoopRecordSize = 78;

// One file that entered an area: the sender of a received file, or the area's address for a
// put one; the CRC from its TIC (0 for none, always 0 for a put file).
struct FileStat {
  FtnAddress address;
  std::string fileName;
  std::string areaTag;
  int64_t size = 0;
  uint32_t crc = 0;
};

std::string encodeFileStat(const FileStat& stat, const std::tm& date);

// Appends the record, dated `date`, to Q-RAX.STA of the program directory. False (logged) when
// the file can be neither opened nor created, or the write failed.
bool recordFileStat(const std::string& programDir, const FileStat& stat, const std::tm& date);

// Appends a confirmation of another system to QRAXLOOP.IN and logs it; false (logged) when it
// cannot be written. Nothing is written (and true given) when the file name or the area tag is
// empty.
bool recordConfirmation(const std::string& programDir, const FtnAddress& address,
                        std::string_view fileName, std::string_view areaTag, uint32_t crc,
                        const std::tm& date);

}  // namespace qrax
