/*
 * Encodes everything of a one-message packet except the message text, as byte strings the caller
 * joins. The three encoders read the same PacketMessage and share no other state, appending fields
 * strictly in wire order through the small put helpers. An area tag selects echomail lines in both
 * head and tail, so it must not change between those calls. Texts are cut at an embedded zero
 * byte, which would otherwise end a field early and shift whatever follows it.
 */
#include "ftn/packet.h"

#include <string_view>

#include "common/byte_order.h"
#include "common/log.h"

namespace qrax {

namespace {

constexpr uint16_t kPacketBaud = 2400;
constexpr uint16_t kPacketType = 2;
constexpr uint8_t kProductCodeLow = 0xFE;
constexpr uint8_t kRevisionMajor = 1;
constexpr uint16_t kCapabilityWord = 0x0001;
constexpr uint16_t kCapabilitySwapped = 0x0100;
constexpr uint16_t kMessageType = 2;

std::string_view untilZero(std::string_view text) {
  return text.substr(0, text.find('\0'));
}

void put8(std::string& b, unsigned v) {
  b.push_back(static_cast<char>(v & 0xFF));
}

// Values wrap to 16 bits, so a negative address part such as -1 is written as FF FF.
void put16(std::string& b, int v) {
  appendLe16(b, static_cast<uint16_t>(v));
}

// A fixed field, cut and padded with zero bytes.
void putFixed(std::string& b, std::string_view text, std::size_t size) {
  // Cutting to size first keeps the padding count below from going under zero. A text that fills
  // the field gets no closing zero byte.
  text = untilZero(text).substr(0, size);
  b.append(text);
  b.append(size - text.size(), '\0');
}

void putZeroTerminated(std::string& b, std::string_view text) {
  b.append(untilZero(text));
  b.push_back('\0');
}

}  // namespace

std::string encodePacketHeader(const PacketMessage& m) {
  const FtnAddress& o = m.orig;
  const FtnAddress& d = m.dest;
  const std::tm& t = m.time;
  std::string h;
  put16(h, o.node);
  put16(h, d.node);
  put16(h, t.tm_year + 1900);
  // The month stays zero-based as in std::tm, so January is 0, while the year is written in full.
  put16(h, t.tm_mon);
  put16(h, t.tm_mday);
  put16(h, t.tm_hour);
  put16(h, t.tm_min);
  put16(h, t.tm_sec);
  put16(h, kPacketBaud);
  put16(h, kPacketType);
  put16(h, o.net);
  put16(h, d.net);
  put8(h, kProductCodeLow);
  put8(h, kRevisionMajor);
  putFixed(h, m.password, kPacketPasswordSize);
  put16(h, o.zone);
  put16(h, d.zone);
  put16(h, 0);  // auxiliary net
  // The byte-swapped copy of the capability word comes first; a reader compares the two to
  // recognise a 2+ header.
  put16(h, kCapabilitySwapped);
  put8(h, 0);  // product code, high byte
  put8(h, 0);  // minor revision
  put16(h, kCapabilityWord);
  put16(h, o.zone);
  put16(h, d.zone);
  put16(h, o.point);
  put16(h, d.point);
  put16(h, 0);  // product data
  put16(h, 0);
  return h;
}

std::string encodeMessageHead(const PacketMessage& m) {
  const FtnAddress& o = m.orig;
  const FtnAddress& d = m.dest;
  std::string b;
  put16(b, kMessageType);
  put16(b, o.node);
  put16(b, d.node);
  put16(b, o.net);
  put16(b, d.net);
  put16(b, m.attribute);
  put16(b, 0);  // cost
  // At most 19 characters of date are kept, so the zero byte added next always completes the
  // 20-byte field.
  putFixed(b, m.dateText, kPackedMessageDateSize - 1);
  b.push_back('\0');
  putZeroTerminated(b, m.toName);
  putZeroTerminated(b, m.fromName);
  putZeroTerminated(b, m.subject);

  if (m.isEchomail()) {
    b += "AREA:";
    b += untilZero(m.areaTag);
    b += '\r';
  }
  b += formatText("\x01MSGID: %s %08lx\r", formatAddress(o).c_str(),
                  static_cast<unsigned long>(m.msgid));
  b += "\x01PID: ";
  b += untilZero(m.pid);
  b += '\r';
  if (!m.isEchomail()) {
    // The octal escape matters: in "\x01FMPT" the F would be taken as another hexadecimal digit,
    // giving byte 1F.
    if (o.point != 0) b += formatText("\001FMPT %d\r", o.point);
    if (d.point != 0) b += formatText("\x01TOPT %d\r", d.point);
    // INTL names the destination before the origin.
    b += formatText("\x01INTL %s %s\r", formatAddress3(d).c_str(), formatAddress3(o).c_str());
  }
  return b;
}

std::string encodeMessageTail(const PacketMessage& m) {
  const FtnAddress& o = m.orig;
  // The leading CR puts the tear line on a line of its own even when the text does not end in one.
  std::string t = "\r--- ";
  t += untilZero(m.tearLine);
  t += "\r * Origin: ";
  t += untilZero(m.originText);
  t += formatText(" (%s)\r", formatAddress(o).c_str());
  if (m.isEchomail()) {
    t += formatText("SEEN-BY: %d/%d\r\x01PATH: %d/%d\r", o.net, o.node, o.net, o.node);
  }
  t.push_back('\0');  // end of the text
  t.append(2, '\0');  // message type 0: end of the packet
  return t;
}

}  // namespace qrax
