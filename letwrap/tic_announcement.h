#pragma once

#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

#include "common/address.h"

namespace qrax {

inline constexpr const char* kAnnouncementTemplate = "newtic.tpl";
inline constexpr std::size_t kTicLineMax = 199;

// The TIC values an announcement can name; each empty until its line is read.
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
// False when the file cannot be opened.
bool readTicFields(const std::string& path, TicFields& fields);

// Copies the template to out with its ~ macros replaced. Zero bytes are left out; a ~ before any
// other byte vanishes with it; a ~ at the very end ends the copy.
void expandAnnouncement(std::FILE* templateFile, std::FILE* out, const TicFields& fields,
                        const FtnAddress& orig, const std::tm& now);

// The announcement for a TIC file, written to out. Nothing when the TIC file or the template
// cannot be read.
void writeAnnouncement(std::FILE* out, const std::string& ticPath, const std::string& templatePath,
                       const FtnAddress& orig, const std::tm& now);

}  // namespace qrax
