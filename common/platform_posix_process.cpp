// Commands run through the shell, the clock and the environment.

#include <errno.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "common/platform.h"
#include "common/platform_posix_internal.h"
#include "common/text.h"

extern char** environ;

namespace qrax::platform {

// ---- Processes and time -------------------------------------------------------------------

// The command interpreter here is /bin/sh -c, as for system().
int runShell(const std::string& command) {
  restoreTerminal();  // the command may want the console as it normally is
  std::fflush(nullptr);

  // Like system(): the command, not this program, gets the keyboard's interrupts meanwhile.
  struct sigaction ignore {
  }, oldInt, oldQuit;
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGINT, &ignore, &oldInt);
  ::sigaction(SIGQUIT, &ignore, &oldQuit);

  int result = -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(SIGINT, &dfl, nullptr);
    ::sigaction(SIGQUIT, &dfl, nullptr);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  if (pid > 0) {
    int status = 0;
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid) {
      if (WIFEXITED(status)) {
        result = WEXITSTATUS(status);
      } else if (WIFSIGNALED(status)) {
        result = 128 + WTERMSIG(status);
      }
    }
  }
  ::sigaction(SIGINT, &oldInt, nullptr);
  ::sigaction(SIGQUIT, &oldQuit, nullptr);
  return result;
}

std::string shellQuote(std::string_view arg) {
  std::string out = "'";
  for (char c : arg) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  out += '\'';
  return out;
}

std::tm localTime(int64_t seconds) {
  std::tm tm{};
  time_t t = static_cast<time_t>(seconds);
  ::localtime_r(&t, &tm);
  return tm;
}

std::optional<std::string> getEnvNoCase(std::string_view name) {
  if (name.empty()) return std::nullopt;
  std::string exact(name);
  if (const char* v = ::getenv(exact.c_str())) return std::string(v);
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry = *e;
    if (entry.size() <= name.size() || entry[name.size()] != '=') continue;
    if (equalsNoCase(name, entry.substr(0, name.size()))) {
      return std::string(entry.substr(name.size() + 1));
    }
  }
  return std::nullopt;
}

// One code page for names and texts alike.
void useOemFileNames() {}

std::string ansiToOem(std::string_view text) {
  return std::string(text);
}

}  // namespace qrax::platform
