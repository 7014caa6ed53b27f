// Copying files.

#include <cstdio>
#include <vector>

#include "common/atomic_file.h"
#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/platform.h"
#include "common/text.h"

namespace qrax {

namespace {

constexpr std::size_t kCopyBlock = 8192;
constexpr std::size_t kWholeCopyBlock = 65536;

// Two paths of one file name in one directory (not two hard links).
bool sameDirectoryEntry(const std::string& a, const std::string& b) {
  const std::string nameA = platform::resolvePath(a), nameB = platform::resolvePath(b);
  if (fileNamePart(nameA) != fileNamePart(nameB)) return false;
  platform::FileInfo dirA, dirB;
  const std::string partA(directoryPart(nameA)), partB(directoryPart(nameB));
  return platform::statPath(partA.empty() ? "." : partA, dirA) &&
         platform::statPath(partB.empty() ? "." : partB, dirB) && dirA.device == dirB.device &&
         dirA.inode == dirB.inode;
}

}  // namespace

CopyResult copyFile(const std::string& targetDir, const std::string& source, bool deleteSource,
                    uint32_t* crc) {
  platform::FileInfo srcInfo;
  if (!platform::statPath(source, srcInfo) || srcInfo.isDir) return CopyResult::kSourceUnreadable;
  FileHandle in{platform::openFile(source, "rb")};
  if (!in) return CopyResult::kSourceUnreadable;
  const std::string target = targetDir + std::string(fileNamePart(source));

  // Copying a file onto itself would truncate it to nothing: it is already where it belongs.
  // When the target is only a second name of the source, the source name can still go.
  platform::FileInfo targetInfo;
  if (platform::statPath(target, targetInfo) && targetInfo.device == srcInfo.device &&
      targetInfo.inode == srcInfo.inode) {
    in.reset();
    if (crc) *crc = crc32OfFile(source);
    if (deleteSource && !sameDirectoryEntry(source, target)) platform::removeFile(source);
    return CopyResult::kCopied;
  }

  FileHandle out{platform::openFile(target, "wb")};
  if (!out) return CopyResult::kTargetFailed;
  unsigned char block[kCopyBlock];
  uint32_t running = 0xFFFFFFFFu;
  CopyResult result = CopyResult::kCopied;
  for (;;) {
    std::size_t got = platform::readBytes(in.get(), block, sizeof block);
    if (got > 0) {
      if (crc) running = crc32Update(block, got, running);
      if (!platform::writeBytes(out.get(), block, got)) {
        result = CopyResult::kTargetFailed;
        break;
      }
    }
    if (got < sizeof block) {
      if (platform::readFailed(in.get())) result = CopyResult::kSourceUnreadable;
      break;
    }
  }
  in.reset();
  const auto copied = [&result] { return result == CopyResult::kCopied; };
  // The source may go only when its copy is safely on disk; plain copies need no flush.
  if (copied() && std::fflush(out.get()) != 0) result = CopyResult::kTargetFailed;
  // The time is set before the flush, so it reaches the disk with the content.
  if (copied()) platform::setModTime(target, srcInfo.mtime);
  if (copied() && deleteSource && !platform::syncFile(out.get())) {
    result = CopyResult::kTargetFailed;
  }
  if (!closeFile(out) && copied()) result = CopyResult::kTargetFailed;
  if (!copied()) {
    platform::removeFile(target);
    return result;
  }
  if (deleteSource) {
    platform::syncDirectory(targetDir);
    platform::removeFile(source);
  }
  if (crc) *crc = ~running;
  return CopyResult::kCopied;
}

bool copyWholeFile(const std::string& destination, const std::string& source, bool keepTime,
                   const std::string& tempPath) {
  platform::FileInfo info;
  if (keepTime && (!platform::statPath(source, info) || info.isDir)) return false;
  FileHandle in(platform::openFile(source, "rb"));
  if (!in) return false;
  AtomicFile out(destination, tempPath);
  if (!out.open()) return false;
  std::vector<char> block(kWholeCopyBlock);
  std::size_t got;
  while ((got = platform::readBytes(in.get(), block.data(), block.size())) > 0) {
    if (!out.write(block.data(), got)) return false;
  }
  if (platform::readFailed(in.get()) || !out.commit()) return false;
  if (keepTime) platform::setModTime(destination, info.mtime);
  return true;
}

bool moveFile(const std::string& destination, const std::string& source) {
  // A rename fails across file systems; then the file is copied.
  if (platform::renamePath(source, destination)) return true;
  platform::FileInfo from, to;
  if (platform::statPath(source, from) && platform::statPath(destination, to) &&
      from.device == to.device && from.inode == to.inode) {
    return false;  // one file under both names: a copy would empty it
  }
  if (!copyWholeFile(destination, source, true, destination + kScratchSuffix)) return false;
  return platform::removeFile(source);
}

}  // namespace qrax
