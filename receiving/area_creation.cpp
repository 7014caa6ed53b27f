/*
 * Creates a file area when a TIC names one that its sender may create, and announces new areas and
 * new files. createAreaFromTic checks table space, sender and password before it touches the disk,
 * then makes the directory, fills a table slot and calls notifyNewArea. Notices go out as netmail
 * or are appended to a text file, both from templates in the program directory. The area table is
 * changed in memory only, and netmail written is counted in the caller's NotifyContext.
 */
#include "receiving/area_creation.h"

#include "common/capacities.h"
#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"
#include "receiving/link_checks.h"

namespace qrax {

namespace {

constexpr int kMaxNumberedDirectories = 999;  // NAME.000 to NAME.998
// Eight characters plus a suffix such as ".000" keep the directory within the 8.3 form.
constexpr std::size_t kDirectoryNameMax = 8;

// The dot is not accepted, so a dot in a finished directory name comes only from the numbered
// suffix.
bool isDirectoryNameChar(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
         std::string_view("_-!#$&@^~").find(c) != std::string_view::npos;
}

// Whether an area of the table has its files in the directory.
bool usedByAnArea(const std::string& dir, const AreaTable& areas, const std::string& programDir) {
  // Both sides are resolved and compared without case, so different spellings of one directory
  // still match.
  const std::string wanted = platform::resolvePath(dir);
  for (const AreaEntry& area : areas.entries) {
    if (!area.inUse()) continue;
    for (const std::string& used : areaDirectories(area, programDir)) {
      if (equalsNoCase(platform::resolvePath(used), wanted)) return true;
    }
  }
  return false;
}

// A directory made now, or an empty one that no area has: a run ended between making an area's
// directory and saving the table leaves it so, and the area is the one it was made for.
bool freeForTheArea(const std::string& dir, const AreaTable& areas, const std::string& programDir) {
  if (pathExists(dir)) {
    platform::FileInfo info;
    return platform::statPath(dir, info) && info.isDir &&
           platform::listDirectory(dir, "", platform::kListAll).empty() &&
           !usedByAnArea(dir, areas, programDir);
  }
  // Success is judged by whether the directory exists afterwards, not by the call's result.
  makeDirectories(dir, false);
  return pathExists(dir);
}

std::optional<std::string> newAreaDirectory(const std::string& base, const std::string& name,
                                            const AreaTable& areas, const std::string& programDir) {
  // Tries the plain name first, then the numbered ones. A directory that cannot be made counts as
  // taken, so an unwritable base goes through all the candidates, and the log names the last one,
  // ending in .998.
  std::string candidate = base + name + kPathSep;
  if (freeForTheArea(candidate, areas, programDir)) return candidate;
  for (int n = 0; n < kMaxNumberedDirectories; ++n) {
    candidate = base + name + formatText(".%03d", n) + kPathSep;
    if (freeForTheArea(candidate, areas, programDir)) return candidate;
  }
  logMessage(" ? Q-Rax Error: Unable to create %s\n", candidate.c_str());
  return std::nullopt;
}

// The first slot without a path, taken or added.
std::optional<std::size_t> freeSlot(AreaTable& areas) {
  // Reusing a slot keeps the other indexes as they are; the table grows only when no slot is free.
  // Growing may move the entries, so references taken earlier must not be used afterwards.
  for (std::size_t i = 0; i < areas.entries.size(); ++i) {
    if (!areas.entries[i].inUse()) return i;
  }
  if (areas.entries.size() >= kMaxAreas) return std::nullopt;
  areas.entries.emplace_back();
  return areas.entries.size() - 1;
}

// Appends the expanded template of the program directory to the target file in one write, as
// a log line is: whoever reads the file never meets half a notification, and a failed write
// leaves none. A file made here is open to its owner alone. False when the template cannot be
// read, and (logged) when the target cannot be written.
bool appendTemplate(const std::string& target, const char* templateName, const FtnAddress& address,
                    const TemplateValues& values, const NotifyContext& ctx) {
  if (!fileExists(target)) {
    if (std::FILE* made = platform::createOwnerOnly(target, true)) std::fclose(made);
  }
  FileHandle in(platform::openFile(ctx.cfg.programDir + templateName, "rb"));
  // A template that could not be opened arrives here as a null file, for which expandTemplate
  // returns nothing.
  const std::optional<std::string> text =
      expandTemplate(in.get(), address, values, ctx.cfg.own.main, ctx.now);
  if (!text) return false;
  if (platform::appendToFile(target, *text)) return true;
  logMessage(" ? Q-Rax Error: Cannot write %s\n", target.c_str());
  return false;
}

// Leaves size, areaComment and sender unset, since the two callers fill them differently.
TemplateValues valuesOf(const TicInfo& tic) {
  TemplateValues v;
  v.fileName = tic.fileName;
  v.description = tic.description;
  v.magic = tic.magic;
  v.areaTag = tic.areaTag;
  v.origin = tic.origin;
  v.replaces = tic.replaces;
  return v;
}

}  // namespace

// Cuts first and replaces afterwards: "NET.MAIL.X" becomes "NET.MAIL", then "NET_MAIL". Different
// tags can give the same name, which newAreaDirectory settles with a number. An empty tag gives an
// empty name.
std::string areaDirectoryName(std::string_view areaTag) {
  std::string name(areaTag.substr(0, kDirectoryNameMax));
  for (char& c : name) {
    if (!isDirectoryNameChar(c)) c = '_';
  }
  return name;
}

// Returns the index of the new area, or nothing if it was refused. The checks run before the
// directory is made, so a refused TIC leaves nothing on disk.
std::optional<std::size_t> createAreaFromTic(const TicInfo& tic, AreaTable& areas,
                                             NotifyContext& ctx) {
  const MainConfig& cfg = ctx.cfg;
  // Refused without a word: the scan leaves the TIC for a later run.
  if (std::none_of(areas.entries.begin(), areas.entries.end(),
                   [](const AreaEntry& e) { return !e.inUse(); }) &&
      areas.entries.size() >= kMaxAreas) {
    // Testing for space this early also means that a full table does not leave an unused directory
    // behind.
    return std::nullopt;
  }
  const std::string name = areaDirectoryName(tic.areaTag);
  // With an empty name the candidate would be the base directory itself.
  if (name.empty()) return std::nullopt;

  const std::optional<FtnAddress> sender = parseAddress(tic.from, cfg.own.main);
  if (!sender) {
    logMessage(" ? Q-Rax Error: Illegal address %s\n", tic.from.c_str());
    return std::nullopt;
  }
  const NodeEntry* node = findNode(cfg, *sender);
  if (!node) {
    logMessage(" ? Q-Rax Error: Unknown node %s\n", tic.from.c_str());
    return std::nullopt;
  }
  // The node's flag rules are evaluated for this sender, and flag A in the result is what permits
  // creating areas.
  const FlagSet permission = node->flagRules().applied(0, &*sender, cfg.own.main);
  if ((permission & flag::A) == 0) {
    logMessage(" ? Q-Rax Error: Creating area (%s) not permited for %s\n", tic.areaTag.c_str(),
               tic.from.c_str());
    return std::nullopt;
  }
  // Tested after the permission, so a node without flag A gets the same message whatever password
  // it sent. The password is masked before it goes to the log.
  if (!passwordMatches(*node, tic.password)) {
    logMessage(" ? Q-Rax Error: Creating area (%s) not permited for %s with password %s\n",
               tic.areaTag.c_str(), tic.from.c_str(), maskedPassword(tic.password).c_str());
    return std::nullopt;
  }
  const std::optional<std::string> dir =
      newAreaDirectory(cfg.creatPath, name, areas, cfg.programDir);
  if (!dir) return std::nullopt;
  const std::optional<std::size_t> slot = freeSlot(areas);
  if (!slot) return std::nullopt;

  AreaEntry& area = areas.entries[*slot];
  // A reused slot may still hold settings of its former area; this clears them.
  area = AreaEntry{};
  // Keeps the address the TIC was sent to only if it has a zone and is one of our own; otherwise
  // the main address is used.
  area.address = tic.to.zone != 0 && isOwnAddress(cfg.own, tic.to) ? tic.to : cfg.own.main;
  area.path.value = *dir;
  area.flags.value = cfg.defaultFlags;
  area.comment.value = formatLong("Area %s created %s.", tic.areaTag.c_str(),
                                  ftnDateText(platform::localTime(ctx.now)).c_str());
  area.tag.value = tic.areaTag;
  area.notify.value = cfg.defaultNotifyFile;
  area.group.value = cfg.creatGroup;

  // Formatted relative to the area's address, so that has to be set first.
  const std::string creator = formatAddressRelative(*sender, area.address);
  // The new area's flags are the default flags.
  if (area.flagsFor(0, &*sender) & flag::Y) {
    // With flag Y the creator both sends and receives: a default list "X" becomes "X creator" for
    // uplinks and downlinks. A creator the list already matches is not added twice.
    std::string list = cfg.defaultDownlink.value_or("");
    if (matchAddressList(list, *sender, area.address) == 0) list += " " + creator;
    area.uplinks.value = list;
    area.downlinks.value = list;
  } else {
    // Without flag Y the creator is the only uplink, and the downlinks are the default list
    // unchanged, which may be absent.
    area.uplinks.value = creator;
    area.downlinks.value = cfg.defaultDownlink;
  }

  logMessage(" \x10 Q-Rax: New area %s created by %s (%s)\n", tic.areaTag.c_str(),
             formatAddress(*sender).c_str(), dir->c_str());
  if (!area.downlinks.text().empty()) {
    logMessage(" \x10 Q-Rax: Automatically subscribed: %s\n", area.downlinks.text().c_str());
  }

  TemplateValues values = valuesOf(tic);
  values.sender = tic.from;
  // No file is being announced yet, so ~G prints 0.
  values.size = 0;
  values.areaComment = area.comment.value;
  // The result is ignored: the area stays even if nobody could be notified.
  notifyNewArea(cfg.newAreaNotify, area, values, ctx);
  return slot;
}

// Each word of the list is either an address, which gets netmail, or a file name, which gets the
// text appended. True means the list held something, not that a notice was delivered.
bool notifyNewArea(const std::optional<std::string>& list, const AreaEntry& area,
                   const TemplateValues& values, NotifyContext& ctx) {
  const MainConfig& cfg = ctx.cfg;
  if (!list || skipBlanks(*list).empty()) return false;
  // Must outlive the loop, because rest and word are views into it.
  const std::string used = cut(skipBlanks(*list), kAddressListUsed);
  const std::string tag = values.areaTag.value_or("");
  std::string_view rest = used;
  for (std::string_view word = takeWord(rest); !word.empty(); word = takeWord(rest)) {
    if (isAddressText(word)) {
      const std::optional<FtnAddress> to = parseAddress(word, cfg.own.main);
      // Zone and net must be positive, while node and point may be 0: 2:5/0 passes and 2:0/1 is
      // skipped. A bad address does not stop the rest of the list.
      if (!to || to->zone <= 0 || to->net <= 0 || to->node < 0 || to->point < 0) continue;
      logMessage(" \x10 Q-Rax: Creating New Area (%s) notify message to %s\n", tag.c_str(),
                 formatAddress(*to).c_str());
      NetmailMessage m;
      m.dest = *to;
      // Here ~A stands for our main address; in the file branch below it is the area's own
      // address.
      m.orig = cfg.own.main;
      m.toName = "SysOp";
      m.subject = "Q-Rax New Area Notification";
      m.textFile = cfg.programDir + kNewAreaTemplate;
      m.attribute = MessageAttribute::kPrivate | MessageAttribute::kKill | MessageAttribute::kLocal;
      m.flags = MessageFlags::kDir;
      m.values = values;
      m.time = ctx.now;
      if (writeStoredMessage(m, {cfg.mailOut, cfg.own.main})) ++ctx.messagesWritten;
    } else {
      const std::string file(word);
      logMessage(" ? Q-Rax: Creating New Area (%s) notify message to file %s\n", tag.c_str(),
                 file.c_str());
      appendTemplate(file, kNewAreaTemplate, area.address, values, ctx);
    }
  }
  return true;
}

bool notifyNewFile(const TicInfo& tic, const AreaEntry& area, int64_t size, NotifyContext& ctx) {
  const std::string& notify = area.notify.text();
  if (notify.empty()) return false;
  // A bare name is placed in the program directory; a name holding a path separator is used as it
  // stands.
  const std::string target =
      notify.find(kPathSep) != std::string::npos ? notify : ctx.cfg.programDir + notify;
  TemplateValues values = valuesOf(tic);
  values.size = static_cast<int32_t>(size);
  values.areaComment = area.comment.value;
  // ~U falls back to the origin when the TIC names no sender.
  values.sender = tic.from.empty() ? tic.origin : tic.from;
  return appendTemplate(target, kNewFileTemplate, area.address, values, ctx);
}

}  // namespace qrax
