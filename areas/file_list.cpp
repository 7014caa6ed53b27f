#include "areas/file_list.h"

#include <algorithm>
#include <new>
#include <unordered_map>
#include <utility>

#include "common/atomic_file.h"
#include "common/capacities.h"
#include "common/file_handle.h"
#include "common/file_names.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"

namespace qrax {

namespace {

constexpr int kNoWrap = 999;
constexpr int kLineWidth = 79;
constexpr std::size_t kFieldMax = 100;

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool isNameChar(unsigned char c) {
  bool inRange = (c >= 0x21 && c <= 0x5A) || (c >= 0x5F && c <= 0x7E);
  return inRange &&
         std::string_view("*?;,=+<>|/[]\\\"").find(static_cast<char>(c)) == std::string_view::npos;
}

bool isDescriptionStart(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 0x80 && c <= 0xFE) || c == '(' ||
         c == '{';
}

// Left-aligned in exactly width characters.
std::string field(std::string_view text, std::size_t width) {
  std::string out(text.substr(0, width));
  out.resize(width, ' ');
  return out;
}

constexpr int kDosEndOfFile = 0x1A;

// The lines of a list text, each at most kFileListLineMax characters without its line end; a
// longer line comes back in pieces.
class ListLines {
 public:
  explicit ListLines(std::string_view text) : text_(text) {}
  bool next(std::string& line) {
    line.clear();
    if (at_ >= text_.size() || text_[at_] == kDosEndOfFile) return false;
    // Plain characters in one piece; the loop below deals with whatever ends or breaks the line.
    std::size_t plain = at_;
    const std::size_t limit = std::min(text_.size(), at_ + kFileListLineMax);
    while (plain < limit && text_[plain] != '\n' && text_[plain] != '\r' &&
           text_[plain] != kDosEndOfFile) {
      ++plain;
    }
    line.assign(text_.data() + at_, plain - at_);
    at_ = plain;
    while (at_ < text_.size() && text_[at_] != '\n') {
      const char c = text_[at_];
      // Lists written by DOS tools end with this byte; nothing after it belongs to the list.
      if (c == kDosEndOfFile) break;
      if (c == '\r') {
        ++at_;
        if (at_ >= text_.size() || text_[at_] == '\n') break;
        if (line.size() == kFileListLineMax) break;  // the stray CR itself is dropped
      } else if (line.size() == kFileListLineMax) {
        break;
      } else {
        ++at_;
      }
      line.push_back(c);
    }
    if (at_ < text_.size() && text_[at_] == '\n') ++at_;
    // Everything from a stray carriage return on is dropped, tabs become blanks.
    if (auto cr = line.find('\r'); cr != std::string::npos) line.resize(cr);
    std::replace(line.begin(), line.end(), '\t', ' ');
    trimRightInPlace(line);
    return true;
  }

 private:
  std::string_view text_;
  std::size_t at_ = 0;
};

int64_t sizeOnDisk(const std::string& path) {
  platform::FileInfo info;
  if (!platform::statPath(path, info) || info.isDir) return 0;
  return static_cast<int64_t>(info.size);
}

// The sizes of a directory's files from one listing of it, found as the platform layer finds a
// name: the exact spelling first, else the first entry equal without regard to case.
class ListedSizes {
 public:
  explicit ListedSizes(const std::vector<platform::DirEntry>& listing) : listing_(listing) {
    exact_.reserve(listing.size());
    for (const platform::DirEntry& e : listing) {
      if (!e.isDir) exact_.try_emplace(e.name, static_cast<int64_t>(e.size));
    }
  }
  int64_t of(const std::string& name) const {
    if (auto it = exact_.find(name); it != exact_.end()) return it->second;
    // Mostly the list spells names as the disk does: the folded names wait for the first miss.
    if (!folded_) {
      folded_.emplace();
      for (const platform::DirEntry& e : listing_) {
        if (!e.isDir) folded_->try_emplace(toUpper(e.name), static_cast<int64_t>(e.size));
      }
    }
    auto it = folded_->find(toUpper(name));
    return it != folded_->end() ? it->second : 0;
  }

