#pragma once

#include <stdlib.h>
#include <sys/wait.h>

#include <map>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace qrax::test {

struct RunResult {
  int code = -1;
  std::string out;
  std::string err;
};

inline std::string shellWord(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'')
      q += "'\\''";
    else
      q += c;
  }
  return q + "'";
}

// Runs a program in cwd with extra environment variables; stdin from stdinText (or /dev/null).
// Output is captured outside cwd so a run that must touch nothing can be checked.
inline RunResult runBinary(const std::string& binary, const std::vector<std::string>& args,
                           const std::string& cwd,
                           const std::map<std::string, std::string>& env = {},
                           const std::string* stdinText = nullptr, const std::string& prefix = {}) {
  TempDir io;
  std::string cmd = "cd " + shellWord(cwd) + " && ";
  for (const auto& [k, v] : env) cmd += k + "=" + shellWord(v) + " ";
  cmd += prefix;
  cmd += shellWord(binary);
  for (const auto& a : args) cmd += " " + shellWord(a);
  if (stdinText) {
    writeFile(io / "in", *stdinText);
    cmd += " < " + shellWord(io / "in");
  } else {
    cmd += " < /dev/null";
  }
  cmd += " > " + shellWord(io / "out") + " 2> " + shellWord(io / "err");
  int status = std::system(cmd.c_str());
  RunResult r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = readFile(io / "out");
  r.err = readFile(io / "err");
  return r;
}

}  // namespace qrax::test
