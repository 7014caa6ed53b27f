#pragma once

// Stored netmail: one "N.msg" file per message in MAIL_OUT (FTS-0001 header, kludge lines, body),
// and the template expansion that turns a text file into a message body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>

#include "common/address.h"
#include "config/main_config.h"

namespace qrax {

inline constexpr std::size_t kStoredMessageHeaderSize = 190;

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

// Attribute bits of the header.
struct MessageAttribute {
  static constexpr uint16_t kPrivate = 0x0001;
  static constexpr uint16_t kFileAttached = 0x0010;
  static constexpr uint16_t kKill = 0x0080;
  static constexpr uint16_t kLocal = 0x0100;
  static constexpr uint16_t kHold = 0x0200;
};

// Words of the FLAGS kludge line.
struct MessageFlags {
  static constexpr unsigned kDir = 0x1;
  static constexpr unsigned kKfs = 0x2;
};

// What the substitution codes draw on; an absent text writes nothing.
struct TemplateValues {
  std::optional<std::string> fileName;     // ~N
  std::optional<std::string> description;  // ~O
  std::optional<std::string> magic;        // ~L
  std::optional<std::string> areaTag;      // ~E
  std::optional<std::string> areaComment;  // ~C
  int32_t size = 0;                        // ~G
  std::optional<std::string> origin;       // ~S
  std::optional<std::string> sender;       // ~U
  std::optional<std::string> replaces;     // ~R
};

// How the text file becomes the body: expanded as a template, or copied byte for byte (texts
// that hold words typed by other systems must never be read as template codes).
enum class MessageBody { kTemplate, kAsIs };

// Writes the next numbered message into cfg.mailOut. The origin is also the ~A address of the
// body. inlineText (may be null) goes before the body; textFile empty means no body. 0 written,
// -1 when no message could be made (logged; nothing is left behind).
int writeStoredMessage(const MainConfig& cfg, FtnAddress dest, FtnAddress orig,
                       const std::string& toName, const std::string& subject,
                       const std::string* inlineText, const std::string& textFile,
                       uint16_t attribute, unsigned flags, const TemplateValues& values,
                       MessageBody body = MessageBody::kTemplate);

// Copies in to out, replacing the ~ codes. The address stands for ~A (zone 0: the main address).
// 0; -1 without reading or writing when either file is missing. Write errors are left in out's
// error flag for the caller.
int expandTemplate(std::FILE* in, std::FILE* out, const MainConfig& cfg, FtnAddress address,
                   const TemplateValues& values);

// Messages written by this run.
int messagesCreated();
void resetMessagesCreated();

// Tests: the clock (seconds since 1970) that dates the header and answers ~D and ~T, and the
// MSGID serial; an empty function restores the system clock.
void setMessageClock(std::function<int64_t()> clock);
// Tests: make the next message writes fail as if the disk were full.
void setMessageWriteFailure(bool fail);

}  // namespace qrax
