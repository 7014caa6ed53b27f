#pragma once

// A node that receives: an inbound directory, two areas (one forwarding with Exec, Semaphore and
// Notify; one local), a linked uplink, and helpers to drop files with their TICs.

#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "node_fixture.h"

namespace qrax::test {

inline uint32_t crcOf(const std::string& bytes) {
  return static_cast<uint32_t>(
      ::crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

inline std::string hex8(uint32_t v) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

// Lines joined with CR LF, as mailers leave TICs.
inline std::string ticText(const std::vector<std::string>& lines) {
  std::string out;
  for (const std::string& l : lines) out += l + "\r\n";
  return out;
}

inline std::vector<std::string> filesIn(const std::string& dir) {
  if (!std::filesystem::is_directory(dir)) return {};
  return entries(dir);
}

// The Exec text that runs the recording script of the node directory d.
inline std::string execCommand(const std::string& d) {
#if defined(_WIN32)
  return d + "exec.cmd";
#else
  return "sh " + d + "exec.sh";
#endif
}

class ScanNode {
 public:
  explicit ScanNode(const std::string& extraConfig = {}, const std::string& extraAreas = {}) {
    const std::string d = dir_.path();
    writeFile(dir_ / "Q-RAX.CTL",
              "ADDRESS 2:5020/999\r\n"
              "AKA 2:5020/999.1\r\n"
              "LogName qrax.log\r\n"
              "INBOUND " +
                  d +
                  "inbound\r\n"
                  "MAIL_OUT " +
                  d +
                  "netmail\r\n"
                  "CreatPath " +
                  d +
                  "created\r\n"
                  "FileList FILES.BBS\r\n"
                  "FileListFormat ~12N ~08S ~D\r\n"
                  "Node 2:5020/1 PW1 A +A\r\n"
                  "Node 2:5020/2 * A +A\r\n"
                  "Node 2:5020/17 PW17 A\r\n" +
                  extraConfig);
    writeFile(dir_ / "Q-RAX.TBL", "Path " + d + native("files/utils/") +
                                      "\r\n"
                                      " Area UTILS\r\n"
                                      " Uplinks 1\r\n"
                                      " Downlinks 17\r\n"
                                      " Comment Useful utilities\r\n"
                                      " Exec " +
                                      execCommand(d) +
                                      "\r\n"
                                      " Semaphore " +
                                      d +
                                      "utils.sem\r\n"
                                      " Notify newfiles.txt\r\n"
                                      "Path " +
                                      d + native("files/local/") +
                                      "\r\n"
                                      " Area LOCAL\r\n"
                                      " Uplinks 1\r\n" +
                                      extraAreas);
    if constexpr (kSep == '/') {
      // The Exec command records its arguments, one per line, and whether the file list was
      // complete when it ran.
      writeFile(dir_ / "exec.sh", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done >> " + d +
                                      "exec.out\n"
                                      "cat " +
                                      d + "files/utils/FILES.BBS >> " + d +
                                      "exec.out 2>/dev/null\n");
    } else {
      // The same for the command interpreter of Windows (lines end in CR LF there). The
      // redirection comes first, so that a digit at an argument's end is no handle number.
      const std::string out = ">> \"" + d + "exec.out\" ";
      writeFile(dir_ / "exec.cmd", "@echo off\r\n" + out + "echo %~1\r\n" + out + "echo %~2\r\n" +
                                       out + "echo %~3\r\ntype \"" +
                                       (dir_ / "files/utils/FILES.BBS") + "\" " + out +
                                       "2>NUL\r\n");
    }
    writeFile(dir_ / "nfnotify.tpl", "~E: ~N ~G ~O (~U)\r\n");
    writeFile(dir_ / "nanotify.tpl", "New area ~E: ~C\r\n");
    std::filesystem::create_directories(dir_ / "inbound");
  }

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  // The TIC lines for a file sent by 2:5020/1 into UTILS; `extra` lines replace those of the
  // same keyword (an empty value drops it).
  static std::vector<std::string> ticLines(const std::string& file, const std::string& content,
                                           const std::vector<std::string>& extra = {}) {
    std::vector<std::string> lines = {
        "Area UTILS",     "Origin 2:5020/1",
        "From 2:5020/1",  "File " + file,
        "Desc A file",    "Crc " + hex8(crcOf(content)),
        "Pw PW1",         "Path 2:5020/1 1 Thu Jan 01 00:00:00 1970 UTC",
        "Seenby 2:5020/1"};
    for (const std::string& e : extra) {
      const std::string key = e.substr(0, e.find(' '));
      bool replaced = false;
      for (std::string& l : lines) {
        if (l.compare(0, key.size() + 1, key + " ") == 0) {
          l = e;
          replaced = true;
        }
      }
      if (!replaced) lines.push_back(e);
    }
    std::erase_if(lines, [](const std::string& l) { return l.find(' ') == l.size() - 1; });
    return lines;
  }

  // Puts the file (unless the name is empty) and its TIC of these lines into the inbound
  // directory.
  void receiveTic(const std::string& ticName, const std::string& fileName,
                  const std::string& content,
                  const std::vector<std::string>& ticLinesToWrite) const {
    if (!fileName.empty()) writeFile(dir_ / ("inbound/" + fileName), content);
    writeFile(dir_ / ("inbound/" + ticName), ticText(ticLinesToWrite));
  }
  void receive(const std::string& ticName, const std::string& file, const std::string& content,
               const std::vector<std::string>& extra = {}, bool withFile = true) const {
    receiveTic(ticName, withFile ? file : std::string(), content, ticLines(file, content, extra));
  }

  RunResult run(const std::vector<std::string>& args, const std::string* input = nullptr,
                const std::string& prefix = {}) const {
    return runBinary(qraxBinary(), args, dir_.path(), {{"QRAX_HOME", dir_.path()}}, input, prefix);
  }
  // The log's lines, each ending in '\n' (the log is written in text mode).
  std::string log() const { return fromTextMode(readFile(dir_ / "qrax.log")); }

 private:
  TempDir dir_;
};

}  // namespace qrax::test
