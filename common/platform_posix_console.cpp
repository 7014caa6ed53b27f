// The console: single keys without echo, lines typed or piped, the terminal restored on every
// way out.

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>

#include "common/platform.h"
#include "common/platform_input.h"
#include "common/platform_posix_internal.h"

namespace qrax::platform {

namespace {

// ---- Console state ------------------------------------------------------------------------
// The terminal is switched to single keys without echo on the first key test and back to the
// saved mode before a line is read, a command runs, and on every way out of the program.

termios gSavedTerm;
volatile sig_atomic_t gTermSaved = 0;
volatile sig_atomic_t gTermRaw = 0;
struct sigaction gOldInt, gOldTerm, gOldHup, gOldQuit;

void onFatalSignal(int sig) {
  restoreTerminal();
  const struct sigaction* old = sig == SIGINT    ? &gOldInt
                                : sig == SIGTERM ? &gOldTerm
                                : sig == SIGHUP  ? &gOldHup
                                                 : &gOldQuit;
  ::sigaction(sig, old, nullptr);
  ::raise(sig);
}

struct TerminalRestorer {
  ~TerminalRestorer() { restoreTerminal(); }
} gTerminalRestorer;

bool foregroundTerminal() {
  return stdinIsTerminal() && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp();
}

bool enterKeyMode() {
  if (gTermRaw) return true;
  if (!foregroundTerminal()) return false;
  if (!gTermSaved) {
    if (::tcgetattr(STDIN_FILENO, &gSavedTerm) != 0) return false;
    gTermSaved = 1;
    std::atexit(restoreTerminal);
    struct sigaction sa {};
    sa.sa_handler = onFatalSignal;
    sigemptyset(&sa.sa_mask);
    const std::pair<int, struct sigaction*> watched[] = {
        {SIGINT, &gOldInt}, {SIGTERM, &gOldTerm}, {SIGHUP, &gOldHup}, {SIGQUIT, &gOldQuit}};
    for (auto [sig, old] : watched) {
      // A signal the program was told to ignore stays ignored.
      if (::sigaction(sig, nullptr, old) == 0 && old->sa_handler != SIG_IGN) {
        ::sigaction(sig, &sa, nullptr);
      }
    }
  }
  termios keys = gSavedTerm;
  keys.c_lflag &= ~(ICANON | ECHO);
  keys.c_cc[VMIN] = 1;
  keys.c_cc[VTIME] = 0;
  if (::tcsetattr(STDIN_FILENO, TCSANOW, &keys) != 0) return false;
  gTermRaw = 1;
  return true;
}

bool stdinReadable() {
  struct pollfd p {
    STDIN_FILENO, POLLIN, 0
  };
  int r;
  do {
    r = ::poll(&p, 1, 0);
  } while (r < 0 && errno == EINTR);
  return r > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void writeErr(std::string_view s) {
  std::fflush(stderr);
  writeAll(STDERR_FILENO, s);
}

// A line typed while the terminal gives single keys: its first keys may already be waiting
// (they were not echoed), so the whole line is edited here, with the usual erase keys. False
// when Ctrl-D ends the input on an empty line.
bool editLine(std::string& line) {
  auto isKey = [](unsigned char c, int which) {
    return gSavedTerm.c_cc[which] != _POSIX_VDISABLE && c == gSavedTerm.c_cc[which];
  };
  std::string& buf = inputBuffer();
  for (;;) {
    if (buf.empty() && !fillInput()) return !line.empty();
    unsigned char c = static_cast<unsigned char>(buf[0]);
    buf.erase(0, 1);
    if (c == '\n' || c == '\r') {
      writeErr("\n");
      return true;
    }
    if (isKey(c, VEOF) && line.empty()) return false;
    if (c == 0x7f || c == '\b' || isKey(c, VERASE)) {
      // One character, with the continuation bytes of a UTF-8 sequence.
      while (!line.empty() && (static_cast<unsigned char>(line.back()) & 0xC0) == 0x80) {
        line.pop_back();
      }
      if (!line.empty()) {
        line.pop_back();
        writeErr("\b \b");
      }
    } else if (isKey(c, VKILL)) {
      for (std::size_t i = 0; i < line.size(); ++i) {
        if ((static_cast<unsigned char>(line[i]) & 0xC0) != 0x80) writeErr("\b \b");
      }
      line.clear();
    } else if (c >= 0x20 || c == '\t') {
      line.push_back(static_cast<char>(c));
      writeErr(std::string_view(reinterpret_cast<const char*>(&c), 1));
    }
  }
}

}  // namespace

bool writeAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

void restoreTerminal() {
  if (gTermRaw) {
    ::tcsetattr(STDIN_FILENO, TCSANOW, &gSavedTerm);
    gTermRaw = 0;
  }
}

// ---- Console ------------------------------------------------------------------------------

bool stdinIsTerminal() {
  // Input that is no terminal never becomes one: the question costs a system call, and the
  // key test asks it for every file.
  static bool never = false;
  if (never) return false;
  never = ::isatty(STDIN_FILENO) == 0;
  return !never;
}

bool keyWaiting() {
  if (!enterKeyMode()) return false;
  return !inputBuffer().empty() || stdinReadable();
}

bool lineWaiting() {
  if (stdinIsTerminal()) return false;
  return !inputBuffer().empty() || stdinReadable();
}

int readKey() {
  if (!gTermRaw) return -1;
  std::string& buf = inputBuffer();
  if (buf.empty() && !(stdinReadable() && fillInput())) return -1;
  int key = static_cast<unsigned char>(buf[0]);
  buf.erase(0, 1);
  return key;
}

bool fillInput() {
  char chunk[4096];
  ssize_t n;
  do {
    n = ::read(STDIN_FILENO, chunk, sizeof chunk);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) return false;
  inputBuffer().append(chunk, static_cast<std::size_t>(n));
  return true;
}

bool readLine(std::string& line) {
  line.clear();
  if (gTermRaw) {
    bool got = editLine(line);
    restoreTerminal();
    return got;
  }
  return readBufferedLine(line);
}

void sleepMs(int milliseconds) {
  if (milliseconds <= 0) return;
  struct timespec req;
  req.tv_sec = milliseconds / 1000;
  req.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
  while (::nanosleep(&req, &req) != 0 && errno == EINTR) {
  }
}

}  // namespace qrax::platform
