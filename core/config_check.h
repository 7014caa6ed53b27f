#pragma once

#include <string>
#include <vector>

#include "config/main_config.h"
#include "core/run_state.h"

namespace qrax {

// --check: Q-RAX.CTL, the Security file and Q-RAX.TBL read as a run reads them, and what they
// name looked at. Changes nothing on disk: no lock, no log, no directory, no file.
std::vector<ConfigNote> checkConfiguration(const FileNames& names);

// "FILE:LINE: error: text", or the keyword in place of a line that the finding has not.
std::string formatFinding(const ConfigNote& note);

// The findings and their summary line on standard output; 0 without an error, 1 with one.
int runCheck(const FileNames& names);

}  // namespace qrax
