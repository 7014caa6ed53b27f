#pragma once

// Netmail the program sends: one numbered *.MSG file per message in MAIL_OUT, and the template
// expansion that turns a text file into a message body.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "ftn/address.h"
#include "ftn/msg_file.h"

namespace qrax {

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

// One message to write. The from-name is always "Q-Rax".
struct NetmailMessage {
  FtnAddress dest;
  FtnAddress orig;  // also the ~A address of the body
  std::string toName;
  std::string subject;                    // for a file attach, the path of the file
  std::optional<std::string> inlineText;  // before the body, followed by CR LF
  std::string textFile;                   // empty: no body
  uint16_t attribute = 0;                 // MessageAttribute bits
  unsigned flags = 0;                     // MessageFlags bits
  TemplateValues values;
  MessageBody body = MessageBody::kTemplate;
  int64_t time = 0;  // seconds since 1970: the header's date, ~D and ~T, the MSGID serial
};

// Where messages go, and the address an ~A of zone 0 stands for.
struct NetmailSettings {
  std::string mailOut;  // ends in the separator
  FtnAddress mainAddress;
};

// Writes the message under the next free number of settings.mailOut. False when no message
// could be made: " ? Q-Rax Error: unable to create new message\n" is logged and nothing is left
// behind. A text file that cannot be read gives a message without body and tear line.
bool writeStoredMessage(const NetmailMessage& message, const NetmailSettings& settings);

// Copies in to out, replacing the ~ codes. The address stands for ~A (zone 0: mainAddress); time
// (seconds since 1970) answers ~D and ~T. False without reading or writing when either file is
// missing, and false when a write failed.
bool expandTemplate(std::FILE* in, std::FILE* out, const FtnAddress& address,
                    const TemplateValues& values, const FtnAddress& mainAddress, int64_t time);
// The same expansion as a text; nothing when the template is missing.
std::optional<std::string> expandTemplate(std::FILE* in, const FtnAddress& address,
                                          const TemplateValues& values,
                                          const FtnAddress& mainAddress, int64_t time);

}  // namespace qrax
