#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace qrax {

// Ini files are opened for reading and writing, so a read-only or missing file, or a directory,
// cannot be read; nullptr then.
std::FILE* openForUpdate(const std::string& path);

// The text up to its first zero byte: values end there, as in the packet's zero-terminated fields.
std::string_view untilZero(std::string_view text);

}  // namespace qrax
