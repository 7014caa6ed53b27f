// The node of the fault sweep (scripts/faults.sh) and the checker that runs after each fault and
// its second run. The checker reads the node back with the program's own readers (area table,
// file index, file lists, TICs, flow files, file boxes, delayed records, stored messages), so
// "reads back" means what the next run of qrax reads.
//
//   fault_node make DIR              the node with its areas and a first batch in the inbound
//   fault_node receive DIR           the mailer sent what was handed over; a second batch and a
//                                    robot request arrive
//   fault_node expect BASE TEMPLATE  what a clean run left in BASE that every run must keep
//   fault_node check POINT EXPECTED  the invariants of POINT; one line per broken one, exit 1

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
#include "forwarding/file_boxes.h"
#include "ftn/address.h"
#include "ftn/outbound.h"
#include "ftn/stored_message.h"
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

// A TIC handed over to a downlink for this file of this batch.
bool ticDescribes(const NodeView& n, const std::string& ticPath, const std::string& name,
                  const std::string& desc) {
  TicInfo tic;
  return readTic(ticPath, tic, n.cfg.own) == TicRead::kRead && equalsNoCase(tic.fileName, name) &&
         tic.description == desc;
}

// Everything the node has handed over to D: the paths its mailer will send (flow files,
// TOBESENT lists, file-attach subjects, delayed records) and the files in its boxes.
std::vector<std::string> handedTo(const NodeView& n, const FtnAddress& d) {
  std::vector<std::string> paths;
  auto addListLines = [&paths](const std::string& list) {
    for (std::string l : linesOf(list)) {
      if (!l.empty() && (l[0] == '^' || l[0] == '#' || l[0] == '~')) l.erase(0, 1);
      if (!l.empty()) paths.push_back(l);
    }
  };
  for (std::string_view ext : {kFlowNormal, kFlowHold, kFlowDirect}) {
    addListLines(outboundPath(n.cfg.binkOutbound, n.cfg.own.main.zone, d, ext, false));
  }
  for (bool hold : {false, true}) {
    for (bool longForm : {false, true}) {
      const std::string box = fileBoxName(n.cfg.fileBoxes, d, hold, longForm);
      addListLines(box + kToBeSentName);
      for (const std::string& f : filesOf(box)) paths.push_back(f);
    }
  }
  for (const std::string& f : filesOf(n.cfg.delayedDir)) {
    const std::optional<DelayedRecord> r = decodeDelayedRecord(slurp(f));
    if (!r || !(r->node == d)) continue;
    paths.push_back(r->path);
    if (!r->secondPath.empty()) paths.push_back(r->secondPath);
  }
  for (const std::string& f : filesOf(n.cfg.mailOut)) {
    const std::optional<StoredMessage> m = readStoredMessage(f);
    if (m && m->header.dest == d && (m->header.attribute & MessageAttribute::kFileAttached)) {
      paths.push_back(m->header.subject);
    }
  }
  return paths;
}

// The delivery of one file of the batch to one downlink.
struct Due {
  FtnAddress node;
  std::string path;  // as the toss names it: the area directory and the name
  std::string desc;
  bool withTic = false;

  std::string name() const { return std::string(fileNamePart(path)); }
};

enum class State { kNone, kFileOnly, kHanded, kStillDue };

