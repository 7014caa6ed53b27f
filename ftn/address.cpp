#include "ftn/address.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "common/capacities.h"
#include "common/text.h"

namespace qrax {

namespace {

bool isDigit(char c) {
  return c >= '0' && c <= '9';
}

bool holds(std::string_view s, char c) {
  return s.find(c) != std::string_view::npos;
}

// The part before a domain ("@fidonet") and after the leading blanks.
std::string_view withoutDomain(std::string_view text) {
  std::size_t at = text.find('@');
  if (at != std::string_view::npos) text = text.substr(0, at);
  std::size_t first = text.find_first_not_of(' ');
  return first == std::string_view::npos ? std::string_view() : text.substr(first);
}

// A decimal number with an optional minus sign, converted to signed 16 bits by keeping the low
// 16 bits of its exact value (no saturation, so a long number never turns into the -1 of "any").
// Null when no digit follows.
const char* readNumber(const char* p, int16_t& value) {
  bool negative = *p == '-';
  if (negative) ++p;
  if (!isDigit(*p)) return nullptr;
  uint16_t v = 0;
  for (; isDigit(*p); ++p) v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*p - '0'));
  if (negative) v = static_cast<uint16_t>(0u - v);
  value = static_cast<int16_t>(v);
  return p;
}

// Reads numbers in order, each one after its separator, the way a scanf of "%hd:%hd/%hd.%hd"
// does: the first number or separator that is not there ends the reading, and the fields from
// there on keep what they had.
void readFields(const std::string& text, std::size_t pos, const char* separators,
                std::initializer_list<int16_t*> fields) {
  const char* p = text.c_str() + pos;
  std::size_t i = 0;
  for (int16_t* field : fields) {
    if (i > 0) {
      if (*p != separators[i - 1]) return;
      ++p;
    }
    p = readNumber(p, *field);
    if (!p) return;
    ++i;
  }
}

char* appendNumber(char* p, const char* end, const char* fmt, int value) {
  int n = std::snprintf(p, static_cast<std::size_t>(end - p), fmt, value);
  return n > 0 ? p + std::min<std::ptrdiff_t>(n, end - p - 1) : p;
}

}  // namespace

namespace {

// The reading behind parseAddress, without the base: the fields it would take from the base are
// marked instead.
std::optional<ListedAddress> readAddress(std::string_view text) {
  ListedAddress out;
  std::size_t first = text.find_first_not_of(' ');
  if (first == std::string_view::npos) return std::nullopt;
  std::string s(text.substr(first, kAddressTextUsed));

  std::size_t at = s.find('@');
  if (at != std::string::npos) s.erase(at);

  if (!s.empty() && s[0] == '/') {
    s.erase(0, 1);
    if (!holds(s, '.')) s += (!s.empty() && s[0] == '*') ? ".*" : ".0";
  }

  std::string expanded;
  expanded.reserve(s.size() * 2);
  for (char c : s) {
    if (c == '*')
      expanded += "-1";
    else
      expanded += c;
  }
  s = std::move(expanded);

  if (s.empty()) return std::nullopt;
  for (char c : s) {
    if (!isDigit(c) && c != '/' && c != ':' && c != '.' && c != '-' && c != '#') {
      return std::nullopt;
    }
  }

  bool colon = holds(s, ':');
  bool slash = holds(s, '/');
  bool dot = holds(s, '.');
  if (!colon && !slash && !dot && isDigit(s[0])) {
    s += ".0";
    dot = true;
  } else if (slash && !dot) {
    // net/* covers every node and every point of the net
    s += s.find("-1", s.find('/')) != std::string::npos ? ".-1" : ".0";
    dot = true;
  }

  FtnAddress& a = out.given;
  if (colon) {
    if (dot)
      readFields(s, 0, ":/.", {&a.zone, &a.net, &a.node, &a.point});
    else
      readFields(s, 0, ":/", {&a.zone, &a.net, &a.node});
  } else if (slash) {
    out.fromBase = ListedAddress::kZone;
    readFields(s, 0, "/.", {&a.net, &a.node, &a.point});
  } else {
    out.fromBase = ListedAddress::kZone | ListedAddress::kNet;
    if (s[0] == '.') {
      out.fromBase |= ListedAddress::kNode;
      readFields(s, 1, "", {&a.point});
    } else if (dot) {
      readFields(s, 0, ".", {&a.node, &a.point});
    } else {
      readFields(s, 0, "", {&a.node});
    }
  }
  return out;
}

// A word of a list: '!' before an address excepts it.
std::optional<ListedAddress> readListWord(std::string_view word) {
  const bool exception = word[0] == '!';
  if (exception) word.remove_prefix(1);
  std::optional<ListedAddress> listed = readAddress(word);
  if (listed) listed->exception = exception;
  return listed;
}

// What one list element says of the address: nothing when it does not match, else the result
// matchAddressList gives when this element is the last that matches.
std::optional<int> elementMatch(const FtnAddress& p, bool exception, const FtnAddress& a) {
  bool matches = (p.zone == a.zone || p.zone == -1 || a.zone == -1) &&
                 (p.net == a.net || p.net == -1) && (p.node == a.node || p.node == -1) &&
                 (p.point == a.point || p.point == -1 || a.point == -1);
  if (!matches) return std::nullopt;
  return exception ? 0 : p.hasWildcard() ? 1 : 2;
}

}  // namespace

FtnAddress ListedAddress::resolved(const FtnAddress& base) const {
  FtnAddress a = given;
  if (fromBase & kZone) a.zone = base.zone;
  if (fromBase & kNet) a.net = base.net;
  if (fromBase & kNode) a.node = base.node;
  return a;
}

