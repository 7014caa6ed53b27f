#pragma once

#include <string>
#include <string_view>

#include "common/log.h"

namespace qrax::test {

// While alive, every logMessage text is also appended to text().
class LogCapture {
 public:
  LogCapture() : id_(addLogObserver([this](std::string_view text) { text_ += text; })) {}
  ~LogCapture() { removeLogObserver(id_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
  LogObserverId id_;
};

}  // namespace qrax::test
