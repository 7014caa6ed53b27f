#pragma once

// Reads a type 2+ packet with one packed message the way a tosser sees it, from the raw bytes and
// without any of the writer's code, so the tests check the layout and not the writer against
// itself.

#include <cstdint>
#include <string>
#include <vector>

namespace qrax::test {

struct ReadPacket {
  // Packet header, in file order.
  int origNode = 0, destNode = 0, year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  int baud = 0, packetType = 0, origNet = 0, destNet = 0;
  int productLow = 0, revisionMajor = 0;
  std::string password;  // the 8 raw bytes
  int qOrigZone = 0, qDestZone = 0, auxNet = 0, capabilitySwapped = 0;
  int productHigh = 0, revisionMinor = 0, capability = 0;
  int origZone = 0, destZone = 0, origPoint = 0, destPoint = 0;
  uint32_t productData = 0;
  // Packed message.
  int messageType = 0, msgOrigNode = 0, msgDestNode = 0, msgOrigNet = 0, msgDestNet = 0;
  int attribute = 0, cost = 0;
  std::string dateField;  // the 20 raw bytes
  std::string toName, fromName, subject, text;
};

class PacketParser {
 public:
  explicit PacketParser(const std::string& bytes) : b_(bytes) {}

  // False with a reason when the bytes are not exactly one header, one message and the end.
  bool parse(ReadPacket& p, std::string& error) {
    if (b_.size() < 58) return fail(error, "shorter than a packet header");
    p.origNode = u16();
    p.destNode = u16();
    p.year = u16();
    p.month = u16();
    p.day = u16();
    p.hour = u16();
    p.minute = u16();
    p.second = u16();
    p.baud = u16();
    p.packetType = u16();
    p.origNet = s16();
    p.destNet = s16();
    p.productLow = u8();
    p.revisionMajor = u8();
    p.password = raw(8);
    p.qOrigZone = u16();
    p.qDestZone = u16();
    p.auxNet = u16();
    p.capabilitySwapped = u16();
    p.productHigh = u8();
    p.revisionMinor = u8();
    p.capability = u16();
    p.origZone = u16();
    p.destZone = u16();
    p.origPoint = u16();
    p.destPoint = u16();
    p.productData = u16();
    p.productData |= static_cast<uint32_t>(u16()) << 16;
    if (pos_ != 58) return fail(error, "header is not 58 bytes");

    if (b_.size() < pos_ + 34) return fail(error, "no room for a packed message");
    p.messageType = u16();
    if (p.messageType != 2) return fail(error, "message type is not 2");
    p.msgOrigNode = u16();
    p.msgDestNode = u16();
    p.msgOrigNet = s16();
    p.msgDestNet = s16();
    p.attribute = u16();
    p.cost = u16();
    p.dateField = raw(20);
    // Field sizes including the zero byte, as the packed message allows them.
    if (!zeroTerminated(p.toName, 36)) return fail(error, "to-name not terminated within 36");
    if (!zeroTerminated(p.fromName, 36)) return fail(error, "from-name not terminated within 36");
    if (!zeroTerminated(p.subject, 72)) return fail(error, "subject not terminated within 72");
    if (!zeroTerminated(p.text, b_.size())) return fail(error, "text not terminated");
    if (b_.size() - pos_ != 2 || b_[pos_] != '\0' || b_[pos_ + 1] != '\0') {
      return fail(error, "packet does not end in exactly two zero bytes after the message");
    }
    return true;
  }

 private:
  static bool fail(std::string& error, const char* why) {
    error = why;
    return false;
  }
  int u8() { return static_cast<unsigned char>(b_[pos_++]); }
  int u16() {
    const int lo = u8();
    return lo | (u8() << 8);
  }
  int s16() { return static_cast<int16_t>(static_cast<uint16_t>(u16())); }
  std::string raw(std::size_t n) {
    std::string s = b_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  bool zeroTerminated(std::string& out, std::size_t maxWithZero) {
    const std::size_t end = b_.find('\0', pos_);
    if (end == std::string::npos || end - pos_ + 1 > maxWithZero) return false;
    out = b_.substr(pos_, end - pos_);
    pos_ = end + 1;
    return true;
  }

  const std::string& b_;
  std::size_t pos_ = 0;
};

inline std::vector<std::string> splitAtCr(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      lines.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

}  // namespace qrax::test
