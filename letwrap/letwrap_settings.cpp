/*
 * Turns the arguments of a run into one LetwrapSettings and hands it to writePacket. runLetwrap
 * drives the work: applyArguments sends each argument to applySwitch, or to applyIniFile, which
 * feeds its lines to the same applySwitch. finishSettings then tidies the texts and checks the
 * addresses, so it must run after the last argument. Every step returns 0 or an exit code, and the
 * first code other than 0 ends the run before a packet is opened.
 */
#include "letwrap/letwrap_settings.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string_view>

#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/text.h"
#include "common/version.h"
#include "letwrap/letwrap_io.h"
#include "letwrap/packet_writer.h"

namespace qrax {

namespace {

bool isSwitch(std::string_view text) {
  return !text.empty() && (text[0] == '-' || text[0] == '/');
}

// An address switch; the origination read so far supplies the missing zone, net and node.
int readAddressSwitch(std::string_view value, bool origination, LetwrapSettings& s) {
  // The order of switches matters: after -O2:5020/100, -D300.1 gives 2:5020/300.1. A later -O does
  // not change a destination already read.
  const std::optional<FtnAddress> parsed = parseAddress(value, s.orig);
  if (!parsed) {
    // A string_view need not end in a zero byte, which %s relies on, hence the copy.
    const std::string shown(value);
    if (origination) {
      consoleError("Illegal origination address %s, exiting\n", shown.c_str());
    } else {
      consoleError("Illegal address %s, exiting\n", shown.c_str());
    }
    return kLetwrapBadArgument;
  }
  (origination ? s.orig : s.dest) = *parsed;
  return 0;
}

// One switch, from the command line or from an ini file line. Unknown letters are ignored.
int applySwitch(std::string_view text, LetwrapSettings& s) {
  text = untilZero(text);
  // A stray word or a lone "-" is passed over without an error.
  if (!isSwitch(text) || text.size() < 2) return 0;
  const std::string_view value = text.substr(2);
  // Either case of the letter works. The cast matters because toupper is undefined for negative
  // char values.
  switch (std::toupper(static_cast<unsigned char>(text[1]))) {
    case 'O':
      return readAddressSwitch(value, true, s);
    case 'D':
      return readAddressSwitch(value, false, s);
    case 'F':
      // The shortened name is the one tested and stored. The test comes at once, so a later -F
      // cannot make up for an earlier missing file.
      s.textFile = cut(value, kLetwrapFileNameMax);
      if (!fileExists(s.textFile)) {
        consoleError("Cannot find file %s, exiting\n", s.textFile.c_str());
        return kLetwrapBadArgument;
      }
      return 0;
    case 'A':
      // An -A without a value empties the tag, which makes the message netmail again.
      s.areaTag = cut(value, kLetwrapAreaTagMax);
      return 0;
    case 'S':
      s.subject = cut(value, kLetwrapSubjectMax);
      return 0;
    case 'U':
      s.fromName = cut(value, kLetwrapUserNameMax);
      return 0;
    case 'T':
      s.toName = cut(value, kLetwrapUserNameMax);
      return 0;
    case 'W':
      s.password = cut(value, kLetwrapPasswordMax);
      return 0;
    case 'P':
      s.output = cut(value, kLetwrapOutputMax);
      return 0;
    default:
      return 0;
  }
}

// The lines of an ini file, applied in order as if they stood on the command line.
int applyIniFile(const std::string& name, LetwrapSettings& s) {
  FileHandle f(openForUpdate(name));
  if (!f) {
    consoleError("Error: Can't open file %s\n", name.c_str());
    return kLetwrapBadArgument;
  }
  int rc = 0;
  std::string line;
  // rc is tested first, so no line is read after a failed switch.
  while (rc == 0 && readConfigLine(f.get(), line, kLetwrapIniLineMax)) {
    // Lines with another first character are skipped, including "@name", so ini files do not nest.
    if (isSwitch(line)) rc = applySwitch(line, s);
  }
  return rc;
}

void underscoresToBlanks(std::string& text) {
  for (char& c : text) {
    if (c == '_') c = ' ';
  }
}

}  // namespace

int applyArguments(const std::vector<std::string>& args, LetwrapSettings& settings) {
  for (const std::string& arg : args) {
    // The length bound applies before the search for a zero byte, and the "@" or the switch letter
    // counts towards it.
    const std::string_view text = untilZero(std::string_view(arg).substr(0, kLetwrapArgumentMax));
    int rc = 0;
    if (!text.empty() && text[0] == '@') {
      // A bare "@" leaves an empty name, which openForUpdate refuses, so the run ends with code 2.
      rc = applyIniFile(std::string(text.substr(1)), settings);
    } else {
      rc = applySwitch(text, settings);
    }
    if (rc != 0) return rc;
  }
  return 0;
}

// Working on the finished settings covers values from the command line and ini files alike.
// -UNode_Operator becomes "Node Operator", while the area tag and file names keep their
// underscores. With both addresses missing, only the origination is reported.
int finishSettings(LetwrapSettings& settings) {
  underscoresToBlanks(settings.subject);
  underscoresToBlanks(settings.fromName);
  underscoresToBlanks(settings.toName);
  if (settings.orig.zone == -1) {
    consoleError("Illegal origination address, exiting\n");
    return kLetwrapBadArgument;
  }
  if (settings.dest.zone == -1) {
    consoleError("Illegal destination address, exiting\n");
    return kLetwrapBadArgument;
  }
  return 0;
}

void showLetwrapBanner() {
  consoleOut("\nLetwrap utility %s\n", kLetwrapVersion);
}

void showLetwrapSyntax() {
  static const char* const kLines[] = {
      "Syntax: Letwrap   [@<inifile>] [switches]",
      "        Switches:  -O<Orig. address>",
      "                   -D<Dest. address>",
      "                  [-A<Area Tag>]",
      "                   -F<textfile name>",
      "                  [-S<subject>]",
      "                  [-U<from user name>]",
      "                  [-T<to user name>]",
      "                  [-W<packet password>]",
      "                  [-P<output directory or pkt file name>]   Notes:",
      "   -  <inifile> may content switches separated by <CR>s",
      "   -  Parameters accepted from the inifile first.",
      "",
      "   Examples:",
      "   letwrap -O2:5020/100 -D2:5020/200 -Fletter.txt -S\"Meeting at the usual place\"",
      "   letwrap -O2:5020/100 -D2:5020/200 -Fnews.txt -UNode_Operator -TAll -AR50.SYSOP",
      "   letwrap @letwrap.ini -Fnews.txt",
      "   letwrap -O2:5020/100 -D300.1 -Freport.txt -P/var/spool/fido/outbound",
      "",
      "",
      "",
  };
  for (const char* line : kLines) consoleOut("%s\n", line);
}

int runLetwrap(const std::vector<std::string>& args) {
  // Recognised only as the sole argument. Beside others, "--version" reaches applySwitch as the
  // unknown letter "-" and is ignored.
  if (args.size() == 1 && args[0] == "--version") {
    consoleOut("Letwrap (Q-Rax %s.%s)\n", kVersion, kPlatformName);
    return kLetwrapOk;
  }
  if (args.size() == 1 && args[0] == "--help") {
    showLetwrapSyntax();
    consoleOut(
        "Exit codes:\n"
        "  0  the packet was written; --help or --version shown\n"
        "  1  no arguments (the syntax text is shown), or the packet file cannot be created\n"
        "  2  an argument error: a bad address, a missing text file, an unreadable ini file,\n"
        "     no origination or destination address\n");
    return kLetwrapOk;
  }
  showLetwrapBanner();
  if (args.empty()) {
    showLetwrapSyntax();
    return kLetwrapSyntaxOrCreate;
  }
  LetwrapSettings settings;
  int rc = applyArguments(args, settings);
  // Skipped after a failure, so the first error's code and message stand alone.
  if (rc == 0) rc = finishSettings(settings);
  if (rc != 0) return rc;
  const FtnAddress& o = settings.orig;
  const FtnAddress& d = settings.dest;
  consoleOut("Creating packet from %s to %s\n", formatAddress(o).c_str(), formatAddress(d).c_str());
  // The result, 0 or 1, becomes the exit code.
  return writePacket(settings);
}

}  // namespace qrax
