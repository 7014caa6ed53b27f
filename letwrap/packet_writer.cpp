#include "letwrap/packet_writer.h"

#include <vector>

#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"
#include "ftn/msg_file.h"
#include "ftn/packet.h"

#ifndef QRAX_LETWRAP_ORIGIN
#define QRAX_LETWRAP_ORIGIN ""
#endif

namespace qrax {

namespace {

constexpr uint16_t kNetmailAttributes = MessageAttribute::kPrivate | MessageAttribute::kLocal;

PacketMessage packetMessage(const LetwrapSettings& s, const PacketContext& ctx) {
  PacketMessage m;
  m.orig = s.orig;
  m.dest = s.dest;
  m.time = ctx.local;
  m.password = s.password;
  m.dateText = ctx.dateText;
  m.attribute = s.isEchomail() ? 0 : kNetmailAttributes;
  m.toName = s.toName;
  m.fromName = s.fromName;
  m.subject = s.subject;
  m.areaTag = s.areaTag;
  m.msgid = ctx.msgid;
  m.pid = formatText("Letwrap ver %s", kLetwrapVersion);
  m.tearLine = formatText("Letwrap utility %s", kLetwrapVersion);
  m.originText = cut(ctx.originText, kLetwrapOriginMax);
  return m;
}

// The text file's bytes without its zero bytes (they would end the text early). False when a
// write failed; a text file that cannot be read gives no text.
bool copyTextFile(std::FILE* out, const std::string& path) {
  FileHandle in(platform::openFile(path, "rb"));
  if (!in) return true;
  std::vector<char> block(8192);
  std::size_t n;
  while ((n = platform::readBytes(in.get(), block.data(), block.size())) > 0) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (block[i] != '\0') block[kept++] = block[i];
    }
    if (!platform::writeBytes(out, block.data(), kept)) return false;
  }
  return true;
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

bool writePacketData(std::FILE* f, const LetwrapSettings& s, const PacketContext& ctx) {
  const PacketMessage m = packetMessage(s, ctx);
  bool ok = platform::writeBytes(f, encodePacketHeader(m)) &&
            platform::writeBytes(f, encodeMessageHead(m));
  if (ok && isTicFileName(s.textFile)) {
    ok = writeAnnouncement(f, s.textFile, ctx.templatePath, s.orig, ctx.local);
  } else if (ok && !s.textFile.empty()) {
    ok = copyTextFile(f, s.textFile);
  }
  return ok && platform::writeBytes(f, encodeMessageTail(m));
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
  inPlace_.reset(platform::openFile(path_, "wb"));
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
  const bool written = !std::ferror(inPlace_.get()) && platform::syncFile(inPlace_.get());
  const bool closed = closeFile(inPlace_);
  return written && closed;
}

void PacketFile::abandon() {
  replacing_.reset();
  inPlace_.reset();
}

uint32_t messageSalt(const LetwrapSettings& s) {
  const std::string key =
      formatText("%s %s", formatAddress(s.orig).c_str(), formatAddress(s.dest).c_str()) + '\0' +
      s.areaTag + '\0' + s.subject + '\0' + s.fromName + '\0' + s.toName + '\0' + s.textFile;
  return crc32OfText(key) ^ (s.textFile.empty() ? 0 : crc32OfFile(s.textFile));
}

int writePacket(const LetwrapSettings& s, int64_t now) {
  const int16_t byteSum = outputByteSum(s.output);
  PacketRandom rng(static_cast<uint32_t>(now + byteSum) + messageSalt(s));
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
  if (!writePacketData(file.get(), s, ctx) || !file.commit()) {
    consoleError("Error: Can't create PKT file %s\n", file.path().c_str());
    return kLetwrapSyntaxOrCreate;
  }
  return kLetwrapOk;
}

int writePacket(const LetwrapSettings& s) {
  return writePacket(s, platform::nowSeconds());
}

}  // namespace qrax
