#pragma once

#include <cstdio>
#include <ctime>
#include <string>

#include "ftn/address.h"
#include "ftn/tic.h"

namespace qrax {

inline constexpr const char* kAnnouncementTemplate = "newtic.tpl";

// Copies the template to out with its ~ macros replaced. Zero bytes are left out; a ~ before any
// other byte vanishes with it; a ~ at the very end ends the copy. False when a write failed.
bool expandAnnouncement(std::FILE* templateFile, std::FILE* out, const TicFields& fields,
                        const FtnAddress& orig, const std::tm& now);

// The announcement for a TIC file, written to out. Nothing when the TIC file or the template
// cannot be read. False when a write failed.
bool writeAnnouncement(std::FILE* out, const std::string& ticPath, const std::string& templatePath,
                       const FtnAddress& orig, const std::tm& now);

}  // namespace qrax
