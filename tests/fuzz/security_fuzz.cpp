// The Security file, applied to a node table whose passwords it is to supply.

#include <cstddef>
#include <cstdint>
#include <string>

#include "config/main_config.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string path = fuzz::ScratchDir::get().write("pw.txt", data, size);
  MainConfig cfg;
  cfg.own.main = {2, 5020, 999, 0};
  cfg.nodes = {{{2, 5020, 1, 0}, "*", "A", ""},
               {{2, 5020, 2, 0}, "KEEP", "A", ""},
               {{2, 5020, 3, 4}, "*", "A", ""}};
  applySecurityFile(path, cfg);
  // A password of the table is never replaced; one from the file is never empty.
  if (cfg.nodes[1].password != "KEEP") __builtin_trap();
  for (const NodeEntry& n : cfg.nodes) {
    if (n.password.empty() || n.password.find(',') != std::string::npos) __builtin_trap();
  }
  return 0;
}
