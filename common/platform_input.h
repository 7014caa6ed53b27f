#pragma once

// Inside the platform layer only: standard input read in chunks and handed out by lines.

#include <string>

namespace qrax::platform {

// Bytes read from stdin and not yet handed out.
std::string& inputBuffer();

// Appends what one read of stdin gives; false at end of input or on an error. Per platform.
bool fillInput();

// Moves one whole line (without its LF) from the buffer to the end of line; false if none waits.
bool takeLine(std::string& line);

// The next line of piped or redirected input, without its CR LF; false at the end of input.
bool readBufferedLine(std::string& line);

}  // namespace qrax::platform
