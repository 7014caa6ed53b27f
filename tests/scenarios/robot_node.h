/*
 * Sets up a throwaway node on disk, lets the real binary work on it and reads back what the run
 * left. A test drops requests into netmail/in with request(), calls run(), then looks at
 * replies(), tableField(), log() or inbox(). The state is kept in files below one temporary
 * directory, so a second run() on the same object starts from the table the first one rewrote, and
 * replies() still returns the earlier answers too.
 */
#pragma once

// A node whose robot answers netmail: MAIL_IN and MAIL_OUT, linked systems with their groups and
// flags, a moderator, three areas, the operator's help and report heads.

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "node_fixture.h"
#include "support/stored_messages.h"

namespace qrax::test {

class RobotNode {
 public:
  // Both extras are appended as they stand to the end of their file, so they must be whole lines
  // ending in \r\n, and an extra area starts with its own Path line.
  explicit RobotNode(const std::string& extraConfig = {}, const std::string& extraAreas = {}) {
    const std::string d = dir_.path();
    writeFile(dir_ / "Q-RAX.CTL",
              "ADDRESS 2:5020/999\r\n"
              "AKA 2:5020/999.1 2:463/68\r\n"
              "LogName qrax.log\r\n"
              "MAIL_IN " +
                  d + native("netmail/in") +
                  "\r\n"
                  "MAIL_OUT " +
                  d + native("netmail/out") +
                  "\r\n"
                  "Moderators 2:5020/3\r\n"
                  "Node 2:5020/1 PW1 A\r\n"
                  "Node 2:5020/2 PW2 AB +H +D\r\n"
                  "Node 2:5020/3 MOD3 B\r\n"
                  "Node 2:5020/4 PW4 A +Y\r\n" +
                  extraConfig);
    // The tests count on this mix: a group A area with an uplink and a downlink, a group B area
    // whose one downlink is a wildcard, and an area with neither group nor links.
    writeFile(dir_ / "Q-RAX.TBL", "Path " + d + native("files/utils/") +
                                      "\r\n"
                                      " Area UTILS\r\n"
                                      " Group A\r\n"
                                      " Uplinks 1\r\n"
                                      " Downlinks 17\r\n"
                                      " Comment Useful utilities\r\n"
                                      "Path " +
                                      d + native("files/games/") +
                                      "\r\n"
                                      " Area GAMES\r\n"
                                      " Group B\r\n"
                                      " Downlinks 2:5020/*\r\n"
                                      "Path " +
                                      d + native("files/open/") +
                                      "\r\n"
                                      " Area OPEN\r\n"
                                      " Comment Open to all\r\n" +
                                      extraAreas);
    writeFile(dir_ / "Q-RAX.HLP", "Help of ~A\r\n");
    writeFile(dir_ / "Q-RAX.QUE", "Links at ~A:\r\n");
    writeFile(dir_ / "Q-RAX.LST", "Areas at ~A:\r\n");
    std::filesystem::create_directories(dir_ / "netmail/in");
    std::filesystem::create_directories(dir_ / "netmail/out");
  }

  const std::string& path() const { return dir_.path(); }
  std::string operator/(const std::string& name) const { return dir_ / name; }

  void request(const std::string& name, const Request& r) const {
    writeFile(dir_ / ("netmail/in/" + name), r.bytes());
  }
  std::string inbox(const std::string& name) const {
    return readFile(dir_ / ("netmail/in/" + name));
  }

  RunResult run(const std::vector<std::string>& args) const {
    return runBinary(qraxBinary(), args, dir_.path(), {{"QRAX_HOME", dir_.path()}});
  }
  // The log's lines, each ending in '\n' (the log is written in text mode).
  std::string log() const { return fromTextMode(readFile(dir_ / "qrax.log")); }

  // The replies in MAIL_OUT in the order of their numbers.
  std::vector<Message> replies() const {
    std::vector<std::string> names = entries(dir_ / "netmail/out");
    // std::stoi reads the leading digits and stops at the dot, so 10.msg sorts behind 2.msg, where
    // a plain string order would put it first. A name that does not begin with a number makes it
    // throw.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
      return std::stoi(a) < std::stoi(b);
    });
    std::vector<Message> out;
    for (const std::string& n : names) {
      out.push_back(Message::of(n, readFile(dir_ / ("netmail/out/" + n))));
    }
    return out;
  }

  // The value of a field line of one area in the rewritten table ("" when it has none).
  std::string tableField(const std::string& tag, const std::string& keyword) const {
    const std::string table = readFile(dir_ / "Q-RAX.TBL");
    const std::string areaLine = " Area         " + tag + "\r\n";
    std::size_t at = table.find(areaLine);
    // A text no field can hold by accident, so a missing area is not mistaken for an empty field.
    if (at == std::string::npos) return "(no area " + tag + ")";
    // find() returns npos, the largest value, for a mark that is absent, so min() picks the nearer
    // mark that exists.
    const std::size_t end = std::min(table.find("Q-Rax Entry", at), table.find("EOF Q-Rax", at));
    std::string value;
    const std::string prefix = " " + keyword;
    for (std::size_t line = table.rfind("\r\n Path", at) + 2; line < end;) {
      const std::size_t next = table.find("\r\n", line);
      if (next == std::string::npos) break;
      const std::string text = table.substr(line, next - line);
      // Values start at offset 14, just as the tag does behind " Area" and its nine blanks. A
      // field spread over several lines is joined with blanks: lines holding 1 and 4 give "1 4".
      if (text.compare(0, prefix.size(), prefix) == 0 && text.size() > 14) {
        value += (value.empty() ? "" : " ") + text.substr(14);
      }
      line = next + 2;
    }
    return value;
  }

 private:
  TempDir dir_;
};

}  // namespace qrax::test
