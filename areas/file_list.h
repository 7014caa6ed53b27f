#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrax {

inline constexpr std::size_t kListNameMax = 19;
inline constexpr std::size_t kListDescriptionMax = 3989;
inline constexpr std::size_t kListDescriptionOut = 248;

// One line of a file list, or one file with its description. A raw line (empty line, comment,
// or a line the reader could not make sense of) has size -1 and is written back as it is.
struct ListEntry {
  std::string name;         // empty for a raw line
  int64_t size = -1;        // -1 marks a raw line
  std::string description;  // continuation lines joined; for a raw line the whole line
  bool raw() const { return size < 0; }
};

// What the list routines carry from one call to the next within a run.
struct FileListState {
  std::string comments = ";*";  // FilelistComments: characters that begin comment lines
  // A format without ~D keeps the wrap width of the first file line written in the run.
  std::optional<int> keptWrap;
};

// The leading part of a file line made from FileListFormat.
struct ListHeader {
  std::string text;
  bool hasDescription = false;  // the format held ~D
  int wrap = 0;                 // 0: 79 minus the header length; 999: no wrapping
  bool illegal = false;         // the format broke off with an error
};
ListHeader formatListHeader(std::string_view format, std::string_view name, int64_t size);

// A missing list file is read as one without entries.
enum class ListRead { kRead, kCannotOpen, kNoMemory };
ListRead readFileList(const std::string& listPath, std::vector<ListEntry>& entries,
                      std::string_view comments = ";*");
// Writes one entry with CR LF line ends; false when the write failed.
bool writeListEntry(std::string_view format, const ListEntry& entry, std::FILE* out,
                    FileListState& state);

// Each gives false (logged) with the list left as it was.
bool addToFileList(FileListState& state, std::string_view format, std::string_view description,
                   std::string_view name, int64_t size, uint32_t date, const std::string& listPath);
bool removeListEntries(FileListState& state, std::string_view format, std::string_view mask,
                       const std::string& listPath);
bool rebuildFileList(FileListState& state, std::string_view format, const std::string& listPath);

// The description of the first file line with that name (case ignored), cut to 248 characters;
// empty when there is none. Nothing when the list cannot be read.
std::optional<std::string> findListDescription(const std::string& listPath, std::string_view name,
                                               std::string_view comments = ";*");

}  // namespace qrax
