#include "robot/manual_request.h"

#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "robot/replies.h"
#include "robot/report_file.h"
#include "robot/subscription.h"

namespace qrax {

namespace {

void sendAreaReport(const MainConfig& cfg, const AreaTable& areas, const RobotFiles& files,
                    const NodeEntry& node, ReportKind kind, FlagSet flags, ReplyWriter& replies) {
  if (!writeAreaReport(cfg, areas, node, kind, files, cfg.own.main)) {
    logMessage(" ? Q-Rax Error: Cannot create %s\n", files.queryTemp.c_str());
    return;
  }
  const bool query = kind == ReportKind::kQuery;
  replies.send({.from = cfg.own.main,
                .to = node.address,
                .toName = "SysOp",
                .subject = query ? "Q-Rax Query report" : "Q-Rax List report",
                .flags = flags,
                .textFile = files.queryTemp});
  const FtnAddress& a = node.address;
  logMessage(" \x10 Q-Rax Man: created %s message to %d:%d/%d.%d.\n", query ? "QUERY" : "LIST",
             a.zone, a.net, a.node, a.point);
}

}  // namespace

ManResult runManualRequest(const MainConfig& cfg, AreaTable& areas, const RobotFiles& files,
                           const std::string& request) {
  ManResult result;
  logMessage(" \x10 Q-Rax Man request: \"%s\"\n", request.c_str());
  std::string_view text = request;
  text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  const std::size_t blank = text.find(' ');
  if (blank == std::string_view::npos) return result;
  const std::string addressText(text.substr(0, blank));
  std::string_view commands = text.substr(blank);
  commands.remove_prefix(std::min(commands.find_first_not_of(' '), commands.size()));

  const std::optional<FtnAddress> address = parseAddress(addressText, cfg.own.main);
  if (!address) {
    logMessage(" ? Q-Rax Man Error: invalid address %s\n", addressText.c_str());
    return result;
  }
  const NodeEntry* node = findNode(cfg, *address);
  if (!node) {
    const std::string sorry =
        formatText("Sorry, system %d:%d/%d.%d is unknown for Q-Rax.\n", address->zone, address->net,
                   address->node, address->point);
    logMessage(" ? Q-Rax Man warning: %s", sorry.c_str() + 6);
    return result;
  }
  const FlagSet flags = replyFlags(cfg, *node);
  ReportFile report;
  report.open(files.reportTemp);

  bool wantQuery = false, wantHelp = false, wantList = false;
  // Words are split at single blanks; an empty word (two blanks in a row) ends the list.
  while (!commands.empty()) {
    const std::size_t end = std::min(commands.find(' '), commands.size());
    std::string_view word = commands.substr(0, end);
    commands.remove_prefix(std::min(end + 1, commands.size()));
    if (word.empty()) break;
    if (equalsNoCase(word, "Q")) {
      wantQuery = true;
    } else if (equalsNoCase(word, "H")) {
      wantHelp = true;
    } else if (equalsNoCase(word, "L")) {
      wantList = true;
    } else {
      bool subscribe = true;
      if (word[0] == '-') {
        subscribe = false;
        word.remove_prefix(1);
      } else if (word[0] == '+') {
        word.remove_prefix(1);
      }
      manageSubscription(cfg, areas, *node, word, subscribe, report.isOpen() ? &report : nullptr,
                         true);
    }
  }

  ReplyWriter replies(cfg);
  const FtnAddress& a = node->address;
  if (wantQuery) sendAreaReport(cfg, areas, files, *node, ReportKind::kQuery, flags, replies);
  if (wantHelp) {
    warnIfTextMissing(files.help);
    replies.send({.from = cfg.own.main,
                  .to = a,
                  .toName = "Sysop",
                  .subject = "Q-Rax Help",
                  .flags = flags,
                  .textFile = files.help,
                  .body = MessageBody::kTemplate});
    logMessage(" \x10 Q-Rax Man: created HELP message to %d:%d/%d.%d.\n", a.zone, a.net, a.node,
               a.point);
  }
  if (wantList) sendAreaReport(cfg, areas, files, *node, ReportKind::kList, flags, replies);
  platform::FileInfo info;
  if (report.close() && platform::statPath(files.reportTemp, info) &&
      info.size >= kReportWorthSending) {
    replies.send({.from = cfg.own.main,
                  .to = a,
                  .toName = "SysOp",
                  .subject = "Q-Rax report",
                  .flags = flags,
                  .textFile = files.reportTemp});
  }
  platform::removeFile(files.queryTemp);
  platform::removeFile(files.reportTemp);
  result.done = true;
  result.messagesWritten = replies.written();
  return result;
}

}  // namespace qrax
