#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/run_binary.h"
#include "support/temp_dir.h"

namespace qrax::test {

inline std::string qraxBinary() {
  return programPath("core/qrax");
}

// A node directory in a temp folder: Q-RAX.CTL, Q-RAX.TBL and one area with a file.
class Node {
 public:
  Node() {
    writeFile(dir_ / "Q-RAX.CTL",
              "ADDRESS 2:5020/999\r\n"
              "LogName qrax.log\r\n"
              "INBOUND " +
                  dir_.path() +
                  "inbound\r\n"
                  "Node 2:5020/1 PW1 A\r\n"
                  "Node 2:5020/17 PW17 A\r\n");
    writeFile(dir_ / "Q-RAX.TBL",
              "; example table\r\n"
              "Path " +
                  dir_.path() + native("files/util/") +
                  "\r\n"
                  " Area UTILS\r\n"
                  " Uplinks 1\r\n"
                  " Downlinks 17\r\n");
    writeFile(dir_ / "files/util/UNZIP.ZIP", "zip bytes");
  }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  RunResult run(const std::vector<std::string>& args, const std::string& prefix = {}) const {
    return runBinary(qraxBinary(), args, dir_.path(), {{"QRAX_HOME", dir_.path()}}, nullptr,
                     prefix);
  }
  // The log's lines, each ending in '\n' (the log is written in text mode).
  std::string log() const { return fromTextMode(readFile(dir_ / "qrax.log")); }

  // Every file below the node with its content, to show that a run touched nothing.
  std::map<std::string, std::string> snapshot() const {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir_.path())) {
      files[e.path().string()] = e.is_regular_file() ? readFile(e.path().string()) : "<dir>";
    }
    return files;
  }

 private:
  TempDir dir_;
};

}  // namespace qrax::test
