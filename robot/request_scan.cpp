/*
 * Finds netmail requests to the robot in the incoming directory, carries out their commands and
 * answers by netmail. scanManagerRequests() lists the files once and hands them in turn to
 * visit(), which filters by header and reads the text. Then answer() checks sender and password,
 * readBody() runs the lines and finishBody() sends what was left waiting. The state of one message
 * sits in a Request, while the area table and the reply count carry on through the whole scan. A
 * changed table is saved before dispose() deletes or marks the message.
 */
#include "robot/request_scan.h"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "common/file_handle.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "receiving/link_checks.h"
#include "receiving/traffic_records.h"
#include "robot/replies.h"
#include "robot/report_file.h"
#include "robot/subscription.h"

namespace qrax {

namespace {

// "Is return receipt": another system of our kind confirms a file it got from us.
constexpr uint16_t kConfirmationBit = MessageAttribute::kIsReturnReceipt;
constexpr const char* kMode = "Mgr";

std::string_view withoutLeadingBlanks(std::string_view s) {
  // For a text of blanks the search gives npos; std::min turns that into the full length, since
  // remove_prefix must not go past the end.
  s.remove_prefix(std::min(s.find_first_not_of(' '), s.size()));
  return s;
}

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

std::string addressText(const char* fmt, const FtnAddress& a) {
  return formatText(fmt, formatAddress(a).c_str());
}

// One request being answered; nothing of it outlives the message.
struct Request {
  std::string path;
  // Kept as read, so that dispose() can write it back with nothing but the attribute changed.
  StoredMessageBytes rawHeader{};
  StoredMessageHeader header;
  std::string text;
  FtnAddress sender;
  FtnAddress dest;  // the replies are sent from it
  std::size_t bodyStart = 0;
  const NodeEntry* senderNode = nullptr;
  FlagSet senderFlags = 0;
  // The node the commands act on: the sender itself until a moderator's %M names another.
  const NodeEntry* managed = nullptr;
  // Zone 0 marks a %M with an invalid address; the closing steps then send nothing more to the
  // managed node.
  FtnAddress managedAddress;
  FlagSet managedFlags = 0;
  bool moderator = false;
  bool switched = false;
  // These requests wait until the commands have run, so that the reports show their effect.
  bool wantQuery = false;
  bool wantList = false;
  bool wantTable = false;
  ReportFile report;
};

// Holds references to the configuration, the table, the file names and the save function, so they
// must outlive the scan.
class RequestScan {
 public:
  RequestScan(const MainConfig& cfg, AreaTable& areas, const RobotFiles& files,
              const std::function<bool()>& saveAreas)
      : cfg_(cfg), areas_(areas), files_(files), saveAreas_(saveAreas), replies_(cfg) {}

  void visit(const std::string& path);
  int written() const { return replies_.written(); }

 private:
  bool addressedToUs(const StoredMessageHeader& h) const;
  void answer(Request& r);
  void readBody(Request& r);
  void subscriptionLine(Request& r, std::string_view command);
  void refuseModeratorMode(Request& r);
  bool switchManagedNode(Request& r, std::string_view command);
  void finishBody(Request& r);
  void sendReport(Request& r);
  void sendHelp(const Request& r, const FtnAddress& to, const std::string& toName, FlagSet flags);
  void sendAreaReport(const Request& r, ReportKind kind, const NodeEntry& node,
                      const FtnAddress& to, const std::string& toName, FlagSet flags);
  void sendNodeNotFound(const Request& r, const FtnAddress& unknown, FlagSet flags);
  void dispose(Request& r, FileHandle& file);