 private:
  const std::vector<platform::DirEntry>& listing_;
  std::unordered_map<std::string, int64_t> exact_;
  mutable std::optional<std::unordered_map<std::string, int64_t>> folded_;
};

// Where the description of a file line starts, after the name token that ends at nameEnd.
std::string_view descriptionOf(std::string_view line, std::size_t nameEnd) {
  std::size_t start = nameEnd;
  if (auto lost = line.find("(Lost", nameEnd); lost != std::string_view::npos) {
    start = line.find(' ', lost);
    if (start == std::string_view::npos) return {};
  }
  std::size_t p = start;
  while (p < line.size() && !isDescriptionStart(static_cast<unsigned char>(line[p]))) ++p;
  if (p == line.size()) return {};
  std::size_t begin = start;
  for (std::size_t q = p; q > start; --q) {
    if (line[q - 1] == ' ') {
      begin = q;
      break;
    }
  }
  std::string_view desc = line.substr(begin);
  while (!desc.empty() && desc.front() == ' ') desc.remove_prefix(1);
  return desc;
}

// Name part and description of a file line; false when the name runs into a character that
// cannot be part of a file name.
bool parseFileLine(std::string_view line, std::string& name, std::string_view& description) {
  std::size_t end = 0;
  while (end < line.size() && isNameChar(static_cast<unsigned char>(line[end]))) ++end;
  if (end < line.size() && line[end] != ' ') return false;
  name = cut(line.substr(0, end), kListNameMax);
  description = descriptionOf(line, end);
  return true;
}

void appendContinuation(std::string& collected, std::string_view piece) {
  while (!piece.empty() && piece.front() == ' ') piece.remove_prefix(1);
  if (collected.size() >= kListDescriptionMax) return;
  if (!collected.empty()) collected.push_back(' ');
  collected.append(piece.substr(0, kListDescriptionMax - collected.size()));
}

void parseEntries(std::string_view text, const std::string& listPath,
                  std::vector<ListEntry>& entries, std::string_view comments,
                  const ListedSizes* sizes = nullptr) {
  std::string commentChars(comments);
  commentChars.push_back(';');
  const std::string dir(directoryPart(listPath));

  std::optional<std::size_t> current;
  std::string collected;
  auto finishCurrent = [&] {
    if (current) entries[*current].description = std::move(collected);
    current.reset();
    collected.clear();
  };
  auto keepRaw = [&](const std::string& raw) { entries.push_back({{}, -1, raw}); };

  std::string line;
  ListLines lines(text);
  while (lines.next(line)) {
    if (line.empty()) {
      finishCurrent();
      keepRaw(line);
      continue;
    }
    unsigned char first = static_cast<unsigned char>(line[0]);
    bool comment = commentChars.find(line[0]) != std::string::npos;
    bool fileLine = !comment && isNameChar(first);
    if (fileLine) {
      finishCurrent();
      std::string name;
      std::string_view desc;
      if (!parseFileLine(line, name, desc)) {
        // Until the next good file line nothing belongs to an entry: all of it stays raw.
        keepRaw(line);
        continue;
      }
      const bool plainName = name.find_first_of("/\\") == std::string::npos;
      int64_t size = sizes && plainName ? sizes->of(name) : sizeOnDisk(dir + name);
      entries.push_back({name, size, {}});
      current = entries.size() - 1;
      collected.assign(desc.substr(0, kListDescriptionMax));
    } else if (comment || !current) {
      // Lines that belong to no file entry are kept as they are.
      finishCurrent();
      keepRaw(line);
    } else {
      appendContinuation(collected, line);
    }
  }
  finishCurrent();
}

bool logCannotProcess(const std::string& listPath) {
  logMessage(" ? Q-Rax Error: Cannot process %s\n", listPath.c_str());
  return false;
}

bool enoughSpaceFor(const std::string& listPath) {
  platform::FileInfo info;
  uint64_t size = platform::statPath(listPath, info) ? info.size : 0;
  if (diskFree(listPath) < 2 * size) {
    logMessage(" ? Q-Rax Error: Insufficient disk space for filelist %s updating\n",
               listPath.c_str());
    return false;
  }
  return true;
}

// Reads the list; logs and gives false when it cannot.
// raw, when given, receives the list's bytes as read; it stays empty when there is no list.
ListRead readListWithSizes(const std::string& listPath, std::vector<ListEntry>& entries,
                           std::string_view comments, const ListedSizes* sizes,
                           std::optional<std::string>* raw = nullptr);

bool readForChange(const std::string& listPath, std::vector<ListEntry>& entries,
                   std::string_view comments, const ListedSizes* sizes = nullptr,
                   std::optional<std::string>* raw = nullptr) {
  if (readListWithSizes(listPath, entries, comments, sizes, raw) != ListRead::kRead) {
    return logCannotProcess(listPath);
  }
  return true;
}

// The new list goes to a scratch name and replaces the old one only when complete. A list that
// would come out as it is stays untouched: no rewrite, no flush to the disk. current: the list's
// bytes as read for the change; none when there was no list.
bool rewriteList(FileListState& state, std::string_view format, const std::string& listPath,
                 const std::vector<ListEntry>& entries, const std::optional<std::string>& current) {
  std::string text;
  for (const ListEntry& e : entries) {
    if (!e.raw() && equalsNoCase(e.name, "FILES.BBS")) continue;
    text += formatListEntry(format, e, state);
  }
  if (current && *current == text) return true;
  AtomicFile out(listPath, fileListScratchName(listPath));
  if (!out.open() || !out.write(text.data(), text.size()) || !out.commit()) {
    out.abandon();
    return logCannotProcess(listPath);
  }
  return true;
}

}  // namespace

