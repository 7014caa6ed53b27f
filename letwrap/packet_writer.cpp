#include "letwrap/packet_writer.h"

#include <vector>

#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"
#include "letwrap/letwrap_io.h"

#ifndef QRAX_LETWRAP_ORIGIN
#define QRAX_LETWRAP_ORIGIN ""
#endif

namespace qrax {

namespace {

constexpr uint16_t kPacketBaud = 2400;
constexpr uint16_t kPacketType = 2;
constexpr uint8_t kProductCodeLow = 0xFE;
constexpr uint8_t kRevisionMajor = 1;
constexpr uint16_t kCapabilityWord = 0x0001;
constexpr uint16_t kCapabilitySwapped = 0x0100;
constexpr uint16_t kMessageType = 2;
constexpr uint16_t kNetmailAttributes = 0x0101;  // Private and Local
constexpr std::size_t kPasswordField = 8;
constexpr std::size_t kDateField = 20;

void put8(std::string& b, unsigned v) {
  b.push_back(static_cast<char>(v & 0xFF));
}

void put16(std::string& b, int v) {
  const auto u = static_cast<uint16_t>(v);
  put8(b, u);
  put8(b, u >> 8);
}

// A fixed field, cut and padded with zero bytes.
void putFixed(std::string& b, std::string_view text, std::size_t size) {
  text = untilZero(text).substr(0, size);
  b.append(text);
  b.append(size - text.size(), '\0');
}

void putZeroTerminated(std::string& b, std::string_view text) {
  b.append(untilZero(text));
  b.push_back('\0');
}

void putBytes(std::FILE* f, const std::string& b) {
  std::fwrite(b.data(), 1, b.size(), f);
}

std::string packetHeader(const LetwrapSettings& s, const std::tm& t) {
  const FtnAddress& o = s.orig;
  const FtnAddress& d = s.dest;
  std::string h;
  put16(h, o.node);
  put16(h, d.node);
  put16(h, t.tm_year + 1900);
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
  putFixed(h, s.password, kPasswordField);
  put16(h, o.zone);
  put16(h, d.zone);
  put16(h, 0);  // auxiliary net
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

// The packed message header, the three names and the control lines before the text.
std::string messageHead(const LetwrapSettings& s, const PacketContext& ctx) {
  const FtnAddress& o = s.orig;
  const FtnAddress& d = s.dest;
  std::string m;
  put16(m, kMessageType);
  put16(m, o.node);
  put16(m, d.node);
  put16(m, o.net);
  put16(m, d.net);
  put16(m, s.isEchomail() ? 0 : kNetmailAttributes);
  put16(m, 0);  // cost
  putFixed(m, ctx.dateText, kDateField - 1);
  m.push_back('\0');
  putZeroTerminated(m, s.toName);
  putZeroTerminated(m, s.fromName);
  putZeroTerminated(m, s.subject);

  if (s.isEchomail()) m += formatLong("AREA:%s\r", std::string(untilZero(s.areaTag)).c_str());
  m += formatText("\x01MSGID: %d:%d/%d.%d %08lx\r", o.zone, o.net, o.node, o.point,
                  static_cast<unsigned long>(ctx.msgid));
  m += formatText("\x01PID: Letwrap ver %s\r", kLetwrapVersion);
  if (!s.isEchomail()) {
    if (o.point != 0) m += formatText("\001FMPT %d\r", o.point);
    if (d.point != 0) m += formatText("\x01TOPT %d\r", d.point);
    m += formatText("\x01INTL %d:%d/%d %d:%d/%d\r", d.zone, d.net, d.node, o.zone, o.net, o.node);
  }
  return m;
}

std::string messageTail(const LetwrapSettings& s, const PacketContext& ctx) {
  const FtnAddress& o = s.orig;
  const std::string origin(untilZero(cut(ctx.originText, kLetwrapOriginMax)));
  std::string t = formatText("\r--- Letwrap utility %s\r * Origin: %s (%d:%d/%d.%d)\r",
                             kLetwrapVersion, origin.c_str(), o.zone, o.net, o.node, o.point);
  if (s.isEchomail()) {
    t += formatText("SEEN-BY: %d/%d\r\x01PATH: %d/%d\r", o.net, o.node, o.net, o.node);
  }
  t.push_back('\0');  // end of the text
  t.append(2, '\0');  // message type 0: end of the packet
  return t;
}

// The text file's bytes without its zero bytes (they would end the text early).
void copyTextFile(std::FILE* out, const std::string& path) {
  std::FILE* in = platform::openFile(path, "rb");
  if (!in) return;
  std::vector<char> block(8192);
  std::size_t n;
  while ((n = std::fread(block.data(), 1, block.size(), in)) > 0) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (block[i] != '\0') block[kept++] = block[i];
    }
    std::fwrite(block.data(), 1, kept, out);
  }
  std::fclose(in);
}

std::string withSeparator(std::string dir) {
  if (!dir.empty() && dir.back() != kPathSep) dir.push_back(kPathSep);
  return dir;
}

}  // namespace

