// The node of the fault sweep (scripts/faults.sh), the expectations a complete run must meet
// (worked out from the node before any run), and the checker that runs after the clean run and
// after each fault and its second run. The checker reads the node back with the program's own
// readers (area table, file lists, TICs, flow files, file boxes, delayed records, stored
// messages), so "reads back" means what the next run of qrax reads.
//
//   fault_node make DIR              the node with its areas and a first batch in the inbound
//   fault_node receive DIR           the mailer sent what was handed over; a second batch and a
//                                    robot request arrive
//   fault_node expect TEMPLATE MODE  what a complete run of MODE (scan: -Scan -Toss, mgr: -Mgr,
//                                    index: -Index -Sort then -Scan -Toss) must leave, worked
//                                    out from the template's configuration, inbound and MAIL_IN
//   fault_node check POINT EXPECTED BASE
//                                    the expectations and invariants of POINT, and its file
//                                    lists equal to BASE's; one line per broken one, exit 1
//   fault_node lists DIR             the TOBESENT.$$$ lists the node's downlinks get

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "areas/file_index.h"
#include "areas/file_list.h"
#include "common/capacities.h"
#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "config/area_table.h"
#include "config/main_config.h"
#include "forwarding/delayed_files.h"
#include "forwarding/file_boxes.h"
#include "forwarding/to_be_sent.h"
#include "ftn/address.h"
#include "ftn/msg_file.h"
#include "ftn/outbound.h"
#include "ftn/tic.h"

namespace fs = std::filesystem;

