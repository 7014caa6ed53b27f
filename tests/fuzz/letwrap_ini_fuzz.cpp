// One Letwrap ini file given as "@name" among the switches, then the settings completed.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "letwrap/letwrap_settings.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchDir::get().write("letwrap.ini", data, size);
  LetwrapSettings settings;
  if (applyArguments({"-O2:5020/999", "@" + path, "-Snews"}, settings) == 0) {
    finishSettings(settings);
  }
  return 0;
}
