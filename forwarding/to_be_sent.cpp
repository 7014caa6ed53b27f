#include "forwarding/to_be_sent.h"

#include "common/platform.h"
#include "forwarding/file_boxes.h"
#include "ftn/outbound.h"

namespace qrax {

namespace {

platform::Appended toBeSentIn(const MainConfig& cfg, const FtnAddress& node, bool hold,
                              const std::string& lines) {
  const std::string box = fileBoxName(cfg.fileBoxes, node, hold, false);
  if (!makeFileBox(box)) return {};
  return platform::appendToFile(box + kToBeSentName, lines);
}

}  // namespace

bool appendToBeSent(const MainConfig& cfg, const FtnAddress& node, bool hold,
                    std::span<const FlowEntry> entries) {
  std::string lines;
  for (const FlowEntry& e : entries) lines += flowLine(e.path, e.killAfterSending);
  const platform::Appended appended = toBeSentIn(cfg, node, hold, lines);
  // Only a list that cannot be opened sends the lines to the other flavour's box: after a
  // failed write the lines belong to no list, and the caller keeps the delivery.
  if (appended || appended.opened) return static_cast<bool>(appended);
  return static_cast<bool>(toBeSentIn(cfg, node, !hold, lines));
}

bool appendToBeSent(const MainConfig& cfg, const FtnAddress& node, bool hold, bool killAfterSending,
                    const std::string& path) {
  const FlowEntry entry{path, killAfterSending};
  return appendToBeSent(cfg, node, hold, std::span<const FlowEntry>(&entry, 1));
}

}  // namespace qrax
