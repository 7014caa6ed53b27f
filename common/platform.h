#pragma once

// The only door to the operating system. Everything else in the program is portable C++ over
// these calls; platform_posix.cpp and platform_win32.cpp implement them.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/text.h"

namespace qrax::platform {

// ---- What differs between the builds ---------------------------------------------------------
// Chosen once here, so that no other file asks which system it is built for.
#if defined(_WIN32)
inline constexpr const char* kName = "NT";  // banner, %PLATFORM%, kludges, tear lines
inline constexpr char kSeparator = '\\';
// The names other FidoNet programs look for (flow files, point and zone directories, *.MSG):
// upper case there, lower case on a case-sensitive system where they look for nothing else.
inline constexpr bool kUpperCaseNames = true;
// Names of the configuration keep the classic fields of this system's build (79, 159, 179
// characters); elsewhere a path has the room the system gives it.
inline constexpr std::size_t kPathMax = 0;
// The longest file name the file API takes: a MAX_PATH path (259 characters) holds "C:\" and a
// name of 255 characters, the most one directory entry can hold.
inline constexpr std::size_t kFileNameMax = 255;
#else
inline constexpr const char* kName = "LNX";
inline constexpr char kSeparator = '/';
inline constexpr bool kUpperCaseNames = false;
inline constexpr std::size_t kPathMax = 4095;  // PATH_MAX less its terminating zero
// NAME_MAX: the longest name one directory entry holds.
inline constexpr std::size_t kFileNameMax = 255;
#endif

// A generated name (given in lower case) in the letter case of this system's FidoNet programs.
inline std::string fidoName(std::string name) {
  if (kUpperCaseNames) {
    for (char& c : name) c = foldUpper(c);
  }
  return name;
}

// ---- Paths and letter case ----------------------------------------------------------------
// Resolves a path the way a case-ignoring file system would: each component by its exact name
// first, else by the entry of the same directory whose name is equal without regard to case.
// A component that exists in no spelling keeps the spelling given (a new file keeps its name).
std::string resolvePath(const std::string& path);

// ---- File information ----------------------------------------------------------------------
struct FileInfo {
  bool isDir = false;
  bool readOnly = false;  // no write bit at all
  uint64_t size = 0;
  int64_t mtime = 0;     // seconds since 1970
  uint64_t device = 0;   // file system id, for "same drive" decisions
  uint64_t inode = 0;    // with device: the same file under two names
  bool special = false;  // neither a plain file nor a directory: a device, a FIFO, a socket
};
bool statPath(const std::string& path, FileInfo& info);
// Whether an entry of that name is there in any letter case: statPath's answer, for flags that
// other programs raise and drop and that are asked after often.
bool nameExists(const std::string& path);
// Whether an entry is there under exactly that name, no other spelling looked for: for names
// this program makes up in its own directories, where no other program puts another spelling.
bool existsAsNamed(const std::string& path);
bool setModTime(const std::string& path, int64_t mtime);
bool setReadOnly(const std::string& path, bool readOnly);
bool isReadOnly(const std::string& path);
// This process may create and delete files in the directory.
bool mayWriteIn(const std::string& directory);
// The number the system knows this process by.
long processId();
bool sameFileSystem(const std::string& a, const std::string& b);
uint64_t freeSpace(const std::string& path);

// ---- Directory listing ---------------------------------------------------------------------
enum ListWhat : unsigned { kListFiles = 1, kListDirs = 2, kListAll = 3 };
struct DirEntry {
  std::string name;
  bool isDir = false;
  bool readOnly = false;
  uint64_t size = 0;
  int64_t mtime = 0;
};
// Entries of dir whose names match the mask (matchMask; empty mask = every entry), "." and ".."
// never included, in the order the system returns them.
std::vector<DirEntry> listDirectory(const std::string& dir, std::string_view mask,
                                    unsigned what = kListFiles);
// The same, telling an empty directory from one that cannot be read: nothing when the directory
// is there but its entries cannot be had (an I/O error, no descriptor left; errno tells), an
// empty list when it is not there at all. Where a wrong answer would lose work (a list rebuilt
// empty, an inbound taken for empty), callers use this one.
std::optional<std::vector<DirEntry>> readDirectory(const std::string& dir, std::string_view mask,
                                                   unsigned what = kListFiles);
// The names of every entry of dir, in the order the system returns them, with no look at any
// entry; nothing when dir cannot be read. A walk that looks names up in it instead of on the
// disk saves a look (and a miss) for each.
std::optional<std::vector<std::string>> readNames(const std::string& dir);
// The same for dir under exactly the name given, no other spelling looked for; nullopt when it
// cannot be read so. It touches no state of this layer: another thread may call it.
std::optional<std::vector<DirEntry>> listDirectoryAsNamed(const std::string& dir, unsigned what);

// ---- Changing the file system --------------------------------------------------------------
// False, changing nothing, when both names are one file (a rename would leave both).
bool renamePath(const std::string& from, const std::string& to);
bool removeFile(const std::string& path);
bool makeDir(const std::string& path);
// The directory under exactly the name given, even where another letter case of it exists.
bool makeDirAsNamed(const std::string& path);
bool removeDir(const std::string& path);
// A second name for an existing file (falls back to false where links are impossible).
bool hardLink(const std::string& existing, const std::string& newName);
// The same for a new name this program has made up and found free: both names are tried as
// given first.
bool hardLinkNewName(const std::string& existing, const std::string& newName);
// The file a symbolic link finally names, when it exists; otherwise (no link, a dangling link
// or a loop) the path itself. Letter case is resolved first.
std::string followLink(const std::string& path);

// ---- Opening files -------------------------------------------------------------------------
// fopen through letter-case resolution; a directory is never opened as a file.
std::FILE* openFile(const std::string& path, const char* mode);
// For reading ("rb"), under exactly the name given. It touches no state of this layer: another
// thread may call it.
std::FILE* openToReadAsNamed(const std::string& path);
// Opened for reading and writing and locked exclusively without waiting; nullptr when the file
// is missing or another process holds it.
std::FILE* openExclusive(const std::string& path, const char* mode);
// The whole file, read while held as openExclusive holds it (open for update, locked without
// waiting). kNotOpened where openExclusive gives nothing; kReadError when its bytes could not all
// be read (errno tells).
enum class WholeRead { kRead, kNotOpened, kReadError };
WholeRead readExclusive(const std::string& path, std::string& bytes);
// Created for writing ("wb"; exclusive: "wbx") but open to its owner alone, so nothing written
// before copyOwnerAndMode can be read by others. An existing file is emptied and keeps its bits.
std::FILE* createOwnerOnly(const std::string& path, bool exclusive = false);
// Gives the open file the permission bits of the file `from` and, where allowed, its owner and
// group. Only a plain file is changed: a device or FIFO reached through a link keeps its own.
// False when `from` is missing or the bits cannot be set.
bool copyOwnerAndMode(const std::string& from, std::FILE* to);
// fflush and push to stable storage. False on any error; a device or FIFO has nothing to push.
bool syncFile(std::FILE* f);
bool syncDirectory(const std::string& dir);
bool truncateFile(std::FILE* f, uint64_t length);
int64_t fileLength(std::FILE* f);
// Appends the bytes to the file (made when missing) in one write of its own, as if the file were
// opened and closed again for each call: other programs may append to it, rename or remove it
// between two calls, and each call finds the file the name then names. The way of logs, flow
// files and record files. A write that fails part way is cut off again, so the next append does
// not run into half a line (unless another program appended behind it meanwhile). kData writes
// count for failNth as writeBytes does (an injected fault may write part of the bytes first,
// as a full disk would); kLog writes do not (a lost log line is no failure of the run) and are
// in text mode where the system has one.
enum class AppendAs { kData, kLog };
struct Appended {
  bool opened = false;   // the file could be opened or made
  bool written = false;  // and all the bytes went in
  explicit operator bool() const { return written; }
};
Appended appendToFile(const std::string& path, std::string_view bytes,
                      AppendAs as = AppendAs::kData);
// A new file holding the bytes, for a name this program makes up: kTaken when the name exists
// (the caller picks another), kFailed (nothing left behind) when the file cannot be made or
// written. Faultable as writeBytes is.
enum class CreateResult { kCreated, kTaken, kFailed };
CreateResult createFileWith(const std::string& path, std::string_view bytes);
// Writes all n bytes; false on a short write (or an injected fault).
bool writeBytes(std::FILE* f, const void* data, std::size_t n);
inline bool writeBytes(std::FILE* f, std::string_view text) {
  return writeBytes(f, text.data(), text.size());
}
// Reads up to n bytes, as fread does: fewer at the end of the file or on a read error, which
// readFailed then tells. An injected fault reads nothing and counts as a read error of the file
// until its next read.
std::size_t readBytes(std::FILE* f, void* data, std::size_t n);
bool readFailed(std::FILE* f);

// An advisory exclusive lock held on a file for the life of the object.
class FileLock {
 public:
  FileLock() noexcept;
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  ~FileLock();
  // Waits up to timeoutSeconds for the lock; false when it was not had (or the file cannot be
  // made: then openFailed() tells so). When the lock is taken, waiting (once, before the wait)
  // hears what the file holds: what its holder wrote with writeHolder.
  bool acquire(const std::string& path, int timeoutSeconds,
               const std::function<void(const std::string& holder)>& waiting = {});
  // The locked file's content replaced by the text (who holds it, for those who wait); false
  // when the lock is not held or the file could not be written.
  bool writeHolder(std::string_view text);
  void release();
  bool held() const { return handle_ != nullptr; }
  bool openFailed() const { return openFailed_; }

