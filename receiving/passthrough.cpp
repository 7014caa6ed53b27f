#include "receiving/passthrough.h"

#include "common/file_handle.h"
#include "common/log.h"
#include "common/platform.h"

namespace qrax {

namespace {

constexpr std::size_t kPathWidth = 80;
constexpr std::size_t kTagWidth = 40;

}  // namespace

std::string encodePassthroughRecord(std::string_view areaTag, std::string_view filePath) {
  std::string record(kPassthroughRecordSize, '\0');
  filePath = filePath.substr(0, kPathWidth - 1);
  areaTag = areaTag.substr(0, kTagWidth - 1);
  record.replace(0, filePath.size(), filePath);
  record.replace(kPathWidth, areaTag.size(), areaTag);
  return record;
}

bool recordPassthrough(const std::string& programDir, std::string_view areaTag,
                       std::string_view filePath) {
  if (filePath.size() >= kPathWidth) {
    // Cut, the path would name another file for -Pass to delete.
    logMessage(" ? Q-Rax Warning: Path %s too long for the passthrough list, the file is kept\n",
               std::string(filePath).c_str());
    return true;
  }
  FileHandle f(platform::openFile(programDir + kPassthroughFileName, "ab"));
  if (!f) return false;
  const bool ok = platform::writeBytes(f.get(), encodePassthroughRecord(areaTag, filePath));
  return closeFile(f) && ok;
}

}  // namespace qrax
