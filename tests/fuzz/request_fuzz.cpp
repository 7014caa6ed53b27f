// One stored message in MAIL_IN of the example node, answered by -Mgr: the header, the control
// lines and the request lines of the text all come from the input.

#include <cstddef>
#include <cstdint>

#include "example_node.h"
#include "robot/request_scan.h"
#include "scratch_dir.h"

using namespace qrax;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const fuzz::ScratchDir& dir = fuzz::ScratchDir::get();
  // The uplink is a moderator too, so the moderator's commands are read as well.
  static const MainConfig cfg = [] {
    MainConfig c = fuzz::exampleConfig();
    c.moderators = "2:5020/1";
    return c;
  }();
  AreaTable areas = fuzz::exampleAreas();
  fuzz::freshNode();
  dir.write("netmail/1.MSG", data, size);
  const RobotFiles files{.help = dir.path() + "Q-RAX.HLP",
                         .queryHead = dir.path() + "Q-RAX.QUE",
                         .listHead = dir.path() + "Q-RAX.LST",
                         .table = dir.path() + "Q-RAX.TBL",
                         .queryTemp = dir.path() + "QUERY.TMP",
                         .reportTemp = dir.path() + "REPORT.TMP"};
  scanManagerRequests(cfg, areas, files);
  return 0;
}
