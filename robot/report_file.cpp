/*
 * Collects report lines in a work file and tells at the end whether they are worth a message.
 * After a failed write ok_ stays false until the next open(), and further text is dropped.
 */
#include "robot/report_file.h"

#include "common/log.h"
#include "common/platform.h"

namespace qrax {

bool ReportFile::open(const std::string& path) {
  // One object serves several reports in turn, so one still open is finished first.
  close();
  path_ = path;
  file_.reset(platform::openFile(path, "wb"));
  ok_ = file_ != nullptr;
  if (!ok_) {
    logMessage(" ? Q-Rax Error: Cannot create %s\n", path.c_str());
    return false;
  }
  write("\n");
  return ok_;
}

void ReportFile::write(std::string_view text) {
  if (!file_ || !ok_) return;
  std::string out;
  out.reserve(text.size() + 8);
  for (char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  if (!platform::writeBytes(file_.get(), out)) ok_ = false;
}

bool ReportFile::close() {
  if (!file_) return false;
  const bool closed = closeFile(file_);
  const bool ok = ok_ && closed;
  ok_ = false;
  if (!ok) logMessage(" ? Q-Rax Error: Cannot write %s\n", path_.c_str());
  return ok;
}

bool ReportFile::closeWorthSending() {
  if (!close()) return false;
  platform::FileInfo info;
  // Measured after closing, when buffered text has reached the file. The opening CR LF alone gives
  // 2 bytes.
  return platform::statPath(path_, info) && info.size >= kReportWorthSending;
}

}  // namespace qrax
