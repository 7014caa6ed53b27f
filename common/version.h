#pragma once

#include "common/platform.h"
#include "common/version_number.h"  // kVersion

namespace qrax {

// The build's platform name: banner, start line, %PLATFORM%, PID and TIC kludges, tear lines.
inline constexpr const char* kPlatformName = platform::kName;
// Directory separator of this build; configured directories always end in it.
inline constexpr char kPathSep = platform::kSeparator;

}  // namespace qrax