// Handed over: the file and, when the downlink takes TICs, a TIC of this batch naming it; or a
// box copy of the same bytes. Still due: the toss of the next run sends it, by the rules of
// forwarding/toss.cpp: the index holds a record for the path that is not marked forwarded
// (date 0, or another date and time than the file's), and the record's kept TIC reads and
// describes the file in the area.
State stateOf(const NodeView& n, FileIndex& index, const Due& due, const std::string& identity) {
  const std::vector<std::string> paths = handedTo(n, due.node);
  bool file = false, tic = !due.withTic;
  for (const std::string& p : paths) {
    const std::string_view name = fileNamePart(p);
    if (p == due.path) file = true;
    if (equalsNoCase(name, due.name()) && p != due.path && identityOf(slurp(p)) == identity) {
      file = true;  // a box copy
    }
    if (!tic && name.size() > n.cfg.ticExtension.size() &&
        equalsNoCase(name.substr(name.size() - n.cfg.ticExtension.size()), n.cfg.ticExtension) &&
        ticDescribes(n, p, due.name(), due.desc)) {
      tic = true;
    }
  }
  if (file && tic) return State::kHanded;

  platform::FileInfo info;
  if (platform::statPath(due.path, info)) {
    if (const std::optional<IndexHit> hit = index.lookup(due.path)) {
      const std::tm t = platform::localTime(info.mtime);
      uint16_t date = 0, time = 0;
      if (t.tm_year >= 80) {
        date = static_cast<uint16_t>(((t.tm_year - 80) << 9) | ((t.tm_mon + 1) << 5) | t.tm_mday);
        time = static_cast<uint16_t>((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec / 2));
      }
      const bool forwarded =
          hit->record.date != 0 && hit->record.date == date && hit->record.time == time;
      TicInfo kept;
      if (!forwarded &&
          readTic(keptTicPath(hit->record, n.cfg.ticsDir, n.cfg.ticExtension), kept, n.cfg.own) ==
              TicRead::kRead &&
          equalsNoCase(kept.fileName, due.name()) && kept.description == due.desc) {
        return State::kStillDue;
      }
    }
  }
  return file ? State::kFileOnly : State::kNone;
}

// ---- Expectations --------------------------------------------------------------------------

// The received files of the batch: each TIC of the template's inbound with its file.
struct Received {
  std::string name, area, desc, identity;
};

