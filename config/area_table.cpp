#include "config/area_table.h"

#include <algorithm>
#include <initializer_list>

#include "common/capacities.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"
#include "config/main_config.h"

namespace qrax {

const std::string& AreaField::text() const {
  static const std::string kEmpty;
  return value ? *value : kEmpty;
}

namespace {

// Uplinks and Downlinks lines accumulate; past this length (512 addresses of the longest form)
// further addresses of an entry are dropped rather than letting one table eat the memory.
constexpr std::size_t kListTextMax = kMaxListAddresses * 28;
// Header and trailing comment blocks stop growing here; the rest of a huge block is dropped.
constexpr std::size_t kCommentBlockMax = 64 * 1024;

enum class FieldKind { kText, kAka, kList, kSemaphore, kStart };

struct FieldKeyword {
  const char* name;
  FieldKind kind;
  AreaField AreaEntry::*field;
};

// Recognised as prefixes without regard to case, in this order.
const FieldKeyword kFieldKeywords[] = {
    {"Exclude", FieldKind::kText, &AreaEntry::exclude},
    {"AKA", FieldKind::kAka, nullptr},
    {"Template", FieldKind::kText, &AreaEntry::templ},
    {"Exec", FieldKind::kText, &AreaEntry::exec},
    {"Notify", FieldKind::kText, &AreaEntry::notify},
    {"Downlinks", FieldKind::kList, &AreaEntry::downlinks},
    {"Uplinks", FieldKind::kList, &AreaEntry::uplinks},
    {"Semaphore", FieldKind::kSemaphore, &AreaEntry::semaphore},
    {"Flags", FieldKind::kText, &AreaEntry::flags},
    {"Group", FieldKind::kText, &AreaEntry::group},
    {"Comment", FieldKind::kText, &AreaEntry::comment},
    {"Desc", FieldKind::kText, &AreaEntry::comment},
    {"EchoTag", FieldKind::kText, &AreaEntry::tag},
    {"Tag", FieldKind::kText, &AreaEntry::tag},
    {"Area", FieldKind::kText, &AreaEntry::tag},
    {"Entry", FieldKind::kStart, nullptr},
    {"Path ", FieldKind::kStart, nullptr},
};

struct TableLine {
  std::string text;                    // the whole line, outer blanks removed
  std::string content;                 // before ';', outer blanks removed
  std::optional<std::string> comment;  // after the first ';'
};

// One line of the file without its line feed. Past kTableLineMax bytes the line is dropped up to
// its end: read as a line of its own, the tail of a long value could start an entry.
bool readTableLine(std::FILE* f, std::string& line) {
  line.clear();
  int c = std::getc(f);
  if (c == EOF) return false;
  for (; c != EOF && c != '\n'; c = std::getc(f)) {
    if (line.size() < kTableLineMax) line.push_back(static_cast<char>(c));
  }
  return true;
}

// False for a line that is empty once cleaned.
bool splitLine(std::string piece, TableLine& line) {
  piece.erase(std::min(piece.find_first_of(std::string_view("\0\r\n", 3)), piece.size()));
  for (char& c : piece) {
    if (c == '\t' || static_cast<unsigned char>(c) == 0xB3) c = ' ';
  }
  trimRightInPlace(piece);
  std::string_view text = skipBlanks(piece);
  if (text.empty()) return false;
  std::size_t semicolon = text.find(';');
  line.comment.reset();
  if (semicolon != std::string_view::npos) line.comment = std::string(text.substr(semicolon + 1));
  line.content = trimRight(skipBlanks(text.substr(0, semicolon)));
  line.text = text;
  return true;
}

const FieldKeyword* matchKeyword(std::string_view content, std::string_view& value) {
  for (const FieldKeyword& k : kFieldKeywords) {
    if (!startsWithNoCase(content, k.name)) continue;
    value = content.substr(std::string_view(k.name).size());
    value.remove_prefix(std::min(value.find_first_not_of(' '), value.size()));
    return &k;
  }
  return nullptr;
}

void appendComment(std::optional<std::string>& block, const std::optional<std::string>& comment) {
  if (!comment) return;
  std::string& text = block ? *block : block.emplace();
  if (text.size() + 3 + comment->size() > kCommentBlockMax) return;
  text += "\r\n;";
  text += *comment;
}

// The addresses are a normalised list: they begin with the blank that separates them from the
// ones already there.
void appendNormalised(AreaField& list, std::string_view addresses) {
  std::string& text = list.value ? *list.value : list.value.emplace();
  std::size_t room = kListTextMax - std::min(kListTextMax, text.size());
  if (addresses.size() > room) {
    // Only whole addresses: the list element before the cut ends at a blank.
    std::size_t blank = addresses.substr(0, room + 1).rfind(' ');
    addresses = addresses.substr(0, blank == std::string_view::npos ? 0 : blank);
  }
  text += addresses;
}

// A line may hold more than one list text: it is taken in pieces of whole addresses, so the
// rewrite, not the reader, decides what no longer fits (and says so).
void appendList(AreaField& list, std::string_view value, const FtnAddress& base) {
  while (true) {
    std::string_view used = usedAddressListText(value);
    if (used.empty()) {
      // Only blanks left, or one word longer than a list text, which is no address.
      if (takeWord(value).empty()) return;
      continue;
    }
    appendNormalised(list, normaliseAddressList(used, base));
    value.remove_prefix(static_cast<std::size_t>(used.data() - value.data()) + used.size());
  }
}

// The words of a list value that are no address: the rewrite would drop them.
std::string notAddresses(std::string_view value, const FtnAddress& base) {
  std::string words;
  for (std::string_view w = takeWord(value); !w.empty(); w = takeWord(value)) {
    if (parseAddress(w, base)) continue;
    if (!words.empty()) words += ' ';
    words += w;
  }
  return words;
}

// The path of an Entry/Path line with its mask completed.
std::string completePath(std::string_view value) {
  std::string path(value);
  if (path.front() == '@') return path;
  if (path.back() == kPathSep) return path + "*.*";
  if (path.find_first_of("*?") == std::string::npos && pathExists(path)) {
    return path + kPathSep + "*.*";
  }
  return path;
}

void applyField(const FieldKeyword& k, std::string_view value,
                const std::optional<std::string>& comment, const MainConfig& cfg,
                AreaEntry& entry) {
  switch (k.kind) {
    case FieldKind::kText:
      (entry.*k.field).value = std::string(value);
      (entry.*k.field).comment = comment;
      break;
    case FieldKind::kAka:
      entry.address = parseAddress(value, cfg.own.main).value_or(cfg.own.main);
      entry.addressComment = comment;
      break;
    case FieldKind::kList:
      if (!value.empty()) appendList(entry.*k.field, value, entry.address);
      // A long list is written on two lines and only the first carries the comment.
      if (comment) (entry.*k.field).comment = comment;
      break;
    case FieldKind::kSemaphore:
      if (value.empty()) break;
      entry.semaphore.value = std::string(value);
      entry.semaphore.comment = comment;
      break;
    case FieldKind::kStart:
      break;
  }
}

// Buffered writes of the table; remembers the first short write.
class TableWriter {
 public:
  explicit TableWriter(std::FILE* f) : f_(f) {}
  void put(std::string_view s) {
    if (ok_ && !platform::writeBytes(f_, s)) ok_ = false;
  }
  bool finish() { return ok_ && std::fflush(f_) == 0; }

