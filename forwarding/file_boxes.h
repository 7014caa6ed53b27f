#pragma once

// File boxes: one directory per node under FileBoxes, which the mailer sends from.

#include <optional>
#include <string>
#include <string_view>

#include "config/main_config.h"
#include "ftn/address.h"

namespace qrax {

// A box name below the root (which ends in the separator), ending in the separator. Long form
// "2.451.10.0/" and hold "2.451.10.0.H/"; short form in base 32 "020E300A.00/" and hold
// "020E300A.00H/". An address the short form cannot express (zone or point of 1024 and more,
// negative numbers) gets the long form.
std::string fileBoxName(std::string_view root, const FtnAddress& node, bool hold, bool longForm);

// Whether the long-name warning was given in this run.
struct FileBoxState {
  bool longNameWarned = false;
};

// The node's box, made with its missing parents. The long form only where FileBoxes takes long
// names (otherwise a warning, once per run). Nothing when the directory cannot be made: " !
// Q-Rax Error: Unable to create directory %s\n" is logged, and the run must end with code 2.
std::optional<std::string> fileBoxDir(const MainConfig& cfg, const FtnAddress& node, bool hold,
                                      bool longForm, FileBoxState& state);

// The box directory made when missing, with its parents; false when it is not there afterwards.
// Nothing is logged.
bool makeFileBox(const std::string& dir);

}  // namespace qrax
