// Win32 implementation of the platform layer: the only file of the Windows build with OS headers.
// Paths use backslashes and drive letters, and the file system ignores letter case by itself.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// After windows.h, which they need.
#include <conio.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "common/platform.h"
#include "common/platform_faults.h"
#include "common/platform_input.h"
#include "common/text.h"

namespace qrax::platform {

namespace {

bool isSep(char c) {
  return c == '\\' || c == '/';
}

// "C:" and "C:\" are whole drives; an empty path is the current directory.
std::string systemPath(const std::string& path) {
  return path.empty() ? std::string(".") : path;
}

int64_t unixTime(const FILETIME& ft) {
  ULARGE_INTEGER u;
  u.LowPart = ft.dwLowDateTime;
  u.HighPart = ft.dwHighDateTime;
  // 100-nanosecond ticks since 1601-01-01.
  return static_cast<int64_t>(u.QuadPart / 10000000ULL) - 11644473600LL;
}

FILETIME fileTime(int64_t seconds) {
  ULARGE_INTEGER u;
  u.QuadPart = static_cast<uint64_t>(seconds + 11644473600LL) * 10000000ULL;
  FILETIME ft;
  ft.dwLowDateTime = u.LowPart;
  ft.dwHighDateTime = u.HighPart;
  return ft;
}

uint64_t fileSize(DWORD high, DWORD low) {
  return (static_cast<uint64_t>(high) << 32) | low;
}

// Sets errno from the last Win32 error for the callers that read it.
void setErrno() {
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
      errno = ENOENT;
      break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      errno = EACCES;
      break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
      errno = EEXIST;
      break;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      errno = ENOSPC;
      break;
    default:
      errno = EIO;
  }
}

bool attributes(const std::string& path, WIN32_FILE_ATTRIBUTE_DATA& data) {
  return GetFileAttributesExA(systemPath(path).c_str(), GetFileExInfoStandard, &data) != 0;
}

// The directory part of a path, without its last name; "." when there is none.
std::string parentOf(const std::string& path) {
  std::size_t end = path.size();
  while (end > 0 && isSep(path[end - 1])) --end;
  while (end > 0 && !isSep(path[end - 1]) && path[end - 1] != ':') --end;
  if (end == 0) return ".";
  std::string dir = path.substr(0, end);
  // Keep "C:\" and "\" whole; drop the separator otherwise.
  if (dir.size() > 1 && isSep(dir.back()) && dir[dir.size() - 2] != ':') dir.pop_back();
  return dir;
}

// The nearest part of the path (itself or a parent) that exists.
std::string nearestExisting(const std::string& path) {
  std::string cur = systemPath(path);
  for (int depth = 0; depth < 256; ++depth) {
    if (GetFileAttributesA(cur.c_str()) != INVALID_FILE_ATTRIBUTES) return cur;
    std::string up = parentOf(cur);
    if (up == cur) break;
    cur = up;
  }
  return ".";
}

// The root of the volume that holds an existing path ("C:\"), upper-cased for comparison.
std::string volumeOf(const std::string& path) {
  char full[MAX_PATH * 2];
  char volume[MAX_PATH * 2];
  std::string existing = nearestExisting(path);
  if (GetFullPathNameA(existing.c_str(), sizeof full, full, nullptr) == 0) return {};
  if (!GetVolumePathNameA(full, volume, sizeof volume)) return {};
  return toUpper(volume);
}

// Mode text of fopen -> the flags of _open. 'x' (fail when the file exists) is honoured here,
// which the C runtime's fopen does not know on every Windows.
bool openFlags(const char* mode, int& flags) {
  const bool plus = std::strchr(mode, '+') != nullptr;
  switch (mode[0]) {
    case 'r':
      flags = plus ? _O_RDWR : _O_RDONLY;
      break;
    case 'w':
      flags = (plus ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_TRUNC;
      break;
    case 'a':
      flags = (plus ? _O_RDWR : _O_WRONLY) | _O_CREAT | _O_APPEND;
      break;
    default:
      errno = EINVAL;
      return false;
  }
  if (std::strchr(mode, 'x')) flags |= _O_EXCL;
  flags |= std::strchr(mode, 'b') ? _O_BINARY : _O_TEXT;
  // A command run later must not inherit the file or a lock on it.
  flags |= _O_NOINHERIT;
  return true;
}

// The mode for _fdopen: the same without the letters only _open knows.
std::string streamMode(const char* mode) {
  std::string out;
  for (const char* p = mode; *p; ++p) {
    if (*p != 'x' && *p != 'N' && *p != 'e') out += *p;
  }
  return out;
}

// A read-only file is never opened for writing. Checked here too, because Wine run as root
// would write it.
bool refusedAsReadOnly(const std::string& path, const char* mode) {
  if (!std::strpbrk(mode, "wa+")) return false;
  const DWORD attrs = GetFileAttributesA(systemPath(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || (attrs & FILE_ATTRIBUTE_DIRECTORY) ||
      !(attrs & FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  errno = EACCES;
  return true;
}

std::FILE* openStream(const std::string& path, const char* mode, int shareFlag) {
  if (refusedAsReadOnly(path, mode)) return nullptr;
  int flags = 0;
  if (!openFlags(mode, flags)) return nullptr;
  // The C runtime may read a name in the ANSI code page whatever the file calls were told
  // (useOemFileNames): it gets the name in wide characters, read as those calls read it.
  const std::string name = systemPath(path);
  const UINT page = AreFileApisANSI() ? CP_ACP : CP_OEMCP;
  std::wstring wide(name.size() + 1, L'\0');
  if (MultiByteToWideChar(page, 0, name.c_str(), -1, wide.data(), static_cast<int>(wide.size())) <=
      0) {
    errno = EINVAL;
    return nullptr;
  }
  int fd = -1;
  if (_wsopen_s(&fd, wide.c_str(), flags, shareFlag, _S_IREAD | _S_IWRITE) != 0) return nullptr;
  std::FILE* f = _fdopen(fd, streamMode(mode).c_str());
  if (!f) _close(fd);
  return f;
}

HANDLE osHandle(std::FILE* f) {
  return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

// ---- Console --------------------------------------------------------------------------------

HANDLE stdinHandle() {
  return GetStdHandle(STD_INPUT_HANDLE);
}

// A console, not the NUL device (which _isatty also takes for a terminal).
bool stdinIsConsole() {
  DWORD mode;
  return GetConsoleMode(stdinHandle(), &mode) != 0;
}

}  // namespace

// ---- Paths ----------------------------------------------------------------------------------

// The file system ignores letter case itself.
std::string resolvePath(const std::string& path) {
  return path;
}

// ---- File information ---------------------------------------------------------------------

bool statPath(const std::string& path, FileInfo& info) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (path.empty() || !attributes(path, data)) return false;
  info.isDir = (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.readOnly = !info.isDir && (data.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
  info.special = (data.dwFileAttributes & FILE_ATTRIBUTE_DEVICE) != 0;
  info.size = info.isDir ? 0 : fileSize(data.nFileSizeHigh, data.nFileSizeLow);
  info.mtime = unixTime(data.ftLastWriteTime);
  info.device = 0;
  info.inode = 0;
  // The volume and the file's number tell two names of one file apart from two files.
  HANDLE h = CreateFileA(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    BY_HANDLE_FILE_INFORMATION byHandle;
    if (GetFileInformationByHandle(h, &byHandle)) {
      info.device = byHandle.dwVolumeSerialNumber;
      info.inode = fileSize(byHandle.nFileIndexHigh, byHandle.nFileIndexLow);
    }
    CloseHandle(h);
  }
  return true;
}

// The system ignores letter case: any spelling is the name as given.
bool existsAsNamed(const std::string& path) {
  return nameExists(path);
}

bool nameExists(const std::string& path) {
  FileInfo info;
  return statPath(path, info);
}

bool setModTime(const std::string& path, int64_t mtime) {
  HANDLE h = CreateFileA(systemPath(path).c_str(), FILE_WRITE_ATTRIBUTES,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const FILETIME ft = fileTime(mtime);
  const bool ok = SetFileTime(h, nullptr, nullptr, &ft) != 0;
  CloseHandle(h);
  return ok;
}

bool setReadOnly(const std::string& path, bool readOnly) {
  const DWORD attrs = GetFileAttributesA(systemPath(path).c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES) return false;
  DWORD changed = readOnly ? (attrs | FILE_ATTRIBUTE_READONLY) : (attrs & ~FILE_ATTRIBUTE_READONLY);
  changed &= ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL);
  if (changed == 0) changed = FILE_ATTRIBUTE_NORMAL;
  return SetFileAttributesA(systemPath(path).c_str(), changed) != 0;
}

bool mayWriteIn(const std::string& directory) {
  const DWORD attributes = GetFileAttributesA(systemPath(directory).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

long processId() {
  return static_cast<long>(GetCurrentProcessId());
}

bool isReadOnly(const std::string& path) {
  const DWORD attrs = GetFileAttributesA(systemPath(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && !(attrs & FILE_ATTRIBUTE_DIRECTORY) &&
         (attrs & FILE_ATTRIBUTE_READONLY);
}

bool sameFileSystem(const std::string& a, const std::string& b) {
  const std::string va = volumeOf(a);
  return !va.empty() && va == volumeOf(b);
}

// Asked of the drive's root: the system answers for directories only, not for files.
uint64_t freeSpace(const std::string& path) {
  ULARGE_INTEGER available;
  const std::string volume = volumeOf(path);
  if (volume.empty() || !GetDiskFreeSpaceExA(volume.c_str(), &available, nullptr, nullptr)) {
    return 0;
  }
  return available.QuadPart;
}

// ---- Directory listing --------------------------------------------------------------------

namespace {

// The entries of dir; nullopt when it cannot be read.
std::optional<std::vector<DirEntry>> entriesOf(const std::string& dir, std::string_view mask,
                                               unsigned what) {
  std::vector<DirEntry> out;
  std::string pattern = dir.empty() ? std::string(".") : dir;
  if (!isSep(pattern.back()) && pattern.back() != ':') pattern += '\\';
  pattern += '*';
  WIN32_FIND_DATAA found;
  HANDLE h = FindFirstFileA(pattern.c_str(), &found);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  do {
    std::string_view name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (!mask.empty() && !matchMask(name, mask)) continue;
    const bool isDir = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    if (!(what & (isDir ? kListDirs : kListFiles))) continue;
    DirEntry entry;
    entry.name = std::string(name);
    entry.isDir = isDir;
    entry.readOnly = !isDir && (found.dwFileAttributes & FILE_ATTRIBUTE_READONLY) != 0;
    entry.size = isDir ? 0 : fileSize(found.nFileSizeHigh, found.nFileSizeLow);
    entry.mtime = unixTime(found.ftLastWriteTime);
    out.push_back(std::move(entry));
  } while (FindNextFileA(h, &found));
  FindClose(h);
  return out;
}

}  // namespace

std::optional<std::vector<DirEntry>> readDirectory(const std::string& dir, std::string_view mask,
                                                   unsigned what) {
  if (faultDue(FaultOp::kList)) return std::nullopt;
  std::optional<std::vector<DirEntry>> entries = entriesOf(dir, mask, what);
  if (entries) return entries;
  const DWORD error = GetLastError();
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_DIRECTORY) {
    return std::vector<DirEntry>{};
  }
  setErrno();
  return std::nullopt;
}

std::optional<std::vector<std::string>> readNames(const std::string& dir) {
  std::optional<std::vector<DirEntry>> entries = entriesOf(dir, {}, kListAll);
  if (!entries) return std::nullopt;
  std::vector<std::string> names;
  names.reserve(entries->size());
  for (DirEntry& e : *entries) names.push_back(std::move(e.name));
  return names;
}

std::vector<DirEntry> listDirectory(const std::string& dir, std::string_view mask, unsigned what) {
  return readDirectory(dir, mask, what).value_or(std::vector<DirEntry>{});
}

// The system ignores letter case: the name as given is the only spelling there is.
std::optional<std::vector<DirEntry>> listDirectoryAsNamed(const std::string& dir, unsigned what) {
  return entriesOf(dir, {}, what);
}

// ---- Changing the file system -------------------------------------------------------------

bool renamePath(const std::string& from, const std::string& to) {
  if (faultDue(FaultOp::kRename)) return false;
  // As on POSIX, an existing target is replaced in one step; another drive is refused.
  if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
  // A read-only target is replaced as well, as a POSIX rename does; it keeps the attribute when
  // the second try fails too.
  const DWORD target = GetFileAttributesA(to.c_str());
  if (target != INVALID_FILE_ATTRIBUTES && (target & FILE_ATTRIBUTE_READONLY) &&
      !(target & FILE_ATTRIBUTE_DIRECTORY) &&
      SetFileAttributesA(to.c_str(), target & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    if (MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    setErrno();
    SetFileAttributesA(to.c_str(), target);
    return false;
  }
  setErrno();
  return false;
}

bool removeFile(const std::string& path) {
  if (faultDue(FaultOp::kRemove)) return false;
  if (DeleteFileA(path.c_str())) return true;
  setErrno();
  return false;
}

bool makeDir(const std::string& path) {
  if (CreateDirectoryA(path.c_str(), nullptr)) return true;
  setErrno();
  return false;
}

bool makeDirAsNamed(const std::string& path) {
  return makeDir(path);
}

bool removeDir(const std::string& path) {
  if (RemoveDirectoryA(path.c_str())) return true;
  setErrno();
  return false;
}

bool hardLink(const std::string& existing, const std::string& newName) {
  return CreateHardLinkA(newName.c_str(), existing.c_str(), nullptr) != 0;
}

// The file system finds either name in any spelling itself.
bool hardLinkNewName(const std::string& existing, const std::string& newName) {
  return hardLink(existing, newName);
}

// Links are rare on this system and the file system follows them when opening.
std::string followLink(const std::string& path) {
  return path;
}

// ---- Opening files ------------------------------------------------------------------------

namespace {

// openFile without its fault point, which another thread must not count.
std::FILE* openShared(const std::string& path, const char* mode) {
  const DWORD attrs = GetFileAttributesA(systemPath(path).c_str());
  if (attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY)) {
    errno = EISDIR;
    return nullptr;
  }
  // Others may read, write and delete meanwhile, as with fopen on POSIX.
  return openStream(path, mode, _SH_DENYNO);
}

}  // namespace

std::FILE* openFile(const std::string& path, const char* mode) {
  if (faultDue(FaultOp::kOpen)) return nullptr;
  return openShared(path, mode);
}

// Names here are found whatever their letter case: openFile reads them as named.
std::FILE* openToReadAsNamed(const std::string& path) {
  return openShared(path, "rb");
}

std::FILE* openExclusive(const std::string& path, const char* mode) {
  if (faultDue(FaultOp::kOpen)) return nullptr;
  // No other process may open the file while it is held.
  return openStream(path, mode, _SH_DENYRW);
}

WholeRead readExclusive(const std::string& path, std::string& bytes) {
  bytes.clear();
  std::FILE* f = openExclusive(path, "r+b");
  if (!f) return WholeRead::kNotOpened;
  char block[8192];
  std::size_t got;
  while ((got = readBytes(f, block, sizeof block)) > 0) bytes.append(block, got);
  const bool failed = readFailed(f);
  std::fclose(f);
  return failed ? WholeRead::kReadError : WholeRead::kRead;
}

std::FILE* createOwnerOnly(const std::string& path, bool exclusive) {
  // Files get the access rules of their directory here.
  return openFile(path, exclusive ? "wbx" : "wb");
}

Appended appendToFile(const std::string& path, std::string_view bytes, AppendAs as) {
  const bool log = as == AppendAs::kLog;
  // Opened and closed for each call: an open file here cannot be renamed or removed by others.
  // Others may read the log while a message is written, not write.
  std::FILE* f = log ? openStream(path, "a", _SH_DENYWR) : openFile(path, "ab");
  if (!f) return {};
  const int64_t start = _fseeki64(f, 0, SEEK_END) == 0 ? _ftelli64(f) : -1;
  bool written = log ? std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size()
                     : writeBytes(f, bytes.data(), bytes.size());
  written = std::fflush(f) == 0 && written;
  // Half a line left by a failed write would run into the next append.
  if (!written && start >= 0) _chsize_s(_fileno(f), start);
  return {true, std::fclose(f) == 0 && written};
}

CreateResult createFileWith(const std::string& path, std::string_view bytes) {
  std::FILE* f = openFile(path, "wbx");
  FileInfo info;
  if (!f) return statPath(path, info) ? CreateResult::kTaken : CreateResult::kFailed;
  const bool written = writeBytes(f, bytes.data(), bytes.size());
  // Closed before the removal: an open file cannot be removed here.
  const bool ok = std::fclose(f) == 0 && written;
  if (!ok) removeFile(path);
  return ok ? CreateResult::kCreated : CreateResult::kFailed;
}

bool copyOwnerAndMode(const std::string& from, std::FILE* to) {
  // Owner and access come from the directory; of the bits only the read-only attribute is the
  // file's own. Set through the open handle, it leaves that handle free to finish the file.
  const DWORD attrs = GetFileAttributesA(systemPath(from).c_str());
  if (!to || attrs == INVALID_FILE_ATTRIBUTES) return false;
  if (!(attrs & FILE_ATTRIBUTE_READONLY)) return true;
  HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(to)));
  FILE_BASIC_INFO basic{};
  if (h == INVALID_HANDLE_VALUE ||
      !GetFileInformationByHandleEx(h, FileBasicInfo, &basic, sizeof basic)) {
    return false;
  }
  basic.FileAttributes =
      (basic.FileAttributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL)) | FILE_ATTRIBUTE_READONLY;
  return SetFileInformationByHandle(h, FileBasicInfo, &basic, sizeof basic) != 0;
}

bool syncFile(std::FILE* f) {
  if (!f) return false;
  if (faultDue(FaultOp::kSync)) return false;
  if (std::fflush(f) != 0 || std::ferror(f)) return false;
  HANDLE h = osHandle(f);
  if (FlushFileBuffers(h)) return true;
  // A console or pipe has nothing to push.
  return GetFileType(h) != FILE_TYPE_DISK;
}

// The file system keeps its directories consistent itself.
bool syncDirectory(const std::string& dir) {
  const DWORD attrs = GetFileAttributesA(systemPath(dir).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY);
}

bool truncateFile(std::FILE* f, uint64_t length) {
  if (!f || std::fflush(f) != 0) return false;
  return _chsize_s(_fileno(f), static_cast<__int64>(length)) == 0;
}

int64_t fileLength(std::FILE* f) {
  if (!f || std::fflush(f) != 0) return -1;
  return _filelengthi64(_fileno(f));
}

struct FileLock::Handle {
  HANDLE file = INVALID_HANDLE_VALUE;
};

namespace {
constexpr DWORD kLockOffsetHigh = 0x40000000;
}  // namespace

FileLock::FileLock() noexcept = default;

FileLock::~FileLock() {
  release();
}

bool FileLock::acquire(const std::string& path, int timeoutSeconds,
                       const std::function<void(const std::string& holder)>& waiting) {
  release();
  openFailed_ = false;
  HANDLE h = CreateFileA(systemPath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    h = CreateFileA(systemPath(path).c_str(), GENERIC_READ,
                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (h == INVALID_HANDLE_VALUE) {
    openFailed_ = true;
    return false;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (bool told = false;; told = true) {
    // The locked range lies beyond the holder's number, so a waiting run can still read it.
    OVERLAPPED at{};
    at.OffsetHigh = kLockOffsetHigh;
    if (LockFileEx(h, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
      handle_ = std::make_unique<Handle>();
      handle_->file = h;
      return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) break;
    if (!told && waiting) {
      char text[32] = {};
      DWORD got = 0;
      SetFilePointer(h, 0, nullptr, FILE_BEGIN);
      if (!ReadFile(h, text, sizeof text - 1, &got, nullptr)) got = 0;
      waiting(std::string(text, got));
    }
    sleepMs(100);
  }
  CloseHandle(h);
  return false;
}

bool FileLock::writeHolder(std::string_view text) {
  if (!handle_) return false;
  DWORD written = 0;
  SetFilePointer(handle_->file, 0, nullptr, FILE_BEGIN);
  return SetEndOfFile(handle_->file) &&
         WriteFile(handle_->file, text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr) &&
         written == text.size();
}

void FileLock::release() {
  if (!handle_) return;
  OVERLAPPED at{};
  at.OffsetHigh = kLockOffsetHigh;
  UnlockFileEx(handle_->file, 0, 1, 0, &at);
  CloseHandle(handle_->file);
  handle_.reset();
}

// ---- Console ------------------------------------------------------------------------------

bool stdinIsTerminal() {
  return stdinIsConsole();
}

bool keyWaiting() {
  return stdinIsConsole() && _kbhit() != 0;
}

bool lineWaiting() {
  if (stdinIsConsole()) return false;
  if (!inputBuffer().empty()) return true;
  HANDLE h = stdinHandle();
  if (GetFileType(h) == FILE_TYPE_PIPE) {
    DWORD available = 0;
    // A closed pipe has its end waiting.
    if (!PeekNamedPipe(h, nullptr, 0, nullptr, &available, nullptr)) return true;
    return available > 0;
  }
  // A file or the NUL device: a read never waits.
  return true;
}

int readKey() {
  if (!stdinIsConsole() || !_kbhit()) return -1;
  return _getch();
}

bool fillInput() {
  char chunk[4096];
  int n = _read(0, chunk, sizeof chunk);
  if (n <= 0) return false;
  inputBuffer().append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool readLine(std::string& line) {
  line.clear();
  return readBufferedLine(line);
}

void sleepMs(int milliseconds) {
  if (milliseconds > 0) Sleep(static_cast<DWORD>(milliseconds));
}

// ---- Processes and time -------------------------------------------------------------------

// The command interpreter named by COMSPEC, else cmd.exe.
int runShell(const std::string& command) {
  std::fflush(nullptr);
  std::string shell = getEnvNoCase("COMSPEC").value_or("");
  if (shell.empty()) shell = "cmd.exe";
  std::string line = "\"" + shell + "\"";
  // With /S, cmd.exe strips exactly the outer quotes and keeps those of the command.
  if (equalsNoCase(fileNamePart(shell), "cmd.exe")) {
    line += " /S /C \"" + command + "\"";
  } else {
    line += " /C " + command;
  }
  STARTUPINFOA start{};
  start.cb = sizeof start;
  PROCESS_INFORMATION process{};
  std::string writable = line;
  if (!CreateProcessA(shell.c_str(), writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                      &start, &process)) {
    // COMSPEC may name the interpreter without its directory: let the system search for it.
    writable = line;
    if (!CreateProcessA(nullptr, writable.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &start, &process)) {
      return -1;
    }
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const bool got = GetExitCodeProcess(process.hProcess, &code) != 0;
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return got ? static_cast<int>(code) : -1;
}

// cmd.exe takes everything between double quotes as one word, but has no way to quote a double
// quote, and expands %NAME% even there: such characters become '_', so that no text from outside
// can end the word or name a variable.
std::string shellQuote(std::string_view arg) {
  std::string out = "\"";
  for (char c : arg) out += (c == '"' || c == '%' || c == '\r' || c == '\n') ? '_' : c;
  // A trailing backslash would escape the closing quote for programs that read their arguments
  // the C runtime's way.
  std::size_t backslashes = 0;
  for (auto it = out.rbegin(); it != out.rend() && *it == '\\'; ++it) ++backslashes;
  out.append(backslashes, '\\');
  out += '"';
  return out;
}

std::tm localTime(int64_t seconds) {
  std::tm tm{};
  const time_t t = static_cast<time_t>(seconds);
  localtime_s(&tm, &t);
  return tm;
}

// Names in the environment ignore case on this system.
std::optional<std::string> getEnvNoCase(std::string_view name) {
  if (name.empty()) return std::nullopt;
  const std::string key(name);
  DWORD size = GetEnvironmentVariableA(key.c_str(), nullptr, 0);
  if (size == 0) return std::nullopt;
  std::string value(size, '\0');
  size = GetEnvironmentVariableA(key.c_str(), value.data(), size);
  value.resize(size);
  return value;
}

// ---- Code pages -----------------------------------------------------------------------------

void useOemFileNames() {
  SetFileApisToOEM();
}

std::string ansiToOem(std::string_view text) {
  std::string out(text);
  if (!out.empty()) CharToOemBuffA(out.data(), out.data(), static_cast<DWORD>(out.size()));
  return out;
}

}  // namespace qrax::platform