std::optional<FtnAddress> parseAddress(std::string_view text, const FtnAddress& base) {
  std::optional<ListedAddress> listed = readAddress(text);
  if (!listed) return std::nullopt;
  return listed->resolved(base);
}

bool isAddressText(std::string_view text) {
  std::string_view s = withoutDomain(text);
  if (s.empty()) return false;
  if (holds(s, ':') && !holds(s, '/')) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return isDigit(c) || c == ':' || c == '/' || c == '.'; });
}

std::string formatAddress(const FtnAddress& a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%d/%d.%d", a.zone, a.net, a.node, a.point);
  return buf;
}

std::string formatAddress3(const FtnAddress& a) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%d:%d/%d", a.zone, a.net, a.node);
  return buf;
}

std::string formatAddressShort(const FtnAddress& a) {
  std::string out;
  appendAddressShort(out, a);
  return out;
}

void appendAddressShort(std::string& out, const FtnAddress& a) {
  char buf[32];  // "-32768:-32768/-32768.-32768" at most
  char* const end = buf + sizeof buf;
  char* p = std::to_chars(buf, end, a.zone).ptr;
  *p++ = ':';
  p = std::to_chars(p, end, a.net).ptr;
  *p++ = '/';
  p = std::to_chars(p, end, a.node).ptr;
  if (a.point != 0) {
    *p++ = '.';
    p = std::to_chars(p, end, a.point).ptr;
  }
  out.append(buf, p);
}

std::string formatAddressRelative(const FtnAddress& a, const FtnAddress& base) {
  char buf[32];
  char* const end = buf + sizeof buf;
  char* p = buf;
  bool sameZone = a.zone == base.zone;
  if (!sameZone) p = appendNumber(p, end, "%d:", a.zone);
  if (!sameZone || a.net != base.net) p = appendNumber(p, end, "%d/", a.net);
  char* nodeText = p;
  p = appendNumber(p, end, "%d", a.node);
  // The reader takes "-1" after a '/' without a point as "every point"; such a node keeps an
  // explicit ".0" so that the text reads back as the same address.
  bool slashForm = nodeText != buf;
  bool pointNeeded = a.point != 0 || (slashForm && std::strstr(nodeText, "-1") != nullptr);
  if (pointNeeded) appendNumber(p, end, ".%d", a.point);
  return buf;
}

std::size_t parseAddressWords(std::string_view list, const FtnAddress& base,
                              std::span<FtnAddress> table) {
  std::size_t count = 0;
  while (count < table.size()) {
    std::string_view word = takeWord(list);
    if (word.empty()) break;
    if (std::optional<FtnAddress> a = parseAddress(word, base)) table[count++] = *a;
  }
  return count;
}

std::string_view usedAddressListText(std::string_view list) {
  list.remove_prefix(std::min(list.find_first_not_of(' '), list.size()));
  if (list.size() <= kAddressListUsed || list[kAddressListUsed] == ' ') {
    return list.substr(0, kAddressListUsed);
  }
  // The piece before the bound would read as an address nobody listed ("10" of "1099").
  std::size_t blank = list.rfind(' ', kAddressListUsed);
  return list.substr(0, blank == std::string_view::npos ? 0 : blank);
}

std::string normaliseAddressList(std::string_view list, const FtnAddress& base) {
  list = usedAddressListText(list);
  if (list.empty()) return {};

  std::array<FtnAddress, kMaxListAddresses> table;
  std::size_t count = parseAddressWords(list, base, table);
  std::sort(table.begin(), table.begin() + static_cast<std::ptrdiff_t>(count));

  std::string result;
  const FtnAddress* written = nullptr;
  for (std::size_t i = 0; i < count; ++i) {
    const FtnAddress& a = table[i];
    if (a.zone == 0) continue;
    if (written && *written == a) continue;
    result += ' ';
    result += formatAddressRelative(a, base);
    written = &a;
  }
  return result;
}

int matchAddressList(std::string_view list, const FtnAddress& a, const FtnAddress& base) {
  int result = 0;
  for (std::string_view word = takeWord(list); !word.empty(); word = takeWord(list)) {
    const std::optional<ListedAddress> listed = readListWord(word);
    if (!listed) continue;
    if (std::optional<int> m = elementMatch(listed->resolved(base), listed->exception, a)) {
      result = *m;
    }
  }
  return result;
}

AddressList::AddressList(std::string_view text) {
  for (std::string_view word = takeWord(text); !word.empty(); word = takeWord(text)) {
    if (std::optional<ListedAddress> listed = readListWord(word)) words_.push_back(*listed);
  }
}

int AddressList::match(const FtnAddress& a, const FtnAddress& base) const {
  int result = 0;
  for (const ListedAddress& w : words_) {
    if (std::optional<int> m = elementMatch(w.resolved(base), w.exception, a)) result = *m;
  }
  return result;
}

std::size_t AddressList::addresses(const FtnAddress& base, std::span<FtnAddress> table) const {
  std::size_t count = 0;
  for (const ListedAddress& w : words_) {
    if (count == table.size()) break;
    if (!w.exception) table[count++] = w.resolved(base);
  }
  return count;
}

bool isOwnAddress(const OwnAddresses& own, const FtnAddress& a) {
  auto same = [&a](const FtnAddress& x) {
    return (a.zone == -1 || a.zone == x.zone) && a.net == x.net && a.node == x.node &&
           (a.point == -1 || a.point == x.point);
  };
  if (same(own.main)) return true;
  std::size_t n = std::min(own.akas.size(), kMaxAkas);
  for (std::size_t i = 0; i < n && own.akas[i].zone != 0; ++i) {
    if (same(own.akas[i])) return true;
  }
  return false;
}

}  // namespace qrax