  const MainConfig& cfg_;
  AreaTable& areas_;
  const RobotFiles& files_;
  const std::function<bool()>& saveAreas_;
  ReplyWriter replies_;
  bool tableChanged_ = false;  // by the request at hand
};

bool RequestScan::addressedToUs(const StoredMessageHeader& h) const {
  // Received messages are skipped in either setting, sent ones unless mgrScanSent is on.
  uint16_t skipped = MessageAttribute::kReceived;
  if (!cfg_.mgrScanSent) skipped |= MessageAttribute::kSent;
  if (h.attribute & skipped) return false;
  // This early test goes by net and node, with -1 for zone and point. visit() tests again once the
  // control lines have given the full address.
  if (!isOwnAddress(cfg_.own, FtnAddress{-1, h.dest.net, h.dest.node, -1})) return false;
  for (const std::string& ignored : cfg_.ignoredSenders) {
    if (startsWithNoCase(h.fromName, ignored)) return false;
  }
  // The robot's own name must match in full, an alias just the start of the name: alias "Area"
  // also takes mail to "AreaFix".
  if (equalsNoCase(h.toName, "Q-Rax")) return true;
  return std::any_of(cfg_.aliases.begin(), cfg_.aliases.end(),
                     [&](const std::string& alias) { return startsWithNoCase(h.toName, alias); });
}

void RequestScan::visit(const std::string& path) {
  consoleError(" \x10 Q-Rax Mgr: scanning  %s..    \r", std::string(fileNamePart(path)).c_str());
  // Opened for writing too, because dispose() marks the header through the same handle. A file
  // that cannot be opened this way is passed over unanswered.
  FileHandle file(platform::openFile(path, "r+b"));
  if (!file) return;
  Request r;
  r.path = path;
  if (platform::readBytes(file.get(), r.rawHeader.data(), r.rawHeader.size()) != r.rawHeader.size())
    return;
  r.header = decodeStoredMessageHeader(r.rawHeader);
  if (!addressedToUs(r.header)) return;

  std::optional<StoredMessage> message = readStoredMessage(file.get());
  if (!message) return;
  r.text = std::move(message->text);
  const RequestAddresses addresses = readControlLines(r.header, r.text, cfg_.own.main.zone);
  r.sender = addresses.sender;
  r.dest = addresses.dest;
  r.bodyStart = addresses.bodyStart;
  if (!isOwnAddress(cfg_.own, r.dest)) return;

  // Whatever became of it, a request that was read is not read again; but not before its
  // changes to the table are on disk, or a run ending here would lose them with the request.
  tableChanged_ = false;
  answer(r);
  // With no save function given, the request is disposed of without saving. If saving fails, the
  // message stays as it was.
  if (tableChanged_ && saveAreas_ && !saveAreas_()) {
    logMessage(" ? Q-Rax Error: Can't update file Q-rax.tbl\n");
    return;
  }
  dispose(r, file);
}

// The order of the checks matters: the sender's node must be known before its password can be
// compared, and confirmations are taken out ahead of the password check because their subject
// holds a file name in that place.
void RequestScan::answer(Request& r) {
  // In upper case, so that options are found in any letter case. The copy must live to the end of
  // the method, as the words taken from it are views.
  const std::string subject = toUpper(r.header.subject);
  std::string_view rest = subject;
  const std::string_view password = takeWord(rest);
  const std::string_view options = withoutLeadingBlanks(rest);
  const FtnAddress& s = r.sender;
  if (verbose()) consoleOut("Message from %s\n", formatAddress(s).c_str());

  r.senderNode = findNode(cfg_, s);
  if (!r.senderNode) {
    const std::string text = addressText("System %s unknown. Processing cancelled.\n", s);
    // Skips the six letters of "System", so the log line goes on with the address.
    logMessage(" ? Q-Rax Mgr error: %s", text.c_str() + 6);
    replies_.send({.from = r.dest,
                   .to = s,
                   .toName = r.header.fromName,
                   .subject = "Node not found",
                   .inlineText = text});
    return;
  }
  r.senderFlags = replyFlags(cfg_, *r.senderNode);
  // Without a %M the sender manages its own links, so the managed node starts out as the sender's.
  r.managed = r.senderNode;
  r.managedAddress = s;
  r.managedFlags = r.senderFlags;

  // The subject of a confirmation reads file name, area tag, CRC. From "FILE.ZIP UTILS 1A2B" the
  // word in `password` is FILE.ZIP, the tag is UTILS and the CRC is hex 1A2B; when no number can
  // be read, 0 is recorded. The body is not searched for commands.
  if (startsWithNoCase(r.header.fromName, "Q-Rax") && !options.empty() &&
      (r.header.attribute & kConfirmationBit)) {
    std::string_view words = options;
    const std::string_view tag = takeWord(words);
    const std::string_view crc = takeWord(words);
    recordConfirmation(cfg_.programDir, s, password, tag,
                       leadingHex(crc, HexOverflow::kSaturate).value_or(0),
                       platform::localTime(platform::nowSeconds()));
    return;
  }

  // A password the Security file never supplied ("*") lets no request in.
  if (!passwordMatches(*r.senderNode, password)) {
    logMessage(" ? Q-Rax Mgr warning: Wrong password, created HELP message to %s.\n",
               formatAddress(s).c_str());
    warnIfTextMissing(files_.help);
    replies_.send({.from = r.dest,
                   .to = s,
                   .toName = r.header.fromName,
                   .subject = "Illegal Password",
                   .flags = r.senderFlags,
                   .textFile = files_.help,
                   .body = MessageBody::kTemplate});
    return;
  }
  if (contains(options, "?") || contains(options, "-H")) {
    sendHelp(r, s, r.header.fromName, r.senderFlags);
  }
  // The options are looked for as parts of the text: "-L-Q" asks for both reports, "-LQ" for the
  // list alone. Unlike the help above, both are sent later.
  r.wantList = contains(options, "-L");
  r.wantQuery = contains(options, "-Q");
  r.moderator = cfg_.isModerator(s);
  if (r.moderator) {
    if (verbose()) consoleOut("Moderator mode ON\n");
    // From a sender who is not a moderator, -T in the subject is passed over without a message,
    // whereas %T in the body is refused and ends it.
    r.wantTable = contains(options, "-T");
  }

  readBody(r);
  finishBody(r);
}

void RequestScan::readBody(Request& r) {
  if (verbose()) consoleOut("Processing message body\n");
  r.report.open(files_.reportTemp);
  RequestLineReader lines(r.text, r.bodyStart);
  std::string line;
  while (lines.next(line)) {
    // Control lines can also stand further down in the text, and must not be taken for area tags.
    if (!line.empty() && line[0] == '\x01') continue;
    const std::string upper = toUpper(line);
    // Commands may be indented. The tests for the end of the body use `upper` instead, which keeps
    // its leading blanks, because an origin line begins with one.
    const std::string_view command = skipBlanks(upper);
    if (command.empty()) continue;
    // The line is in upper case by now: the origin line is found in any case.
    if (upper.starts_with("---") || startsWithNoCase(upper, " * Origin")) break;
    if (command.size() >= 2 && command[0] == '%') {
      // The letter after the % decides alone, so "%HELP" works like "%H". With another letter the
      // line falls through to subscriptionLine(), its % included.
      switch (command[1]) {
        case 'M':
          // A refusal ends the body, but commands from earlier lines keep their effect.
          if (!r.moderator) return refuseModeratorMode(r);
          // When the switch fails, the remaining lines must not run: they were meant for the new
          // node and would change the links of the old one.
          if (!switchManagedNode(r, command)) return;
          continue;
        case 'H':
          if (r.switched) {
            sendHelp(r, r.managedAddress, "Sysop", r.managedFlags);
          } else {
            sendHelp(r, r.sender, r.header.fromName, r.senderFlags);
          }
          continue;
        case 'L':
        case 'Q': {
          const ReportKind kind = command[1] == 'L' ? ReportKind::kList : ReportKind::kQuery;
          // After a switch the report goes out at once and shows the links as they stand at this
          // line. Before one it is just noted, and is sent at the first valid %M or at the end of
          // the body.
          if (r.switched) {
            sendAreaReport(r, kind, *r.managed, r.managedAddress, "SysOp", r.managedFlags);
          } else {
            (kind == ReportKind::kList ? r.wantList : r.wantQuery) = true;
          }
          continue;
        }
        case 'T':
          if (!r.moderator) return refuseModeratorMode(r);
          r.wantTable = true;
          continue;
        default:
          break;
      }
    }
    subscriptionLine(r, command);
  }
}

void RequestScan::subscriptionLine(Request& r, std::string_view command) {
  bool subscribe = true;
  // The plus is taken off before the minus is looked for, so "+-UTILS" unsubscribes.
  if (!command.empty() && command[0] == '+') command.remove_prefix(1);
  if (!command.empty() && command[0] == '-') {
    subscribe = false;
    command.remove_prefix(1);
  }
  command = skipBlanks(command);
  // The tag ends at the first blank and the rest of the line is ignored: "- UTILS old files"
  // unsubscribes from UTILS. Without a blank, find gives npos and substr takes the whole text.
  const SubscriptionResult done =
      manageSubscription(cfg_, areas_, *r.managed, command.substr(0, command.find(' ')), subscribe,
                         r.report.isOpen() ? &r.report : nullptr, r.moderator);
  // The other results do not ask for the table to be saved.
  if (done == SubscriptionResult::kSubscribed || done == SubscriptionResult::kUnsubscribed) {
    tableChanged_ = true;
  }
}

void RequestScan::refuseModeratorMode(Request& r) {
  const std::string text = addressText("Moderator mode is not allowed for %s.\n", r.sender);
  logMessage(" \x10 Q-Rax Mgr: %s", text.c_str());
  // The line reaches the sender with the command report that finishBody() sends.
  r.report.write(text);
}

// False when the body ends here.
bool RequestScan::switchManagedNode(Request& r, std::string_view command) {
  // The lines so far concern the node managed until now, so they must go out before managedAddress
  // changes. The next node gets a fresh report file.
  sendReport(r);
  r.report.open(files_.reportTemp);

  const std::size_t blank = command.find(' ');
  // Both "%M 2:5020/1" and "%M2:5020/1" are understood: the address starts after the first blank
  // or, without one, right after the two command characters.
  std::string_view text =
      blank == std::string_view::npos ? command.substr(2) : skipBlanks(command.substr(blank));
  // A blank an editor left at the end of the line is not part of the address.
  text = text.substr(0, text.find_last_not_of(' ') + 1);
  // The log functions need a zero-terminated text, which a view into the line is not.
  const std::string textCopy(text);
  const std::optional<FtnAddress> address = parseAddress(text, cfg_.own.main);
  if (!address) {
    // From here sendReport() writes to the sender alone, and finishBody() stops after the table
    // report, dropping a query or list still waiting.
    r.managedAddress.zone = 0;
    logMessage(" ? Q-Rax Mgr error: Invalid address %s. Processing cancelled.\n", textCopy.c_str());
    r.report.write(formatText("Invalid address %s. Processing cancelled.\n", textCopy.c_str()));
    return false;
  }
  // At the first switch, reports asked for earlier are still the sender's own. They go now,
  // because finishBody() would make them for the managed node; clearing the two flags keeps them
  // from being sent again there.
  if (!r.switched) {
    if (r.wantQuery) {
      sendAreaReport(r, ReportKind::kQuery, *r.senderNode, r.sender, r.header.fromName,
                     r.senderFlags);
    }
    if (r.wantList) {
      sendAreaReport(r, ReportKind::kList, *r.senderNode, r.sender, r.header.fromName,
                     r.senderFlags);
    }
    r.wantQuery = r.wantList = false;
  }
  const NodeEntry* node = findNode(cfg_, *address);
  if (!node) {
    // The sender is told in a message of its own. The new report file holds just its opening line,
    // so finishBody() does not send it.
    sendNodeNotFound(r, *address, r.senderFlags);
    return false;
  }
  r.managed = node;
  r.managedAddress = *address;
  r.managedFlags = replyFlags(cfg_, *node);
  r.switched = true;
  const std::string switched = addressText("Moderator switched address to %s\n", *address);
  logMessage(" \x10 Q-Rax Mgr: %s", switched.c_str());
  // Becomes the first text line of the new report, which goes to both the managed node and the
  // moderator.
  r.report.write(switched);
  return true;
}

void RequestScan::finishBody(Request& r) {
  // Sent first, since this also closes the report file after the last command.
  sendReport(r);
  const FtnAddress& s = r.sender;
  if (r.wantTable) {
    replies_.send({.from = r.dest,
                   .to = s,
                   .toName = r.header.fromName,
                   .subject = "Q-Rax Entry table report",
                   .flags = r.senderFlags,
                   .textFile = files_.table});
    logMessage(" \x10 Q-Rax Mgr: created AREAS report to %s.\n", formatAddress(s).c_str());
  }
  // The table report above still goes out after an invalid %M, as it concerns the sender and not
  // the managed node.
  if (r.managedAddress.zone == 0) return;
  const std::string toName = r.switched ? "SysOp" : r.header.fromName;
  if (r.wantQuery) {
    sendAreaReport(r, ReportKind::kQuery, *r.managed, r.managedAddress, toName, r.managedFlags);
  }
  if (r.wantList) {
    sendAreaReport(r, ReportKind::kList, *r.managed, r.managedAddress, toName, r.managedFlags);
  }
}

void RequestScan::sendReport(Request& r) {
  // The file is closed by this call even when nothing is sent; a report with a failed write is not
  // sent.
  if (!r.report.closeWorthSending()) return;
  // After a switch two copies are written, one for the managed node and one for the moderator.
  // Otherwise the sender's copy below is the only one.
  if (r.switched && r.managedAddress.zone != 0) {
    replies_.sendReport(files_, {r.dest, r.managedAddress, "SysOp", r.managedFlags});
  }
  replies_.sendReport(files_,
                      {r.dest, r.sender, r.switched ? "SysOp" : r.header.fromName, r.senderFlags});
}

void RequestScan::sendHelp(const Request& r, const FtnAddress& to, const std::string& toName,
                           FlagSet flags) {
  replies_.sendHelp(files_, {r.dest, to, toName, flags}, kMode);
}

void RequestScan::sendAreaReport(const Request& r, ReportKind kind, const NodeEntry& node,
                                 const FtnAddress& to, const std::string& toName, FlagSet flags) {
  replies_.sendAreaReport(areas_, files_, node, kind, {r.dest, to, toName, flags}, kMode);
}

void RequestScan::sendNodeNotFound(const Request& r, const FtnAddress& unknown, FlagSet flags) {
  const std::string text = addressText("System %s unknown. Processing cancelled.\n", unknown);
  logMessage(" ? Q-Rax Mgr error: %s", text.c_str() + 6);
  replies_.send({.from = r.dest,
                 .to = r.sender,
                 .toName = r.header.fromName,
                 .subject = "Node not found",
                 .flags = flags,
                 .inlineText = text});
}

void RequestScan::dispose(Request& r, FileHandle& file) {
  if (cfg_.killMsg) {
    // Closed before deleting, because some systems refuse to delete an open file.
    file.reset();
    if (!platform::removeFile(r.path)) {
      logMessage(" ? Q-Rax Mgr error: Cannot delete %s\n", r.path.c_str());
    }
    return;
  }
  StoredMessageBytes& raw = r.rawHeader;
  // The received bit is added to the attribute as read, so the other bits stay. addressedToUs()
  // skips the message by this bit on the next run.
  setStoredAttribute(raw, static_cast<uint16_t>(r.header.attribute | MessageAttribute::kReceived));
  // Besides going back to the header, the seek is required by C between reading and writing on one
  // stream.
  bool ok = std::fseek(file.get(), 0, SEEK_SET) == 0 &&
            platform::writeBytes(file.get(), raw.data(), raw.size());
  if (!closeFile(file)) ok = false;
  if (!ok) logMessage(" ? Q-Rax Mgr error: Cannot mark %s received\n", r.path.c_str());
}

// Numbered messages in the order of their numbers, then the others by name.
std::vector<std::string> requestFiles(const std::string& dir) {
  struct Found {
    bool numbered;
    long number;
    std::string name;
  };
  std::vector<Found> found;
  for (const platform::DirEntry& e : platform::listDirectory(dir, "*.MSG", platform::kListFiles)) {
    // Too short to hold even a message header.
    if (e.size < kStoredMessageHeaderSize) continue;
    const std::size_t digits = std::min(e.name.find_first_not_of("0123456789"), e.name.size());
    long number = 0;
    // Nine digits at most, so the number fits a 32-bit long: 999999999 is below 2147483647.
    for (std::size_t i = 0; i < std::min<std::size_t>(digits, 9); ++i)
      number = number * 10 + (e.name[i] - '0');
    found.push_back({digits > 0, number, e.name});
  }
  std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
    // "2.MSG" comes before "10.MSG", which sorting by name would reverse. Names without a leading
    // digit carry number 0 and are thus sorted by name, as are equal numbers such as "02.MSG" and
    // "2.MSG".
    if (a.numbered != b.numbered) return a.numbered;
    if (a.number != b.number) return a.number < b.number;
    return a.name < b.name;
  });
  std::vector<std::string> paths;
  // The directory must end with its separator, as none is added here.
  for (const Found& f : found) paths.push_back(dir + f.name);
  return paths;
}

}  // namespace

