#include "ftn/tic.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <new>
#include <optional>
#include <utility>

#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"

namespace qrax {

namespace {

// A hexadecimal number as "%lx" reads it (a "0x" before the digits is allowed); longer numbers
// keep their low 32 bits. Nothing when the text does not begin with a hexadecimal digit.
std::optional<uint32_t> readHex(std::string_view text) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
      hexDigitValue(text[2]) >= 0) {
    text.remove_prefix(2);
  }
  return leadingHex(text);
}

// "%hd:%hd/%hd.%hd": reading stops at the first part that does not fit; the parts from there on
// keep what they had.
void scanAddress(std::string_view text, FtnAddress& a) {
  ShortScanner s(text);
  s.number(a.zone) && s.literal(':') && s.number(a.net) && s.literal('/') && s.number(a.node) &&
      s.literal('.') && s.number(a.point);
}

enum class Key {
  kFile,
  kDesc,
  kCrc,
  kArea,
  kReplaces,
  kMagic,
  kSeenBy,
  kPath,
  kOrigin,
  kFrom,
  kTo,
  kDestination,
  kPw,
  kRrq,
  // Lines of today's file echoes, kept to be written on.
  kSize,
  kLongName,
  kLongDescription,
  kKeptAsIs,
};

struct Keyword {
  const char* word;
  Key key;
  std::string TicInfo::*text;  // the plain text fields
  std::size_t keep;
};

constexpr Keyword kKeywords[] = {
    {"File", Key::kFile, &TicInfo::fileName, kTicFileNameMax},
    {"Desc", Key::kDesc, &TicInfo::description, kTicDescriptionMax},
    {"Crc", Key::kCrc, nullptr, 0},
    {"Area", Key::kArea, &TicInfo::areaTag, kTicAreaTagMax},
    {"Replaces", Key::kReplaces, &TicInfo::replaces, kTicReplacesMax},
    {"Magic", Key::kMagic, &TicInfo::magic, kTicMagicMax},
    {"SeenBy", Key::kSeenBy, nullptr, 0},
    {"Path", Key::kPath, nullptr, 0},
    {"Origin", Key::kOrigin, &TicInfo::origin, kTicOriginMax},
    {"From", Key::kFrom, &TicInfo::from, kTicFromMax},
    {"To", Key::kTo, nullptr, 0},
    {"Destination", Key::kDestination, nullptr, 0},
    {"Pw", Key::kPw, &TicInfo::password, kTicPasswordMax},
    {"RRQ", Key::kRrq, nullptr, 0},
    {"Size", Key::kSize, nullptr, 0},
    {"Lfile", Key::kLongName, nullptr, 0},
    {"Fullname", Key::kLongName, nullptr, 0},
    {"LDesc", Key::kLongDescription, nullptr, 0},
    {"Date", Key::kKeptAsIs, nullptr, 0},
    {"Areadesc", Key::kKeptAsIs, nullptr, 0},
};

