#pragma once

// The robot's netmail: every reply private, kill after sending and local, held for pickup when
// the receiving node's flags hold H and marked direct when they hold D.

#include <optional>
#include <string>

#include "config/area_table.h"
#include "config/main_config.h"
#include "netmail/stored_message.h"

namespace qrax {

// The flag set a reply to the node is written with: the empty set with the node's flag text
// applied for its own address, base the main address.
FlagSet replyFlags(const MainConfig& cfg, const NodeEntry& node);

struct Reply {
  FtnAddress from{};
  FtnAddress to{};
  std::string toName{};
  std::string subject{};
  FlagSet flags = 0;  // of the receiving node: H and D
  std::string textFile{};
  // Files that hold text typed by other systems go as they are: no ~ code of theirs may
  // include a file or be expanded.
  MessageBody body = MessageBody::kAsIs;
  std::optional<std::string> inlineText{};
};

// Counts the replies written, for the run's rescan flag.
class ReplyWriter {
 public:
  explicit ReplyWriter(const MainConfig& cfg) : cfg_(cfg) {}
  void send(const Reply& reply);
  int written() const { return written_; }

 private:
  const MainConfig& cfg_;
  int written_ = 0;
};

}  // namespace qrax
