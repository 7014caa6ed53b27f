#pragma once

// Inside the POSIX platform layer only: what its files share.

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

namespace qrax::platform {

// ---- Letter-case resolution (platform_posix_case.cpp) ---------------------------------------
// Numbers the calls into this layer that change directories. A listing found current during
// the same call needs no second look before the change is applied to it.
void beginCall();

// Keeps a cached listing right across one change of a directory entry made by this process.
class EntryChange {
 public:
  explicit EntryChange(const std::string& resolvedPath);
  void added() { apply(true); }
  void removed() { apply(false); }

 private:
  void apply(bool add);

  std::string dir_;
  std::string name_;
  bool trusted_ = false;
};

// The cached listing of a directory that is gone.
void forgetListing(const std::string& dir);
// resolvePath; st is filled and true returned when the resolved path exists.
bool resolveWithStat(const std::string& path, std::string& resolved, struct stat& st);
// The nearest part of the path (itself or a parent) that exists.
std::string nearestExisting(const std::string& path);
std::string joinPath(const std::string& dir, std::string_view name);
// Splits a path into its directory (empty for the current one) and its last name; trailing
// separators are ignored.
void splitPath(const std::string& path, std::string& dir, std::string& name);

// ---- Files (platform_posix_files.cpp) ---------------------------------------------------------
bool runningAsRoot();
bool noWriteBits(mode_t mode);

// ---- Console (platform_posix_console.cpp) -----------------------------------------------------
// All the bytes, however many writes it takes; false on an error or a write that makes no way.
bool writeAll(int fd, std::string_view bytes);
// The terminal back in the mode it was found in.
void restoreTerminal();

}  // namespace qrax::platform