// The node's directories are relative to the node, as qrax runs in it.
std::vector<Received> receivedIn(const std::string& templateDir) {
  const fs::path cwd = fs::current_path();
  fs::current_path(templateDir);
  const NodeView t(".");
  std::vector<Received> out;
  const std::string mask = "*" + t.cfg.ticExtension;
  for (const platform::DirEntry& e : platform::listDirectory(t.cfg.inbound, mask)) {
    TicInfo tic;
    if (readTic(t.cfg.inbound + e.name, tic, t.cfg.own) != TicRead::kRead) continue;
    const std::string file = t.cfg.inbound + tic.fileName;
    if (!fileExists(file)) continue;
    out.push_back({tic.fileName, toUpper(tic.areaTag), tic.description, identityOf(slurp(file))});
  }
  fs::current_path(cwd);
  return out;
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

std::string addressText(const FtnAddress& a) {
  return formatText("%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
}

// Lines: "area TAG", "links TAG DOWNLINKS", "copies IDENTITY N",
// "due ADDRESS PATH WITHTIC IDENTITY DESC".
int expect(const std::string& baseDir, const std::string& templateDir) {
  const std::vector<Received> received = receivedIn(templateDir);
  const std::string cwd = fs::current_path().string();
  fs::current_path(baseDir);
  NodeView base(".");
  for (const std::string& tag : base.tags()) std::cout << "area " << tag << "\n";
  // Subscriptions the robot answered must be in the table too.
  for (const AreaEntry& a : base.table.entries) {
    if (a.inUse() && a.tag.has()) {
      std::cout << "links " << toUpper(a.tag.text()) << " " << a.downlinks.text() << "\n";
    }
  }
  FileIndex index(base.cfg.programDir + "Q-RAX.BIN");
  index.open();
  index.load();
  for (const Received& r : received) {
    std::cout << "copies " << r.identity << " " << copiesOf(base, r.identity) << "\n";
    for (const AreaEntry& a : base.table.entries) {
      if (!a.inUse() || !equalsNoCase(a.tag.text(), r.area)) continue;
      const std::vector<std::string> dirs = areaDirectories(a, base.cfg.programDir);
      if (dirs.empty()) continue;
      std::vector<FtnAddress> links(kMaxListAddresses);
      links.resize(parseAddressWords(a.downlinks.text(), a.address, links));
      for (const FtnAddress& d : links) {
        for (bool withTic : {true, false}) {
          const Due due{d, dirs.front() + r.name, r.desc, withTic};
          const State s = stateOf(base, index, due, r.identity);
          if (s == State::kHanded || s == State::kStillDue) {
            std::cout << "due " << addressText(d) << " " << due.path << " " << withTic << " "
                      << r.identity << " " << r.desc << "\n";
            break;
          }
        }
      }
    }
  }
  index.save();
  fs::current_path(cwd);
  return 0;
}

int check(const std::string& pointDir, const std::string& expected) {
  std::vector<std::string> broken;
  const std::vector<std::string> want = linesOf(expected);
  fs::current_path(pointDir);
  NodeView n(".");
  broken = n.problems;

  const std::set<std::string> tags = n.tags();
  FileIndex index(n.cfg.programDir + "Q-RAX.BIN");
  platform::FileInfo bin;
  if (!platform::statPath(index.path(), bin) || bin.size % kIndexRecordSize != 0) {
    broken.push_back(formatText("Q-RAX.BIN holds %llu bytes, no whole number of records",
                                static_cast<unsigned long long>(bin.size)));
  }
  index.open();
  index.load();

  for (const std::string& w : want) {
    std::istringstream in(w);
    std::string kind;
    in >> kind;
    if (kind == "area") {
      std::string tag;
      in >> tag;
      if (n.tableRead && !tags.count(tag))
        broken.push_back("area " + tag + " missing from Q-RAX.TBL");
    } else if (kind == "links") {
      std::string tag, links;
      in >> tag;
      std::getline(in, links);
      for (const AreaEntry& a : n.table.entries) {
        if (a.inUse() && equalsNoCase(a.tag.text(), tag) && " " + a.downlinks.text() != links) {
          broken.push_back("area " + tag + " has downlinks '" + a.downlinks.text() + "', not '" +
                           links + "'");
        }
      }
    } else if (kind == "copies") {
      std::string identity;
      int most = 0;
      in >> identity >> most;
      const int now = copiesOf(n, identity);
      if (now < 1) broken.push_back("received file " + identity + " lost");
      if (now > most) {
        broken.push_back(formatText("received file %s held %d times", identity.c_str(), now));
      }
    } else if (kind == "due") {
      std::string address, path, identity, desc;
      int withTic = 0;
      in >> address >> path >> withTic >> identity;
      std::getline(in >> std::ws, desc);
      const std::optional<FtnAddress> d = parseAddress(address, n.cfg.own.main);
      if (!d) continue;
      const State s = stateOf(n, index, {*d, path, desc, withTic != 0}, identity);
      if (s == State::kNone || s == State::kFileOnly) {
        broken.push_back(path +
                         (s == State::kNone ? " neither handed over to " : " without its TIC to ") +
                         address + " nor still due");
      }
    }
  }
  index.save();

  for (const std::string& d : n.areaDirs()) {
    if (!n.cfg.fileList) break;
    const std::string list = d + *n.cfg.fileList;
    if (!fileExists(list)) continue;
    std::vector<ListEntry> entries;
    const std::string bytes = slurp(list);
    if (readFileList(list, entries, n.cfg.filelistComments) != ListRead::kRead ||
        (!bytes.empty() && !bytes.ends_with("\r\n"))) {
      broken.push_back("file list " + list + " does not parse");
    }
  }
  for (const std::string& b : broken) std::cout << b << "\n";
  return broken.empty() ? 0 : 1;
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
  if (a.size() == 3 && a[0] == "expect") return expect(absolute(a[1]), absolute(a[2]));
  if (a.size() == 3 && a[0] == "check") return check(absolute(a[1]), a[2]);
  std::cerr << "usage: fault_node make|receive DIR | expect BASE TEMPLATE | check POINT EXPECTED\n";
  return 2;
}