std::string fileListScratchName(std::string_view list) {
  std::string scratch(list);
  if (scratch.empty()) return scratch;
  scratch.back() = '~';
  if (scratch == list) scratch += kScratchSuffix;
  return scratch;
}

bool isScratchName(std::string_view name, std::string_view listName) {
  if (!listName.empty()) {
    if (equalsNoCase(name, listName)) return false;
    if (equalsNoCase(name, fileListScratchName(listName))) return true;
  }
  const std::string_view suffix(kScratchSuffix);
  return name.size() > suffix.size() &&
         equalsNoCase(name.substr(name.size() - suffix.size()), suffix);
}

ListHeader formatListHeader(std::string_view format, std::string_view name, int64_t size) {
  ListHeader h;
  std::size_t i = 0;
  while (i < format.size()) {
    char c = format[i++];
    if (c != '~') {
      h.text.push_back(c);
      continue;
    }
    int width = -1;
    if (i < format.size() && isDigit(format[i])) {
      if (i + 1 >= format.size() || !isDigit(format[i + 1])) {
        h.illegal = true;
        return h;
      }
      width = (format[i] - '0') * 10 + (format[i + 1] - '0');
      i += 2;
      if (i < format.size() && isDigit(format[i])) width = width * 10 + (format[i++] - '0');
      if (width > 254 && width != kNoWrap) width = 255;
    }
    if (i >= format.size()) {
      h.illegal = true;
      return h;
    }
    char letter = format[i++];
    std::size_t fieldWidth = std::min<std::size_t>(width, kFieldMax);
    switch (letter) {
      case 'N':
      case 'n':
        if (width >= 0 && name.size() > fieldWidth && !isDosFileName(name)) {
          // A long name is written whole; a blank after it keeps the reader from running it
          // into what the format puts next.
          h.text += name;
          if (i < format.size() && format[i] != ' ') h.text.push_back(' ');
        } else {
          h.text += width < 0 ? std::string(name) : field(name, fieldWidth);
        }
        break;
      case 'S':
      case 's':
        h.text += width < 0 ? formatText("%8ld", static_cast<long>(size))
                            : field(std::to_string(size), fieldWidth);
        break;
      case 'D':
      case 'd':
        h.hasDescription = true;
        h.wrap = width < 0 ? 0 : width;
        return h;
      default:
        break;
    }
  }
  return h;
}

ListRead readFileList(const std::string& listPath, std::vector<ListEntry>& entries,
                      std::string_view comments) {
  return readListWithSizes(listPath, entries, comments, nullptr);
}

