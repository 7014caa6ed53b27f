#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "common/atomic_file.h"
#include "common/file_handle.h"
#include "letwrap/letwrap_settings.h"
#include "letwrap/tic_announcement.h"

namespace qrax {

inline constexpr std::size_t kLetwrapOriginMax = 50;
// Names drawn for a new packet before giving up on the directory.
inline constexpr int kPacketNameDraws = 65536;

// The origin line text the program was built with (empty unless set at build time).
std::string builtInOrigin();

// 15-bit pseudo-random numbers from the classic linear congruential generator.
class PacketRandom {
 public:
  explicit PacketRandom(uint32_t seed) : state_(seed) {}
  int next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int>((state_ >> 16) & 0x7FFF);
  }

 private:
  uint32_t state_;
};

// Sum of the bytes of the output text as a signed 16-bit number (0 for an empty text).
int16_t outputByteSum(std::string_view output);

// Added to the seed, so that two different messages written to the same output in the same
// second draw different MSGIDs (a tosser drops the second of two with one MSGID as a duplicate):
// a checksum of the addresses, area, subject, names, text file name and the text file's bytes.
// The same message gives the same value.
uint32_t messageSalt(const LetwrapSettings& s);

// The first MSGID number of a run: r1 times the byte sum in the high half, r2 in the low half.
uint32_t firstMessageId(PacketRandom& rng, int16_t byteSum);
// A number for a chosen packet name: r1 in the high half, r2 in the low half.
uint32_t drawMessageId(PacketRandom& rng);

// Everything in a packet that is not a setting.
struct PacketContext {
  std::tm local{};       // header date, and the ~D and ~T macros
  std::string dateText;  // message date, "%02d %3.3s %02d  %02d:%02d:%02d"
  uint32_t msgid = 0;
  std::string originText;
  std::string templatePath = kAnnouncementTemplate;
};

// The packet header, the packed message with its text, and the two closing zero bytes. False
// when a write failed.
bool writePacketData(std::FILE* f, const LetwrapSettings& s, const PacketContext& ctx);

// A packet written under a temporary name beside its final name and renamed into place when
// complete, so no reader ever sees part of a packet. A name that is no plain file (a device, a
// FIFO), or one whose directory takes no temporary file, is written as it is instead.
class PacketFile {
 public:
  PacketFile() = default;
  PacketFile(const PacketFile&) = delete;
  PacketFile& operator=(const PacketFile&) = delete;
  ~PacketFile();

  // output empty or an existing directory: a free name "%08lx.pkt" is drawn there and msgid
  // becomes its number. Otherwise output is the packet's name (an existing file is overwritten;
  // a link is followed to the file it names) and msgid stays. False when the file cannot be
  // created.
  bool open(const std::string& output, PacketRandom& rng, uint32_t& msgid);
  std::FILE* get() const { return replacing_ ? replacing_->get() : inPlace_.get(); }
  // Flushed to disk and in place; false on any error, and then a packet written under a
  // temporary name leaves nothing behind.
  bool commit();
  void abandon();
  // The packet's final name (also after a failure, for the message).
  const std::string& path() const { return path_; }

 private:
  bool openChosen(const std::string& dir, PacketRandom& rng, uint32_t& msgid);

  std::string path_;
  std::optional<AtomicFile> replacing_;
  FileHandle inPlace_;
};

// Writes the run's packet, dated `now` (seconds since 1970). 0, or 1 after "Error: Can't create
// PKT file".
int writePacket(const LetwrapSettings& s, int64_t now);
int writePacket(const LetwrapSettings& s);

}  // namespace qrax
