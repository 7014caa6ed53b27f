#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/platform.h"

namespace qrax::test {

// The build's own separator ('/' on POSIX, '\\' on Windows).
inline constexpr char kSep = platform::kSeparator;

// A relative path written with '/' in the separator of the build.
inline std::string native(std::string path) {
  for (char& c : path) {
    if (c == '/') c = kSep;
  }
  return path;
}

// Lines written with '\n' as a file opened in text mode holds them (CR LF on Windows).
inline std::string textMode(const std::string& lines) {
  if (kSep == '/') return lines;
  std::string out;
  for (char c : lines) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Of a file named `given` that exists as `found`, the name a program of this build uses: on
// Windows, whose file system finds a name in any letter case, the one given; elsewhere the
// program looks the name up and uses the spelling found.
inline std::string caseResolved(const std::string& given, const std::string& found) {
  return kSep == '/' ? found : given;
}

// The lines of a file written in text mode, with '\n' ending each (the inverse of textMode). On
// Windows a line feed without its carriage return cannot come from text mode: it is shown as
// "<LF without CR>" so that no expected text matches it.
inline std::string fromTextMode(const std::string& text) {
  if (kSep == '/') return text;
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
      out += "<LF without CR>";
      continue;
    }
    out += text[i];
  }
  return out;
}

// A test of what only POSIX file systems have: modes and owners, symbolic links, devices.
#define QRAX_POSIX_FILES_ONLY()  \
  if (::qrax::test::kSep != '/') \
  GTEST_SKIP() << "POSIX modes, owners, links or devices: the Windows file system has none"

// A fresh directory for one test, removed afterwards. path() ends in the separator, and
// `dir / "a/b"` gives the path in the separator of the build.
class TempDir {
 public:
  // A fresh directory below the system's temporary directory, or below `under`.
  explicit TempDir(const std::string& under = {}) {
    const std::filesystem::path base =
        under.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(under);
    static std::mt19937_64 random{std::random_device{}()};
    const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
      std::string name = "qrax-test-";
      for (int i = 0; i < 6; ++i) name += digits[random() % (sizeof digits - 1)];
      std::error_code ec;
      if (std::filesystem::create_directory(base / name, ec)) {
        std::filesystem::permissions(base / name, std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace, ec);
        path_ = (base / name).string();
        if (path_.back() != kSep) path_ += kSep;
      }
    }
    if (path_.empty()) throw std::runtime_error("no temporary directory could be made");
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + native(name); }

 private:
  std::string path_;
};

inline void writeFile(const std::string& path, const std::string& content) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every entry of a folder, sorted.
inline std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) {
    names.push_back(e.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

inline bool exists(const std::string& path) {
  return std::filesystem::exists(path);
}

}  // namespace qrax::test