namespace {

ListRead readListWithSizes(const std::string& listPath, std::vector<ListEntry>& entries,
                           std::string_view comments, const ListedSizes* sizes,
                           std::optional<std::string>* raw) {
  if (verbose()) consoleError("\r  Processing filelist %s..  \r", listPath.c_str());
  platform::FileInfo info;
  if (!platform::statPath(listPath, info)) return ListRead::kRead;
  if (info.isDir) return ListRead::kCannotOpen;
  FileHandle f(platform::openFile(listPath, "rb"));
  if (!f) return fileExists(listPath) ? ListRead::kCannotOpen : ListRead::kRead;
  try {
    std::string text;
    char block[16384];
    std::size_t got;
    while ((got = platform::readBytes(f.get(), block, sizeof block)) > 0) text.append(block, got);
    if (platform::readFailed(f.get())) return ListRead::kCannotOpen;
    parseEntries(text, listPath, entries, comments, sizes);
    if (raw) *raw = std::move(text);
  } catch (const std::bad_alloc&) {
    logMessage(" ? Q-Rax Error: Not enough memory\n");
    return ListRead::kNoMemory;
  }
  return ListRead::kRead;
}

}  // namespace

bool writeListEntry(std::string_view format, const ListEntry& entry, std::FILE* out,
                    FileListState& state) {
  return platform::writeBytes(out, formatListEntry(format, entry, state));
}

std::string formatListEntry(std::string_view format, const ListEntry& entry, FileListState& state) {
  static constexpr char kEnd[] = "\r\n";
  std::string text;
  if (entry.raw()) return entry.description + kEnd;
  ListHeader h = formatListHeader(format, entry.name, entry.size);
  if (h.illegal) logMessage(" ? Q-Rax Error: Illegal format string\n");
  const int headerLength = static_cast<int>(h.text.size());
  int wrap;
  if (h.hasDescription) {
    wrap = h.wrap == 0 ? kLineWidth - headerLength : h.wrap;
  } else {
    if (!state.keptWrap) state.keptWrap = kLineWidth - headerLength;
    wrap = *state.keptWrap;
  }

  text = h.text;
  std::string_view rest = entry.description;
  // A header that leaves no room gets its description unwrapped rather than cut to pieces.
  if (wrap == kNoWrap || wrap <= 0 || rest.size() <= static_cast<std::size_t>(wrap)) {
    text.append(rest);
    text += kEnd;
  } else {
    const std::string indent(headerLength, ' ');
    const std::size_t w = static_cast<std::size_t>(wrap);
    bool firstPiece = true;
    while (!rest.empty()) {
      if (!firstPiece) text += indent;
      firstPiece = false;
      if (rest.size() <= w) {
        text.append(rest);
        text += kEnd;
        break;
      }
      std::size_t blank = rest.substr(0, w).rfind(' ');
      if (blank != std::string_view::npos) {
        text.append(rest.substr(0, blank));
        rest.remove_prefix(blank + 1);
      } else {
        text.append(rest.substr(0, w));
        rest.remove_prefix(w);
      }
      text += kEnd;
    }
  }
  return text;
}

bool addToFileList(FileListState& state, std::string_view format, std::string_view description,
                   std::string_view name, int64_t size, uint32_t /*date*/,
                   const std::string& listPath) {
  if (listPath.empty()) return false;
  FileListUpdates updates(state, format);
  updates.add(listPath, name, size, description);
  return updates.flush(listPath);
}

bool removeListEntries(FileListState& state, std::string_view format, std::string_view mask,
                       const std::string& listPath) {
  FileListUpdates updates(state, format);
  updates.remove(listPath, mask);
  return updates.flush(listPath);
}

// ---- Changes collected over a walk -------------------------------------------------------------

namespace {

// The key under which a mask without wildcards finds a name: the two match exactly when their
// keys are equal (a name without a dot matches with one added).
std::string matchKey(std::string_view name) {
  std::string key = toUpper(name.substr(0, kMaskUsed));
  if (key.find('.') == std::string::npos) key += '.';
  return key;
}

bool hasWildcard(std::string_view mask) {
  return mask.find_first_of("*?%") != std::string_view::npos;
}

// One list while its changes are applied. Each change acts as if the list had been written and
// read again after the change before it, without touching the disk.
class WorkingList {
 public:
  WorkingList(FileListState& state, std::string_view format, std::string listPath)
      : state_(state), format_(format), path_(std::move(listPath)) {}

