#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "common/platform.h"

namespace qrax {

// Collects text and hands it to the file in blocks through the platform layer; remembers a
// failed write, so a caller checks once at the end.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* out) : out_(out) {}
  void put(char c) {
    buffer_.push_back(c);
    if (buffer_.size() >= kBlock) flush();
  }
  void put(std::string_view text) {
    buffer_ += text;
    if (buffer_.size() >= kBlock) flush();
  }
  bool flush() {
    if (ok_ && !platform::writeBytes(out_, buffer_)) ok_ = false;
    buffer_.clear();
    return ok_;
  }

 private:
  static constexpr std::size_t kBlock = 8192;
  std::FILE* out_;
  std::string buffer_;
  bool ok_ = true;
};

}  // namespace qrax