bool RequestLineReader::next(std::string& line) {
  line.clear();
  while (pos_ < text_.size()) {
    const char c = text_[pos_++];
    // Tested ahead of the CR: when a full line is followed by its CR, that CR is the character
    // used up, and no extra empty line comes out.
    if (line.size() == kRequestLineMax) return true;  // c ends the line and is lost
    if (c == '\r') return true;
    // With LF ignored, texts with CR LF and texts with bare CR give the same lines.
    if (c == '\n') continue;
    line += c;
  }
  // A line counts once its CR or the length limit is reached; on false, `line` is not to be used.
  return false;
}

RequestAddresses readControlLines(const StoredMessageHeader& header, std::string_view text,
                                  int16_t mainZone) {
  RequestAddresses r;
  // Zone -1 stands for not yet known; the control lines may replace it.
  r.dest = {-1, header.dest.net, header.dest.node, 0};
  r.sender = {-1, header.orig.net, header.orig.node, 0};
  RequestLineReader lines(text);
  std::string line;
  std::size_t start = lines.position();
  while (lines.next(line) && !line.empty() && line[0] == '\x01') {
    readAddressControlLine(line, r.dest, r.sender);
    // The loop has to read one line too many to see that the control lines are over. The start is
    // moved after control lines alone, so the body reader gets that extra line again.
    start = lines.position();
  }
  r.bodyStart = start;
  // Each address first borrows the zone of the other, and the main zone fills in when neither is
  // known. With the sender in zone 2 and no zone for the destination, both end up in zone 2.
  if (r.dest.zone == -1) r.dest.zone = r.sender.zone;
  if (r.sender.zone == -1) r.sender.zone = r.dest.zone;
  if (r.dest.zone == -1) r.dest.zone = mainZone;
  if (r.sender.zone == -1) r.sender.zone = mainZone;
  return r;
}

MgrResult scanManagerRequests(const MainConfig& cfg, AreaTable& areas, const RobotFiles& files,
                              const std::function<bool()>& saveAreas) {
  RequestScan scan(cfg, areas, files, saveAreas);
  // The list is complete before the first visit, so replies written during the run are not picked
  // up as requests, even if they land in the same directory.
  for (const std::string& path : requestFiles(cfg.mailIn)) scan.visit(path);
  // Blanks out the "scanning" line that visit() leaves on the console.
  consoleError("\r%32s\r", "");
  platform::removeFile(files.queryTemp);
  platform::removeFile(files.reportTemp);
  return {scan.written()};
}

}  // namespace qrax
