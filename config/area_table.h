#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/flag_text.h"
#include "config/parsed_text.h"
#include "ftn/address.h"

namespace qrax {

struct MainConfig;
struct ConfigNote;

// One optional text with the comment that followed ';' on its line.
struct AreaField {
  std::optional<std::string> value;
  std::optional<std::string> comment;
  const std::string& text() const;  // value or ""
  bool has() const { return value.has_value(); }
};

struct AreaEntry {
  FtnAddress address;
  std::optional<std::string> addressComment;
  AreaField path, exclude, downlinks, uplinks, comment, templ, tag, semaphore, flags, exec, notify,
      group;
  std::optional<std::string> trailing;  // comment lines after the entry's fields
  int line = 0;                         // line of its Path in Q-RAX.TBL; 0 for a new area
  bool inUse() const { return path.value.has_value(); }

  // The link lists and flag rules as typed values, read from the texts above once and again
  // only after a text changed. Lists and qualifiers are read against the area's address.
  const AddressList& uplinkList() const { return uplinksRead.of(uplinks.text()); }
  const AddressList& downlinkList() const { return downlinksRead.of(downlinks.text()); }
  const FlagRules& flagRules() const { return flagsRead.of(flags.text()); }
  bool isUplink(const FtnAddress& a) const { return uplinkList().holds(a, address); }
  bool isDownlink(const FtnAddress& a) const { return downlinkList().holds(a, address); }
  // The area's rules applied to the set for the node (none: qualified rules always apply).
  FlagSet flagsFor(FlagSet set, const FtnAddress* node) const {
    return flagRules().applied(set, node, address);
  }
  // Files of the area go to downlinks: its downlink text holds more than blanks.
  bool hasDownlinks() const;

  ParsedText<AddressList> uplinksRead{}, downlinksRead{};
  ParsedText<FlagRules> flagsRead{};
};

// An area path beginning with '@' names a file listing the area's items (directories with file
// masks) instead of being the item itself.
bool isListPath(std::string_view path);
// The items of an area's path: the words of the path itself, or of the named list file (in the
// program directory unless it names a directory).
std::vector<std::string> areaPathItems(const AreaEntry& area, const std::string& programDir);
// Where an area keeps its files and their file lists, each once, in the order given: the
// directory of each item of its path (a mask, several masks, or a '@' list). The first is where
// received files go; empty when the path names nothing.
std::vector<std::string> areaDirectories(const AreaEntry& area, const std::string& programDir);

// The area table: slots used from the first on, in file order, at most kMaxAreas.
struct AreaTable {
  std::optional<std::string> header;
  std::vector<AreaEntry> entries;
};

// False when the table holds more than kMaxAreas entries. warnings: what the console hears;
// notes: the same with their line numbers (their file left empty), for the check.
bool readAreaTable(std::FILE* f, const MainConfig& cfg, AreaTable& table,
                   std::vector<std::string>* warnings = nullptr,
                   std::vector<ConfigNote>* notes = nullptr);
// Normalises the lists of every entry in place and writes the table; false on a short write.
bool writeAreaTable(std::FILE* f, AreaTable& table);
// -Sort: orders the entries by tag; logs its line.
void sortAreaTable(AreaTable& table);

}  // namespace qrax
