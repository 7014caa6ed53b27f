#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ftn/address.h"

namespace qrax {

// One linked system of the node table.
struct NodeEntry {
  FtnAddress address;
  std::string password;  // "*": the Security file supplies it
  std::string groups;    // single letters, or comma-separated names in named-groups mode
  std::string flags;     // flag text; Passive lines add +P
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
  bool killDupTics = false;
  int32_t waitPrompt = 7;

  // Free texts: absent until given.
  std::optional<std::string> creatGroup, newAreaNotify, defaultDownlink, fileListFormat,
      flagRescanNetmail, fileList, defaultGroups, defaultExclude, defaultNotifyFile, moderators;
  std::string filelistComments = ";*";
  std::string ticExtension = ".TIC";
  std::string defaultFlags = "+T +D +C +S";

  bool namedGroups = false;
  bool fileBoxLongNames = false;

  std::vector<NodeEntry> nodes;
};

enum : int { kConfigRead = 0, kConfigCannotOpen = -1, kConfigNoMemory = -2 };

// Stored lengths of the names of MainConfig; a longer value is refused with a warning.
inline constexpr std::size_t kShortPathMax = 79;     // SwapPath, LogName, MAIL_IN, TossArc, ScanArc
inline constexpr std::size_t kMailOutMax = 159;      // MAIL_OUT
inline constexpr std::size_t kWorkDirMax = 179;      // INBOUND, OutBOUND, FileBoxes, DELAYED ...
inline constexpr std::size_t kSecurityNameMax = 99;  // Security

// Reads the file into cfg (cfg.programDir must be set). Creates the working directories and reads
// the Security file; ends the process with code 5 when a working directory cannot be created.
int readMainConfig(const std::string& fileName, MainConfig& cfg);
// %PLATFORM% and %ENV% references replaced; the result holds at most kExpandedLineMax characters.
std::string expandValue(const std::string& value);
// Passwords given as "*" in the node table are taken from the file; nodes left with "*" are
// reported on the console. A file that cannot be opened changes nothing.
void readSecurityFile(const std::string& fileName, MainConfig& cfg);
const NodeEntry* findNode(const MainConfig& cfg, const FtnAddress& a);
NodeEntry* findNode(MainConfig& cfg, const FtnAddress& a);
// 1 area without group; 2 the node may reach the group; 0 otherwise.
int groupAccess(const MainConfig& cfg, const std::string* areaGroup, const std::string& nodeGroups);

}  // namespace qrax
