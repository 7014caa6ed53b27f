// A template with ~ codes and ~I includes, expanded as the robot and the notices expand theirs,
// and the same bytes as Letwrap's announcement template. The process works in the scratch
// directory, which holds a file to include by a relative name.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>

#include "common/file_handle.h"
#include "common/platform.h"
#include "letwrap/tic_announcement.h"
#include "netmail/netmail_writer.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ScratchDir& dir = fuzz::ScratchDir::get();
  static const bool ready = [&dir] {
    if (chdir(dir.path().c_str()) != 0) std::abort();
    dir.write("inc.txt", std::string("included \x8d text\r\n"));
    return true;
  }();
  (void)ready;
  const std::string_view text = fuzz::asText(data, size);
  // A device named by ~I (/dev/zero, a terminal) never ends: the operator's choice, not input.
  if (text.find("/dev") != std::string_view::npos || text.find("/proc") != std::string_view::npos) {
    return 0;
  }
  const std::string path = dir.write("tpl", data, size);

  TemplateValues values;
  values.fileName = "NODELIST.Z60";
  values.description = "Nodelist ~N of the week";
  values.areaTag = "NODELIST";
  values.size = 12345;
  values.origin = "2:5020/1";
  FileHandle in(platform::openFile(path, "rb"));
  FileHandle out(platform::openFile(dir.path() + "out", "wb"));
  expandTemplate(in.get(), out.get(), {2, 5020, 1, 0}, values, {2, 5020, 999, 0}, 1765886400);

  TicFields fields;
  fields.file = "NODELIST.Z60";
  fields.desc = "Nodelist of the week";
  fields.area = "NODELIST";
  fields.origin = "2:5020/1";
  std::tm now{};
  now.tm_year = 126;
  now.tm_mday = 16;
  FileHandle again(platform::openFile(path, "rb"));
  FileHandle announcement(platform::openFile(dir.path() + "out", "wb"));
  expandAnnouncement(again.get(), announcement.get(), fields, {2, 5020, 999, 0}, now);
  return 0;
}