// A decimal length; nothing unless the whole value is digits that fit.
std::optional<int64_t> readSize(std::string_view value) {
  if (value.empty() || value.size() > 18) return std::nullopt;
  int64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Keeps the line to be written on; false when the kept lines are full and it is dropped.
bool keepExtraLine(TicInfo& tic, std::string_view keyword, std::string_view value) {
  if (tic.extraLines.size() + keyword.size() + value.size() + 2 > kTicExtraLinesLimit) {
    return false;
  }
  tic.extraLines.append(keyword) += ' ';
  tic.extraLines.append(value) += '\n';
  return true;
}

void applyTicLine(std::string_view line, TicInfo& tic, const OwnAddresses& own) {
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return;
  const std::string_view keyword = line.substr(0, blank);
  const std::string_view rest = line.substr(blank + 1);
  const std::string_view value = skipBlanks(rest);  // the line's end has no blanks left

  const auto k = std::find_if(std::begin(kKeywords), std::end(kKeywords),
                              [&](const Keyword& k) { return equalsNoCase(keyword, k.word); });
  if (k == std::end(kKeywords)) return;
  switch (k->key) {
    case Key::kFile: {
      // A value that is no plain name is refused by its reader, and named as always.
      const std::string_view name = value.substr(0, k->keep);
      tic.fileName = isPlainFileName(name) ? fileNameCase(name) : toUpper(name);
      break;
    }
    case Key::kReplaces:
      // A name with a path could reach a file outside the area.
      if (!holdsAnySeparator(value)) tic.replaces = cut(value, k->keep);
      break;
    case Key::kCrc:
      if (std::optional<uint32_t> crc = readHex(value)) tic.crc = *crc;
      break;
    case Key::kSeenBy:
      tic.seenBy += value;
      tic.seenBy += ' ';
      break;
    case Key::kPath:
      if (tic.pathLines.size() + value.size() < kTicPathLinesLimit) {
        tic.pathLines += "Path ";
        tic.pathLines += value;
        tic.pathLines += '\n';
      }
      break;
    case Key::kTo: {
      const std::size_t last = value.rfind(' ');
      const std::string_view word = last == std::string_view::npos ? value : value.substr(last + 1);
      if (std::optional<FtnAddress> a = parseAddress(word, own.main)) {
        tic.to = *a;
      } else {
        tic.to.zone = 0;
      }
      break;
    }
    case Key::kDestination: {
      const FtnAddress a =
          parseAddress(value.substr(0, value.rfind(',')), own.main).value_or(FtnAddress{});
      if (isOwnAddress(own, a)) tic.to = a;
      break;
    }
    case Key::kRrq:
      scanAddress(rest, tic.receiptTo);
      break;
    case Key::kSize:
      // A size that is no number says nothing the receiver could check.
      if (std::optional<int64_t> size = readSize(value)) {
        if (keepExtraLine(tic, keyword, value)) tic.size = size;
      }
      break;
    case Key::kLongName: {
      const std::string_view name = value.substr(0, kTicFileNameMax);
      // Like File, only a plain name of a directory.
      if (isPlainFileName(name) && keepExtraLine(tic, keyword, name))
        tic.longName = fileNameCase(name);
      break;
    }
    case Key::kLongDescription:
      if (keepExtraLine(tic, keyword, value)) tic.longDescription.emplace_back(value);
      break;
    case Key::kKeptAsIs:
      keepExtraLine(tic, keyword, value);
      break;
    default:
      tic.*(k->text) = cut(value, k->keep);
      break;
  }
}

// ---- Letwrap's reader ----------------------------------------------------------------------

std::string_view untilZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

// One line of at most kTicFieldsLineMax characters; the rest of a longer line is passed over, so
// that no piece of a long value is read as a line of its own. False at end of file.
bool readFieldsLine(std::FILE* f, std::string& line) {
  line.clear();
  int c = std::getc(f);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (line.size() < kTicFieldsLineMax) line.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  return true;
}

void trimValueEnd(std::string& value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\n')) {
    value.pop_back();
  }
}

struct FieldKeyword {
  const char* name;
  std::string TicFields::*field;  // nullptr: recognised, no macro uses it
  std::size_t keep;
};

constexpr FieldKeyword kFieldKeywords[] = {
    {"File", &TicFields::file, 39}, {"Desc", &TicFields::desc, 99},
    {"Area", &TicFields::area, 79}, {"Origin", &TicFields::origin, 79},
    {"From", &TicFields::from, 79}, {"crc", nullptr, 0},
    {"Magic", nullptr, 0},          {"SeenBy", nullptr, 0},
    {"Path", nullptr, 0},           {"PW", nullptr, 0},
};

void applyFieldsLine(std::string_view line, TicFields& fields) {
  line = untilZero(line);
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return;
  line.remove_prefix(start);
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return;
  const std::string_view keyword = line.substr(0, blank);
  std::string_view rest = line.substr(blank);
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
  for (const FieldKeyword& k : kFieldKeywords) {
    if (!equalsNoCase(keyword, k.name)) continue;
    if (k.field) {
      std::string value(rest);
      trimValueEnd(value);
      fields.*k.field = cut(value, k.keep);
    }
    return;
  }
}

}  // namespace

