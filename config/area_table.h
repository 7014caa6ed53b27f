#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/address.h"

namespace qrax {

struct MainConfig;
struct ConfigNote;

// The flag letters and their bits.
namespace flag {
inline constexpr uint32_t H = 1u << 0;                // hold
inline constexpr uint32_t T = 1u << 1;                // send TIC files
inline constexpr uint32_t D = 1u << 3;                // direct
inline constexpr uint32_t A = 1u << 4;                // may create areas
inline constexpr uint32_t B = 1u << 6;                // file box
inline constexpr uint32_t C = 1u << 7;                // CRC line
inline constexpr uint32_t S = 1u << 8;                // full SEEN-BY lines
inline constexpr uint32_t W = 1u << 9;                // receives no files from the area
inline constexpr uint32_t U = 1u << 10;               // hatch unknown files
inline constexpr uint32_t I = 1u << 11;               // Bink-style outbound
inline constexpr uint32_t X = 1u << 12;               // TOBESENT.$$$
inline constexpr uint32_t P = 1u << 14;               // passive
inline constexpr uint32_t E = 1u << 15;               // wildcards in Replaces
inline constexpr uint32_t K = 1u << 16;               // duplicate check through the index
inline constexpr uint32_t G = 1u << 17;               // passthrough
inline constexpr uint32_t ReadOnly = 1u << 18;        // '@'
inline constexpr uint32_t Y = 1u << 19;               // downlink is uplink too
inline constexpr uint32_t Z = 1u << 20;               // always delayed
inline constexpr uint32_t LongBoxName = 1u << 21;     // with B: the box's long-form name
inline constexpr uint32_t LongBox = B | LongBoxName;  // '9'
inline constexpr uint32_t kDefault = T | D | C | S;
}  // namespace flag

using FlagSet = uint32_t;

// Applies a flag text ("+B[1:100/5] -H") to the set. node: the node the flags are evaluated for,
// or none (qualified tokens then always apply). base: default for the qualifier lists.
void applyFlagText(const std::string& text, FlagSet& set, const FtnAddress* node,
                   const FtnAddress& base);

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
