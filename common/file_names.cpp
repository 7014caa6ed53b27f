/*
 * Judges file names as text, without touching the disk: one check recognises the DOS 8.3 form and
 * decides which names get upper-cased, the other refuses names that could lead out of a directory.
 */
#include "common/file_names.h"

#include <algorithm>

#include "common/text.h"

namespace qrax {

bool isDosFileName(std::string_view name) {
  const std::size_t dot = name.find('.');
  const std::string_view base = name.substr(0, dot);
  const std::string_view ext =
      dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  // The base ends at the first dot, so a second dot falls into the extension, where legal refuses
  // it: "A.B.C" passes the length test with "B.C" and still fails.
  if (base.empty() || base.size() > 8 || ext.size() > 3) return false;
  if (dot != std::string_view::npos && ext.empty()) return false;
  const auto legal = [](char c) {
    return static_cast<unsigned char>(c) > ' ' &&
           std::string_view("\"*+,./:;<=>?[\\]|").find(c) == std::string_view::npos;
  };
  return std::all_of(base.begin(), base.end(), legal) && std::all_of(ext.begin(), ext.end(), legal);
}

std::string fileNameCase(std::string_view name) {
  return isDosFileName(name) ? toUpper(name) : std::string(name);
}

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

}  // namespace qrax