  void start(std::vector<ListEntry> entries) {
    for (ListEntry& e : entries) append(std::move(e), false);
  }

  void add(ListEntry entry) {
    settleFresh();
    const std::size_t at = append(std::move(entry), true);
    if (!deduped_) {
      dedupeAll();
    } else {
      const std::string name = toUpper(items_[at].entry.name);
      auto [it, fresh] = byName_.try_emplace(name, at);
      if (!fresh) {
        // Of two entries for one file the earlier stays, unless its description is empty.
        if (items_[it->second].entry.description.empty()) {
          items_[it->second].alive = false;  // the name's entry now points at the new one
          it->second = at;
        } else {
          kill(at);
        }
      }
    }
    afterWrite();
  }

  void remove(std::string_view mask) {
    settleFresh();
    if (hasWildcard(mask)) {
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (liveFile(i) && matchMask(items_[i].entry.name, mask)) kill(i);
      }
    } else if (auto it = byMatchKey_.find(matchKey(mask)); it != byMatchKey_.end()) {
      for (std::size_t i : it->second) {
        if (liveFile(i) && matchMask(items_[i].entry.name, mask)) kill(i);
      }
    }
    afterWrite();
  }

  // The entries to write: sizes as the last reading would have found them on disk, except
  // for the entry the last change added, which keeps the size it was given.
  std::vector<ListEntry> result() {
    const std::string dir(directoryPart(path_));
    std::vector<ListEntry> out;
    out.reserve(items_.size());
    for (Item& item : items_) {
      if (!item.alive) continue;
      if (!item.entry.raw() && !item.fresh) item.entry.size = sizeOnDisk(dir + item.entry.name);
      out.push_back(std::move(item.entry));
    }
    return out;
  }

 private:
  struct Item {
    ListEntry entry;
    bool alive = true;
    bool fresh = false;  // added by the latest change, not yet read back
  };

  bool liveFile(std::size_t i) const { return items_[i].alive && !items_[i].entry.raw(); }

  std::size_t append(ListEntry entry, bool fresh) {
    const std::size_t at = items_.size();
    if (!entry.raw()) byMatchKey_[matchKey(entry.name)].push_back(at);
    items_.push_back({std::move(entry), true, fresh});
    return at;
  }

  void kill(std::size_t i) {
    items_[i].alive = false;
    if (deduped_ && !items_[i].entry.raw()) {
      auto it = byName_.find(toUpper(items_[i].entry.name));
      if (it != byName_.end() && it->second == i) byName_.erase(it);
    }
  }

  void dedupeAll() {
    byName_.clear();
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!liveFile(i)) continue;
      auto [it, fresh] = byName_.try_emplace(toUpper(items_[i].entry.name), i);
      if (fresh) continue;
      if (items_[it->second].entry.description.empty()) {
        items_[it->second].alive = false;
        it->second = i;
      } else {
        items_[i].alive = false;
      }
    }
    deduped_ = true;
  }

  // What writing the list does to it: the list's own name is never listed, and a format
  // without ~D takes its wrap width from the first file line of the run.
  void afterWrite() {
    if (auto it = byMatchKey_.find(matchKey("FILES.BBS")); it != byMatchKey_.end()) {
      for (std::size_t i : it->second) {
        if (liveFile(i) && equalsNoCase(items_[i].entry.name, "FILES.BBS")) kill(i);
      }
    }
    if (state_.keptWrap) return;
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (liveFile(i)) {
        formatListEntry(format_, items_[i].entry, state_);
        break;
      }
    }
  }

  // The entry the previous change added, as the next reading of the written list would see it.
  void settleFresh() {
    if (items_.empty() || !items_.back().fresh) return;
    Item last = std::move(items_.back());
    items_.pop_back();
    if (!last.alive) return;
    if (deduped_) {
      auto it = byName_.find(toUpper(last.entry.name));
      if (it != byName_.end() && it->second == items_.size()) byName_.erase(it);
    }
    auto& keyed = byMatchKey_[matchKey(last.entry.name)];
    std::erase(keyed, items_.size());
    std::vector<ListEntry> reread;
    parseEntries(formatListEntry(format_, last.entry, state_), path_, reread, state_.comments);
    std::size_t files = 0;
    for (ListEntry& e : reread) {
      files += e.raw() ? 0 : 1;
      const std::size_t at = append(std::move(e), false);
      if (deduped_ && liveFile(at)) byName_.try_emplace(toUpper(items_[at].entry.name), at);
    }
    if (files > 1) deduped_ = false;
  }

  FileListState& state_;
  std::string_view format_;
  std::string path_;
  std::vector<Item> items_;
  std::unordered_map<std::string, std::vector<std::size_t>> byMatchKey_;
  std::unordered_map<std::string, std::size_t> byName_;  // while deduped: name -> its entry
  bool deduped_ = false;
};

}  // namespace

