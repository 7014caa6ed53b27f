#pragma once

// The robot's netmail: every reply private, kill after sending and local, held for pickup when
// the receiving node's flags hold H and marked direct when they hold D.

#include <optional>
#include <string>

#include "config/area_table.h"
#include "config/main_config.h"
#include "netmail/netmail_writer.h"
#include "robot/area_report.h"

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

// Who a reply of the robot goes to, from which of our addresses, with the receiving node's
// flags.
struct ReplyAddress {
  FtnAddress from;
  FtnAddress to;
  std::string toName;
  FlagSet flags = 0;
};

// Counts the replies written, for the run's rescan flag.
class ReplyWriter {
 public:
  explicit ReplyWriter(const MainConfig& cfg) : cfg_(cfg) {}
  void send(const Reply& reply);
  int written() const { return written_; }

  // The answers -Man and -Mgr share; mode ("Man" or "Mgr") names the robot in the log line.
  // Q-RAX.HLP as "Q-Rax Help".
  void sendHelp(const RobotFiles& files, const ReplyAddress& to, const char* mode);
  // The node's query or list report; nothing is sent when QUERY.TMP cannot be written.
  void sendAreaReport(const AreaTable& areas, const RobotFiles& files, const NodeEntry& node,
                      ReportKind kind, const ReplyAddress& to, const char* mode);
  // REPORT.TMP as "Q-Rax report".
  void sendReport(const RobotFiles& files, const ReplyAddress& to);

 private:
  const MainConfig& cfg_;
  int written_ = 0;
};

}  // namespace qrax
