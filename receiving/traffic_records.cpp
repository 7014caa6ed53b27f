/*
 * Builds fixed-size binary records in memory and appends each to its traffic file in one call.
 * Both kinds of record begin with the same 14 bytes, four address words and three date words, and
 * differ in what follows. A record starts as zero bytes and the fields are stored over them at
 * fixed offsets, so the unused end of a text field stays zero.
 */
#include "receiving/traffic_records.h"

#include "common/byte_order.h"
#include "common/file_handle.h"
#include "common/log.h"
#include "common/platform.h"

namespace qrax {

namespace {

class RecordBytes {
 public:
  explicit RecordBytes(std::size_t size) : bytes_(size, '\0') {}
  void put16(std::size_t at, uint16_t v) { putLe16(bytes_.data() + at, v); }
  void put32(std::size_t at, uint32_t v) { putLe32(bytes_.data() + at, v); }
  // At most width - 1 characters: the last byte of a field is always zero.
  void putText(std::size_t at, std::size_t width, std::string_view text) {
    // The replaced stretch is as long as the new text, so the record keeps its size: a 20-byte
    // field takes up to 19 characters and the fields behind it do not move.
    text = text.substr(0, width - 1);
    bytes_.replace(at, text.size(), text);
  }
  void putAddressAndDate(const FtnAddress& a, const std::tm& date) {
    put16(0, static_cast<uint16_t>(a.zone));
    put16(2, static_cast<uint16_t>(a.net));
    put16(4, static_cast<uint16_t>(a.node));
    put16(6, static_cast<uint16_t>(a.point));
    put16(8, static_cast<uint16_t>(date.tm_mday));
    // std::tm counts months from 0 and years from 1900: month 11 of year 124 is stored as 12 and
    // 2024.
    put16(10, static_cast<uint16_t>(date.tm_mon + 1));
    put16(12, static_cast<uint16_t>(date.tm_year + 1900));
  }
  const std::string& bytes() const { return bytes_; }

 private:
  std::string bytes_;
};

// The record written at the end in one piece (the file made when missing).
bool appendRecord(const std::string& path, const std::string& record) {
  if (platform::appendToFile(path, record)) return true;
  logMessage(" ? Q-Rax Error: Cannot write %s\n", path.c_str());
  return false;
}

}  // namespace

std::string encodeFileStat(const FileStat& stat, const std::tm& date) {
  RecordBytes r(kStatRecordSize);
  r.putAddressAndDate(stat.address, date);
  r.put32(14, static_cast<uint32_t>(static_cast<int32_t>(stat.size)));
  r.put32(18, stat.crc);
  r.putText(22, 20, stat.fileName);
  // The tag field covers bytes 42 to 81 and so ends exactly at kStatRecordSize.
  r.putText(42, 40, stat.areaTag);
  return r.bytes();
}

bool recordFileStat(const std::string& programDir, const FileStat& stat, const std::tm& date) {
  return appendRecord(programDir + kStatFileName, encodeFileStat(stat, date));
}

bool recordConfirmation(const std::string& programDir, const FtnAddress& a,
                        std::string_view fileName, std::string_view areaTag, uint32_t crc,
                        const std::tm& date) {
  // Tested ahead of the log line, so an incomplete confirmation is not logged either.
  if (fileName.empty() || areaTag.empty()) return true;
  logMessage(" \x10 Q-Rax Loop Stat: Node %s got file %s (area %s)\n", formatAddress(a).c_str(),
             std::string(fileName).c_str(), std::string(areaTag).c_str());
  RecordBytes r(kLoopRecordSize);
  r.putAddressAndDate(a, date);
  r.putText(14, 20, fileName);
  r.putText(34, 40, areaTag);
  r.put32(74, crc);
  return appendRecord(programDir + kLoopFileName, r.bytes());
}

}  // namespace qrax