void TicInfo::reset() {
  std::string keep = std::move(seenBy);
  keep.clear();
  *this = TicInfo{};
  seenBy = std::move(keep);
}

TicRead readTic(const std::string& path, TicInfo& tic, const OwnAddresses& own) {
  try {
    tic.reset();
    if (tic.seenBy.capacity() < kTicSeenByInitial) tic.seenBy.reserve(kTicSeenByInitial);
    if (path.empty()) return TicRead::kUnreadable;

    logVerbose("Opening tic %s\n", path.c_str());
    // Locked while it is read, so two runs never process the same TIC.
    std::string bytes;
    switch (platform::readExclusive(path, bytes)) {
      case platform::WholeRead::kRead:
        break;
      case platform::WholeRead::kNotOpened:
        return TicRead::kUnreadable;
      case platform::WholeRead::kReadError:
        // Half a TIC is never acted on: it stays where it is for a run that can read it.
        logMessage(" ? Q-Rax Error: Cannot read file %s\n", path.c_str());
        return TicRead::kUnreadable;
    }
    logVerbose("Reading tic %s\n", path.c_str());

    std::string line;
    std::size_t pos = 0;
    while (readConfigLine(bytes, pos, line, kTicLinePiece + 1)) applyTicLine(line, tic, own);
    return TicRead::kRead;
  } catch (const std::bad_alloc&) {
    logMessage(" ? Q-Rax Error: Not enough memory.\n");
    return TicRead::kNoMemory;
  }
}

std::string listDescription(const TicInfo& tic) {
  std::string text = tic.description;
  for (const std::string& line : tic.longDescription) {
    if (line.empty()) continue;
    if (!text.empty()) text += ' ';
    text += line;
  }
  return text;
}

bool isTicFileName(std::string_view name) {
  return name.size() >= 4 && equalsNoCase(name.substr(name.size() - 4), ".tic");
}

bool readTicFields(const std::string& path, TicFields& fields) {
  fields = TicFields{};
  if (path.empty()) return false;
  // Opening for writing too refuses read-only files and directories.
  FileHandle f(platform::openFile(path, "r+b"));
  if (!f) return false;
  std::string line;
  while (readFieldsLine(f.get(), line)) applyFieldsLine(line, fields);
  return true;
}

}  // namespace qrax

