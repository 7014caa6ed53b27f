/*
 * Writes stored netmail as numbered message files and converts their fixed-size headers to and
 * from bytes. writeStoredMessage drives the work: it reserves a number by creating the file, then
 * appends header, control lines, inline text, body and a closing NUL, and removes the file if a
 * step failed. Template bodies pass through expandTemplate, which sends each ~ code to writeCode;
 * most write helpers return no result, so their errors surface in the stream check before closing.
 * The message count, the clock override and the forced failure are file-wide state shared by all
 * calls, with no locking.
 */
#include "netmail/stored_message.h"

#include <algorithm>
#include <ctime>
#include <string_view>
#include <utility>

#include "common/capacities.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/version.h"

namespace qrax {
namespace {

// Each field starts where the one before ends: 0+36=36, 36+36=72, 72+72=144, 144+20=164, and the
// 16-bit words follow from there.
constexpr std::size_t kFromOffset = 0, kFromWidth = 36;
constexpr std::size_t kToOffset = 36, kToWidth = 36;
constexpr std::size_t kSubjectOffset = 72, kSubjectWidth = 72;
constexpr std::size_t kDateOffset = 144, kDateWidth = 20;
// Destination comes before origin for node, zone and point, but the nets are the other way round.
// Keep that order; the last word, at 188, ends at byte 190.
constexpr std::size_t kTimesReadOffset = 164, kDestNodeOffset = 166, kOrigNodeOffset = 168,
                      kCostOffset = 170, kOrigNetOffset = 172, kDestNetOffset = 174,
                      kDestZoneOffset = 176, kOrigZoneOffset = 178, kDestPointOffset = 180,
                      kOrigPointOffset = 182, kReplyToOffset = 184, kAttributeOffset = 186,
                      kNextReplyOffset = 188;

// A ~I file name longer than this is cut; the rest of it up to the line end is skipped.
constexpr std::size_t kIncludeNameMax = 79;

constexpr int kSoftCr = 0x8D;  // "soft" carriage return of old editors, shown as 'H'
constexpr int kEndOfFile = 0x1A;

int messageCount = 0;
// Empty means the platform clock is used.
std::function<int64_t()> clockOverride;
// When set, a message is written in full and then treated as failed, so the removal path runs.
bool failWrites = false;

int64_t now() {
  return clockOverride ? clockOverride() : platform::nowSeconds();
}

// Low byte first on any host: 0x1234 is stored as 34 12.
void put16(StoredMessageBytes& b, std::size_t off, uint16_t v) {
  b[off] = static_cast<uint8_t>(v & 0xFF);
  b[off + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t get16(const StoredMessageBytes& b, std::size_t off) {
  return static_cast<uint16_t>(b[off] | (b[off + 1] << 8));
}

// Copies at most width - 1 bytes and writes no terminator itself, so the buffer must be zeroed
// beforehand. A 40-character name in a 36-byte field keeps 35 characters and a NUL.
void putText(StoredMessageBytes& b, std::size_t off, std::size_t width, const std::string& s) {
  const std::size_t n = std::min(s.size(), width - 1);
  for (std::size_t i = 0; i < n; ++i) b[off + i] = static_cast<uint8_t>(s[i]);
}

// Stops at the width as well as at a NUL, so an unterminated field does not run into its
// neighbour.
std::string getText(const StoredMessageBytes& b, std::size_t off, std::size_t width) {
  std::string s;
  for (std::size_t i = 0; i < width && b[off + i] != 0; ++i) s += static_cast<char>(b[off + i]);
  return s;
}

bool writeBytes(std::FILE* f, std::string_view s) {
  return s.empty() || std::fwrite(s.data(), 1, s.size(), f) == s.size();
}

// 0x8D as 'H', everything else as it is.
void copyIncluded(std::FILE* in, std::FILE* out) {
  // An int keeps the byte 0xFF apart from EOF. A '~' is copied like other text, so an included
  // file cannot include another.
  int c;
  while ((c = std::getc(in)) != EOF) std::putc(c == kSoftCr ? 'H' : c, out);
}

// The name runs to the next CR (consumed) or the end of input. A LF also ends it and stays in
// the input, so templates saved with bare LF line ends include the file and keep their rest.
void includeFile(std::FILE* in, std::FILE* out) {
  std::string name;
  int c;
  while ((c = std::getc(in)) != EOF && c != '\r') {
    if (c == '\n') {
      // The caller reads this LF next, after the CR written below, so a bare LF line end comes out
      // as CR LF.
      std::ungetc(c, in);
      break;
    }
    // Characters beyond the limit are still read, or they would appear in the message as text.
    if (name.size() < kIncludeNameMax) name += static_cast<char>(c == kSoftCr ? 'H' : c);
  }
  if (!name.empty()) {
    if (std::FILE* f = platform::openFile(name, "rb")) {
      copyIncluded(f, out);
      std::fclose(f);
    }
  }
  // Stands in for the consumed CR, and is written even when the name is empty or the file cannot
  // be opened.
  std::putc('\r', out);
}

void writeOptional(std::FILE* out, const std::optional<std::string>& s) {
  if (s) writeBytes(out, *s);
}

void writeCode(int code, std::FILE* in, std::FILE* out, const MainConfig& cfg,
               const FtnAddress& address, const TemplateValues& v) {
  switch (code) {
    case 'A':
      writeBytes(out, formatAddress(address.zone == 0 ? cfg.own.main : address));
      break;
    case 'C':
      writeOptional(out, v.areaComment);
      break;
    case 'D': {
      // tm_mon counts from 0 and tm_year from 1900, so 4 and 99 print as 05 and 1999.
      const std::tm t = platform::localTime(now());
      writeBytes(out, formatText("%02d/%02d/%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900));
      break;
    }
    case 'E':
      writeOptional(out, v.areaTag);
      break;
    case 'G':
      writeBytes(out, formatText("%ld", static_cast<long>(v.size)));
      break;
    case 'I':
      includeFile(in, out);
      break;
    case 'L':
      writeOptional(out, v.magic);
      break;
    case 'N':
      writeOptional(out, v.fileName);
      break;
    case 'O':
      writeOptional(out, v.description);
      break;
    case 'R':
      writeOptional(out, v.replaces);
      break;
    case 'S':
      writeOptional(out, v.origin);
      break;
    case 'T': {
      const std::tm t = platform::localTime(now());
      writeBytes(out, formatText("%02d:%02d", t.tm_hour, t.tm_min));
      break;
    }
    case 'U':
      writeOptional(out, v.sender);
      break;
    case 'V':
      writeBytes(out, formatText("Q-Rax ver %s.%s.", kVersion, kPlatformName));
      break;
    default:
      break;  // unknown codes (lower case, digits, "~~") write nothing
  }
}

// Template codes, 0x8D and 0x1A pass through untouched. Only a failed write gives false; a read
// error ends the copy like the end of the file.
bool copyAsIs(std::FILE* in, std::FILE* out) {
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, in)) > 0) {
    if (std::fwrite(buf, 1, n, out) != n) return false;
  }
  return true;
}

// The text before the first '.' as a signed 16-bit number (wrapping like a 16-bit conversion);
// nullopt when the name does not begin with a number.
std::optional<int16_t> leadingNumber(std::string_view name) {
  std::size_t i = 0;
  bool negative = false;
  // The increment steps over either sign, while only '-' sets the flag.
  if (i < name.size() && (name[i] == '-' || name[i] == '+')) negative = name[i++] == '-';
  if (i >= name.size() || name[i] < '0' || name[i] > '9') return std::nullopt;
  // Masking at each digit keeps the sum far below the 32-bit limit however long the number is.
  // "12x" gives 12, "65537" gives 1, and "40000" gives 40000 - 65536 = -25536.
  uint32_t value = 0;
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
    value = (value * 10 + static_cast<uint32_t>(name[i] - '0')) & 0xFFFF;
  if (negative) value = (0x10000 - value) & 0xFFFF;
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// Reserves the next message number by creating its file exclusively, so two writers never
// share a number. The open file and its path, or nullptr when no number is free.
std::FILE* reserveMessageFile(const std::string& mailOut, std::string& path) {
  // Starting from 0 ignores names that wrap to a negative number and makes 1 the first message of
  // an empty directory. Gaps are not refilled: with 1, 2 and 7 present the search starts at 8.
  int highest = 0;
  for (const auto& e : platform::listDirectory(mailOut, "*.MSG", platform::kListFiles)) {
    const std::string_view name = e.name;
    if (auto n = leadingNumber(name.substr(0, name.find('.'))); n && *n > highest) highest = *n;
  }
  for (int number = highest + 1; number <= kMaxMessageNumber; ++number) {
    path = mailOut + formatText("%d.msg", number);
    // The "x" makes the open fail if the file exists, so the number is claimed in one step. If
    // another writer got there first, the loop tries the next number.
    if (std::FILE* f = platform::openFile(path, "wbx")) return f;
    if (!fileExists(path)) return nullptr;  // not a race with another writer: give up
  }
  return nullptr;
}

// Each line is a 0x01 byte, the text and a CR, without a LF.
std::string controlLines(const FtnAddress& dest, const FtnAddress& orig, unsigned flags,
                         uint32_t serial) {
  std::string s;
  auto line = [&s](const std::string& text) {
    s += '\x01';
    s += text;
    s += '\r';
  };
  // INTL names the destination first and has no room for points, which is why FMPT and TOPT follow
  // below when a point is not 0.
  line(formatText("INTL %d:%d/%d %d:%d/%d", dest.zone, dest.net, dest.node, orig.zone, orig.net,
                  orig.node));
  line(formatText("MSGID: %d:%d/%d.%d %08lx", orig.zone, orig.net, orig.node, orig.point,
                  static_cast<unsigned long>(serial)));
  if (flags != 0) {
    std::string words = "FLAGS";
    if (flags & MessageFlags::kDir) words += " DIR";
    if (flags & MessageFlags::kKfs) words += " KFS";
    line(words);
  }
  line(formatText("PID: Q-Rax.%s %s", kPlatformName, kVersion));
  if (orig.point != 0) line(formatText("FMPT %d", orig.point));
  if (dest.point != 0) line(formatText("TOPT %d", dest.point));
  return s;
}

}  // namespace

StoredMessageBytes encodeStoredMessageHeader(const StoredMessageHeader& h) {
  // Zeroed here because putText relies on it for terminators and padding.
  StoredMessageBytes b{};
  putText(b, kFromOffset, kFromWidth, h.fromName);
  putText(b, kToOffset, kToWidth, h.toName);
  putText(b, kSubjectOffset, kSubjectWidth, h.subject);
  putText(b, kDateOffset, kDateWidth, h.date);
  put16(b, kTimesReadOffset, h.timesRead);
  // The cast keeps the bit pattern, so -1 is stored as 0xFFFF and the int16_t cast in the decoder
  // turns it back into -1.
  put16(b, kDestNodeOffset, static_cast<uint16_t>(h.dest.node));
  put16(b, kOrigNodeOffset, static_cast<uint16_t>(h.orig.node));
  put16(b, kCostOffset, h.cost);
  put16(b, kOrigNetOffset, static_cast<uint16_t>(h.orig.net));
  put16(b, kDestNetOffset, static_cast<uint16_t>(h.dest.net));
  put16(b, kDestZoneOffset, static_cast<uint16_t>(h.dest.zone));
  put16(b, kOrigZoneOffset, static_cast<uint16_t>(h.orig.zone));
  put16(b, kDestPointOffset, static_cast<uint16_t>(h.dest.point));
  put16(b, kOrigPointOffset, static_cast<uint16_t>(h.orig.point));
  put16(b, kReplyToOffset, h.replyTo);
  put16(b, kAttributeOffset, h.attribute);
  put16(b, kNextReplyOffset, h.nextReply);
  return b;
}

// Reads back what the encoder stored; text cut to fit its field stays cut.
StoredMessageHeader decodeStoredMessageHeader(const StoredMessageBytes& b) {
  StoredMessageHeader h;
  h.fromName = getText(b, kFromOffset, kFromWidth);
  h.toName = getText(b, kToOffset, kToWidth);
  h.subject = getText(b, kSubjectOffset, kSubjectWidth);
  h.date = getText(b, kDateOffset, kDateWidth);
  h.timesRead = get16(b, kTimesReadOffset);
  h.dest.node = static_cast<int16_t>(get16(b, kDestNodeOffset));
  h.orig.node = static_cast<int16_t>(get16(b, kOrigNodeOffset));
  h.cost = get16(b, kCostOffset);
  h.orig.net = static_cast<int16_t>(get16(b, kOrigNetOffset));
  h.dest.net = static_cast<int16_t>(get16(b, kDestNetOffset));
  h.dest.zone = static_cast<int16_t>(get16(b, kDestZoneOffset));
  h.orig.zone = static_cast<int16_t>(get16(b, kOrigZoneOffset));
  h.dest.point = static_cast<int16_t>(get16(b, kDestPointOffset));
  h.orig.point = static_cast<int16_t>(get16(b, kOrigPointOffset));
  h.replyTo = get16(b, kReplyToOffset);
  h.attribute = get16(b, kAttributeOffset);
  h.nextReply = get16(b, kNextReplyOffset);
  return h;
}

// Returns -1 only for a missing stream. Failed writes still give 0, so the caller has to check the
// output stream.
int expandTemplate(std::FILE* in, std::FILE* out, const MainConfig& cfg, FtnAddress address,
                   const TemplateValues& values) {
  if (!in || !out) return -1;
  int c;
  while ((c = std::getc(in)) != EOF) {
    if (c == kSoftCr) {
      std::putc('H', out);
    } else if (c == kEndOfFile) {
      // Skipped rather than taken as the end, so text after the marker is still expanded.
      continue;
    } else if (c == '~') {
      // Takes the character after '~' whatever it is: "~~" uses up both and writes nothing, and a
      // lone '~' at the end of the input is dropped.
      const int code = std::getc(in);
      if (code == EOF) break;
      writeCode(code, in, out, cfg, address, values);
    } else {
      std::putc(c, out);
    }
  }
  return 0;
}

int writeStoredMessage(const MainConfig& cfg, FtnAddress dest, FtnAddress orig,
                       const std::string& toName, const std::string& subject,
                       const std::string* inlineText, const std::string& textFile,
                       uint16_t attribute, unsigned flags, const TemplateValues& values,
                       MessageBody body) {
  // One clock reading serves both the header date and the MSGID serial.
  const int64_t seconds = now();
  StoredMessageHeader h;
  h.fromName = "Q-Rax";
  h.toName = toName;
  h.subject = subject;
  h.date = ftnDateText(platform::localTime(seconds));
  h.dest = dest;
  h.orig = orig;
  h.attribute = attribute;

  logVerbose("Creating msg to %d:%d/%d.%d, %s\n", dest.zone, dest.net, dest.node, dest.point,
             subject.c_str());

  std::string path;
  // From here on the numbered file exists, so a failure has to close and remove it instead of just
  // returning.
  std::FILE* f = reserveMessageFile(cfg.mailOut, path);
  if (!f) {
    logMessage(" ? Q-Rax Error: unable to create new message\n");
    return -1;
  }

  // Mixing in hundredths of a second since the start separates messages written within the same
  // second. With 1000 seconds and 250 ms the serial is 1000 ^ 25 = 1009.
  const uint32_t serial =
      static_cast<uint32_t>(seconds) ^ static_cast<uint32_t>(platform::msSinceStart() / 10);
  const StoredMessageBytes header = encodeStoredMessageHeader(h);
  // Once ok is false the later writes are skipped, but control still reaches the close and the
  // removal.
  bool ok = std::fwrite(header.data(), 1, header.size(), f) == header.size();
  ok = ok && writeBytes(f, controlLines(dest, orig, flags, serial));
  if (inlineText) ok = ok && writeBytes(f, *inlineText) && writeBytes(f, "\r\n");

  // Some platforms let a directory be opened for reading, which would add a tear line with no body
  // above it.
  platform::FileInfo textInfo;
  const bool textIsDir = platform::statPath(textFile, textInfo) && textInfo.isDir;
  if (ok && !textFile.empty() && !textIsDir) {
    if (std::FILE* in = platform::openFile(textFile, "rb")) {
      if (body == MessageBody::kAsIs) {
        ok = copyAsIs(in, f);
      } else {
        // The result is not needed: both streams are open, and write errors are caught by ferror
        // below.
        expandTemplate(in, f, cfg, orig, values);
      }
      std::fclose(in);
      ok = ok && writeBytes(f, formatText("\r--- Q-Rax.%s %s\r", kPlatformName, kVersion));
    }
  }
  ok = ok && std::fputc('\0', f) != EOF;
  // Flushing forces buffered data out, so a full disk shows up here; ferror also reports earlier
  // failures of unchecked putc calls.
  ok = ok && std::fflush(f) == 0 && !std::ferror(f) && !failWrites;
  // Closes whatever ok says, and before the removal, since Windows normally refuses to delete an
  // open file.
  if (std::fclose(f) != 0) ok = false;

  if (!ok) {
    // A torn message would still be sent by the mailer.
    platform::removeFile(path);
    logMessage(" ? Q-Rax Error: unable to create new message\n");
    return -1;
  }
  // Reached only after a successful close, so failed messages are not counted.
  ++messageCount;
  return 0;
}

int messagesCreated() {
  return messageCount;
}
void resetMessagesCreated() {
  messageCount = 0;
}

// Passing an empty function brings the platform clock back.
void setMessageClock(std::function<int64_t()> clock) {
  clockOverride = std::move(clock);
}
void setMessageWriteFailure(bool fail) {
  failWrites = fail;
}

}  // namespace qrax
