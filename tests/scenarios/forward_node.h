#pragma once

// A node that forwards: the receiving node of scan_node.h with an area FWD whose downlinks take
// every delivery kind (netmail attach, flow file, file box, TOBESENT list), a point, a node of
// another zone, and downlinks that must get nothing (W, passive, in the SEEN-BY list, origin).

#include <regex>
#include <string>
#include <vector>

#include "scan_node.h"

namespace qrax::test {

inline std::string forwardConfig(const std::string& d) {
  return "BinkOutBOUND " + d +
         "out\r\n"
         "FileBoxes " +
         d +
         "boxes\r\n"
         "FlagsDir " +
         d +
         "flags\r\n"
         "WaitPrompt 0\r\n"
         "Node 2:5020/21 PW21 A +I -D\r\n"     // flow file .flo
         "Node 2:5020/22 PW22 A +B\r\n"        // file box
         "Node 2:5020/23 PW23 A +X +H\r\n"     // TOBESENT.$$$ in the hold box
         "Node 2:5020/24 PW24 A +I -S -C\r\n"  // packed SEEN-BY, no Crc, direct .dlo
         "Node 2:5020/25 PW25 A +W\r\n"
         "Passive 2:5020/26 PW26 A\r\n"
         "Node 2:5020/27 PW27 A +I -T -D\r\n"  // the file without a TIC
         "Node 2:5020/28 PW28 A +I\r\n"
         "Node 2:5020/29 PW29 A +I\r\n"
         "Node 2:5020/30.1 PW301 A +I -D\r\n"
         "Node 3:100/5 PW5 A +I +H\r\n"
         "Node 2:5020/31 PW31 A +I +Z\r\n";
}

inline std::string forwardArea(const std::string& d, const std::string& flags = {}) {
  return "Path " + d + native("files/fwd/") +
         "\r\n"
         " Area FWD\r\n"
         " Uplinks 1\r\n"
         " Downlinks 17 21 22 23 24 25 26 27 28 29 30.1 3:100/5\r\n" +
         (flags.empty() ? std::string() : " Flags " + flags + "\r\n");
}

class ForwardNode : public ScanNode {
 public:
  explicit ForwardNode(const std::string& areaFlags = {}, const std::string& extraAreas = {})
      : ScanNode(forwardConfig(kRoot), forwardArea(kRoot, areaFlags) + extraAreas) {
    for (const char* name : {"Q-RAX.CTL", "Q-RAX.TBL"}) {
      std::string text = readFile(*this / name);
      for (std::size_t at; (at = text.find(kRoot)) != std::string::npos;) {
        text.replace(at, std::string(kRoot).size(), path());
      }
      writeFile(*this / name, text);
    }
    std::filesystem::create_directories(*this / "netmail");
  }

  // The TIC lines of a file sent by 2:5020/1 into FWD: hatched by 2:5020/29, seen by 28 and a
  // net of twenty nodes, with a receipt asked for.
  static std::vector<std::string> fwdTic(const std::string& file, const std::string& content) {
    std::vector<std::string> lines = {"Area FWD",
                                      "Origin 2:5020/29",
                                      "From 2:5020/1",
                                      "To Sysop, 2:5020/999",
                                      "File " + file,
                                      "Desc Forwarded file",
                                      "Crc " + hex8(crcOf(content)),
                                      "Path 2:5020/29 1700000000 Tue Nov 14 22:13:20 2023 UTC",
                                      "Path 2:5020/1 1700000100 Tue Nov 14 22:15:00 2023 UTC",
                                      "SeenBy 2:5020/1 2:5020/28",
                                      "Pw PW1",
                                      "RRQ 2:5020/29"};
    std::string net;
    for (int n = 1; n <= 20; ++n) net += " 2:5030/" + std::to_string(n);
    lines.push_back("SeenBy" + net);
    return lines;
  }
  void receiveFwd(const std::string& file, const std::string& content) const {
    receiveTic("in.tic", file, content, fwdTic(file, content));
  }

  RunResult runUtc(const std::vector<std::string>& args, const std::string* input = nullptr) const {
    return runBinary(qraxBinary(), args, path(), {{"QRAX_HOME", path()}, {"TZ", "UTC"}}, input);
  }

 private:
  // The node's directory is made by the base; its texts name it by this mark until then.
  static constexpr const char* kRoot = "@ROOT@/";
};

}  // namespace qrax::test
