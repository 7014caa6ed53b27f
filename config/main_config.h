#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/platform.h"
#include "config/flag_text.h"
#include "config/parsed_text.h"
#include "ftn/address.h"

namespace qrax {

// One linked system of the node table.
struct NodeEntry {
  FtnAddress address;
  std::string password;  // "*": the Security file supplies it
  std::string groups;    // single letters, or comma-separated names in named-groups mode
  std::string flags;     // flag text; Passive lines add +P
  int line = 0;          // its line in Q-RAX.CTL; 0 when it came from elsewhere

  // The flag text as rules, read once and again only after the text changed.
  const FlagRules& flagRules() const { return flagsRead.of(flags); }
  ParsedText<FlagRules> flagsRead{};
};

// What a reader noticed, for the configuration check: the file and line (0: none, then the
// keyword it concerns), whether the run would do nothing or the wrong thing, and what.
struct ConfigNote {
  std::string file;
  int line = 0;
  std::string keyword;
  bool error = false;
  std::string text;
};

// The settings of Q-RAX.CTL, one per run. Directories end in the separator.
struct MainConfig {
  std::string programDir;  // where Q-RAX.CTL lives; defaults are built from it

  OwnAddresses own;                         // ADDRESS and AKA lines
  std::vector<std::string> aliases;         // at most kMaxAliases
  std::vector<std::string> ignoredSenders;  // at most kMaxIgnoredSenders

  std::string inbound, outbound, binkOutbound, flagsDir, creatPath, fileBoxes;
  std::string mailIn, mailOut, swapPath, logName;
  std::string delayedDir, ticsDir, badTicsDir;
  std::string tossArc, scanArc, securityFile;
  bool securityGiven = false;

  bool killDupFiles = false;
  bool killMsg = true;
  bool mgrScanSent = false;  // the robot also reads requests a tosser marked Sent
  bool killDupTics = false;
  bool checkCrc = false;  // refuse a received file whose CRC-32 differs from its TIC's
  bool ticSize = false;   // every TIC written names its file's size (Size line)
  int32_t waitPrompt = 7;

  // Free texts: absent until given.
  std::optional<std::string> creatGroup, newAreaNotify, defaultDownlink, fileListFormat,
      flagRescanNetmail, fileList, defaultGroups, defaultExclude, defaultNotifyFile, moderators;
  std::string filelistComments = ";*";
  std::string ticExtension = ".TIC";
  std::string defaultFlags = "+T +D +C +S";

  bool namedGroups = false;
  bool fileBoxLongNames = false;  // found out by the run start-up

  std::vector<NodeEntry> nodes;

  // Every area directory keeps a file list of the FileList name in the FileListFormat.
  bool keepsFileLists() const { return fileList.has_value() && fileListFormat.has_value(); }
  // The address is on the Moderators list (read against the main address).
  bool isModerator(const FtnAddress& a) const;
};

enum class ConfigError { kCannotOpen, kNoMemory };

// One reading of Q-RAX.CTL: the settings, the warnings for the console in the order they were
// met, and what stopped the reading, if anything. The notes hold every warning again with its
// line, and what the run takes silently (a Yes/No value that is neither, an address that is
// none), for the configuration check.
struct ConfigReadResult {
  MainConfig config;
  std::vector<std::string> warnings;
  std::vector<ConfigNote> notes;
  std::optional<ConfigError> error;
  bool addressGiven = false;  // a valid ADDRESS line was read
};

enum class GroupAccess { kDenied, kAreaHasNoGroup, kGranted };

// Stored lengths of the names of MainConfig; a longer value is refused with a warning. The
// classic fields where the build keeps them, else the system's own limit for a path.
constexpr std::size_t pathField(std::size_t classic) {
  return platform::kPathMax == 0 ? classic : platform::kPathMax;
}
inline constexpr std::size_t kShortPathMax = pathField(79);     // SwapPath, LogName, MAIL_IN, ...
inline constexpr std::size_t kMailOutMax = pathField(159);      // MAIL_OUT
inline constexpr std::size_t kWorkDirMax = pathField(179);      // INBOUND, OutBOUND, FileBoxes ...
inline constexpr std::size_t kSecurityNameMax = pathField(99);  // Security

// Reads the file; defaults are built from the program directory. Touches nothing on disk: the
// run start-up creates the working directories, probes the file boxes and applies the Security
// file.
ConfigReadResult readMainConfig(const std::string& fileName, const std::string& programDir);
// The directories a run must be able to create before it starts, in the order it tries them.
std::vector<std::string> workingDirectories(const MainConfig& cfg);
// Every directory with a role of its own: the working directories, INBOUND and FileBoxes (those
// given). No two may be one directory found by its letter case.
std::vector<std::string> configuredDirectories(const MainConfig& cfg);
// %PLATFORM% and %ENV% references replaced; the result holds at most kExpandedLineMax characters.
std::string expandValue(const std::string& value);
// Passwords given as "*" in the node table are taken from the file. The warnings for nodes left
// with "*". A file that cannot be opened changes no password. notes: the same with the Node
// lines of configFile, and the Security file's lines that name no address.
std::vector<std::string> applySecurityFile(const std::string& fileName, MainConfig& cfg,
                                           std::vector<ConfigNote>* notes = nullptr,
                                           const std::string& configFile = {});
const NodeEntry* findNode(const MainConfig& cfg, const FtnAddress& a);
NodeEntry* findNode(MainConfig& cfg, const FtnAddress& a);
GroupAccess groupAccess(const MainConfig& cfg, const std::string* areaGroup,
                        const std::string& nodeGroups);

}  // namespace qrax
