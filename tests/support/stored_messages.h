#pragma once

// Stored messages (*.MSG) written and read byte for byte, without the program's own code: the
// requests a mailer leaves for the robot, and the replies it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace qrax::test {

struct Address {
  int16_t zone = 0, net = 0, node = 0, point = 0;
  friend bool operator==(const Address&, const Address&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Address& a) {
  return os << a.zone << ":" << a.net << "/" << a.node << "." << a.point;
}

inline void putLe16(std::string& b, std::size_t at, int v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>((v >> 8) & 0xFF);
}

inline int le16(const std::string& b, std::size_t at) {
  return static_cast<unsigned char>(b[at]) | (static_cast<unsigned char>(b[at + 1]) << 8);
}

// One request as a mailer or tosser leaves it in MAIL_IN.
struct Request {
  std::string from = "Sysop One";
  std::string to = "Q-Rax";
  std::string subject = "PW1";
  Address orig{2, 5020, 1, 0};
  Address dest{2, 5020, 999, 0};
  uint16_t attribute = 0x0001;  // private
  // Control lines; the default names both zones in an INTL line.
  std::string kludges = "\x01INTL 2:5020/999 2:5020/1\r\x01MSGID: 2:5020/1 4e4f5445\r";
  std::string body;
  bool terminated = true;  // the NUL that ends the text

  // Each text fills its field from the start; a text as long as the field has no zero.
  std::string bytes() const {
    std::string b(190, '\0');
    b.replace(0, std::min<std::size_t>(from.size(), 36), from.substr(0, 36));
    b.replace(36, std::min<std::size_t>(to.size(), 36), to.substr(0, 36));
    b.replace(72, std::min<std::size_t>(subject.size(), 72), subject.substr(0, 72));
    b.replace(144, 19, "01 Jan 24  12:00:00");
    putLe16(b, 166, dest.node);
    putLe16(b, 168, orig.node);
    putLe16(b, 172, orig.net);
    putLe16(b, 174, dest.net);
    putLe16(b, 176, dest.zone);
    putLe16(b, 178, orig.zone);
    putLe16(b, 180, dest.point);
    putLe16(b, 182, orig.point);
    putLe16(b, 186, attribute);
    b += kludges + body;
    if (terminated) b += '\0';
    return b;
  }
};

// Body lines, each ended by CR as editors write them.
inline std::string lines(const std::vector<std::string>& ls) {
  std::string out;
  for (const std::string& l : ls) out += l + "\r";
  return out;
}

// A stored message read back from its bytes.
struct Message {
  std::string file;
  std::string from, to, subject;
  Address orig, dest;
  int attribute = 0;
  std::string text;  // after the header, up to the NUL

  static std::string field(const std::string& b, std::size_t at, std::size_t width) {
    const std::string f = b.substr(at, width);
    return f.substr(0, f.find('\0'));
  }
  static Message of(const std::string& file, const std::string& b) {
    Message m;
    m.file = file;
    if (b.size() < 190) return m;
    m.from = field(b, 0, 36);
    m.to = field(b, 36, 36);
    m.subject = field(b, 72, 72);
    m.dest = {static_cast<int16_t>(le16(b, 176)), static_cast<int16_t>(le16(b, 174)),
              static_cast<int16_t>(le16(b, 166)), static_cast<int16_t>(le16(b, 180))};
    m.orig = {static_cast<int16_t>(le16(b, 178)), static_cast<int16_t>(le16(b, 172)),
              static_cast<int16_t>(le16(b, 168)), static_cast<int16_t>(le16(b, 182))};
    m.attribute = le16(b, 186);
    m.text = b.substr(190);
    EXPECT_EQ(m.text.back(), '\0') << file << ": the text ends in a NUL";
    m.text = m.text.substr(0, m.text.find('\0'));
    return m;
  }

  // The FLAGS control line without its 0x01 and CR; empty when there is none.
  std::string flags() const {
    const std::size_t at = text.find(
        "\x01"
        "FLAGS");
    return at == std::string::npos ? "" : text.substr(at + 1, text.find('\r', at) - at - 1);
  }
  // The text after the control lines, without the tear line.
  std::string body() const {
    std::size_t at = 0;
    while (at < text.size() && text[at] == '\x01') at = text.find('\r', at) + 1;
    std::string b = text.substr(at);
    const std::string tear = "\r--- Q-Rax.";
    const std::size_t t = b.rfind(tear);
    if (t != std::string::npos) b.erase(t);
    return b;
  }
  bool hasTearLine() const { return text.find("\r--- Q-Rax.") != std::string::npos; }
};

// A request of node 2:5020/<node> to the robot at 2:5020/999.
inline Request requestOf(int16_t node, const std::string& subject, const std::string& body) {
  Request r;
  r.from = "Sysop " + std::to_string(node);
  r.subject = subject;
  r.orig = {2, 5020, node, 0};
  r.kludges = "\x01INTL 2:5020/999 2:5020/" + std::to_string(node) + "\r";
  r.body = body;
  return r;
}

}  // namespace qrax::test
