#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qrax {

// CRC-32 (ISO 3309): running value without final inversion; start from 0xFFFFFFFF.
uint32_t crc32Update(const void* bytes, std::size_t count, uint32_t running);
// Inverted CRC-32 of the characters; 0 for an empty text.
uint32_t crc32OfText(std::string_view text);
// Inverted CRC-32 of the whole file; 0 when it cannot be opened.
uint32_t crc32OfFile(const std::string& path);
// The same for the file under exactly the name given; nullopt when it cannot be opened so. Safe
// to call from another thread.
std::optional<uint32_t> crc32OfFileAsNamed(const std::string& path);

enum class CopyResult {
  kCopied,
  kSourceUnreadable,
  kTargetFailed,  // the target cannot be created or written; nothing of it is left
};
// Copies source into targetDir (ending in a separator) under the source's name, keeping its
// modification time. The source is deleted only after the copy is complete and flushed. When
// crc is given and the copy succeeds, it receives the inverted CRC-32 of the content.
CopyResult copyFile(const std::string& targetDir, const std::string& source, bool deleteSource,
                    uint32_t* crc = nullptr);

// A complete copy of source under the name destination, written whole through AtomicFile
// (tempPath as it takes it): the destination holds its old content or all of the new. With
// keepTime the copy gets the source's modification time (a directory is then refused).
bool copyWholeFile(const std::string& destination, const std::string& source, bool keepTime,
                   const std::string& tempPath = {});
// Moves a file to another name, across file systems too: renamed where possible, otherwise
// copied (keeping its modification time) and the source removed only after the copy is
// complete and flushed. False when the file is not at its destination, or the source remains.
bool moveFile(const std::string& destination, const std::string& source);

// "qr%02x%04x%s"; not tested for existence, callers repeat until the name is free.
std::string uniqueName(std::string_view extension);
// The name uniqueName gives for the clock readings and the counter value after its raise.
std::string uniqueNameFor(int64_t seconds, int64_t msSinceStart, int16_t counter,
                          std::string_view extension);

// Free bytes of the file system holding the path (the nearest existing parent is asked).
uint64_t diskFree(const std::string& path);
// True when a file with a nine-character base name can be created in the directory.
bool supportsLongNames(const std::string& directory);
// True when the directory exists (an empty path counts as existing).
bool pathExists(const std::string& path);
// True when a file or directory of that name exists.
bool fileExists(const std::string& path);
// True when the directory exists or was created with its parents.
bool ensureDirectory(const std::string& directory);
// A directory the configuration names, ready under its own name. One that exists only in
// another letter case is taken, unless one of `others` (the directories of the other roles) is
// that very directory: then, as when it is missing, it is made under the name as written, so
// that resolution never makes two roles share one directory. False when it cannot be made.
bool ensureOwnDirectory(const std::string& directory, const std::vector<std::string>& others);
// What ensureOwnDirectory would find, changing nothing: ready; missing (it would be made); there
// only in another letter case as the directory of one of `others` (named in sharedWith; it would
// be made under the name as written); or a file that is no directory (it would fail).
enum class OwnDirectory { kReady, kMissing, kSharedByCase, kNotDirectory };
OwnDirectory ownDirectoryState(const std::string& directory, const std::vector<std::string>& others,
                               std::string* sharedWith = nullptr);
// With scratch, a directory "TEMPTEMP.$$$" below it is made too. True when the directory exists
// afterwards.
bool makeDirectories(const std::string& directory, bool scratch);
void removeScratch(const std::string& directory);
// Deletes every plain file of the directory that matches the mask ("*.*" when empty).
void deleteByMask(const std::string& directory, std::string_view mask);

// Current local time as "%02d %3.3s %02d  %02d:%02d:%02d" (19 characters).
std::string ftnDateText();
// The same text for a given broken-down time.
std::string ftnDateText(const std::tm& tm);
// DOS packed date and time to seconds since 1970, without any time-zone shift.
int64_t dosTimeToSeconds(uint16_t date, uint16_t time);
// Seconds since 1970 (local broken-down time taken as UTC, as DOS dates are) to DOS date/time.
void secondsToDosTime(int64_t localSeconds, uint16_t& date, uint16_t& time);
// A file's modification time as the file index records it, by which a toss knows a file it has
// sent: DOS packed local date and time, held to the range the form holds.
void dosStampOf(int64_t mtime, uint16_t& date, uint16_t& time);

}  // namespace qrax
