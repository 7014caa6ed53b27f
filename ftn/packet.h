#pragma once

// Type 2+ mail packets (FTS-0001 with the 2+ header) holding one message. A packet is the header,
// the message head, the text and the tail, written one after another; the text goes between head
// and tail and must hold no zero byte.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

#include "ftn/address.h"

namespace qrax {

inline constexpr std::size_t kPacketHeaderSize = 58;
inline constexpr std::size_t kPacketPasswordSize = 8;
inline constexpr std::size_t kPackedMessageDateSize = 20;

// Every value of a one-message packet that is not a constant of the format. Texts end at a zero
// byte, if they hold one.
struct PacketMessage {
  FtnAddress orig;
  FtnAddress dest;
  std::tm time{};        // the packet header's date
  std::string password;  // packet password; the first 8 bytes, zero-padded
  std::string dateText;  // message date, "%02d %3.3s %02d  %02d:%02d:%02d"
  uint16_t attribute = 0;
  std::string toName;
  std::string fromName;
  std::string subject;
  std::string areaTag;  // set: echomail, else netmail
  uint32_t msgid = 0;
  std::string pid;         // the PID line after "PID: "
  std::string tearLine;    // after "--- "
  std::string originText;  // the origin line before the address

  bool isEchomail() const { return !areaTag.empty(); }
};

// The 58-byte packet header.
std::string encodePacketHeader(const PacketMessage& m);
// The packed message header, the three names, and the lines the text opens with: AREA for
// echomail, MSGID, PID, and for netmail FMPT and TOPT (points only) and INTL.
std::string encodeMessageHead(const PacketMessage& m);
// The tear and origin lines, SEEN-BY and PATH for echomail, the zero byte that ends the text and
// the two that end the packet.
std::string encodeMessageTail(const PacketMessage& m);

}  // namespace qrax
