/*
 * Builds the name of a node's file box in a long decimal or a short base 32 form and makes the
 * directory when it is missing. The long form asked for gives way to the short one where the file
 * system lacks long names, while an address too large for the short form gets the long one
 * regardless.
 */
#include "forwarding/file_boxes.h"

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"

namespace qrax {

namespace {

constexpr char kBase32[] = "0123456789ABCDEFGHIJKLMNOPQRSTUV";

// Two base 32 digits reach 1023, the limit for zone and point; net and node have three, which
// reach 32767.
bool shortFormFits(const FtnAddress& a) {
  return a.zone >= 0 && a.zone < 1024 && a.net >= 0 && a.node >= 0 && a.point >= 0 &&
         a.point < 1024;
}

void putBase32(std::string& out, int value, int digits) {
  // Five bits per digit, highest first: 451 in three digits gives 0, 14 and 3, so "0E3". Higher
  // bits that do not fit are dropped, hence the range check before.
  for (int d = digits - 1; d >= 0; --d) out += kBase32[(value >> (5 * d)) & 31];
}

}  // namespace

bool makeFileBox(const std::string& dir) {
  if (pathExists(dir)) return true;
  // Success is judged by whether the path exists afterwards, not by this call's result.
  makeDirectories(dir, false);
  return pathExists(dir);
}

std::string fileBoxName(std::string_view root, const FtnAddress& a, bool hold, bool longForm) {
  std::string name(root);
  if (longForm || !shortFormFits(a)) {
    // The file system the form comes from drops the dot that ends a normal box's name.
    name += formatLong("%hd.%hd.%hd.%hd", a.zone, a.net, a.node, a.point);
    if (hold) name += ".H";
  } else {
    putBase32(name, a.zone, 2);
    putBase32(name, a.net, 3);
    putBase32(name, a.node, 3);
    name += '.';
    putBase32(name, a.point, 2);
    if (hold) name += 'H';
  }
  name += kPathSep;
  return name;
}

std::optional<std::string> fileBoxDir(const MainConfig& cfg, const FtnAddress& node, bool hold,
                                      bool longForm, FileBoxState& state) {
  if (longForm && !cfg.fileBoxLongNames) {
    if (!state.longNameWarned) {
      logMessage(" ! Q-Rax Warning: Filebox directory does not support long file names.\n");
      state.longNameWarned = true;
    }
    longForm = false;
  }
  std::string dir = fileBoxName(cfg.fileBoxes, node, hold, longForm);
  if (!makeFileBox(dir)) {
    logMessage(" ! Q-Rax Error: Unable to create directory %s\n", dir.c_str());
    return std::nullopt;
  }
  return dir;
}

}  // namespace qrax
