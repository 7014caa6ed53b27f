#include "netmail/netmail_writer.h"

#include <ctime>
#include <string_view>

#include "common/block_writer.h"
#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/version.h"

namespace qrax {
namespace {

// A ~I file name longer than this is cut; the rest of it up to the line end is skipped.
constexpr std::size_t kIncludeNameMax = 79;

constexpr int kSoftCr = 0x8D;  // "soft" carriage return of old editors, shown as 'H'
constexpr int kEndOfFile = 0x1A;

struct Expansion {
  const FtnAddress& address;
  const TemplateValues& values;
  const FtnAddress& mainAddress;
  int64_t time;
};

// 0x8D as 'H', everything else as it is.
void copyIncluded(std::FILE* in, BlockWriter& out) {
  int c;
  while ((c = std::getc(in)) != EOF) out.put(c == kSoftCr ? 'H' : c);
}

// The name runs to the next CR (consumed) or the end of input. A LF also ends it and stays in
// the input, so templates saved with bare LF line ends include the file and keep their rest.
void includeFile(std::FILE* in, BlockWriter& out) {
  std::string name;
  int c;
  while ((c = std::getc(in)) != EOF && c != '\r') {
    if (c == '\n') {
      std::ungetc(c, in);
      break;
    }
    if (name.size() < kIncludeNameMax) name += static_cast<char>(c == kSoftCr ? 'H' : c);
  }
  if (!name.empty()) {
    if (FileHandle f{platform::openFile(name, "rb")}) copyIncluded(f.get(), out);
  }
  out.put('\r');
}

void putOptional(BlockWriter& out, const std::optional<std::string>& s) {
  if (s) out.put(*s);
}

void writeCode(int code, std::FILE* in, BlockWriter& out, const Expansion& e) {
  const TemplateValues& v = e.values;
  switch (code) {
    case 'A':
      out.put(formatAddress(e.address.zone == 0 ? e.mainAddress : e.address));
      break;
    case 'C':
      putOptional(out, v.areaComment);
      break;
    case 'D': {
      const std::tm t = platform::localTime(e.time);
      out.put(formatText("%02d/%02d/%d", t.tm_mday, t.tm_mon + 1, t.tm_year + 1900));
      break;
    }
    case 'E':
      putOptional(out, v.areaTag);
      break;
    case 'G':
      out.put(formatText("%ld", static_cast<long>(v.size)));
      break;
    case 'I':
      includeFile(in, out);
      break;
    case 'L':
      putOptional(out, v.magic);
      break;
    case 'N':
      putOptional(out, v.fileName);
      break;
    case 'O':
      putOptional(out, v.description);
      break;
    case 'R':
      putOptional(out, v.replaces);
      break;
    case 'S':
      putOptional(out, v.origin);
      break;
    case 'T': {
      const std::tm t = platform::localTime(e.time);
      out.put(formatText("%02d:%02d", t.tm_hour, t.tm_min));
      break;
    }
    case 'U':
      putOptional(out, v.sender);
      break;
    case 'V':
      out.put(formatText("Q-Rax ver %s.%s.", kVersion, kPlatformName));
      break;
    default:
      break;  // unknown codes (lower case, digits, "~~") write nothing
  }
}

bool copyAsIs(std::FILE* in, std::FILE* out) {
  char buf[4096];
  std::size_t n;
  while ((n = platform::readBytes(in, buf, sizeof buf)) > 0) {
    if (!platform::writeBytes(out, buf, n)) return false;
  }
  return true;
}

// The body from the text file and the tear line; neither when the file cannot be read. False
// when a write failed.
bool writeBody(std::FILE* f, const NetmailMessage& m, const NetmailSettings& settings) {
  if (m.textFile.empty()) return true;
  platform::FileInfo info;
  if (platform::statPath(m.textFile, info) && info.isDir) return true;
  FileHandle in(platform::openFile(m.textFile, "rb"));
  if (!in) return true;
  const bool copied = m.body == MessageBody::kAsIs ? copyAsIs(in.get(), f)
                                                   : expandTemplate(in.get(), f, m.orig, m.values,
                                                                    settings.mainAddress, m.time);
  return copied &&
         platform::writeBytes(f, formatText("\r--- Q-Rax.%s %s\r", kPlatformName, kVersion));
}

}  // namespace

namespace {

void expandInto(std::FILE* in, BlockWriter& w, const Expansion& e) {
  int c;
  while ((c = std::getc(in)) != EOF) {
    if (c == kSoftCr) {
      w.put('H');
    } else if (c == kEndOfFile) {
      continue;
    } else if (c == '~') {
      const int code = std::getc(in);
      if (code == EOF) break;
      writeCode(code, in, w, e);
    } else {
      w.put(c);
    }
  }
}

}  // namespace

bool expandTemplate(std::FILE* in, std::FILE* out, const FtnAddress& address,
                    const TemplateValues& values, const FtnAddress& mainAddress, int64_t time) {
  if (!in || !out) return false;
  BlockWriter w(out);
  expandInto(in, w, {address, values, mainAddress, time});
  return w.flush();
}

std::optional<std::string> expandTemplate(std::FILE* in, const FtnAddress& address,
                                          const TemplateValues& values,
                                          const FtnAddress& mainAddress, int64_t time) {
  if (!in) return std::nullopt;
  BlockWriter w;
  expandInto(in, w, {address, values, mainAddress, time});
  return w.take();
}

bool writeStoredMessage(const NetmailMessage& m, const NetmailSettings& settings) {
  StoredMessageHeader h;
  h.fromName = "Q-Rax";
  h.toName = m.toName;
  h.subject = m.subject;
  h.date = ftnDateText(platform::localTime(m.time));
  h.dest = m.dest;
  h.orig = m.orig;
  h.attribute = m.attribute;

  logVerbose("Creating msg to %s, %s\n", formatAddress(m.dest).c_str(), m.subject.c_str());

  std::optional<ReservedMessage> reserved = reserveMessageFile(settings.mailOut);
  if (!reserved) {
    logMessage(" ? Q-Rax Error: unable to create new message\n");
    return false;
  }
  std::FILE* f = reserved->file.get();

  const uint32_t serial = nextMessageSerial(m.time, platform::msSinceStart());
  const StoredMessageBytes header = encodeStoredMessageHeader(h);
  const char nul = '\0';
  bool ok = platform::writeBytes(f, header.data(), header.size()) &&
            platform::writeBytes(f, storedMessageControlLines(m.dest, m.orig, m.flags, serial));
  if (ok && m.inlineText) {
    ok = platform::writeBytes(f, *m.inlineText) && platform::writeBytes(f, "\r\n");
  }
  ok = ok && writeBody(f, m, settings) && platform::writeBytes(f, &nul, 1);
  ok = ok && std::fflush(f) == 0 && !std::ferror(f);
  if (!closeFile(reserved->file)) ok = false;

  if (!ok) {
    // A torn message would still be sent by the mailer.
    platform::removeFile(reserved->path);
    logMessage(" ? Q-Rax Error: unable to create new message\n");
    return false;
  }
  return true;
}

}  // namespace qrax