 private:
  std::FILE* f_;
  bool ok_ = true;
};

constexpr std::size_t kLabelWidth = 14;
constexpr std::size_t kValueWidth = 30;

std::string label(std::string_view name) {
  std::string text = " ";
  text += name;
  text.resize(std::max(kLabelWidth, text.size()), ' ');
  return text;
}

// " Name         %-30s  %s%s" with its trailing blanks removed.
std::string fieldLine(std::string_view name, std::string_view value,
                      const std::optional<std::string>& comment) {
  std::string line = label(name);
  line += value;
  line.append(kValueWidth - std::min(kValueWidth, value.size()), ' ');
  line += "  ";
  if (comment && !comment->empty()) {
    line += ';';
    line += *comment;
  }
  trimRightInPlace(line);
  return line + "\r\n";
}

// A long list goes on two lines, cut at a blank near its middle (or after 60 characters).
void writeList(TableWriter& w, std::string_view name, const AreaField& list) {
  std::string_view first = skipBlanks(list.text());
  std::string_view rest;
  std::size_t n = first.size();
  std::size_t splitAt = n >= 122 ? n / 2 : 60;
  if (n >= splitAt) {
    std::size_t blank = first.find(' ', splitAt - 2);
    if (blank != std::string_view::npos) {
      rest = skipBlanks(first.substr(blank + 1));
      first = first.substr(0, blank);
    }
  }
  w.put(fieldLine(name, first, list.comment));
  if (!rest.empty()) {
    w.put(label(name));
    w.put(rest);
    w.put("\r\n");
  }
}

void writeTextBlock(TableWriter& w, const std::optional<std::string>& block) {
  if (!block || block->empty()) return;
  w.put(trimRight(*block));
  w.put("\r\n");
}

// The stored list replaced by its normal form; what lies beyond the length of a list text in the
// file is lost, and the operator hears of it.
void normaliseStoredList(AreaField& list, const char* what, const AreaEntry& e) {
  if (!list.value) return;
  std::string_view text = *list.value;
  std::string_view used = usedAddressListText(text);
  std::string_view rest =
      text.substr(static_cast<std::size_t>(used.data() - text.data()) + used.size());
  if (rest.find_first_not_of(' ') != std::string_view::npos) {
    const std::string& name = e.tag.text().empty() ? e.path.text() : e.tag.text();
    logMessage(" ? Q-Rax Warning: Too many %s in area %s, the list is cut\n", what, name.c_str());
  }
  *list.value = normaliseAddressList(used, e.address);
}

void writeEntry(TableWriter& w, AreaEntry& e) {
  normaliseStoredList(e.uplinks, "uplinks", e);
  normaliseStoredList(e.downlinks, "downlinks", e);
  if (e.flags.value) *e.flags.value = toUpper(*e.flags.value);

  w.put(
      "\r\n============================== Q-Rax Entry ==================================\r\n\r\n");
  w.put(fieldLine("Path", e.path.text(), e.path.comment));
  w.put(fieldLine("Exclude", e.exclude.text(), e.exclude.comment));
  w.put(fieldLine("Area", e.tag.text(), e.tag.comment));
  w.put(fieldLine("AKA", formatAddress(e.address), e.addressComment));
  writeList(w, "Uplinks", e.uplinks);
  writeList(w, "Downlinks", e.downlinks);
  w.put(fieldLine("Group", e.group.text(), e.group.comment));
  w.put(fieldLine("Comment", e.comment.text(), e.comment.comment));
  w.put(fieldLine("Template", e.templ.text(), e.templ.comment));
  w.put(fieldLine("Semaphore", e.semaphore.text(), e.semaphore.comment));
  w.put(fieldLine("Exec", e.exec.text(), e.exec.comment));
  w.put(fieldLine("Notify", e.notify.text(), e.notify.comment));
  w.put(fieldLine("Flags", e.flags.text(), e.flags.comment));
  writeTextBlock(w, e.trailing);
}

}  // namespace

bool readAreaTable(std::FILE* f, const MainConfig& cfg, AreaTable& table,
                   std::vector<std::string>* warnings, std::vector<ConfigNote>* notes) {
  // Cleared in place: the room reserved at start-up keeps entries where they are while they grow.
  table.header.reset();
  table.entries.clear();
  if (!f) return true;
  std::string text;
  TableLine line;
  for (int lineNumber = 1; readTableLine(f, text); ++lineNumber) {
    if (!splitLine(std::move(text), line)) continue;
    std::string_view value;
    const FieldKeyword* keyword = matchKeyword(line.content, value);
    bool starts = keyword && keyword->kind == FieldKind::kStart;
    if (starts && !value.empty()) {
      if (table.entries.size() >= kMaxAreas) return false;
      AreaEntry& entry = table.entries.emplace_back();
      entry.address = cfg.own.main;
      entry.path.value = completePath(value);
      entry.path.comment = line.comment;
      entry.line = lineNumber;
      continue;
    }
    std::optional<std::string>& block =
        table.entries.empty() ? table.header : table.entries.back().trailing;
    // What the table cannot use stays in it as a comment (a mistyped keyword may hold a
    // subscription), and the operator hears of it. The separator lines the rewrite makes are
    // not content.
    auto keep = [&](const std::string& kept, const char* warning, const char* note) {
      appendComment(block, kept);
      if (warnings) {
        warnings->push_back(formatLong(warning, lineNumber, kept.c_str()));
      }
      if (notes) notes->push_back({{}, lineNumber, {}, false, formatLong(note, kept.c_str())});
    };
    const bool used = !table.entries.empty() && keyword && !starts;
    if (!used && !line.content.empty() && line.content.front() != '=') {
      keep(line.text,
           " ? Q-Rax warning: Line %d of q-rax.tbl not understood, kept as a comment: %s\n",
           starts ? "area without a path, the rewrite turns it into a comment: %s"
                  : "not understood, the rewrite turns it into a comment: %s");
      continue;
    }
    if (!used) {
      appendComment(block, line.comment);
      continue;
    }
    AreaEntry& entry = table.entries.back();
    if (keyword->kind == FieldKind::kList) {
      const std::string lost = notAddresses(value, entry.address);
      if (!lost.empty()) {
        keep(std::string(keyword->name) + " " + lost,
             " ? Q-Rax warning: Line %d of q-rax.tbl holds no address, kept as a comment: %s\n",
             "no address, the rewrite turns it into a comment: %s");
      }
    }
    applyField(*keyword, value, line.comment, cfg, entry);
  }
  // Read now rather than at the first file or request that asks.
  for (const AreaEntry& entry : table.entries) {
    entry.uplinkList();
    entry.downlinkList();
    entry.flagRules();
  }
  return true;
}

bool writeAreaTable(std::FILE* f, AreaTable& table) {
  TableWriter w(f);
  writeTextBlock(w, table.header);
  for (AreaEntry& entry : table.entries) {
    if (entry.inUse()) writeEntry(w, entry);
  }
  w.put(
      "\r\n============================== EOF Q-Rax.tbl "
      "==================================\r\n\r\n");
  return w.finish();
}

bool AreaEntry::hasDownlinks() const {
  return !skipBlanks(downlinks.text()).empty();
}

bool isListPath(std::string_view path) {
  return !path.empty() && path.front() == '@';
}

std::vector<std::string> areaPathItems(const AreaEntry& area, const std::string& programDir) {
  const std::string& path = area.path.text();
  const std::string text =
      isListPath(path) ? readListFile(programDir, path.substr(1)) : cut(path, kListFileBytes);
  std::vector<std::string> items;
  std::string_view rest = text;
  for (std::string_view item = takeWord(rest); !item.empty(); item = takeWord(rest)) {
    items.emplace_back(item);
  }
  return items;
}

std::vector<std::string> areaDirectories(const AreaEntry& area, const std::string& programDir) {
  // A Path of several masks names its directories as a list does.
  std::vector<std::string> dirs;
  for (const std::string& item : areaPathItems(area, programDir)) {
    std::string dir(directoryPart(item));
    if (std::find(dirs.begin(), dirs.end(), dir) == dirs.end()) dirs.push_back(std::move(dir));
  }
  return dirs;
}

}  // namespace qrax
