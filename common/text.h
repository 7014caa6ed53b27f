#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace qrax {

// Reads one configuration-style line: at most maxLen-1 characters (a longer line comes back in
// pieces), comment from ';' removed, CR/LF cut, tabs to blanks, outer blanks removed.
// Returns false at end of file. cut, when given, tells whether the line went on beyond the piece.
bool readConfigLine(std::FILE* f, std::string& out, std::size_t maxLen, bool* cut = nullptr);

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
// Copy cut to at most n characters.
// Appends the value in lower-case hexadecimal, at least `digits` long (as "%0*x" would).
void appendHex(std::string& out, uint32_t value, int digits);

inline std::string cut(std::string_view s, std::size_t n) {
  return std::string(s.substr(0, n));
}

}  // namespace qrax