namespace qrax {

namespace {

void appendNumber(std::string& out, long long value) {
  char digits[16];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  out.append(digits, end);
}

void appendAddressLine(std::string& out, std::string_view keyword, const FtnAddress& a) {
  out += keyword;
  out += ' ';
  appendAddressShort(out, a);
  out += "\r\n";
}

void appendLine(std::string& out, std::string_view keyword, std::string_view value) {
  out += keyword;
  out += ' ';
  out += value;
  out += "\r\n";
}

// The date of the Created and Path lines; one text a second serves every TIC written in it.
const std::string& dateTextOf(int64_t now) {
  static int64_t last = -1;
  static std::string text;
  if (now != last) {
    text = ftnDateText(platform::localTime(now)).substr(0, 20);
    last = now;
  }
  return text;
}

// Lines kept from a read TIC end in LF alone; every line written ends in CR LF.
void appendKeptLines(std::string& out, std::string_view kept) {
  for (std::size_t end; (end = kept.find('\n')) != std::string_view::npos;
       kept.remove_prefix(end + 1)) {
    out.append(kept.substr(0, end)) += "\r\n";
  }
}

void appendSeenByLines(std::string& out, std::span<const FtnAddress> seenBy, bool fourD) {
  if (fourD) {
    for (const FtnAddress& a : seenBy) {
      if (a.zone != 0) appendAddressLine(out, "SeenBy", a);
    }
    return;
  }
  // Packed: net/node, or the node alone after an entry of the same net; a line ends once it
  // has grown past 65 characters.
  constexpr std::size_t kPackedLineLimit = 65;
  bool lineOpen = false;
  std::size_t length = 0;
  int16_t lastNet = 0;
  for (const FtnAddress& a : seenBy) {
    if (a.zone == 0) continue;
    const bool first = !lineOpen;
    if (first) {
      out += "SeenBy";
      length = 6;
      lineOpen = true;
    }
    std::string part(" ");
    if (first || a.net != lastNet) {
      appendNumber(part, a.net);
      part += '/';
    }
    appendNumber(part, a.node);
    out += part;
    length += part.size();
    lastNet = a.net;
    if (length > kPackedLineLimit) {
      out += "\r\n";
      lineOpen = false;
    }
  }
  out += "\r\n";
}

}  // namespace

std::string formatTic(const TicInfo& tic, const TicAddressing& a, int64_t now,
                      std::string_view tz) {
  const std::string& date = dateTextOf(now);
  std::string out;
  out.reserve(512 + tic.pathLines.size() + tic.extraLines.size() + a.seenBy.size() * 24);
  out += "Created ";
  out += date;
  out += " by Q-Rax.";
  out += kPlatformName;
  out += ' ';
  out += kVersion;
  out += "\r\n";
  appendLine(out, "File", tic.fileName);
  if (!tic.description.empty()) appendLine(out, "Desc", tic.description);
  appendLine(out, "Area", tic.areaTag);
  if (!tic.magic.empty()) appendLine(out, "Magic", tic.magic);
  if (!tic.replaces.empty()) appendLine(out, "Replaces", tic.replaces);
  if (tic.crc != 0) {
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08lX", static_cast<unsigned long>(tic.crc));
    appendLine(out, "Crc", hex);
  }
  if (!tic.origin.empty()) appendLine(out, "Origin", tic.origin);
  appendAddressLine(out, "From", a.from);
  appendAddressLine(out, "To", a.to);
  appendKeptLines(out, tic.pathLines);
  const bool forReceiver = a.to.zone != 0;
  if (forReceiver) {
    // "Path" with the own address, the time in seconds, the date and the time zone.
    out += "Path ";
    appendAddressShort(out, a.from);
    out += ' ';
    appendNumber(out, now);
    out += ' ';
    out += date;
    out += ' ';
    out += tz;
    out += "\r\n";
  }
  appendSeenByLines(out, a.seenBy, a.fourD);
  if (forReceiver) {
    appendLine(out, "Pw", a.password);
    const FtnAddress& r = tic.receiptTo;
    if (r.zone != 0) out += formatLong("RRQ %s\r\n", formatAddress(r).c_str());
  }
  appendKeptLines(out, tic.extraLines);
  if (a.size && !tic.size) {
    out += "Size ";
    appendNumber(out, *a.size);
    out += "\r\n";
  }
  return out;
}

TicWrite writeNewTic(const std::string& path, const TicInfo& tic, const TicAddressing& addressing) {
  logVerbose("Creating tic %s\n", path.c_str());
  const std::string text =
      formatTic(tic, addressing, platform::nowSeconds(), platform::getEnvNoCase("TZ").value_or(""));
  switch (platform::createFileWith(path, text)) {
    case platform::CreateResult::kCreated:
      return TicWrite::kWritten;
    case platform::CreateResult::kTaken:
      return TicWrite::kTaken;
    case platform::CreateResult::kFailed:
      break;
  }
  return TicWrite::kFailed;
}

bool writeTic(const std::string& path, const TicInfo& tic, const TicAddressing& addressing) {
  // Made exclusively first: a name already taken is the rare case and costs the second open.
  switch (writeNewTic(path, tic, addressing)) {
    case TicWrite::kWritten:
      return true;
    case TicWrite::kFailed:
      return false;
    case TicWrite::kTaken:
      break;
  }
  logMessage(" ? Q-Rax warning: Tic file %s exist", path.c_str());
  const std::string text =
      formatTic(tic, addressing, platform::nowSeconds(), platform::getEnvNoCase("TZ").value_or(""));
  FileHandle f(platform::openFile(path, "wb"));
  if (!f) return false;
  // Closed also after a failed write: an open file cannot be removed on every system.
  const bool written = platform::writeBytes(f.get(), text);
  const bool ok = closeFile(f) && written;
  if (!ok) platform::removeFile(path);
  return ok;
}

}  // namespace qrax
