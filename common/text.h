#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace qrax {

// Reads one configuration-style line: at most maxLen-1 characters (a longer line comes back in
// pieces), comment from ';' removed, CR/LF cut, tabs to blanks, outer blanks removed.
// Returns false at end of file. cut, when given, tells whether the line went on beyond the piece.
bool readConfigLine(std::FILE* f, std::string& out, std::size_t maxLen, bool* cut = nullptr);
// The same line from text in memory, from pos on; pos is moved past it.
bool readConfigLine(std::string_view text, std::size_t& pos, std::string& out, std::size_t maxLen,
                    bool* cut = nullptr);

// Trailing blanks (not tabs) removed.
std::string trimRight(std::string_view s);
void trimRightInPlace(std::string& s);
// From the first character that is neither blank nor tab.
std::string_view skipBlanks(std::string_view s);

// Wildcard file-name match: '*' any run, '?' and '%' one character, case ignored; a name or mask
// without '.' gets one appended, so "*" matches only names without an extension.
bool matchMask(std::string_view name, std::string_view mask);
// True when the last matching mask of the blank-separated list is plain; false when it is an
// exception ("!mask") or nothing matches.
bool matchMaskList(std::string_view name, std::string_view list);

// At most 299 bytes of the file as one line, CR, LF and commas turned to blanks. The file is the
// directory followed by the name when the name holds no separator, else the name alone.
std::string readListFile(std::string_view directory, std::string_view name);

// The value, ending in one directory separator.
std::string withTrailingBackslash(std::string_view value);

// The next blank-separated word of rest (runs of blanks count as one), which is advanced past
// it; empty when no word is left.
std::string_view takeWord(std::string_view& rest);

// Letter case folded the way FidoNet file systems and keyword tests do it: ASCII only,
// independent of the locale.
constexpr char foldUpper(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}
constexpr char foldLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Small helpers every reader needs.
std::string toUpper(std::string_view s);
std::string toLower(std::string_view s);
bool equalsNoCase(std::string_view a, std::string_view b);
bool startsWithNoCase(std::string_view s, std::string_view prefix);
// Index of the first occurrence of needle in s ignoring case, or npos.
std::size_t findNoCase(std::string_view s, std::string_view needle);
// Text after the last directory separator, or all of it.
std::string_view fileNamePart(std::string_view path);
// True when a name from outside holds '/' or '\\' (either system's separator).
bool holdsAnySeparator(std::string_view name);
// Text up to and including the last directory separator, or empty.
std::string_view directoryPart(std::string_view path);
// Appends the value in lower-case hexadecimal, at least `digits` long (as "%0*x" would).
void appendHex(std::string& out, uint32_t value, int digits);
// The value of a hexadecimal digit; -1 for any other character.
int hexDigitValue(char c);
// The number the leading hexadecimal digits of the text spell; nothing when it begins with none.
// A longer number keeps its low 32 bits (as "%lx" into 32 bits), or where it saturates, all bits
// set.
enum class HexOverflow { kKeepLow, kSaturate };
std::optional<uint32_t> leadingHex(std::string_view text,
                                   HexOverflow overflow = HexOverflow::kKeepLow);

// Reads numbers the way scanf's %hd does: white space skipped, a sign, the digits kept to 16
// bits. A field whose number is not there keeps its value, and so do the fields after it.
class ShortScanner {
 public:
  explicit ShortScanner(std::string_view s) : s_(s) {}
  // The next number into field; false (field untouched) when none is there.
  bool number(int16_t& field);
  // The character c next, without white space before it.
  bool literal(char c);
  void spaces();

 private:
  std::string_view s_;
  std::size_t i_ = 0;
};

// Copy cut to at most n characters.
inline std::string cut(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, n));
}

}  // namespace qrax
