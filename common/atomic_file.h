#pragma once

#include <cstdio>
#include <string>

#include "common/file_handle.h"

namespace qrax {

// Appended to a file's name for its scratch copy while it is written.
inline constexpr const char* kScratchSuffix = ".$$$";

// A file rewritten whole: the content goes to a temporary file beside the target, and commit()
// flushes it to stable storage and renames it over the target. Until then the old content stays
// complete under its own name; a failed or abandoned write removes the temporary file.
//
// A target that exists is replaced as a file, not as a name: a symbolic link is followed (the
// link stays, the file it names gets the new content), and the new file keeps the old one's
// permission bits and, where allowed, its owner and group.
class AtomicFile {
 public:
  // tempPath empty: the target's name with ".$$$" appended. A target reached through a link
  // takes the temporary file into the linked file's directory, under the same file name.
  explicit AtomicFile(std::string path, std::string tempPath = {});
  ~AtomicFile();
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // False when the temporary file cannot be created; exclusive: also when its name is taken.
  bool open(bool exclusive = false);
  std::FILE* get() const { return file_.get(); }
  bool write(const void* data, std::size_t n);
  bool write(const std::string& s) { return write(s.data(), s.size()); }
  // Flush, sync, close, rename. False (and the target untouched) on any error so far.
  bool commit();
  // Drops the temporary file of an open write; nothing else is touched.
  void abandon();
  const std::string& path() const { return path_; }
  const std::string& tempPath() const { return temp_; }
  // The file that commit() replaces: the path itself, or the file its link names.
  const std::string& targetPath() const { return target_; }

 private:
  std::string path_;
  std::string givenTemp_;
  std::string temp_;
  std::string target_;
  FileHandle file_;
  bool failed_ = false;
};

}  // namespace qrax
