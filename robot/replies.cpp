/*
 * Turns the robot's answers into stored netmail messages. The help, area report and command report
 * methods fill in a Reply and pass it to send(), which builds the message, writes it and counts
 * it. The text files named in a reply must be complete and closed before that.
 */
#include "robot/replies.h"

#include "common/log.h"
#include "common/platform.h"

namespace qrax {

FlagSet replyFlags(const MainConfig& cfg, const NodeEntry& node) {
  return node.flagRules().applied(0, &node.address, cfg.own.main);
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
  // Hold is a bit of the message attribute, while direct goes into the separate message flags.
  if (reply.flags & flag::H) m.attribute |= MessageAttribute::kHold;
  if (reply.flags & flag::D) m.flags = MessageFlags::kDir;
  m.body = reply.body;
  m.time = platform::nowSeconds();
  // A message that could not be written is not counted, so written() tells how many really went
  // out.
  if (writeStoredMessage(m, {cfg_.mailOut, cfg_.own.main})) ++written_;
}

void ReplyWriter::sendHelp(const RobotFiles& files, const ReplyAddress& to, const char* mode) {
  warnIfTextMissing(files.help);
  // The help text is the operator's own, so its ~ codes are expanded, unlike in the reports below.
  send({.from = to.from,
        .to = to.to,
        .toName = to.toName,
        .subject = "Q-Rax Help",
        .flags = to.flags,
        .textFile = files.help,
        .body = MessageBody::kTemplate});
  const FtnAddress& a = to.to;
  logMessage(" \x10 Q-Rax %s: created HELP message to %s.\n", mode, formatAddress(a).c_str());
}

void ReplyWriter::sendAreaReport(const AreaTable& areas, const RobotFiles& files,
                                 const NodeEntry& node, ReportKind kind, const ReplyAddress& to,
                                 const char* mode) {
  // The head's codes are expanded here, for the address the reply comes from. The finished file is
  // then sent with the default kAsIs, so codes in area comments stay plain text.
  if (!writeAreaReport(cfg_, areas, node, kind, files, to.from)) {
    logMessage(" ? Q-Rax Error: Cannot create %s\n", files.queryTemp.c_str());
    return;
  }
  const bool query = kind == ReportKind::kQuery;
  send({.from = to.from,
        .to = to.to,
        .toName = to.toName,
        .subject = query ? "Q-Rax Query report" : "Q-Rax List report",
        .flags = to.flags,
        .textFile = files.queryTemp});
  const FtnAddress& a = to.to;
  logMessage(" \x10 Q-Rax %s: created %s message to %s.\n", mode, query ? "QUERY" : "LIST",
             formatAddress(a).c_str());
}

void ReplyWriter::sendReport(const RobotFiles& files, const ReplyAddress& to) {
  send({.from = to.from,
        .to = to.to,
        .toName = to.toName,
        .subject = "Q-Rax report",
        .flags = to.flags,
        .textFile = files.reportTemp});
}

}  // namespace qrax
