#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "common/platform.h"

namespace qrax {

// Collects text and hands it to the file in blocks through the platform layer; remembers a
// failed write, so a caller checks once at the end. Without a file it only collects: the text
// is then taken whole, for one append.
class BlockWriter {
 public:
  explicit BlockWriter(std::FILE* out) : out_(out) {}
  BlockWriter() : out_(nullptr) {}
  // The text collected by a writer without a file.
  std::string take() { return std::move(buffer_); }
  void put(char c) {
    buffer_.push_back(c);
    if (out_ && buffer_.size() >= kBlock) flush();
  }
  void put(std::string_view text) {
    buffer_ += text;
    if (out_ && buffer_.size() >= kBlock) flush();
  }
  bool flush() {
    if (!out_) return true;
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
