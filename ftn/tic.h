#pragma once

// TIC files, the text files that travel beside every file of a file echo: the main program's
// reader (`readTic`) and Letwrap's simpler one (`readTicFields`).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "common/file_names.h"
#include "common/platform.h"
#include "ftn/address.h"

namespace qrax {

// Characters kept of each value; longer values are cut.
// File, Replaces, Lfile and Fullname: the longest name the file system takes.
inline constexpr std::size_t kTicFileNameMax = platform::kFileNameMax;
inline constexpr std::size_t kTicDescriptionMax = 249;
inline constexpr std::size_t kTicAreaTagMax = 79;
inline constexpr std::size_t kTicMagicMax = 79;
inline constexpr std::size_t kTicOriginMax = 79;
inline constexpr std::size_t kTicFromMax = 79;
inline constexpr std::size_t kTicPasswordMax = 29;
inline constexpr std::size_t kTicReplacesMax = platform::kFileNameMax;
// The lines of today's file echoes that are kept to be written on (Size, Date, LDesc, Lfile,
// Fullname, Areadesc): a line is dropped whole once those kept reach this length.
inline constexpr std::size_t kTicExtraLinesLimit = 16384;
// A Path line is dropped whole when the lines kept so far and its value reach this length.
inline constexpr std::size_t kTicPathLinesLimit = 2040;
// Lines are read in pieces of at most this many characters.
inline constexpr std::size_t kTicLinePiece = 298;
// Room the SeenBy text starts with; it grows past it as needed.
inline constexpr std::size_t kTicSeenByInitial = 8192;

// One parsed TIC. Reused for every TIC of a walk: readTic resets it and keeps the storage of
// seenBy.
struct TicInfo {
  std::string fileName;  // upper-cased
  std::string description;
  std::string areaTag;
  std::string magic;
  uint32_t crc = 0;  // 0 when absent
  std::string origin;
  std::string from;
  std::string pathLines;  // every kept Path line as "Path <value>\n"
  std::string password;
  std::string replaces;  // never holds a directory separator
  FtnAddress to;         // zone 0: none given
  FtnAddress receiptTo;  // zone 0: none asked for
  std::string seenBy;    // every SeenBy value followed by one blank; not bounded

  // Empties every field; the SeenBy text keeps its storage for the next TIC of the walk.
  void reset();
  // Lines of today's file echoes. Each one read is also kept in extraLines, as
  // "<keyword as received> <value>\n" in the order received, and written on after the classic
  // lines.
  std::string longName;                      // Lfile or Fullname: the name File gives an alias of
  std::optional<int64_t> size;               // Size: the file's length in bytes
  std::vector<std::string> longDescription;  // LDesc lines, in order
  std::string extraLines;

  // The name the file has, and keeps, in its area.
  const std::string& areaName() const { return longName.empty() ? fileName : longName; }
};

// The description a file list shows: Desc, then the LDesc lines, joined with single blanks.
std::string listDescription(const TicInfo& tic);

enum class TicRead {
  kRead,        // read to its end
  kUnreadable,  // no path, or the file cannot be opened for update and locked
  kNoMemory,    // " ? Q-Rax Error: Not enough memory.\n" was logged; the run must end
};

// Reads the TIC at path into tic, which is reset first (also when the file cannot be read). The
// file is opened for update and locked for the time of the reading, so a read-only TIC, or one
// another run holds, is unreadable. Relative To and Destination addresses are read against the
// main address; a Destination is taken only when it is one of the own addresses.
TicRead readTic(const std::string& path, TicInfo& tic, const OwnAddresses& own);

// ---- Writing ------------------------------------------------------------------------------

// What a written TIC says beyond its record.
struct TicAddressing {
  FtnAddress to;      // the receiver; zone 0: a TIC kept for nobody (no Path, Pw or RRQ line)
  FtnAddress from;    // the sender, this system
  bool fourD = true;  // SeenBy lines in full form, one address each
  std::span<const FtnAddress> seenBy;  // sorted; entries of zone 0 are passed over
  std::string_view password;           // the receiver's link password
  // A Size line with this value when the record has none (TicSize in Q-RAX.CTL).
  std::optional<int64_t> size = std::nullopt;
};

// The TIC's lines with CR LF ends. now (seconds since 1970) and tz date the own Path line.
std::string formatTic(const TicInfo& tic, const TicAddressing& addressing, int64_t now,
                      std::string_view tz);

// Writes the TIC, dated now, replacing a file of that name (a warning names it). False when the
// file cannot be created or written; nothing of a torn file is left then.
bool writeTic(const std::string& path, const TicInfo& tic, const TicAddressing& addressing);
// As writeTic, but a name already taken (in any letter case) is left alone: kTaken.
enum class TicWrite { kWritten, kTaken, kFailed };
TicWrite writeNewTic(const std::string& path, const TicInfo& tic, const TicAddressing& addressing);

// ---- Letwrap's reader ----------------------------------------------------------------------

// Lines of a TIC read by readTicFields hold at most this many characters; the rest of a longer
// line is passed over.
inline constexpr std::size_t kTicFieldsLineMax = 199;

// The TIC values a new-file announcement can name; each empty until its line is read.
struct TicFields {
  std::string file;    // 39 characters kept
  std::string desc;    // 99
  std::string area;    // 79
  std::string origin;  // 79
  std::string from;    // 79
};

// True when the text file is a TIC file: its name ends in ".tic", any letter case.
bool isTicFileName(std::string_view name);

// Reads the fields of a TIC file; a later line replaces an earlier one of the same keyword.
// False when the file cannot be opened for update.
bool readTicFields(const std::string& path, TicFields& fields);

}  // namespace qrax