std::string builtInOrigin() {
  return cut(QRAX_LETWRAP_ORIGIN, kLetwrapOriginMax);
}

int16_t outputByteSum(std::string_view output) {
  unsigned sum = 0;
  for (unsigned char c : output) sum += c;
  return static_cast<int16_t>(sum & 0xFFFF);
}

uint32_t firstMessageId(PacketRandom& rng, int16_t byteSum) {
  const int r1 = rng.next();
  const int r2 = rng.next();
  return (static_cast<uint32_t>(r1 * byteSum) << 16) | static_cast<uint32_t>(r2);
}

uint32_t drawMessageId(PacketRandom& rng) {
  const int r1 = rng.next();
  const int r2 = rng.next();
  return (static_cast<uint32_t>(r1) << 16) | static_cast<uint32_t>(r2);
}

void writePacketData(std::FILE* f, const LetwrapSettings& s, const PacketContext& ctx) {
  putBytes(f, packetHeader(s, ctx.local));
  putBytes(f, messageHead(s, ctx));
  if (isTicFileName(s.textFile)) {
    writeAnnouncement(f, s.textFile, ctx.templatePath, s.orig, ctx.local);
  } else if (!s.textFile.empty()) {
    copyTextFile(f, s.textFile);
  }
  putBytes(f, messageTail(s, ctx));
}

PacketFile::~PacketFile() {
  abandon();
}

bool PacketFile::open(const std::string& output, PacketRandom& rng, uint32_t& msgid) {
  abandon();
  if (output.empty()) return openChosen("", rng, msgid);
  const std::string resolved = platform::resolvePath(output);
  platform::FileInfo info;
  const bool exists = platform::statPath(resolved, info);
  if (exists && info.isDir) return openChosen(withSeparator(resolved), rng, msgid);
  path_ = resolved;
  // A read-only packet is not replaced, whoever runs the program.
  if (exists && info.readOnly) return false;
  if (!info.special) {
    replacing_.emplace(path_);
    if (replacing_->open()) return true;
    replacing_.reset();
  }
  // A device or a FIFO must stay what it is, and a writable file in a directory that takes no
  // new names can still be overwritten.
  inPlace_ = platform::openFile(path_, "wb");
  return inPlace_ != nullptr;
}

// The temporary file is created exclusively before the final name is tested, so two runs
// drawing the same number cannot both take it: one of the two names exists at every moment.
bool PacketFile::openChosen(const std::string& dir, PacketRandom& rng, uint32_t& msgid) {
  for (int draw = 0; draw < kPacketNameDraws; ++draw) {
    const uint32_t number = drawMessageId(rng);
    path_ = dir + formatText("%08lx.pkt", static_cast<unsigned long>(number));
    replacing_.emplace(path_);
    if (!replacing_->open(true)) {
      const bool taken = fileExists(replacing_->tempPath());
      replacing_.reset();
      if (taken) continue;
      return false;
    }
    if (fileExists(path_)) {
      abandon();
      continue;
    }
    msgid = number;
    return true;
  }
  return false;
}

bool PacketFile::commit() {
  if (replacing_) {
    const bool ok = replacing_->commit();
    replacing_.reset();
    return ok;
  }
  if (!inPlace_) return false;
  const bool written = !std::ferror(inPlace_) && platform::syncFile(inPlace_);
  const bool closed = std::fclose(inPlace_) == 0;
  inPlace_ = nullptr;
  return written && closed;
}

void PacketFile::abandon() {
  replacing_.reset();
  if (inPlace_) std::fclose(inPlace_);
  inPlace_ = nullptr;
}

int writePacket(const LetwrapSettings& s, int64_t now) {
  const int16_t byteSum = outputByteSum(s.output);
  PacketRandom rng(static_cast<uint32_t>(now + byteSum));
  PacketContext ctx;
  ctx.msgid = firstMessageId(rng, byteSum);
  PacketFile file;
  if (!file.open(s.output, rng, ctx.msgid)) {
    consoleError("Error: Can't create PKT file %s\n", file.path().c_str());
    return kLetwrapSyntaxOrCreate;
  }
  // One moment for the header and the message, or the two could name different seconds.
  ctx.local = platform::localTime(now);
  ctx.dateText = ftnDateText(ctx.local);
  ctx.originText = builtInOrigin();
  writePacketData(file.get(), s, ctx);
  if (!file.commit()) {
    consoleError("Error: Can't create PKT file %s\n", file.path().c_str());
    return kLetwrapSyntaxOrCreate;
  }
  return kLetwrapOk;
}

int writePacket(const LetwrapSettings& s) {
  return writePacket(s, platform::nowSeconds());
}

}  // namespace qrax
