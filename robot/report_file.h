#pragma once

// REPORT.TMP: the lines one request's commands produce, later the body of "Q-Rax report".

#include <cstdint>
#include <string>
#include <string_view>

#include "common/file_handle.h"

namespace qrax {

// A report shorter than this holds nothing but its opening empty line.
inline constexpr uint64_t kReportWorthSending = 6;

class ReportFile {
 public:
  // Created anew with an empty first line. False (and logged) when the file cannot be created;
  // the commands still run then and their lines reach only the log.
  bool open(const std::string& path);
  // Each "\n" becomes CR LF: the text turns into a message body other programs read.
  void write(std::string_view text);
  // True when the file was created by open() and every write reached it, so what it holds is
  // this request's report and nothing else. A failed write is logged here.
  bool close();
  // Closes the report: true when close() is and the file holds more than its opening line.
  bool closeWorthSending();
  bool isOpen() const { return file_ != nullptr; }

 private:
  std::string path_;
  FileHandle file_;
  bool ok_ = false;
};

}  // namespace qrax
