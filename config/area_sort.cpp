#include <algorithm>

#include "common/log.h"
#include "common/text.h"
#include "config/area_table.h"

namespace qrax {

namespace {

// Letters fold to lower case (so "_" sorts before them); other bytes by value.
int foldForSort(char c) {
  return static_cast<unsigned char>(foldLower(c));
}

bool tagLess(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return foldForSort(x) < foldForSort(y);
  });
}

// Absent and empty tags are written alike, so both sort as "no tag": first, in table order.
bool areaOrder(const AreaEntry& a, const AreaEntry& b) {
  const std::string& ta = a.tag.text();
  const std::string& tb = b.tag.text();
  if (ta.empty() || tb.empty()) return ta.empty() && !tb.empty();
  return tagLess(ta, tb);
}

}  // namespace

void sortAreaTable(AreaTable& table) {
  auto used = std::find_if(table.entries.begin(), table.entries.end(),
                           [](const AreaEntry& e) { return !e.inUse(); });
  logMessage(" \x04 Q-Rax Sort: sorting fileareas by tags.\n");
  std::stable_sort(table.entries.begin(), used, areaOrder);
}

}  // namespace qrax
