#pragma once

#include <cstdio>
#include <string>

namespace qrax {

// A file rewritten whole: the content goes to a temporary file beside the target, and commit()
// flushes it to stable storage and renames it over the target. Until then the old content stays
// complete under its own name; a failed or abandoned write removes the temporary file.
class AtomicFile {
 public:
  // tempPath empty: the target's name with ".$$$" appended.
  explicit AtomicFile(std::string path, std::string tempPath = {});
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  bool open();  // false when the temporary file cannot be created
  std::FILE* get() const { return file_; }
  bool write(const void* data, std::size_t n);
  bool write(const std::string& s) { return write(s.data(), s.size()); }
  // Flush, sync, close, rename. False (and the target untouched) on any error so far.
  bool commit();
  void abandon();
  const std::string& path() const { return path_; }
  const std::string& tempPath() const { return temp_; }

 private:
  std::string path_;
  std::string temp_;
  std::FILE* file_ = nullptr;
  bool failed_ = false;
};

}  // namespace qrax