namespace qrax::faults {
namespace {

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

void put(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string crlf(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

// A file's identity: its CRC-32 and size.
std::string identityOf(const std::string& bytes) {
  return formatText("%08X:%zu", crc32OfText(bytes), bytes.size());
}

std::string absolute(const std::string& dir) {
  std::string d = fs::absolute(dir).lexically_normal().string();
  if (d.back() != '/') d += '/';
  return d;
}

// ---- The node ------------------------------------------------------------------------------

// Every delivery kind among the downlinks of FWD: flow file, file box, TOBESENT list, netmail
// attach, and a node whose files always wait as delayed records.
void makeNode(const std::string& d) {
  put(d + "Q-RAX.CTL", crlf({"ADDRESS 2:5020/999",
                             "LogName qrax.log",
                             "INBOUND inbound",
                             "MAIL_IN netmail/in",
                             "MAIL_OUT netmail/out",
                             "BinkOutBOUND out",
                             "FileBoxes boxes",
                             "FlagsDir flags",
                             "CreatPath created",
                             "NewAreaNotify newareas.txt 2:5020/999",
                             "DefaultDownlink 21",
                             "FileList FILES.BBS",
                             "FileListFormat ~12N ~08S ~D",
                             "WaitPrompt 0",
                             "KillDupTics No",
                             "Node 2:5020/1 PW1 A +A",
                             "Node 2:5020/21 PW21 A +I -D",
                             "Node 2:5020/22 PW22 A +B",
                             "Node 2:5020/23 PW23 A +X +H",
                             "Node 2:5020/30 PW30 A",
                             "Node 2:5020/31 PW31 A +I +Z"}));
  put(d + "Q-RAX.TBL",
      crlf({"Path files/fwd/", " Area FWD", " Uplinks 1", " Downlinks 21 22 23 30 31", " Flags +K",
            "Path files/local/", " Area LOCAL", " Uplinks 1"}));
  put(d + "files/fwd/NODELIST.Z23", "nodelist of day 23\r\n");
  put(d + "files/local/README.TXT", "local readme\r\n");
  fs::create_directories(d + "netmail/in");
  fs::create_directories(d + "netmail/out");
}

std::vector<std::string> ticFor(const std::string& area, const std::string& file,
                                const std::string& content, const std::string& desc,
                                const std::vector<std::string>& extra = {}) {
  std::vector<std::string> lines = {"Area " + area,
                                    "Origin 2:5020/1",
                                    "From 2:5020/1",
                                    "File " + file,
                                    "Desc " + desc,
                                    formatText("Crc %08X", crc32OfText(content)),
                                    "Path 2:5020/1 1765886400 Tue Dec 16 12:00:00 2026 UTC",
                                    "Seenby 2:5020/1",
                                    "Pw PW1"};
  lines.insert(lines.end(), extra.begin(), extra.end());
  return lines;
}

// The batches arrive a day apart, so a new version of a file never carries the date the index
// recorded for the old one.
constexpr int64_t kFirstBatchTime = 1765800000;
constexpr int64_t kSecondBatchTime = kFirstBatchTime + 86400;

void receiveFile(const std::string& d, const std::string& tic, const std::string& area,
                 const std::string& file, const std::string& content, const std::string& desc,
                 int64_t mtime, const std::vector<std::string>& extra = {}) {
  put(d + "inbound/" + file, content);
  platform::setModTime(d + "inbound/" + file, mtime);
  put(d + "inbound/" + tic, crlf(ticFor(area, file, content, desc, extra)));
}

void firstBatch(const std::string& d) {
  receiveFile(d, "aa000001.tic", "FWD", "DUP.ZIP", "the same bytes twice", "First batch",
              kFirstBatchTime);
  receiveFile(d, "aa000002.tic", "FWD", "UPDATE.ZIP", "update, first version", "First batch",
              kFirstBatchTime);
}

// A request as a mailer leaves it in MAIL_IN: the robot subscribes 2:5020/1 to LOCAL.
std::string robotRequest() {
  StoredMessageHeader h;
  h.fromName = "Sysop One";
  h.toName = "Q-Rax";
  h.subject = "PW1";
  h.date = "01 Jan 26  12:00:00";
  h.orig = {2, 5020, 1, 0};
  h.dest = {2, 5020, 999, 0};
  h.attribute = MessageAttribute::kPrivate;
  const StoredMessageBytes head = encodeStoredMessageHeader(h);
  std::string bytes(head.begin(), head.end());
  bytes += "\x01INTL 2:5020/999 2:5020/1\r\x01MSGID: 2:5020/1 4e4f5445\r+LOCAL\r%LIST\r";
  bytes += '\0';
  return bytes;
}

// The mailer took everything handed over; new files with their TICs arrive: a new file, a
// Replaces, a new version of a file under its old name, a duplicate, an area created on demand,
// a file of an area without downlinks.
void secondBatch(const std::string& d) {
  for (const char* dir : {"out", "boxes", "netmail/out", "OUTBOUND", "DELAYED"}) {
    fs::remove_all(d + dir);
  }
  fs::create_directories(d + "netmail/out");
  receiveFile(d, "bb000001.tic", "FWD", "NEW1.ZIP", "a new file", "Second batch", kSecondBatchTime);
  receiveFile(d, "bb000002.tic", "FWD", "NODELIST.Z60", "nodelist of day 60\r\n", "Second batch",
              kSecondBatchTime, {"Replaces NODELIST.Z23"});
  receiveFile(d, "bb000003.tic", "FWD", "UPDATE.ZIP", "update, second version", "Second batch",
              kSecondBatchTime);
  receiveFile(d, "bb000004.tic", "FWD", "DUP.ZIP", "the same bytes twice", "Second batch",
              kSecondBatchTime);
  receiveFile(d, "bb000005.tic", "NEWAREA", "NEWS.TXT", "news of the week\r\n", "Second batch",
              kSecondBatchTime);
  receiveFile(d, "bb000006.tic", "LOCAL", "LOCAL1.TXT", "for local eyes\r\n", "Second batch",
              kSecondBatchTime);
  put(d + "netmail/in/1.msg", robotRequest());
}

// ---- Reading a node back -------------------------------------------------------------------

struct NodeView {
  std::string dir;
  MainConfig cfg;
  AreaTable table;
  bool tableRead = false;
  std::vector<std::string> problems;

  explicit NodeView(const std::string& nodeDir) : dir(absolute(nodeDir)) {
    ConfigReadResult read = readMainConfig(dir + "Q-RAX.CTL", dir);
    cfg = std::move(read.config);
    if (read.error) problems.push_back("Q-RAX.CTL cannot be read");
    FileHandle f(platform::openFile(dir + "Q-RAX.TBL", "rb"));
    tableRead = f && platform::fileLength(f.get()) > 0 && readAreaTable(f.get(), cfg, table);
    if (!tableRead) problems.push_back("Q-RAX.TBL does not read back");
  }

  const AreaEntry* area(const std::string& tag) const {
    for (const AreaEntry& a : table.entries) {
      if (a.inUse() && equalsNoCase(a.tag.text(), tag)) return &a;
    }
    return nullptr;
  }

  std::vector<std::string> areaDirs() const {
    std::vector<std::string> dirs;
    for (const AreaEntry& a : table.entries) {
      if (!a.inUse()) break;
      for (const std::string& d : areaDirectories(a, cfg.programDir)) {
        if (std::find(dirs.begin(), dirs.end(), d) == dirs.end()) dirs.push_back(d);
      }
    }
    return dirs;
  }

  std::set<std::string> tags() const {
    std::set<std::string> out;
    for (const AreaEntry& a : table.entries) {
      if (a.inUse() && a.tag.has()) out.insert(toUpper(a.tag.text()));
    }
    return out;
  }
};

// Paths relative to the node, as the program builds them (cwd is the node).
std::vector<std::string> filesOf(const std::string& dir) {
  std::vector<std::string> out;
  for (const platform::DirEntry& e : platform::listDirectory(dir, "", platform::kListFiles)) {
    out.push_back(dir + e.name);
  }
  return out;
}

std::vector<std::string> linesOf(const std::string& path) {
  std::vector<std::string> out;
  std::istringstream in(slurp(path));
  for (std::string l; std::getline(in, l);) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    out.push_back(l);
  }
  return out;
}

std::string addressText(const FtnAddress& a) {
  return formatText("%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
}

std::vector<FtnAddress> addressesIn(std::string_view text, const FtnAddress& base) {
  std::vector<FtnAddress> out(kMaxListAddresses);
  out.resize(parseAddressWords(text, base, out));
  return out;
}

// How a downlink gets its files, by its flag set as the toss works it out.
enum class Method { kBox, kFlow, kToBeSent, kAttach, kDelayed };
constexpr const char* kMethodNames[] = {"box", "flow", "tobesent", "attach", "delayed"};

FlagSet flagsOf(const MainConfig& cfg, const AreaEntry& area, const FtnAddress& r) {
  FlagSet set = flag::kDefault;
  if (const NodeEntry* node = findNode(cfg, r)) applyFlagText(node->flags, set, &r, area.address);
  applyFlagText(area.flags.text(), set, &r, area.address);
  return set;
}

Method methodOf(FlagSet set) {
  if (set & flag::B) return Method::kBox;
  if ((set & flag::I) && (set & flag::Z)) return Method::kDelayed;
  if (set & flag::I) return Method::kFlow;
  if (set & flag::X) return Method::kToBeSent;
  return Method::kAttach;
}

std::vector<std::string> toBeSentLists(const NodeView& n, const FtnAddress& d) {
  return {fileBoxName(n.cfg.fileBoxes, d, true, false) + kToBeSentName,
          fileBoxName(n.cfg.fileBoxes, d, false, false) + kToBeSentName};
}

// What the node has handed over to D by one method: the paths its mailer will send (flow files,
// TOBESENT lists, file-attach subjects, delayed records) or the files in D's boxes.
std::vector<std::string> handedTo(const NodeView& n, const FtnAddress& d, Method method) {
  std::vector<std::string> paths;
  auto addListLines = [&paths](const std::string& list) {
    for (std::string l : linesOf(list)) {
      if (!l.empty() && (l[0] == '^' || l[0] == '#' || l[0] == '~')) l.erase(0, 1);
      if (!l.empty()) paths.push_back(l);
    }
  };
  switch (method) {
    case Method::kFlow:
      for (std::string_view ext : {kFlowNormal, kFlowHold, kFlowDirect}) {
        addListLines(outboundPath(n.cfg.binkOutbound, n.cfg.own.main.zone, d, ext, false));
      }
      break;
    case Method::kToBeSent:
      for (const std::string& list : toBeSentLists(n, d)) addListLines(list);
      break;
    case Method::kBox:
      for (bool hold : {false, true}) {
        for (bool longForm : {false, true}) {
          for (const std::string& f : filesOf(fileBoxName(n.cfg.fileBoxes, d, hold, longForm))) {
            paths.push_back(f);
          }
        }
      }
      break;
    case Method::kDelayed:
      for (const std::string& f : filesOf(n.cfg.delayedDir)) {
        const std::optional<DelayedRecord> r = decodeDelayedRecord(slurp(f));
        if (!r || !(r->node == d)) continue;
        paths.push_back(r->path);
        if (!r->secondPath.empty()) paths.push_back(r->secondPath);
      }
      break;
    case Method::kAttach:
      for (const std::string& f : filesOf(n.cfg.mailOut)) {
        const std::optional<StoredMessage> m = readStoredMessage(f);
        if (m && m->header.dest == d && (m->header.attribute & MessageAttribute::kFileAttached)) {
          paths.push_back(m->header.subject);
        }
      }
      break;
  }
  return paths;
}

// A file's identity: its CRC-32 and size, or nothing when it cannot be read.
std::string identityOfFile(const std::string& path) {
  return fileExists(path) ? identityOf(slurp(path)) : std::string();
}

// Copies of the bytes in the inbound and in every area directory.
int copiesOf(const NodeView& n, const std::string& identity) {
  std::vector<std::string> dirs = n.areaDirs();
  dirs.push_back(n.cfg.inbound);
  int count = 0;
  for (const std::string& d : dirs) {
    for (const std::string& f : filesOf(d)) count += identityOf(slurp(f)) == identity;
  }
  return count;
}

// ---- Expectations --------------------------------------------------------------------------
//
// Worked out from the template alone, before any run, so that no run can lower them:
//   area TAG                        the area is in Q-RAX.TBL
//   links TAG ADDRESS...            its downlinks, as a set
//   copies IDENTITY N               the bytes of a received file are held N times (inbound and
//                                   areas): a scan moves, never copies or drops
//   placed PATH IDENTITY            the received file is in its area
//   listed LIST NAME SIZE DESC      the area's file list names it once, with its size and the
//                                   TIC's description
//   unlisted LIST NAME              a replaced file is no longer in the list
//   gone PATH                       a replaced file, or the handled robot request
//   due ADDRESS METHOD TIC PATH DESC
//                                   the downlink got the file (and, TIC 1, a TIC describing it)
//                                   by its method or as a delayed record
//   reply ADDRESS                   the robot answered the system

struct Expect {
  const NodeView& t;
  bool scan;
  std::map<std::string, std::set<std::string>> links;  // area -> downlinks
  std::vector<std::string> lines;

  void addLinks(const std::string& tag, const std::vector<FtnAddress>& downlinks) {
    std::set<std::string>& l = links[tag];
    for (const FtnAddress& d : downlinks) l.insert(addressText(d));
  }

  // One TIC of the inbound with its file.
  void received(const TicInfo& tic, const std::string& inboundFile) {
    const std::string identity = identityOf(slurp(inboundFile));
    lines.push_back(formatText("copies %s %d", identity.c_str(), copiesOf(t, identity)));
    if (!scan) return;
    const std::string tag = toUpper(tic.areaTag);
    const AreaEntry* a = t.area(tag);
    AreaEntry created;
    if (!a) {
      // An area created for the TIC: its directory under CreatPath, the default downlinks.
      const std::optional<FtnAddress> from = parseAddress(tic.from, t.cfg.own.main);
      const NodeEntry* sender = from ? findNode(t.cfg, *from) : nullptr;
      FlagSet set = flag::kDefault;
      if (sender) applyFlagText(sender->flags, set, &*from, t.cfg.own.main);
      if (t.cfg.creatPath.empty() || !(set & flag::A)) return;
      created.address = t.cfg.own.main;
      created.tag.value = tag;
      created.path.value = t.cfg.creatPath + tag + "/";
      created.downlinks.value = t.cfg.defaultDownlink.value_or("");
      lines.push_back("area " + tag);
      addLinks(tag, addressesIn(created.downlinks.text(), created.address));
      a = &created;
    }
    const std::string dir =
        a == &created ? created.path.text() : areaDirectories(*a, t.cfg.programDir).front();
    // The same bytes under the same name in the area: a duplicate, which stays in the inbound.
    if (identityOfFile(dir + tic.fileName) == identity) return;
    lines.push_back("placed " + dir + tic.fileName + " " + identity);
    const std::string list = t.cfg.fileList ? dir + *t.cfg.fileList : std::string();
    if (!list.empty()) {
      lines.push_back(formatText("listed %s %s %lld %s", list.c_str(), tic.fileName.c_str(),
                                 static_cast<long long>(fs::file_size(inboundFile)),
                                 tic.description.c_str()));
    }
    if (!tic.replaces.empty() && tic.replaces != tic.fileName && fileExists(dir + tic.replaces)) {
      lines.push_back("gone " + dir + tic.replaces);
      if (!list.empty()) lines.push_back("unlisted " + list + " " + tic.replaces);
    }
    std::vector<FtnAddress> seen = addressesIn(tic.seenBy, t.cfg.own.main);
    for (const std::string& l : {tic.origin, tic.from}) {
      if (std::optional<FtnAddress> x = parseAddress(l, t.cfg.own.main)) seen.push_back(*x);
    }
    for (const FtnAddress& d : addressesIn(a->downlinks.text(), a->address)) {
      if (std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
      const FlagSet set = flagsOf(t.cfg, *a, d);
      if (set & (flag::W | flag::P)) continue;
      lines.push_back(formatText("due %s %s %d %s%s %s", addressText(d).c_str(),
                                 kMethodNames[static_cast<int>(methodOf(set))],
                                 (set & flag::T) ? 1 : 0, dir.c_str(), tic.fileName.c_str(),
                                 tic.description.c_str()));
    }
  }

  // A robot request: each "+TAG" line of a system that gave its password links it to the area.
  void request(const std::string& path) {
    const std::optional<StoredMessage> m = readStoredMessage(path);
    if (!m) return;
    const NodeEntry* node = findNode(t.cfg, m->header.orig);
    if (!node || !equalsNoCase(m->header.subject, node->password)) return;
    lines.push_back("gone " + path);
    lines.push_back("reply " + addressText(m->header.orig));
    std::istringstream in(m->text);
    for (std::string l; std::getline(in, l, '\r');) {
      if (l.size() > 1 && l[0] == '+' && t.area(toUpper(l.substr(1)))) {
        links[toUpper(l.substr(1))].insert(addressText(m->header.orig));
      }
    }
  }
};

// The node's directories are relative to the node, as qrax runs in it.
int expect(const std::string& templateDir, const std::string& mode) {
  if (mode != "scan" && mode != "mgr" && mode != "index") return 2;
  fs::current_path(templateDir);
  const NodeView t(".");
  Expect e{t, mode != "mgr", {}, {}};
  for (const AreaEntry& a : t.table.entries) {
    if (!a.inUse() || !a.tag.has()) continue;
    e.lines.push_back("area " + toUpper(a.tag.text()));
    e.addLinks(toUpper(a.tag.text()), addressesIn(a.downlinks.text(), a.address));
  }
  std::vector<platform::DirEntry> tics =
      platform::listDirectory(t.cfg.inbound, "*" + t.cfg.ticExtension);
  std::sort(tics.begin(), tics.end(), [](const auto& x, const auto& y) { return x.name < y.name; });
  for (const platform::DirEntry& entry : tics) {
    TicInfo tic;
    if (readTic(t.cfg.inbound + entry.name, tic, t.cfg.own) != TicRead::kRead) continue;
    if (fileExists(t.cfg.inbound + tic.fileName)) e.received(tic, t.cfg.inbound + tic.fileName);
  }
  if (mode == "mgr") {
    for (const std::string& f : filesOf(t.cfg.mailIn)) e.request(f);
  }
  for (const auto& [tag, downlinks] : e.links) {
    std::string line = "links " + tag;
    for (const std::string& d : downlinks) line += " " + d;
    e.lines.push_back(line);
  }
  for (const std::string& l : e.lines) std::cout << l << "\n";
  return 0;
}

// A TIC handed over to a downlink for this file of this batch.
bool ticDescribes(const NodeView& n, const std::string& ticPath, const std::string& name,
                  const std::string& desc) {
  const std::string_view file = fileNamePart(ticPath);
  const std::string& ext = n.cfg.ticExtension;
  if (file.size() <= ext.size() || !equalsNoCase(file.substr(file.size() - ext.size()), ext)) {
    return false;
  }
  TicInfo tic;
  return readTic(ticPath, tic, n.cfg.own) == TicRead::kRead && equalsNoCase(tic.fileName, name) &&
         tic.description == desc;
}

// The file and (withTic) a TIC describing it handed over to D by its method, or either one held
// back in a delayed record. An empty text when they are; else what is missing.
std::string deliveryProblem(const NodeView& n, const FtnAddress& d, Method method, bool withTic,
                            const std::string& path, const std::string& desc) {
  const std::string name(fileNamePart(path));
  const std::string identity = identityOfFile(path);
  bool file = false, tic = !withTic;
  for (Method m : {method, Method::kDelayed}) {
    for (const std::string& p : handedTo(n, d, m)) {
      // A box holds a copy of the bytes under the file's name.
      if (p == path || (m == Method::kBox && equalsNoCase(fileNamePart(p), name) &&
                        identityOfFile(p) == identity)) {
        file = true;
      }
      if (!tic && ticDescribes(n, p, name, desc)) tic = true;
    }
  }
  if (file && tic) return {};
  return file  ? "its TIC is missing"
         : tic ? "its TIC is there but the file is missing"
               : "neither the file nor its TIC is there";
}

std::map<std::string, std::string> fileListsOf(const NodeView& n) {
  std::map<std::string, std::string> lists;
  if (!n.cfg.fileList) return lists;
  for (const std::string& d : n.areaDirs()) {
    const std::string list = d + *n.cfg.fileList;
    if (fileExists(list)) lists[list] = slurp(list);
  }
  return lists;
}

// The lines of a text in sorted order.
std::vector<std::string> sortedLines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  std::sort(lines.begin(), lines.end());
  return lines;
}

int check(const std::string& pointDir, const std::string& expected, const std::string& baseDir) {
  const std::vector<std::string> want = linesOf(expected);
  std::map<std::string, std::string> baseLists;
  {
    fs::current_path(baseDir);
    baseLists = fileListsOf(NodeView("."));
  }
  fs::current_path(pointDir);
  NodeView n(".");
  std::vector<std::string> broken = n.problems;

  const std::set<std::string> tags = n.tags();
  platform::FileInfo bin;
  if (!platform::statPath(n.cfg.programDir + "Q-RAX.BIN", bin) ||
      bin.size % kIndexRecordSize != 0) {
    broken.push_back(formatText("Q-RAX.BIN holds %llu bytes, no whole number of records",
                                static_cast<unsigned long long>(bin.size)));
  }

  for (const std::string& w : want) {
    std::istringstream in(w);
    std::string kind;
    in >> kind;
    if (kind == "area") {
      std::string tag;
      in >> tag;
      if (n.tableRead && !tags.count(tag)) {
        broken.push_back("area " + tag + " missing from Q-RAX.TBL");
      }
    } else if (kind == "links") {
      std::string tag, rest;
      in >> tag;
      std::getline(in, rest);
      std::set<std::string> now;
      if (const AreaEntry* a = n.area(tag)) {
        for (const FtnAddress& d : addressesIn(a->downlinks.text(), a->address)) {
          now.insert(addressText(d));
        }
      }
      std::string have;
      for (const std::string& d : now) have += " " + d;
      if (n.tableRead && have != rest) {
        broken.push_back("area " + tag + " has downlinks '" + have + "', not '" + rest + "'");
      }
    } else if (kind == "copies") {
      std::string identity;
      int count = 0;
      in >> identity >> count;
      const int now = copiesOf(n, identity);
      if (now != count) {
        broken.push_back(
            formatText("received file %s held %d times, not %d", identity.c_str(), now, count));
      }
    } else if (kind == "placed") {
      std::string path, identity;
      in >> path >> identity;
      if (identityOfFile(path) != identity) broken.push_back(path + " is not in its area");
    } else if (kind == "listed" || kind == "unlisted") {
      std::string list, name, desc;
      long long size = -1;
      in >> list >> name;
      if (kind == "listed") in >> size;
      std::getline(in >> std::ws, desc);
      std::vector<ListEntry> entries;
      readFileList(list, entries, n.cfg.filelistComments);
      int found = 0;
      bool right = false;
      for (const ListEntry& e : entries) {
        if (e.raw() || !equalsNoCase(e.name, name)) continue;
        ++found;
        right = e.size == size && e.description == desc;
      }
      if (kind == "unlisted" && found > 0) broken.push_back(list + " still names " + name);
      if (kind == "listed" && (found != 1 || !right)) {
        broken.push_back(formatText("%s names %s %d times%s", list.c_str(), name.c_str(), found,
                                    found == 1 ? ", not with its size and description" : ""));
      }
    } else if (kind == "gone") {
      std::string path;
      in >> path;
      if (fileExists(path)) broken.push_back(path + " is still there");
    } else if (kind == "reply") {
      std::string address;
      in >> address;
      const std::optional<FtnAddress> d = parseAddress(address, n.cfg.own.main);
      bool replied = false;
      for (const std::string& f : filesOf(n.cfg.mailOut)) {
        const std::optional<StoredMessage> m = readStoredMessage(f);
        replied = replied || (m && d && m->header.dest == *d);
      }
      if (!replied) broken.push_back("no robot reply to " + address);
    } else if (kind == "due") {
      std::string address, method, path, desc;
      int withTic = 1;
      in >> address >> method >> withTic >> path;
      std::getline(in >> std::ws, desc);
      const std::optional<FtnAddress> d = parseAddress(address, n.cfg.own.main);
      const auto m = std::find(std::begin(kMethodNames), std::end(kMethodNames), method);
      if (!d || m == std::end(kMethodNames)) {
        broken.push_back("expectation not understood: " + w);
        continue;
      }
      const std::string problem = deliveryProblem(
          n, *d, static_cast<Method>(m - std::begin(kMethodNames)), withTic != 0, path, desc);
      if (!problem.empty()) {
        broken.push_back(path + " not handed over to " + address + " (" + method + "): " + problem);
      }
    }
  }

  // Every file list parses, ends its lines, and says what the clean run's says.
  const std::map<std::string, std::string> lists = fileListsOf(n);
  for (const auto& [list, bytes] : lists) {
    std::vector<ListEntry> entries;
    if (readFileList(list, entries, n.cfg.filelistComments) != ListRead::kRead ||
        (!bytes.empty() && !bytes.ends_with("\r\n"))) {
      broken.push_back("file list " + list + " does not parse");
    }
    const auto base = baseLists.find(list);
    if (base == baseLists.end()) {
      broken.push_back("file list " + list + " is there, after a clean run it is not");
    } else if (base->second != bytes && sortedLines(base->second) != sortedLines(bytes)) {
      // A file the fault held back is placed by the later run, so its line may come later in
      // the list; every line must still be there, once.
      broken.push_back("file list " + list + " differs from a clean run's");
    }
  }
  for (const auto& [list, bytes] : baseLists) {
    if (!lists.count(list)) broken.push_back("file list " + list + " is missing");
  }
  for (const std::string& b : broken) std::cout << b << "\n";
  return broken.empty() ? 0 : 1;
}

// The TOBESENT.$$$ lists of the downlinks that take their files by one, as the program names
// them.
int lists(const std::string& dir) {
  fs::current_path(dir);
  const NodeView n(".");
  std::set<std::string> out;
  for (const AreaEntry& a : n.table.entries) {
    if (!a.inUse()) continue;
    for (const FtnAddress& d : addressesIn(a.downlinks.text(), a.address)) {
      if (methodOf(flagsOf(n.cfg, a, d)) != Method::kToBeSent) continue;
      for (const std::string& l : toBeSentLists(n, d)) out.insert(l);
    }
  }
  for (const std::string& l : out) std::cout << l << "\n";
  return 0;
}

}  // namespace
}  // namespace qrax::faults

int main(int argc, char** argv) {
  using namespace qrax::faults;
  const std::vector<std::string> a(argv + 1, argv + argc);
  if (a.size() == 2 && a[0] == "make") {
    makeNode(absolute(a[1]));
    firstBatch(absolute(a[1]));
    return 0;
  }
  if (a.size() == 2 && a[0] == "receive") {
    secondBatch(absolute(a[1]));
    return 0;
  }
  if (a.size() == 3 && a[0] == "expect") return expect(absolute(a[1]), a[2]);
  if (a.size() == 4 && a[0] == "check") {
    const std::string expected = fs::absolute(a[2]).string();
    return check(absolute(a[1]), expected, absolute(a[3]));
  }
  if (a.size() == 2 && a[0] == "lists") return lists(absolute(a[1]));
  std::cerr << "usage: fault_node make|receive|lists DIR | expect TEMPLATE scan|mgr|index"
               " | check POINT EXPECTED BASE\n";
  return 2;
}
