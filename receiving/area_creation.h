#pragma once

// Areas created on demand for a TIC of an unknown area, and the notifications of new areas and
// new files.

#include <cstdint>
#include <string>

#include "config/area_table.h"
#include "config/main_config.h"
#include "ftn/tic.h"
#include "netmail/netmail_writer.h"

namespace qrax {

inline constexpr const char* kNewAreaTemplate = "nanotify.tpl";
inline constexpr const char* kNewFileTemplate = "nfnotify.tpl";

// What notifications and area creation need besides the configuration.
struct NotifyContext {
  const MainConfig& cfg;
  int64_t now = 0;          // seconds since 1970: dates of comments and messages
  int messagesWritten = 0;  // netmail written, for the run's rescan flag
};

// The directory name an area tag gives: its first 8 characters, every one that is not a letter,
// a digit or one of _ - ! # $ & @ ^ ~ turned into '_' (a tag of "../x" names no other place).
std::string areaDirectoryName(std::string_view areaTag);

// Creates the area the TIC names, when its sender may. The new area is added to the table; the
// index of its slot, or nothing (with the reason logged) when it was refused.
std::optional<std::size_t> createAreaFromTic(const TicInfo& tic, AreaTable& areas,
                                             NotifyContext& ctx);

// A netmail for every address of the list, the template appended to every file it names.
// False when the list is missing or blank.
bool notifyNewArea(const std::optional<std::string>& list, const AreaEntry& area,
                   const TemplateValues& values, NotifyContext& ctx);

// Appends nfnotify.tpl, filled from the TIC, to the area's Notify file in one write. False when
// the area has none or the template cannot be read, and (logged) when the file cannot be
// written.
bool notifyNewFile(const TicInfo& tic, const AreaEntry& area, int64_t size, NotifyContext& ctx);

}  // namespace qrax
