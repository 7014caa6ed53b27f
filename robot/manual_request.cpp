#include "robot/manual_request.h"

#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "robot/replies.h"
#include "robot/report_file.h"
#include "robot/subscription.h"

namespace qrax {

namespace {

constexpr const char* kMode = "Man";

// The reports a request asks for besides its subscription commands.
struct Wanted {
  bool query = false;
  bool help = false;
  bool list = false;
};

// The node the request's address names; nothing (and logged) for no address or no such node.
const NodeEntry* requestedNode(const MainConfig& cfg, const std::string& addressText) {
  const std::optional<FtnAddress> address = parseAddress(addressText, cfg.own.main);
  if (!address) {
    logMessage(" ? Q-Rax Man Error: invalid address %s\n", addressText.c_str());
    return nullptr;
  }
  const NodeEntry* node = findNode(cfg, *address);
  if (!node) {
    const std::string sorry =
        formatText("Sorry, system %s is unknown for Q-Rax.\n", formatAddress(*address).c_str());
    logMessage(" ? Q-Rax Man warning: %s", sorry.c_str() + 6);
  }
  return node;
}

// Runs the subscription commands with moderator rights, their lines into the report; the words
// Q, H and L only note what is wanted. Words are split at single blanks; an empty word (two
// blanks in a row) ends the list.
Wanted runCommands(const MainConfig& cfg, AreaTable& areas, const NodeEntry& node,
                   std::string_view commands, ReportFile& report) {
  Wanted wanted;
  while (!commands.empty()) {
    const std::size_t end = std::min(commands.find(' '), commands.size());
    std::string_view word = commands.substr(0, end);
    commands.remove_prefix(std::min(end + 1, commands.size()));
    if (word.empty()) break;
    if (equalsNoCase(word, "Q")) {
      wanted.query = true;
    } else if (equalsNoCase(word, "H")) {
      wanted.help = true;
    } else if (equalsNoCase(word, "L")) {
      wanted.list = true;
    } else {
      bool subscribe = true;
      if (word[0] == '-') {
        subscribe = false;
        word.remove_prefix(1);
      } else if (word[0] == '+') {
        word.remove_prefix(1);
      }
      manageSubscription(cfg, areas, node, word, subscribe, report.isOpen() ? &report : nullptr,
                         true);
    }
  }
  return wanted;
}

// The answers, in their order: query report, help, list report, then the report of the
// commands when it holds anything.
void sendAnswers(const MainConfig& cfg, const AreaTable& areas, const RobotFiles& files,
                 const NodeEntry& node, const Wanted& wanted, ReportFile& report,
                 ReplyWriter& replies) {
  ReplyAddress to{cfg.own.main, node.address, "SysOp", replyFlags(cfg, node)};
  if (wanted.query) replies.sendAreaReport(areas, files, node, ReportKind::kQuery, to, kMode);
  if (wanted.help) {
    ReplyAddress helpTo = to;
    helpTo.toName = "Sysop";
    replies.sendHelp(files, helpTo, kMode);
  }
  if (wanted.list) replies.sendAreaReport(areas, files, node, ReportKind::kList, to, kMode);
  if (report.closeWorthSending()) replies.sendReport(files, to);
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
  std::string_view commands = text.substr(blank);
  commands.remove_prefix(std::min(commands.find_first_not_of(' '), commands.size()));

  const NodeEntry* node = requestedNode(cfg, std::string(text.substr(0, blank)));
  if (!node) return result;
  ReportFile report;
  report.open(files.reportTemp);
  const Wanted wanted = runCommands(cfg, areas, *node, commands, report);

  ReplyWriter replies(cfg);
  sendAnswers(cfg, areas, files, *node, wanted, report, replies);
  platform::removeFile(files.queryTemp);
  platform::removeFile(files.reportTemp);
  result.done = true;
  result.messagesWritten = replies.written();
  return result;
}

}  // namespace qrax
