#include "robot/replies.h"

#include "common/platform.h"

namespace qrax {

FlagSet replyFlags(const MainConfig& cfg, const NodeEntry& node) {
  FlagSet flags = 0;
  applyFlagText(node.flags, flags, &node.address, cfg.own.main);
  return flags;
}

void ReplyWriter::send(const Reply& reply) {
  NetmailMessage m;
  m.dest = reply.to;
  m.orig = reply.from;
  m.toName = reply.toName;
  m.subject = reply.subject;
  m.inlineText = reply.inlineText;
  m.textFile = reply.textFile;
  m.attribute = MessageAttribute::kPrivate | MessageAttribute::kKill | MessageAttribute::kLocal;
  if (reply.flags & flag::H) m.attribute |= MessageAttribute::kHold;
  if (reply.flags & flag::D) m.flags = MessageFlags::kDir;
  m.body = reply.body;
  m.time = platform::nowSeconds();
  if (writeStoredMessage(m, {cfg_.mailOut, cfg_.own.main})) ++written_;
}

}  // namespace qrax
