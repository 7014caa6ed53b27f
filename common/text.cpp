/*
 * Turns raw text into the pieces other code works on: cleaned configuration lines, words, mask
 * matches, path parts and numbers. Both readConfigLine overloads take one bounded piece and finish
 * it with finishConfigLine, so a stream and a buffer give the same text. matchMaskList draws words
 * with takeWord and hands each to matchMask, which completes name and mask with withDot before
 * wildcardMatch compares them. Functions that return a string_view point into the caller's text,
 * which must outlive the result. Only ShortScanner keeps a position between calls; elsewhere the
 * caller holds it, as pos or rest.
 */
#include "common/text.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "common/capacities.h"
#include "common/file_handle.h"
#include "common/platform.h"
#include "common/version.h"

namespace qrax {

namespace {

// '*' any run, '?' and '%' one character. Keeps only the position of the last star and moves it
// forward on a mismatch, so a mask costs at most name length times mask length steps.
bool wildcardMatch(std::string_view name, std::string_view mask) {
  std::size_t n = 0;
  std::size_t m = 0;
  std::size_t starMask = std::string_view::npos;
  std::size_t starName = 0;
  while (n < name.size()) {
    // Tested before the literal comparison, or a '*' in the name would use up the mask's star as
    // an ordinary character.
    if (m < mask.size() && mask[m] == '*') {
      starMask = m++;
      starName = n;
    } else if (m < mask.size() &&
               (mask[m] == '?' || mask[m] == '%' || foldUpper(mask[m]) == foldUpper(name[n]))) {
      ++n;
      ++m;
    } else if (starMask != std::string_view::npos) {
      // The star swallows one more character and the mask behind it starts over. With "AAB."
      // against "*AB.", the second A fails on B, so n goes back to 1 and the rest then fits.
      m = starMask + 1;
      n = ++starName;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// The cut comes before the search, so a dot beyond kMaskUsed does not count, and the result can be
// one character longer than kMaskUsed.
std::string withDot(std::string_view s) {
  std::string r(s.substr(0, kMaskUsed));
  if (r.find('.') == std::string::npos) r += '.';
  return r;
}

}  // namespace

namespace {

// A line as read up to its end: the comment and line end cut off, tabs as blanks, trimmed.
void finishConfigLine(std::string& out) {
  std::size_t cutAt = out.find_first_of(";\r\n");
  if (cutAt != std::string::npos) out.erase(cutAt);
  // Must precede the trimming, which knows only blanks and would leave outer tabs in place.
  std::replace(out.begin(), out.end(), '\t', ' ');
  trimRightInPlace(out);
  out.erase(0, std::min(out.find_first_not_of(' '), out.size()));
}

}  // namespace

bool readConfigLine(std::FILE* f, std::string& out, std::size_t maxLen, bool* cut) {
  out.clear();
  if (cut) *cut = false;
  if (!f) return false;
  // Room for at least one character, or a caller looping to end of file would never get there.
  std::size_t size = std::clamp<std::size_t>(maxLen, 2, INT_MAX);
  // fgets takes its size as an int, hence the upper bound, and stores at most size - 1 characters
  // plus the closing zero.
  out.resize(size);
  if (!std::fgets(out.data(), static_cast<int>(size), f)) {
    out.clear();
    return false;
  }
  out.resize(std::strlen(out.c_str()));
  if (cut && !out.empty() && out.back() != '\n') {
    // Looks one character ahead, since a full piece may end exactly where the line does. With
    // maxLen 4, "abc\n" gives "abc" and cut stays false; the next call then returns an empty line.
    // This has to happen before finishConfigLine removes the '\n' it depends on.
    const int next = std::getc(f);
    *cut = next != EOF && next != '\n' && next != '\r';
    if (next != EOF) std::ungetc(next, f);
  }
  finishConfigLine(out);
  return true;
}

bool readConfigLine(std::string_view text, std::size_t& pos, std::string& out, std::size_t maxLen,
                    bool* cut) {
  out.clear();
  if (cut) *cut = false;
  if (pos >= text.size()) return false;
  // What fgets would take: up to the line end, at most one less than the room.
  const std::size_t room = std::clamp<std::size_t>(maxLen, 2, INT_MAX) - 1;
  std::size_t end = std::min(text.size(), pos + room);
  const std::size_t lineEnd = text.find('\n', pos);
  // The line feed is taken along, as fgets does; the cut test below relies on finding it.
  if (lineEnd != std::string_view::npos && lineEnd < end) end = lineEnd + 1;
  const std::string_view piece = text.substr(pos, end - pos);
  // Moves past the whole piece, including what follows a zero byte and is dropped from out.
  pos = end;
  out.assign(piece.substr(0, piece.find('\0')));
  if (cut && !out.empty() && out.back() != '\n' && pos < text.size()) {
    *cut = text[pos] != '\n' && text[pos] != '\r';
  }
  finishConfigLine(out);
  return true;
}

std::string trimRight(std::string_view s) {
  std::string r(s);
  trimRightInPlace(r);
  return r;
}

void trimRightInPlace(std::string& s) {
  std::size_t last = s.find_last_not_of(' ');
  s.erase(last == std::string::npos ? 0 : last + 1);
}

std::string_view skipBlanks(std::string_view s) {
  std::size_t first = s.find_first_not_of(" \t");
  return first == std::string_view::npos ? std::string_view() : s.substr(first);
}

bool matchMask(std::string_view name, std::string_view mask) {
  // Checked before withDot, which would turn an empty text into "." and let two empty ones match.
  if (name.empty() || mask.empty()) return false;
  return wildcardMatch(withDot(name), withDot(mask));
}

bool matchMaskList(std::string_view name, std::string_view list) {
  if (name.empty()) return false;
  // Later masks override earlier ones, so order matters: ABC.ZIP fails "*.ZIP !A*.*" but passes
  // "!A*.* *.ZIP". A lone "!" leaves an empty mask, which matches nothing and changes nothing.
  bool result = false;
  for (std::string_view mask = takeWord(list); !mask.empty(); mask = takeWord(list)) {
    bool exception = mask[0] == '!';
    if (exception) mask.remove_prefix(1);
    if (matchMask(name, mask)) result = !exception;
  }
  return result;
}

std::string readListFile(std::string_view directory, std::string_view name) {
  std::string path(name);
  // Nothing is put between the two, so directory must already end in its separator.
  if (name.find(kPathSep) == std::string_view::npos) path.insert(0, directory);
  FileHandle f{platform::openFile(path, "rb")};
  if (!f) return {};
  std::string text(kListFileBytes, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), f.get()));
  // takeWord splits at blanks alone, so the other separators become blanks here. A tab stays part
  // of its word.
  for (char& c : text) {
    if (c == '\r' || c == '\n' || c == ',') c = ' ';
  }
  return text;
}

std::string withTrailingBackslash(std::string_view value) {
  std::string r(value);
  // An empty value stays empty: a lone separator would name the root directory.
  if (!r.empty() && r.back() != kPathSep) r += kPathSep;
  return r;
}

// An empty result means the end, so callers can loop on it. From "  A B" it returns "A" and leaves
// " B".
std::string_view takeWord(std::string_view& rest) {
  std::size_t start = rest.find_first_not_of(' ');
  if (start == std::string_view::npos) {
    rest = {};
    return {};
  }
  std::size_t end = rest.find(' ', start);
  if (end == std::string_view::npos) end = rest.size();
  std::string_view word = rest.substr(start, end - start);
  rest.remove_prefix(end);
  return word;
}

std::string toUpper(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), foldUpper);
  return r;
}

