/*
 * Turns stored netmail messages (*.msg files) into structs and back, and picks the file a new
 * message goes into. Reading runs from a path to an open file to a byte string, which is split
 * into a fixed-size header and a text ending at the first NUL. For writing there are separate
 * pieces: the header encoder, the control lines that belong in the text, and the reservation of a
 * numbered file. The header encoder and decoder share one table of offsets, so they have to change
 * together. The serials already handed out are the only state kept between calls.
 */
#include "ftn/msg_file.h"

#include <algorithm>
#include <unordered_set>

#include "common/byte_order.h"
#include "common/capacities.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"

namespace qrax {
namespace {

constexpr std::size_t kFromOffset = 0, kFromWidth = 36;
constexpr std::size_t kToOffset = 36, kToWidth = 36;
constexpr std::size_t kSubjectOffset = 72, kSubjectWidth = 72;
constexpr std::size_t kDateOffset = 144, kDateWidth = 20;
// Two-byte fields follow each other without a gap from 164 to 189. Destination comes before origin
// for node, zone and point, but the net pair is the other way round.
constexpr std::size_t kTimesReadOffset = 164, kDestNodeOffset = 166, kOrigNodeOffset = 168,
                      kCostOffset = 170, kOrigNetOffset = 172, kDestNetOffset = 174,
                      kDestZoneOffset = 176, kOrigZoneOffset = 178, kDestPointOffset = 180,
                      kOrigPointOffset = 182, kReplyToOffset = 184, kAttributeOffset = 186,
                      kNextReplyOffset = 188;

// Stores at most width - 1 characters, so 35 in a 36-byte name field, and cuts the rest. It writes
// no NUL itself: the terminator is there because the caller starts from a zeroed buffer.
void putText(StoredMessageBytes& b, std::size_t off, std::size_t width, const std::string& s) {
  const std::size_t n = std::min(s.size(), width - 1);
  for (std::size_t i = 0; i < n; ++i) b[off + i] = static_cast<uint8_t>(s[i]);
}

// Stops at the field's width as well as at a NUL, so a field filled to its last byte does not run
// into the next one.
std::string getText(const StoredMessageBytes& b, std::size_t off, std::size_t width) {
  std::string s;
  for (std::size_t i = 0; i < width && b[off + i] != 0; ++i) s += static_cast<char>(b[off + i]);
  return s;
}

// The text before the first '.' as a signed 16-bit number (wrapping like a 16-bit conversion);
// nothing when the name does not begin with a number.
std::optional<int16_t> leadingNumber(std::string_view name) {
  std::size_t i = 0;
  bool negative = false;
  if (i < name.size() && (name[i] == '-' || name[i] == '+')) negative = name[i++] == '-';
  if (i >= name.size() || name[i] < '0' || name[i] > '9') return std::nullopt;
  uint32_t value = 0;
  // Masking at each step keeps the low 16 bits exact and the 32-bit product from overflowing,
  // however many digits follow.
  for (; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
    value = (value * 10 + static_cast<uint32_t>(name[i] - '0')) & 0xFFFF;
  if (negative) value = (0x10000 - value) & 0xFFFF;
  // "40000" gives 40000 - 65536 = -25536.
  return static_cast<int16_t>(static_cast<uint16_t>(value));
}

// The text after the word and the one character that follows it (normally a colon or a blank).
std::string_view afterWord(std::string_view line, std::size_t at, std::string_view word) {
  const std::size_t from = at + word.size() + 1;
  return from < line.size() ? line.substr(from) : std::string_view();
}

void readIntl(std::string_view text, FtnAddress& dest, FtnAddress& orig) {
  ShortScanner s(text);
  // The destination comes first, as in "2:5020/1 1:100/2". The && chain stops at the first part
  // that does not fit, leaving the later fields alone. The comma expression makes the blank
  // skipping count as success whatever it returns.
  s.number(dest.zone) && s.literal(':') && s.number(dest.net) && s.literal('/') &&
      s.number(dest.node) && (s.spaces(), true) && s.number(orig.zone) && s.literal(':') &&
      s.number(orig.net) && s.literal('/') && s.number(orig.node);
}

}  // namespace

StoredMessageBytes encodeStoredMessageHeader(const StoredMessageHeader& h) {
  // Zeroing ends the text fields and pads them.
  StoredMessageBytes b{};
  putText(b, kFromOffset, kFromWidth, h.fromName);
  putText(b, kToOffset, kToWidth, h.toName);
  putText(b, kSubjectOffset, kSubjectWidth, h.subject);
  putText(b, kDateOffset, kDateWidth, h.date);
  putLe16(&b[kTimesReadOffset], h.timesRead);
  // The casts keep the bit pattern, so -1 is stored as 0xFFFF and decodes to -1 again.
  putLe16(&b[kDestNodeOffset], static_cast<uint16_t>(h.dest.node));
  putLe16(&b[kOrigNodeOffset], static_cast<uint16_t>(h.orig.node));
  putLe16(&b[kCostOffset], h.cost);
  putLe16(&b[kOrigNetOffset], static_cast<uint16_t>(h.orig.net));
  putLe16(&b[kDestNetOffset], static_cast<uint16_t>(h.dest.net));
  putLe16(&b[kDestZoneOffset], static_cast<uint16_t>(h.dest.zone));
  putLe16(&b[kOrigZoneOffset], static_cast<uint16_t>(h.orig.zone));
  putLe16(&b[kDestPointOffset], static_cast<uint16_t>(h.dest.point));
  putLe16(&b[kOrigPointOffset], static_cast<uint16_t>(h.orig.point));
  putLe16(&b[kReplyToOffset], h.replyTo);
  putLe16(&b[kAttributeOffset], h.attribute);
  putLe16(&b[kNextReplyOffset], h.nextReply);
  return b;
}

StoredMessageHeader decodeStoredMessageHeader(const StoredMessageBytes& b) {
  StoredMessageHeader h;
  h.fromName = getText(b, kFromOffset, kFromWidth);
  h.toName = getText(b, kToOffset, kToWidth);
  h.subject = getText(b, kSubjectOffset, kSubjectWidth);
  h.date = getText(b, kDateOffset, kDateWidth);
  h.timesRead = getLe16(&b[kTimesReadOffset]);
  h.dest.node = static_cast<int16_t>(getLe16(&b[kDestNodeOffset]));
  h.orig.node = static_cast<int16_t>(getLe16(&b[kOrigNodeOffset]));
  h.cost = getLe16(&b[kCostOffset]);
  h.orig.net = static_cast<int16_t>(getLe16(&b[kOrigNetOffset]));
  h.dest.net = static_cast<int16_t>(getLe16(&b[kDestNetOffset]));
  h.dest.zone = static_cast<int16_t>(getLe16(&b[kDestZoneOffset]));
  h.orig.zone = static_cast<int16_t>(getLe16(&b[kOrigZoneOffset]));
  h.dest.point = static_cast<int16_t>(getLe16(&b[kDestPointOffset]));
  h.orig.point = static_cast<int16_t>(getLe16(&b[kOrigPointOffset]));
  h.replyTo = getLe16(&b[kReplyToOffset]);
  h.attribute = getLe16(&b[kAttributeOffset]);
  h.nextReply = getLe16(&b[kNextReplyOffset]);
  return h;
}

// Patches the two attribute bytes in place, leaving the rest of an encoded header as it was.
void setStoredAttribute(StoredMessageBytes& bytes, uint16_t attribute) {
  putLe16(&bytes[kAttributeOffset], attribute);
}

// Takes one line per call and acts on the first word found in the order tested here. The word may
// stand anywhere in the line, so a leading control character does no harm. Fields the line does
// not supply keep the caller's values.
void readAddressControlLine(std::string_view line, FtnAddress& dest, FtnAddress& orig) {
  std::size_t at;
  if ((at = line.find("TOPT")) != std::string_view::npos) {
    ShortScanner(afterWord(line, at, "TOPT")).number(dest.point);
  } else if ((at = line.find("FMPT")) != std::string_view::npos) {
    ShortScanner(afterWord(line, at, "FMPT")).number(orig.point);
  } else if ((at = line.find("MSGID")) != std::string_view::npos) {
    const std::string_view rest = afterWord(line, at, "MSGID");
    // Without a colon the address has no zone, and the net of "5020/1" would be taken for one.
    if (rest.find(':') != std::string_view::npos) ShortScanner(rest).number(orig.zone);
  } else if ((at = line.find("INTL")) != std::string_view::npos) {
    readIntl(afterWord(line, at, "INTL"), dest, orig);
  }
}

// Mixes the clock with hundredths of a second: 1000 seconds and 250 ms give 1000 ^ 25 = 1009.
uint32_t messageSerial(int64_t seconds, int64_t msSinceStart) {
  return static_cast<uint32_t>(seconds) ^ static_cast<uint32_t>(msSinceStart / 10);
}

uint32_t nextMessageSerial(int64_t seconds, int64_t msSinceStart) {
  // Lives as long as the process, so serials are unique within one run only.
  static std::unordered_set<uint32_t> given;
  int64_t hundredths = msSinceStart / 10;
  // On a collision the hundredths move on until the serial is new. A second call with 1000 and 250
  // finds 1009 taken and returns 1000 ^ 26 = 1010.
  uint32_t serial = messageSerial(seconds, hundredths * 10);
  while (!given.insert(serial).second) serial = messageSerial(seconds, ++hundredths * 10);
  return serial;
}

std::string storedMessageControlLines(const FtnAddress& dest, const FtnAddress& orig,
                                      unsigned flags, uint32_t serial) {
  std::string s;
  // Each control line starts with byte 1 and ends with a carriage return, with no line feed.
  auto line = [&s](const std::string& text) {
    s += '\x01';
    s += text;
    s += '\r';
  };
  line(formatText("INTL %s %s", formatAddress3(dest).c_str(), formatAddress3(orig).c_str()));
  line(formatText("MSGID: %s %08lx", formatAddress(orig).c_str(),
                  static_cast<unsigned long>(serial)));
  if (flags != 0) {
    std::string words = "FLAGS";
    if (flags & MessageFlags::kDir) words += " DIR";
    if (flags & MessageFlags::kKfs) words += " KFS";
    line(words);
  }
  line(formatText("PID: Q-Rax.%s %s", kPlatformName, kVersion));
  // INTL carries no points, so a point other than 0 needs its own line.
  if (orig.point != 0) line(formatText("FMPT %d", orig.point));
  if (dest.point != 0) line(formatText("TOPT %d", dest.point));
  return s;
}

std::optional<StoredMessage> decodeStoredMessage(std::string_view bytes) {
  if (bytes.size() < kStoredMessageHeaderSize) return std::nullopt;
  StoredMessageBytes header;
  std::copy_n(bytes.begin(), header.size(), header.begin());
  bytes.remove_prefix(kStoredMessageHeaderSize);
  StoredMessage m;
  m.header = decodeStoredMessageHeader(header);
  // With no NUL, find gives npos and the maximum length applies; substr then stops at the end of
  // the bytes.
  m.text = bytes.substr(0, std::min(bytes.find('\0'), kStoredMessageTextMax));
  return m;
}

std::optional<StoredMessage> readStoredMessage(std::FILE* f) {
  // Rewinds first, so the file may be at any position. The caller still has to close it.
  if (!f || std::fseek(f, 0, SEEK_SET) != 0) return std::nullopt;
  std::string bytes(kStoredMessageHeaderSize, '\0');
  if (platform::readBytes(f, bytes.data(), bytes.size()) != bytes.size()) return std::nullopt;
  // The text is read in blocks up to its NUL, so a long file costs no more than its message.
  char block[4096];
  std::size_t n;
  // The last block can carry the text past the maximum; decodeStoredMessage cuts it back.
  while (bytes.size() < kStoredMessageHeaderSize + kStoredMessageTextMax &&
         (n = platform::readBytes(f, block, sizeof block)) > 0) {
    const std::string_view got(block, n);
    const std::size_t nul = got.find('\0');
    bytes.append(got.substr(0, nul));
    if (nul != std::string_view::npos) break;
  }
  // A read of 0 bytes means either end of file or an error; a message broken off by an error is
  // not returned.
  if (platform::readFailed(f)) return std::nullopt;
  return decodeStoredMessage(bytes);
}

std::optional<StoredMessage> readStoredMessage(const std::string& path) {
  FileHandle f(platform::openFile(path, "rb"));
  return readStoredMessage(f.get());
}

// The directory must end with its separator, since the file name is appended directly. The result
// holds the new file open.
std::optional<ReservedMessage> reserveMessageFile(const std::string& directory) {
  // 1.msg is the high-water mark of *.msg tossers: crashmail never exports it, so a message
  // written there would never leave. Numbering starts at 2.
  int highest = 1;
  for (const auto& e : platform::listDirectory(directory, "*.MSG", platform::kListFiles)) {
    // Numbers that wrap to a negative value never raise the maximum. Gaps are not refilled: with
    // 2.msg and 7.msg present the next is 8.msg.
    const std::string_view name = e.name;
    if (auto n = leadingNumber(name.substr(0, name.find('.'))); n && *n > highest) highest = *n;
  }
  // Once the highest number reaches kMaxMessageNumber the loop does not run and nothing is
  // reserved, even if lower numbers are free.
  for (int number = highest + 1; number <= kMaxMessageNumber; ++number) {
    ReservedMessage m;
    m.number = number;
    m.path = directory + platform::fidoName(formatText("%d.msg", number));
    // The "x" mode makes creation fail when the file exists, so two writers cannot get the same
    // number; the loser tries the next one.
    m.file.reset(platform::openFile(m.path, "wbx"));
    if (m.file) return m;
    if (!fileExists(m.path)) return std::nullopt;  // not a race with another writer: give up
  }
  return std::nullopt;
}

}  // namespace qrax
