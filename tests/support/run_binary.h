#pragma once

#include <stdlib.h>

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <sys/wait.h>
#endif

#include <cstring>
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

// A program of this build, by its path below the build directory ("core/qrax"). The Windows
// build is tested under Wine, which shows the host's root as drive Z:.
inline std::string programPath(const std::string& relative) {
#if defined(_WIN32)
  std::string path = std::string(QRAX_BINARY_DIR) + "/" + relative + ".exe";
  if (!path.empty() && path[0] == '/') path.insert(0, "Z:");
  return native(path);
#else
  return std::string(QRAX_BINARY_DIR) + "/" + relative;
#endif
}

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

#if defined(_WIN32)

// One argument as the C runtime of the started program splits its command line.
inline std::string argumentWord(const std::string& s) {
  if (!s.empty() && s.find_first_of(" \t\"") == std::string::npos) return s;
  std::string q = "\"";
  std::size_t backslashes = 0;
  for (char c : s) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    q.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
    backslashes = 0;
    q += c;
  }
  q.append(backslashes * 2, '\\');
  return q + "\"";
}

inline HANDLE inheritedFile(const std::string& path, bool write) {
  SECURITY_ATTRIBUTES sa{};
  sa.nLength = sizeof sa;
  sa.bInheritHandle = TRUE;
  return CreateFileA(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                     write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The environment of this process with the extra variables set (names ignore case here).
inline std::string environmentBlock(const std::map<std::string, std::string>& env) {
  std::map<std::string, std::string> vars;
  char* block = GetEnvironmentStringsA();
  for (const char* p = block; p && *p; p += std::strlen(p) + 1) {
    std::string entry = p;
    std::size_t eq = entry.find('=', 1);
    if (eq == std::string::npos) continue;
    std::string key = entry.substr(0, eq);
    bool overridden = false;
    for (const auto& [k, v] : env) overridden = overridden || _stricmp(k.c_str(), key.c_str()) == 0;
    if (!overridden) vars[key] = entry.substr(eq + 1);
  }
  if (block) FreeEnvironmentStringsA(block);
  for (const auto& [k, v] : env) vars[k] = v;
  std::string out;
  for (const auto& [k, v] : vars) out += k + "=" + v + '\0';
  return out + '\0';
}

#endif

// Put before a traced program in a prefix: LeakSanitizer cannot work under a tracer and would end
// every run with its exit code. The test environment's other sanitizer options stay.
inline const std::string kNoLeakCheck = "ASAN_OPTIONS=\"${ASAN_OPTIONS:-}:detect_leaks=0\" ";

// Runs a program in cwd with extra environment variables; stdin from stdinText (or the null
// device). Output is captured outside cwd so a run that must touch nothing can be checked. The
// prefix (a command put before the program, POSIX only) is not used on Windows.
inline RunResult runBinary(const std::string& binary, const std::vector<std::string>& args,
                           const std::string& cwd,
                           const std::map<std::string, std::string>& env = {},
                           const std::string* stdinText = nullptr, const std::string& prefix = {}) {
  TempDir io;
  RunResult r;
#if defined(_WIN32)
  (void)prefix;
  std::string inPath = "NUL";
  if (stdinText) {
    inPath = io / "in";
    writeFile(inPath, *stdinText);
  }
  HANDLE in = inheritedFile(inPath, false);
  HANDLE out = inheritedFile(io / "out", true);
  HANDLE err = inheritedFile(io / "err", true);
  std::string line = argumentWord(binary);
  for (const auto& a : args) line += " " + argumentWord(a);
  std::string environment = environmentBlock(env);
  STARTUPINFOA start{};
  start.cb = sizeof start;
  start.dwFlags = STARTF_USESTDHANDLES;
  start.hStdInput = in;
  start.hStdOutput = out;
  start.hStdError = err;
  PROCESS_INFORMATION process{};
  // Wine under load now and then fails to start a process at all; a test is about the program,
  // so the start is tried again a few times before the run counts as failed.
  bool started = false;
  for (int attempt = 0; attempt < 3 && !started; ++attempt) {
    if (attempt > 0) Sleep(200);
    started = CreateProcessA(binary.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                             environment.data(), cwd.c_str(), &start, &process) != 0;
  }
  if (started) {
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    if (GetExitCodeProcess(process.hProcess, &code)) r.code = static_cast<int>(code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  CloseHandle(in);
  CloseHandle(out);
  CloseHandle(err);
#else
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
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
#endif
  r.out = readFile(io / "out");
  r.err = readFile(io / "err");
#if defined(_WIN32)
  // The console's text mode ends lines with CR LF here; what the tests compare is the text.
  for (std::string* text : {&r.out, &r.err}) {
    std::string lf;
    for (std::size_t i = 0; i < text->size(); ++i) {
      if ((*text)[i] == '\r' && i + 1 < text->size() && (*text)[i + 1] == '\n') continue;
      lf += (*text)[i];
    }
    *text = lf;
  }
#endif
  return r;
}

}  // namespace qrax::test
