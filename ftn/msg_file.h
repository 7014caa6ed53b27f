#pragma once

// The *.MSG format of stored netmail: the FTS-0001 header and its attribute bits, the control
// lines written and read, reading a whole message back, and the numbering of the files in a mail
// directory.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "common/file_handle.h"
#include "ftn/address.h"

namespace qrax {

inline constexpr std::size_t kStoredMessageHeaderSize = 190;
// The text of a message read back is cut here; a request holds far less.
inline constexpr std::size_t kStoredMessageTextMax = 1024 * 1024;

// The FTS-0001 stored-message header. On disk every number is 16-bit little-endian and every
// text a NUL-padded field; a text longer than its field is cut to the width minus one.
struct StoredMessageHeader {
  std::string fromName;  // 36 bytes
  std::string toName;    // 36 bytes
  std::string subject;   // 72 bytes
  std::string date;      // 20 bytes, "%02d %3.3s %02d  %02d:%02d:%02d"
  uint16_t timesRead = 0;
  FtnAddress dest;
  FtnAddress orig;
  uint16_t cost = 0;
  uint16_t replyTo = 0;
  uint16_t attribute = 0;
  uint16_t nextReply = 0;
};

using StoredMessageBytes = std::array<uint8_t, kStoredMessageHeaderSize>;

StoredMessageBytes encodeStoredMessageHeader(const StoredMessageHeader& h);
// Texts stop at the first NUL or at the field's end, whichever comes first.
StoredMessageHeader decodeStoredMessageHeader(const StoredMessageBytes& bytes);
// Only the attribute field changes: whatever bytes another program left after a text's NUL stay
// as they were.
void setStoredAttribute(StoredMessageBytes& bytes, uint16_t attribute);

// Attribute bits of the header.
struct MessageAttribute {
  static constexpr uint16_t kPrivate = 0x0001;
  static constexpr uint16_t kReceived = 0x0004;
  static constexpr uint16_t kSent = 0x0008;
  static constexpr uint16_t kFileAttached = 0x0010;
  static constexpr uint16_t kKill = 0x0080;
  static constexpr uint16_t kLocal = 0x0100;
  static constexpr uint16_t kHold = 0x0200;
  static constexpr uint16_t kIsReturnReceipt = 0x2000;
};

// Words of the FLAGS control line.
struct MessageFlags {
  static constexpr unsigned kDir = 0x1;
  static constexpr unsigned kKfs = 0x2;
};

// The serial of a MSGID line: the seconds since 1970 XOR the hundredths of a second since the
// program started.
uint32_t messageSerial(int64_t seconds, int64_t msSinceStart);
// The serial of the next message of this run: messageSerial, with the hundredths moved on past
// any that would give a serial the run has given before. A tosser drops a message whose MSGID it
// has seen, so messages written within one hundredth of a second must still differ.
uint32_t nextMessageSerial(int64_t seconds, int64_t msSinceStart);

// The control lines that open a message's text, each 0x01, the line and a CR: INTL, MSGID, FLAGS
// (only with flags), PID, FMPT and TOPT (only for a point).
std::string storedMessageControlLines(const FtnAddress& dest, const FtnAddress& orig,
                                      unsigned flags, uint32_t serial);

// Reads one control line of a message's text (without its 0x01 or not) for the addresses it
// gives: INTL the zones, nets and nodes of both ends, FMPT and TOPT their points, MSGID the
// origin's zone when its address holds a colon. Numbers are read as scanf's %hd reads them: a
// field whose number is not there keeps its value, and so do the fields after it.
void readAddressControlLine(std::string_view line, FtnAddress& dest, FtnAddress& orig);

// A whole message: its header and its text, the bytes after the header up to the NUL that ends
// them (or the end of the file), at most kStoredMessageTextMax of them.
struct StoredMessage {
  StoredMessageHeader header;
  std::string text;
};

// Nothing when the bytes are shorter than a header.
std::optional<StoredMessage> decodeStoredMessage(std::string_view bytes);
// Reads the message from the start of the open file. Nothing when the file is shorter than a
// header or cannot be read.
std::optional<StoredMessage> readStoredMessage(std::FILE* f);
// Nothing also when the file cannot be opened.
std::optional<StoredMessage> readStoredMessage(const std::string& path);

// A message file made for a new message, empty and open for writing.
struct ReservedMessage {
  int number = 0;
  std::string path;  // the directory followed by "N.msg"
  FileHandle file;
};

// Creates the next numbered message file of the directory (which ends in the separator): one
// above the highest number of its *.MSG files in any letter case, never 1 (the high-water mark
// of *.msg tossers, which they do not export), made exclusively so that two
// writers never share a number. Nothing when no number up to kMaxMessageNumber is free or the
// file cannot be created.
std::optional<ReservedMessage> reserveMessageFile(const std::string& directory);

}  // namespace qrax
