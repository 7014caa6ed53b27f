// -Pass over one PASSTH.BIN of the example node, with one TIC still waiting in the outbound and
// one recorded file present in its area with its file list.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <sstream>

#include "example_node.h"
#include "receiving/passthrough.h"
#include "scratch_dir.h"

using namespace qrax;

namespace {

std::string exampleText(const char* name) {
  std::ifstream in(fuzz::exampleFile(name), std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// -Pass deletes the files its records name: only names inside the scratch directory.
bool staysInside(std::string_view input) {
  for (std::size_t at = 0; at + kPassthroughRecordSize <= input.size();
       at += kPassthroughRecordSize) {
    const std::string path = decodePassthroughRecord(input.substr(at, kPassthroughRecordSize)).path;
    if (path.find('/') == std::string::npos) continue;  // passed over by the reader
    if (path[0] == '/' || path.find("..") != std::string::npos) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  static const std::string waitingTic = exampleText("inbound/ab000001.tic");
  static const std::string fileList = exampleText("files/utils/FILES.BBS");
  const std::string_view input = fuzz::asText(data, size);
  if (!staysInside(input)) return 0;
  const fuzz::ScratchDir& dir = fuzz::ScratchDir::get();
  const MainConfig& cfg = fuzz::exampleConfig();
  fuzz::freshNode();
  dir.write(cfg.outbound.substr(dir.path().size()) + "ab000001.TIC", waitingTic);
  dir.write("files/utils/FILES.BBS", fileList);
  dir.write("files/utils/UNZIP60.ZIP", "zip");
  dir.write(kPassthroughFileName, input);
  FileListState lists;
  clearPassthroughAreas(cfg, lists);
  return 0;
}