FileListUpdates::FileListUpdates(FileListState& state, std::string_view format)
    : state_(state), format_(format) {}

void FileListUpdates::add(const std::string& listPath, std::string_view name, int64_t size,
                          std::string_view description) {
  if (listPath.empty()) return;
  if (verbose()) {
    consoleOut("Form %s\n%s\n%s\n", std::string(name).c_str(), std::string(description).c_str(),
               listPath.c_str());
  }
  changesOf(listPath).push_back({true,
                                 {fileNameCase(cut(name, kListNameMax)), std::max<int64_t>(size, 0),
                                  cut(description, kListDescriptionMax)}});
}

void FileListUpdates::remove(const std::string& listPath, std::string_view mask) {
  if (format_.empty() || mask.empty() || listPath.empty()) return;
  changesOf(listPath).push_back({false, {std::string(mask), -1, {}}});
}

std::vector<FileListUpdates::Change>& FileListUpdates::changesOf(const std::string& listPath) {
  auto [it, fresh] = pending_.try_emplace(listPath);
  if (fresh) order_.push_back(listPath);
  return it->second;
}

bool FileListUpdates::flush(const std::string& path) {
  const std::string listPath = path;  // the caller's text may be an entry of order_
  auto it = pending_.find(listPath);
  if (it == pending_.end()) return true;
  std::vector<Change> changes = std::move(it->second);
  pending_.erase(it);
  std::erase(order_, listPath);

  // Removing from a list that does not exist writes nothing; adding creates it.
  bool exists = fileExists(listPath);
  const bool writes =
      exists || std::any_of(changes.begin(), changes.end(), [](const Change& c) { return c.add; });
  if (!writes) return true;
  if (!enoughSpaceFor(listPath)) return false;
  std::vector<ListEntry> entries;
  std::optional<std::string> current;
  if (!readForChange(listPath, entries, state_.comments, nullptr, &current)) return false;

  try {
    WorkingList list(state_, format_, listPath);
    list.start(std::move(entries));
    for (Change& change : changes) {
      if (change.add) {
        if (verbose()) consoleOut("Removing dupes..\n");
        list.add(std::move(change.entry));
        exists = true;
      } else if (exists) {
        if (verbose()) consoleOut("Removing old entries in files.bbs..\n");
        list.remove(change.entry.name);
      }
    }
    if (verbose()) consoleOut("Creating new filelist file..\n");
    std::vector<ListEntry> result = list.result();
    return rewriteList(state_, format_, listPath, result, current);
  } catch (const std::bad_alloc&) {
    logMessage(" ? Q-Rax Error: Not enough memory\n");
    return logCannotProcess(listPath);
  }
}

bool FileListUpdates::flushAll() {
  bool ok = true;
  while (!order_.empty()) ok = flush(order_.front()) && ok;
  return ok;
}

