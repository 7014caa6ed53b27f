#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "common/platform.h"

namespace qrax {

// A name as long as the file system's longest.
inline constexpr std::size_t kListNameMax = platform::kFileNameMax;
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
// One entry as its lines with CR LF line ends.
std::string formatListEntry(std::string_view format, const ListEntry& entry, FileListState& state);
// Writes one entry with CR LF line ends; false when the write failed.
bool writeListEntry(std::string_view format, const ListEntry& entry, std::FILE* out,
                    FileListState& state);

// Each gives false (logged) with the list left as it was.
bool addToFileList(FileListState& state, std::string_view format, std::string_view description,
                   std::string_view name, int64_t size, uint32_t date, const std::string& listPath);
bool removeListEntries(FileListState& state, std::string_view format, std::string_view mask,
                       const std::string& listPath);
// `listing`, when given, is the list's directory listed a moment ago: the sizes are taken from
// it instead of a look at every file.
bool rebuildFileList(FileListState& state, std::string_view format, const std::string& listPath,
                     const std::vector<platform::DirEntry>* listing = nullptr);

// Changes to file lists collected over a walk and written once per list, so a walk that places
// N files into one area reads and writes its list once, not N times. The list written is byte
// for byte the one that making each change on its own, rewriting the list every time, would
// leave. Nothing reaches the disk before flush().
class FileListUpdates {
 public:
  FileListUpdates(FileListState& state, std::string_view format);
  FileListUpdates(const FileListUpdates&) = delete;
  FileListUpdates& operator=(const FileListUpdates&) = delete;

  // An entry for the file, replacing an entry of that name that has no description.
  void add(const std::string& listPath, std::string_view name, int64_t size,
           std::string_view description);
  // Drops the entries whose names match the mask (a list that does not exist stays so).
  void remove(const std::string& listPath, std::string_view mask);
  // Writes the changes of one list; false (logged) when the list cannot be read or written, and
  // it is then left as it was.
  bool flush(const std::string& path);
  // Writes every list with changes, in the order their first changes came.
  bool flushAll();
  bool pending() const { return !order_.empty(); }

 private:
  struct Change {
    bool add;
    ListEntry entry;  // for a removal, the mask in its name
  };
  std::vector<Change>& changesOf(const std::string& listPath);

  FileListState& state_;
  std::string format_;
  std::vector<std::string> order_;
  std::unordered_map<std::string, std::vector<Change>> pending_;
};

// What a walk is about to do to the files of the areas, noted before it does it and dropped
// once the lists show it. The lists are written once at the end of a walk: a run that ends
// before (a kill, a list that cannot be written) leaves the notes, and the next walk puts into
// its lists what it finds done. Without them a file placed in its area would never be listed.
inline constexpr const char* kFileListJournalName = "Q-RAX.LCH";
class FileListJournal {
 public:
  explicit FileListJournal(std::string path) : path_(std::move(path)) {}

  // A file about to be placed: its entry replaces any of that name. False when the note cannot
  // be written (logged): the file must not move.
  bool notePlaced(const std::string& listPath, std::string_view name, std::string_view description);
  // Files about to be deleted by a mask.
  bool noteRemoved(const std::string& listPath, std::string_view mask);
  // The notes of an earlier walk, as far as they were done: a placed file that is in the list's
  // directory gets its entry (unless the list has it already), a listed file that a mask
  // removed and that is gone loses its entry. Nothing when there are no notes.
  void replay(FileListUpdates& updates, std::string_view comments) const;
  // The lists show every note: they go.
  void clear() const;

 private:
  bool note(std::string record);
  std::string path_;
};

// The name (or path) a list is written under before it replaces the list: its last character
// turned to "~" (".$$$" appended when that changes nothing).
std::string fileListScratchName(std::string_view list);
// Whether a name in an area directory is one of the program's scratch files, which are no files
// of the area: the scratch name of the area's file list (listName empty: no list kept), or a
// name ending in ".$$$" (a file on its way into the area, a file being rewritten).
bool isScratchName(std::string_view name, std::string_view listName);

// The description of the first file line with that name (case ignored), cut to 248 characters;
// empty when there is none. Nothing when the list cannot be read.
std::optional<std::string> findListDescription(const std::string& listPath, std::string_view name,
                                               std::string_view comments = ";*");

}  // namespace qrax