 private:
  struct Handle;  // the system's lock, defined by each platform
  std::unique_ptr<Handle> handle_;
  bool openFailed_ = false;
};

// ---- Injected faults ------------------------------------------------------------------------
// The one place where a test makes the file system fail on purpose: from the call on, the nth
// writeBytes (or kData appendToFile), renamePath, syncFile, directory listing, readBytes, open
// (openFile, openExclusive, createOwnerOnly) or removeFile (counted from 1) fails with errno set
// to error: a full disk, an I/O error. nth 0 disarms.
enum class FaultOp { kWrite, kRename, kSync, kList, kRead, kOpen, kRemove };
void failNth(FaultOp op, int nth, int error = ENOSPC);
void clearFaults();

// ---- Console -------------------------------------------------------------------------------
bool stdinIsTerminal();
// A key is waiting on a terminal; never true (and never reads) when stdin is a pipe or a file.
bool keyWaiting();
// Stdin is a pipe or a file and a read would not block (input or its end is waiting); never
// true on a terminal. Scripts answer prompts this way.
bool lineWaiting();
// Reads one key after keyWaiting() said yes; -1 when none.
int readKey();
// Reads one line from stdin without its line end; false at end of file.
bool readLine(std::string& line);
void sleepMs(int milliseconds);

// ---- Processes and time --------------------------------------------------------------------
// Runs the command line through the system's command interpreter and waits; the command's exit
// code, -1 when it could not run.
int runShell(const std::string& command);
// The argument quoted so that the command interpreter reads it as one word, unchanged.
std::string shellQuote(std::string_view arg);
int64_t nowSeconds();
int64_t msSinceStart();
std::tm localTime(int64_t seconds);
// Environment variable looked up without regard to letter case.
std::optional<std::string> getEnvNoCase(std::string_view name);

// ---- Code pages ------------------------------------------------------------------------------
// Where the system has an ANSI and a console (OEM) code page, file names are from now on read in
// the OEM one; elsewhere nothing changes.
void useOemFileNames();
// The text converted from the ANSI to the OEM code page; elsewhere as it is.
std::string ansiToOem(std::string_view text);

}  // namespace qrax::platform