namespace {

// A field of a note: its length, a colon, its bytes. Any byte may stand in it.
void putField(std::string& record, std::string_view field) {
  record += std::to_string(field.size());
  record += ':';
  record += field;
}

bool takeField(std::string_view& rest, std::string& field) {
  const std::size_t colon = rest.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon > 9) return false;
  std::size_t length = 0;
  for (char c : rest.substr(0, colon)) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<std::size_t>(c - '0');
  }
  if (rest.size() - colon - 1 < length) return false;
  field.assign(rest.substr(colon + 1, length));
  rest.remove_prefix(colon + 1 + length);
  return true;
}

}  // namespace

bool FileListJournal::note(std::string record) {
  record += '\n';
  if (platform::appendToFile(path_, record)) return true;
  logMessage(" ? Q-Rax Error: Cannot write %s\n", path_.c_str());
  return false;
}

bool FileListJournal::notePlaced(const std::string& listPath, std::string_view name,
                                 std::string_view description) {
  std::string record = "P";
  putField(record, listPath);
  putField(record, name);
  putField(record, description);
  return note(std::move(record));
}

bool FileListJournal::noteRemoved(const std::string& listPath, std::string_view mask) {
  std::string record = "R";
  putField(record, listPath);
  putField(record, mask);
  return note(std::move(record));
}

void FileListJournal::replay(FileListUpdates& updates, std::string_view comments) const {
  std::string text;
  {
    FileHandle f(platform::openFile(path_, "rb"));
    if (!f) return;
    char block[8192];
    std::size_t got;
    while ((got = platform::readBytes(f.get(), block, sizeof block)) > 0) text.append(block, got);
  }
  std::string_view rest = text;
  // A note cut off by the end of a run is no note: it was written before anything was done.
  while (!rest.empty()) {
    const char kind = rest.front();
    rest.remove_prefix(1);
    std::string listPath, name, description;
    if (!takeField(rest, listPath) || !takeField(rest, name)) return;
    if (kind == 'P' && !takeField(rest, description)) return;
    if (rest.empty() || rest.front() != '\n') return;
    rest.remove_prefix(1);
    if (kind != 'P' && kind != 'R') continue;

    const std::string dir(directoryPart(listPath));
    std::vector<ListEntry> listed;
    if (readFileList(listPath, listed, comments) != ListRead::kRead) continue;
    if (kind == 'R') {
      for (const ListEntry& e : listed) {
        if (!e.raw() && matchMask(e.name, name) && !fileExists(dir + e.name)) {
          updates.remove(listPath, e.name);
        }
      }
      continue;
    }
    platform::FileInfo placed;
    if (!platform::statPath(dir + name, placed) || placed.isDir) continue;  // never placed
    const auto size = static_cast<int64_t>(placed.size);
    const bool shown = std::any_of(listed.begin(), listed.end(), [&](const ListEntry& e) {
      return !e.raw() && equalsNoCase(e.name, name) && e.size == size &&
             e.description == cut(description, kListDescriptionMax);
    });
    if (shown) continue;
    updates.remove(listPath, name);
    updates.add(listPath, name, size, description);
  }
}

void FileListJournal::clear() const {
  if (fileExists(path_)) platform::removeFile(path_);
}

bool rebuildFileList(FileListState& state, std::string_view format, const std::string& listPath,
                     const std::vector<platform::DirEntry>* listing) {
  std::vector<ListEntry> entries;
  std::optional<ListedSizes> sizes;
  if (listing) sizes.emplace(*listing);
  std::optional<std::string> current;
  if (!readForChange(listPath, entries, state.comments, sizes ? &*sizes : nullptr, &current)) {
    return false;
  }
  if (entries.empty()) {
    // Nothing to write: an empty list file goes away.
    if (fileExists(listPath)) platform::removeFile(listPath);
    return true;
  }
  // The sizes were taken from the disk as the list was read.
  return rewriteList(state, format, listPath, entries, current);
}

std::optional<std::string> findListDescription(const std::string& listPath, std::string_view name,
                                               std::string_view comments) {
  std::vector<ListEntry> entries;
  if (!readForChange(listPath, entries, comments)) return std::nullopt;
  if (name.empty()) return std::string();
  for (const ListEntry& e : entries) {
    if (!e.raw() && equalsNoCase(e.name, name)) return cut(e.description, kListDescriptionOut);
  }
  return std::string();
}

}  // namespace qrax