std::string toLower(std::string_view s) {
  std::string r(s);
  std::transform(r.begin(), r.end(), r.begin(), foldLower);
  return r;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
  // The sizes are compared first because std::equal reads as many characters from b as a has.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return foldUpper(x) == foldUpper(y);
         });
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

std::size_t findNoCase(std::string_view s, std::string_view needle) {
  // Needed for an empty s, where the search would end at s.end() and report npos.
  if (needle.empty()) return 0;
  auto it = std::search(s.begin(), s.end(), needle.begin(), needle.end(),
                        [](char x, char y) { return foldUpper(x) == foldUpper(y); });
  if (it == s.end()) return std::string_view::npos;
  return static_cast<std::size_t>(it - s.begin());
}

std::string_view fileNamePart(std::string_view path) {
  std::size_t sep = path.rfind(kPathSep);
  return sep == std::string_view::npos ? path : path.substr(sep + 1);
}

bool holdsAnySeparator(std::string_view name) {
  return name.find_first_of("/\\") != std::string_view::npos;
}

std::string_view directoryPart(std::string_view path) {
  std::size_t sep = path.rfind(kPathSep);
  // The separator stays with the directory, so this part followed by fileNamePart gives the whole
  // path again.
  return sep == std::string_view::npos ? std::string_view() : path.substr(0, sep + 1);
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<uint32_t> leadingHex(std::string_view text, HexOverflow overflow) {
  if (text.empty() || hexDigitValue(text[0]) < 0) return std::nullopt;
  uint64_t value = 0;
  for (char c : text) {
    const int digit = hexDigitValue(c);
    if (digit < 0) break;
    value = (value << 4) | static_cast<uint64_t>(digit);
    // Reduced after each digit, so the next shift cannot outgrow 64 bits. "123456789" keeps
    // 0x23456789 or saturates to 0xFFFFFFFF, and a saturated value stays there whatever digits
    // follow.
    if (value > 0xFFFFFFFFu) {
      value = overflow == HexOverflow::kSaturate ? 0xFFFFFFFFu : value & 0xFFFFFFFFu;
    }
  }
  return static_cast<uint32_t>(value);
}

namespace {

bool isScanfSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

}  // namespace

bool ShortScanner::number(int16_t& field) {
  spaces();
  // Works on a copy of the position: after a failure the white space is skipped, but a sign
  // without digits is still unread.
  std::size_t j = i_;
  bool negative = false;
  if (j < s_.size() && (s_[j] == '-' || s_[j] == '+')) negative = s_[j++] == '-';
  if (j >= s_.size() || s_[j] < '0' || s_[j] > '9') return false;
  uint16_t v = 0;
  for (; j < s_.size() && s_[j] >= '0' && s_[j] <= '9'; ++j) {
    // Unsigned arithmetic makes the wrap to 16 bits well defined: "65537" gives 1, and "40000"
    // ends up as -25536 in the field.
    v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(s_[j] - '0'));
  }
  if (negative) v = static_cast<uint16_t>(0u - v);
  field = static_cast<int16_t>(v);
  i_ = j;
  return true;
}

// A mismatch leaves the position alone, so another character can be tried. Where white space may
// precede c, call spaces() first.
bool ShortScanner::literal(char c) {
  if (i_ >= s_.size() || s_[i_] != c) return false;
  ++i_;
  return true;
}

void ShortScanner::spaces() {
  while (i_ < s_.size() && isScanfSpace(s_[i_])) ++i_;
}

void appendHex(std::string& out, uint32_t value, int digits) {
  char buf[8];
  int n = 0;
  // Runs at least once, so zero still gives a digit. Digits arrive lowest first and are copied out
  // backwards: 0x1A with digits 4 fills buf with "a1", adds two zeros and appends "001a". Eight
  // places hold any 32-bit value.
  do {
    buf[n++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int pad = digits - n; pad > 0; --pad) out += '0';
  while (n > 0) out += buf[--n];
}

}  // namespace qrax
