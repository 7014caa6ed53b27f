// A file list read, changed and written back the way a toss and -Pass do, then searched the
// way the robot and hatching do. The input's first line is the FileListFormat, the rest the list.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "areas/file_list.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ScratchDir& dir = fuzz::ScratchDir::get();
  std::string_view input = fuzz::asText(data, size);
  const std::size_t lineEnd = input.find('\n');
  if (lineEnd == std::string_view::npos) return 0;
  const std::string format(input.substr(0, lineEnd));
  const std::string path = dir.write("FILES.BBS", input.substr(lineEnd + 1));

  std::vector<ListEntry> entries;
  if (readFileList(path, entries) != ListRead::kRead) return 0;
  std::string firstName;
  for (const ListEntry& e : entries) {
    if (!e.raw()) {
      firstName = e.name;
      break;
    }
  }

  FileListState state;
  {
    FileListUpdates updates(state, format);
    updates.add(path, "NEW.ZIP", 1234, "A new file\nwith a second line");
    if (!firstName.empty()) updates.add(path, firstName, 99, "");
    updates.remove(path, "*.LZH");
    updates.flushAll();
  }
  if (!firstName.empty()) findListDescription(path, firstName);
  removeListEntries(state, format, "NEW.ZIP", path);
  return 0;
}
