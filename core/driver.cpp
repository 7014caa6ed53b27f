/*
 * Turns the command line into a run request and carries the run from start to exit code. runQrax
 * finds the program directory, answers the informational switches on their own, and otherwise lets
 * parseCommandLine fill a RunRequest. It moves that request into the RunState, which startRun,
 * runModes and finishRun then share in that order. A stage that returns a code ends the run there.
 */
#include "core/driver.h"

#include <cctype>
#include <cstdio>

#include "common/capacities.h"
#include "common/file_handle.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"
#include "core/config_check.h"
#include "core/default_home.h"
#include "core/modes.h"
#include "core/run_frame.h"

namespace qrax {

namespace {

// Longest program directory we accept; the file names are built from it.
constexpr std::size_t kProgramDirLimit = 1024;

// A leading '/' counts as a switch too, so an absolute path outside the mask position of -Put is
// read as one.
bool isSwitch(const std::string& arg) {
  return arg.size() >= 1 && (arg[0] == '-' || arg[0] == '/');
}

// Value of a put options file line after its key and one separator, blanks skipped.
std::string optionValue(const std::string& line, std::size_t keyLength) {
  // The character after the key is dropped unseen. For "Desc New file" with key length 4 the value
  // starts at index 5, "New file"; "Desc" or "Desc " alone gives an empty value and substr is
  // never asked beyond the end.
  if (line.size() <= keyLength + 1) return {};
  return std::string(skipBlanks(std::string_view(line).substr(keyLength + 1)));
}

// Called in command line order, so a later option overrides an earlier one, including values an
// options file has set.
void readPutSubOption(const std::string& arg, PutOptions& put) {
  if (arg.size() < 2) return;
  std::string value = arg.substr(2);
  // toupper is undefined for negative values, and char may be signed, hence the cast to unsigned
  // char.
  switch (static_cast<char>(std::toupper(static_cast<unsigned char>(arg[1])))) {
    case 'T':
      // Read on the spot: in "-Topts.txt -Dtext" the description is "text", while in the reverse
      // order a Desc line of the file wins.
      readPutOptionsFile(value, put);
      break;
    case 'D':
      // A bare -D sets a single blank, so the option counts as given and is not empty; -A and -R
      // do the same.
      put.description = value.empty() ? " " : value;
      break;
    case 'A':
      put.magic = value.empty() ? " " : value;
      break;
    case 'R':
      put.replace = value.empty() ? " " : value;
      break;
    case 'E':
      put.area = value;
      break;
    default:
      break;
  }
}

}  // namespace

// A QRAX_HOME that is set but empty counts as not set. Both home directories get a trailing
// separator, because buildFileNames appends file names directly.
std::string programDirectory(const char* argv0, std::string_view defaultHome) {
  if (auto home = platform::getEnvNoCase("QRAX_HOME"); home && !home->empty()) {
    return withTrailingBackslash(*home);
  }
  // An installed binary sits in a system directory, where its files do not belong.
  if (!defaultHome.empty()) return withTrailingBackslash(defaultHome);
  std::string self = argv0 ? argv0 : "";
  return std::string(directoryPart(self));
}

// programDir must end in its separator or be empty. An empty one gives bare names, which are
// looked up in the current directory.
FileNames buildFileNames(const std::string& programDir) {
  FileNames n;
  n.programDir = programDir;
  n.config = programDir + "Q-RAX.CTL";
  n.help = programDir + "Q-RAX.HLP";
  n.listReport = programDir + "Q-RAX.LST";
  n.queryReport = programDir + "Q-RAX.QUE";
  n.table = programDir + "Q-RAX.TBL";
  n.marker = programDir + "Q-RAX.$BL";
  n.index = programDir + "Q-RAX.BIN";
  n.tableTemp = programDir + "Q-RAX.TB@";
  n.tableBackup = programDir + "Q-RAX.T@@";
  n.lock = programDir + "Q-RAX.LCK";
  return n;
}

void printSyntax() {
  consoleError(
      "Syntax: Q-Rax -Mgr  for only FileMgr processing,\n"
      "        Q-Rax -Fix or -Toss for only fixing files,\n"
      "        Q-Rax -Put <filemask> to put file(s) in filearea,\n"
      "        Q-Rax -Scan for scanning inbound TICs,\n"
      "        Q-Rax -Index to reindex files in areas,\n"
      "        Q-Rax -Sort to sort fileareas configuration file,\n"
      "        Q-Rax -Pass to clear passthrough file areas,\n"
      "        Q-Rax -Man <address> [Q] [L] [H] [[-]<areatag> [-]<areatag1> ..]\n"
      "                                                 - manual managing mode,\n"
      "        Q-Rax -?  to get this text again\n");
}

void printVersion() {
  consoleOut("Q-Rax %s.%s\n", kVersion, kPlatformName);
}

void printHelp() {
  // The two placeholders take the home directory and the lock wait in seconds, in that order; a
  // build without a default home prints a phrase in place of the path.
  consoleOut(
      "Usage: qrax -Mgr | -Fix | -Toss | -Scan | -Index | -Sort | -Pass  (any of them, with "
      "-DEBUG)\n"
      "       qrax -Put <filemask> [-T<options file>] [-D<description>] [-A<alias>]\n"
      "                            [-R<replaced file>] [-E<area tag>]\n"
      "       qrax -Man <address> [Q] [L] [H] [[-]<areatag> ..]   manual managing mode\n"
      "       qrax --retry-badtics [-Scan]   TICs refused into BADTICS back into the inbound\n"
      "                                      (those whose files are still there), then scanned\n"
      "       qrax --check     reads Q-RAX.CTL, the Security file and Q-RAX.TBL as a run does,\n"
      "                        looks at what they name and changes nothing; run it after every\n"
      "                        change of the configuration\n"
      "       qrax --version   the version;   qrax --help   this text;   qrax -?   the syntax\n"
      "\n"
      "Q-RAX.CTL, Q-RAX.TBL and the other files are taken from the directory QRAX_HOME names,\n"
      "else from %s.\n"
      "\n"
      "Exit codes:\n"
      "  0  done; the syntax text or this text shown; --check found no error\n"
      "  1  Q-RAX.CTL unreadable, Q-RAX.TBL missing or empty, -Index needed first, Q-RAX.TBL or\n"
      "     the index not written, another run kept the lock for %d seconds; --check found errors\n"
      "  2  not enough disk space or memory, too many areas, a file box directory not made\n"
      "  5  a working directory (DELAYED, TICS, BADTICS, OutBOUND, BinkOutBOUND) not made\n"
      "  255  memory ran out while a TIC was read (-1)\n",
      kDefaultHome[0] != '\0' ? kDefaultHome : "the program's directory", kRunLockWaitSeconds);
}

void readPutOptionsFile(const std::string& path, PutOptions& put) {
  FileHandle f(platform::openFile(path, "rb"));
  if (!f) return;
  std::string line;
  // Lines are matched by the start of their key in either case. A repeated key replaces the
  // earlier value, and lines with other keys are skipped.
  while (readConfigLine(f.get(), line, kConfigLineMax)) {
    if (startsWithNoCase(line, "Desc")) {
      put.description = optionValue(line, 4);
    } else if (startsWithNoCase(line, "Alias")) {
      put.magic = optionValue(line, 5);
    } else if (startsWithNoCase(line, "Area")) {
      put.area = optionValue(line, 4);
    } else if (startsWithNoCase(line, "Replace")) {
      put.replace = optionValue(line, 7);
    }
  }
}

// Works in two passes: the loop sets the modes and notes where -Put and -Man stand, then the
// blocks after it pick up their arguments by those positions.
CommandLine parseCommandLine(const std::vector<std::string>& args) {
  CommandLine result;
  RunRequest& req = result.request;
  // Returns a copy of the result with exitCode set, so a wrong switch ends the program with
  // kExitOk, just as a request for the syntax does.
  auto syntax = [&result]() {
    printSyntax();
    result.exitCode = kExitOk;
    return result;
  };
  if (args.empty()) return syntax();

  const int count = static_cast<int>(args.size());
  for (int i = 0; i < count; ++i) {
    const std::string& arg = args[i];
    const int position = i + 1;  // positions count from 1; 0 means absent
    // The put mask is a path, never a switch, even when it begins with '/'.
    if (req.putPosition != 0 && position == req.putPosition + 1) continue;
    if (!isSwitch(arg)) {
      // After -Put, words that are no switch are ignored; before it they are an error.
      if (req.putPosition != 0) continue;
      consoleError("\n ? Wrong switch: %s\n\n", arg.c_str());
      return syntax();
    }
    // Removes one leading character only, so "--x" becomes "-X" and matches none of the names
    // below. That is why --retry-badtics is compared as a whole, in its exact case.
    const std::string name = toUpper(std::string_view(arg).substr(1));
    // Matches by first letter, so -h, /? and -Help all show the syntax, and before any other
    // switch is considered.
    if (!name.empty() && (name[0] == '?' || name[0] == 'H')) return syntax();
    if (arg == "--retry-badtics") {
      req.retryBadTics = true;
    } else if (name == "MGR") {
      req.mgr = true;
    } else if (name == "SORT") {
      req.sort = true;
    } else if (name == "FIX" || name == "TOSS") {
      req.fix = true;
    } else if (name == "PASS") {
      req.pass = true;
    } else if (name == "INDEX") {
      req.index = true;
    } else if (name == "SCAN") {
      req.scan = true;
    } else if (name == "PUT") {
      req.putPosition = position;
    } else if (name.rfind("MAN", 0) == 0) {
      req.manPosition = position;
      // Everything after -Man belongs to the request, where "-NEWS" is an area tag and not a
      // switch. Reading on would reject it or start a mode.
      break;
    } else if (name == "DEBUG") {
      req.verbose = true;
    } else if (req.putPosition == 0) {
      consoleError("\nWrong switch: %s\n", arg.c_str());
      return syntax();
    }
  }

  if (req.putPosition != 0) {
    // A position counted from 1 is also the index of the next argument, so this catches a -Put
    // without a mask.
    if (req.putPosition >= count) return syntax();
    req.putMask = args[req.putPosition];
    // Stops before -Man. With "-Put a.zip -Dnew -Man X", putPosition is 1 and manPosition 4, so
    // the mask is args[1], end is 3 and only args[2] is read as a sub-option.
    const int end = req.manPosition != 0 ? req.manPosition - 1 : count;
    for (int i = req.putPosition + 1; i < end; ++i) {
      if (isSwitch(args[i])) readPutSubOption(args[i], req.put);
    }
  }
  if (req.manPosition != 0) {
    if (req.manPosition >= count) return syntax();
    std::string request;
    // Joins the words with single blanks into one line; the blank after the last one is trimmed
    // below.
    for (int i = req.manPosition; i < count; ++i) request += args[i] + " ";
    trimRightInPlace(request);
    req.manualRequest = request;
  }
  // Underscores stand for blanks, so -DNew_release needs no quoting. This runs after all
  // sub-options and so also changes a description from an options file.
  if (req.put.description) {
    for (char& c : *req.put.description) {
      if (c == '_') c = ' ';
    }
  }
  return result;
}

int runQrax(int argc, char** argv) {
  const std::string programDir = programDirectory(argc > 0 ? argv[0] : nullptr);
  // argc may be 0, with no program name to skip; the start offset is then 0 and the range is
  // empty.
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Answers for the sysop, before the banner: standard output holds only them.
  if (args.size() == 1 && args[0] == "--version") {
    printVersion();
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--help") {
    printHelp();
    return kExitOk;
  }
  if (args.size() == 1 && args[0] == "--check") {
    if (programDir.size() > kProgramDirLimit) {
      consoleOut("%.60s...: error: program directory name too long\n", programDir.c_str());
      return kExitConfig;
    }
    return runCheck(buildFileNames(programDir));
  }
  logMessage("\nQ-Rax utility ver %s.%s\n", kVersion, kPlatformName);

  CommandLine line = parseCommandLine(args);
  if (line.exitCode) return *line.exitCode;

  // Comes after the command line is read, so the syntax text still appears when the directory name
  // is too long.
  if (programDir.size() > kProgramDirLimit) {
    logMessage(" ? Q-Rax Error: Program directory name too long: %.60s...\n", programDir.c_str());
    return kExitConfig;
  }

  RunState run;
  run.request = std::move(line.request);
  run.names = buildFileNames(programDir);
  // Set before startRun, so that -DEBUG already covers the start-up.
  setVerbose(run.request.verbose);

  if (auto end = startRun(run)) return *end;
  // A mode that must end the run early calls finishRun itself where work has to reach the disk, so
  // returning here avoids finishing twice.
  if (auto end = runModes(run)) return *end;
  return finishRun(run);
}

}  // namespace qrax
