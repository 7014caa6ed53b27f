#pragma once

// The example node (examples/node) with every directory inside the scratch directory, for the
// targets whose readers take the configuration or the area table. The process works in the
// scratch directory, so the relative area paths of the example stay inside it too.

#include <unistd.h>

#include <cstdlib>
#include <string>

#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/platform.h"
#include "config/area_table.h"
#include "config/main_config.h"
#include "scratch_dir.h"

namespace qrax::fuzz {

inline std::string exampleFile(const char* name) {
  return std::string(QRAX_SOURCE_DIR) + "/examples/node/" + name;
}

inline const MainConfig& exampleConfig() {
  static const MainConfig cfg = [] {
    const std::string& dir = ScratchDir::get().path();
    if (chdir(dir.c_str()) != 0) std::abort();
    ConfigReadResult read = readMainConfig(exampleFile("Q-RAX.CTL"), dir);
    if (read.error) std::abort();
    return std::move(read.config);
  }();
  return cfg;
}

inline const AreaTable& exampleAreas() {
  static const AreaTable table = [] {
    AreaTable t;
    FileHandle f(platform::openFile(exampleFile("Q-RAX.TBL"), "rb"));
    if (!f || !readAreaTable(f.get(), exampleConfig(), t)) std::abort();
    return t;
  }();
  return table;
}

// Empties the scratch directory and makes the working directories a run start-up makes.
inline void freshNode() {
  const MainConfig& cfg = exampleConfig();
  ScratchDir::get().clear();
  for (const std::string& d : workingDirectories(cfg)) ensureDirectory(d);
}

}  // namespace qrax::fuzz
