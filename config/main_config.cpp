/*
 * Turns the control file into settings in one pass, line by line, and answers later questions
 * about nodes, groups and directories from them. Each line is split into key and value, the value
 * has its %NAME% references replaced, and a table row matched by the key decides how it is checked
 * and which setting it fills. Lines act as they are read, so addresses and groups lean on what
 * earlier lines have set. Bad lines become warnings or notes and reading goes on; an unopened file
 * or exhausted memory stops it. Defaults that depend on other settings come last, and passwords
 * from the Security file are filled in by a separate call once the nodes exist.
 */
#include "config/main_config.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#include "common/capacities.h"
#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"

namespace qrax {

namespace {

// The kind selects the branch in applyKeyword and, for directories and the log name, how
// storedName completes the value before its length is checked.
enum class Kind {
  kAlias,
  kIgnore,
  kAddress,
  kDirectory,
  kYesNo,
  kWaitPrompt,
  kText,
  kOptionalText,
  kLogName,
  kSecurity,
  kListComments,
  kDefaultGroups,
  kAka,
  kNode,
  kPassive,
};

// One row of the keyword table. The kind fixes which member pointer must be set: text for
// kDirectory, kText and kLogName, optionalText for kOptionalText, yesNo for kYesNo. applyKeyword
// uses that pointer without testing it for null, so a new row needs the matching one. The other
// kinds name their setting in the code and leave all three null.
struct Keyword {
  const char* name;
  Kind kind;
  std::string MainConfig::*text = nullptr;
  std::optional<std::string> MainConfig::*optionalText = nullptr;
  bool MainConfig::*yesNo = nullptr;
  std::size_t capacity = 0;  // stored length of a name; 0: bounded by the line only
  bool prefix = false;       // any key that begins with the name
};

// Tried in this order; the first that matches acts.
const Keyword kKeywords[] = {
    {.name = "Alias", .kind = Kind::kAlias},
    {.name = "IgnoreMsgFrom", .kind = Kind::kIgnore},
    {.name = "ADDRESS", .kind = Kind::kAddress},
    {.name = "INBOUND",
     .kind = Kind::kDirectory,
     .text = &MainConfig::inbound,
     .capacity = kWorkDirMax},
    {.name = "OutBOUND",
     .kind = Kind::kDirectory,
     .text = &MainConfig::outbound,
     .capacity = kWorkDirMax},
    {.name = "BinkOutBOUND",
     .kind = Kind::kDirectory,
     .text = &MainConfig::binkOutbound,
     .capacity = kWorkDirMax},
    {.name = "FlagsDir",
     .kind = Kind::kDirectory,
     .text = &MainConfig::flagsDir,
     .capacity = kWorkDirMax},
    {.name = "KillDupFiles", .kind = Kind::kYesNo, .yesNo = &MainConfig::killDupFiles},
    {.name = "KillMsg", .kind = Kind::kYesNo, .yesNo = &MainConfig::killMsg},
    {.name = "KillDupTics", .kind = Kind::kYesNo, .yesNo = &MainConfig::killDupTics},
    {.name = "MgrScanSent", .kind = Kind::kYesNo, .yesNo = &MainConfig::mgrScanSent},
    {.name = "CheckCrc", .kind = Kind::kYesNo, .yesNo = &MainConfig::checkCrc},
    {.name = "TicSize", .kind = Kind::kYesNo, .yesNo = &MainConfig::ticSize},
    {.name = "WaitPrompt", .kind = Kind::kWaitPrompt},
    {.name = "CreatPath",
     .kind = Kind::kDirectory,
     .text = &MainConfig::creatPath,
     .capacity = kWorkDirMax},
    {.name = "CreatePath",
     .kind = Kind::kDirectory,
     .text = &MainConfig::creatPath,
     .capacity = kWorkDirMax},
    {.name = "CreatGroup", .kind = Kind::kOptionalText, .optionalText = &MainConfig::creatGroup},
    {.name = "CreateGroup", .kind = Kind::kOptionalText, .optionalText = &MainConfig::creatGroup},
    {.name = "LogName",
     .kind = Kind::kLogName,
     .text = &MainConfig::logName,
     .capacity = kShortPathMax},
    {.name = "Security", .kind = Kind::kSecurity, .capacity = kSecurityNameMax},
    {.name = "TossArc",
     .kind = Kind::kText,
     .text = &MainConfig::tossArc,
     .capacity = kShortPathMax},
    {.name = "ScanArc",
     .kind = Kind::kText,
     .text = &MainConfig::scanArc,
     .capacity = kShortPathMax},
    {.name = "FileBoxes",
     .kind = Kind::kDirectory,
     .text = &MainConfig::fileBoxes,
     .capacity = kWorkDirMax},
    {.name = "MAIL_IN",
     .kind = Kind::kDirectory,
     .text = &MainConfig::mailIn,
     .capacity = kShortPathMax},
    {.name = "MAIL_OUT",
     .kind = Kind::kDirectory,
     .text = &MainConfig::mailOut,
     .capacity = kMailOutMax},
    {.name = "SwapPath",
     .kind = Kind::kDirectory,
     .text = &MainConfig::swapPath,
     .capacity = kShortPathMax},
    {.name = "NewAreaNotify",
     .kind = Kind::kOptionalText,
     .optionalText = &MainConfig::newAreaNotify},
    {.name = "DefaultDownlink",
     .kind = Kind::kOptionalText,
     .optionalText = &MainConfig::defaultDownlink,
     .prefix = true},
    {.name = "FilelistComments", .kind = Kind::kListComments},
    {.name = "TICExtension", .kind = Kind::kText, .text = &MainConfig::ticExtension},
    {.name = "FileListFormat",
     .kind = Kind::kOptionalText,
     .optionalText = &MainConfig::fileListFormat},
    {.name = "FlagRescanNetmail",
     .kind = Kind::kOptionalText,
     .optionalText = &MainConfig::flagRescanNetmail},
    {.name = "FileList", .kind = Kind::kOptionalText, .optionalText = &MainConfig::fileList},
    {.name = "DefaultFlags", .kind = Kind::kText, .text = &MainConfig::defaultFlags},
    {.name = "DefaultGroups", .kind = Kind::kDefaultGroups},
    {.name = "DefaultExclude",
     .kind = Kind::kOptionalText,
     .optionalText = &MainConfig::defaultExclude},
    {.name = "DefaultNotifyFile",
     .kind = Kind::kOptionalText,
     .optionalText = &MainConfig::defaultNotifyFile},
    {.name = "Moderator", .kind = Kind::kOptionalText, .optionalText = &MainConfig::moderators},
    {.name = "Moderators", .kind = Kind::kOptionalText, .optionalText = &MainConfig::moderators},
    {.name = "AKA", .kind = Kind::kAka},
    {.name = "Node", .kind = Kind::kNode},
    {.name = "Passive", .kind = Kind::kPassive},
};

const Keyword* findKeyword(std::string_view key, const MainConfig& cfg) {
  for (const Keyword& k : kKeywords) {
    // A full alias or ignore list makes the keyword unknown, so the operator hears of it.
    if (k.kind == Kind::kAlias && cfg.aliases.size() >= kMaxAliases) continue;
    if (k.kind == Kind::kIgnore && cfg.ignoredSenders.size() >= kMaxIgnoredSenders) continue;
    // Whole names are compared unless the row asks for a prefix, so "FileListFormat" does not fall
    // to the "FileList" row, while "DefaultDownlink2" does reach "DefaultDownlink". Letter case is
    // ignored either way.
    if (k.prefix ? startsWithNoCase(key, k.name) : equalsNoCase(key, k.name)) return &k;
  }
  return nullptr;
}

// Leading sign and digits as a signed 32-bit number, clamped; false when no digit comes first.
bool parseDecimal(std::string_view s, int32_t& out) {
  std::size_t i = 0;
  bool negative = false;
  // The sign is stepped over whether it is '+' or '-'; a sign with no digit after it still fails
  // below, and out is then left untouched.
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  int64_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
    v = v * 10 + (s[i] - '0');
    // Holding v at 2147483648 after every digit keeps a long run of digits from overflowing 64
    // bits. The value is one above INT32_MAX so that -2147483648 can still be reached; without a
    // minus the clamp below brings it down to 2147483647.
    if (v > int64_t{INT32_MAX} + 1) v = int64_t{INT32_MAX} + 1;
  }
  if (negative) v = -v;
  out = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  return true;
}

// What one read collects besides the settings, and where it is.
struct Reading {
  // References to the caller's objects, so a Reading must not outlive the result and file name it
  // was made from.
  MainConfig& cfg;
  ConfigReadResult& result;
  const std::string& file;
  int line = 0;

  // A warning the run prints, kept with its line for the check.
  void warn(std::string console, std::string text) {
    result.warnings.push_back(std::move(console));
    note(std::move(text));
  }
  // What the run takes without a word.
  void note(std::string text, bool error = false) {
    // The keyword field stays empty because the line number already tells where the trouble is.
    // error marks a note that readMainConfig later looks for when it decides whether to report a
    // missing ADDRESS.
    result.notes.push_back({file, line, {}, error, std::move(text)});
  }
};

// Adds the addresses of one line to those already collected, so several AKA lines add up. The
// first bad word ends the line, but the addresses before it are kept.
void readAkaLine(std::string_view value, Reading& r) {
  MainConfig& cfg = r.cfg;
  for (std::string_view word = takeWord(value); !word.empty(); word = takeWord(value)) {
    if (cfg.own.akas.size() >= kMaxAkas) {
      r.note(formatLong("more than %zu AKAs, %.*s and the rest ignored", kMaxAkas,
                        static_cast<int>(word.size()), word.data()));
      return;
    }
    // Read against the main address as it stands now; an ADDRESS line further down does not change
    // AKAs already stored.
    std::optional<FtnAddress> a = parseAddress(word, cfg.own.main);
    if (!a || a->hasWildcard()) {
      r.note(formatLong("AKA %.*s is no address; it and the rest of the line are ignored",
                        static_cast<int>(word.size()), word.data()));
      return;
    }
    cfg.own.akas.push_back(*a);
  }
}

// The groups word of a Node line with '*' standing for DefaultGroups.
std::string nodeGroups(std::string_view word, MainConfig& cfg) {
  std::string groups(word);
  std::size_t star = groups.find('*');
  if (star != std::string::npos) {
    // Only the first '*' is taken out, and the defaults go to the end of the word, not to where
    // the star stood: "A*B" with DefaultGroups "CD" gives "ABCD". DefaultGroups must therefore
    // come before the node lines that use the star.
    groups.erase(star, 1);
    if (cfg.namedGroups) groups += ',';
    if (cfg.defaultGroups) groups += *cfg.defaultGroups;
  }
  // One comma anywhere switches the whole configuration to named groups, and nothing in the
  // reading switches it back. groupAccess sees the final state, so this also affects nodes read
  // earlier.
  if (groups.find(',') != std::string::npos) cfg.namedGroups = true;
  std::string_view rest = groups;
  // A lone "*" in named mode has just become, say, ",NET,LOCAL"; the comma put in front of the
  // defaults has to go, or the list would begin with an empty name.
  if (!rest.empty() && rest.front() == ',') rest.remove_prefix(1);
  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  return std::string(rest);
}

// address, password, groups, then optionally one blank and the flags.
bool readNodeLine(std::string_view value, bool passive, Reading& r) {
  // A refused line still returns true, since reading can go on; false is kept for exhausted
  // memory. For "2:5020/1 pw AB +H -T" the parts are address "2:5020/1", password "pw", groups
  // "AB" and flags "+H -T".
  MainConfig& cfg = r.cfg;
  std::size_t blank = value.find(' ');
  if (blank == std::string_view::npos) {
    r.note("node line without password and groups, ignored");
    return true;
  }
  std::string addressText(value.substr(0, blank));
  const std::optional<FtnAddress> parsed = parseAddress(addressText, cfg.own.main);
  if (!parsed || parsed->hasWildcard()) {
    r.warn(formatLong(" ? Q-Rax warning: Invalid address definition: %s in q-rax.ctl\n",
                      addressText.c_str()),
           formatLong("invalid or wildcard node address %s, line ignored", addressText.c_str()));
    return true;
  }
  const FtnAddress address = *parsed;
  // The first definition of an address wins, which keeps addresses unique in the node table, so
  // findNode has at most one entry to find.
  if (const NodeEntry* first = findNode(cfg, address)) {
    r.warn(formatLong(" ? Q-Rax warning: Node %s defined more then once in q-rax.ctl\n",
                      formatAddress(address).c_str()),
           formatLong("node %s defined again (first on line %d), line ignored",
                      formatAddress(address).c_str(), first->line));
    return true;
  }
  std::string_view rest = value.substr(blank);
  std::string_view password = takeWord(rest);
  if (rest.empty()) {
    r.note(formatLong("node %s has no groups, line ignored", formatAddress(address).c_str()));
    return true;
  }

  rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
  std::size_t groupsEnd = std::min(rest.find(' '), rest.size());
  std::string_view groupsWord = rest.substr(0, groupsEnd);
  // Just one blank is dropped after the groups; everything behind it is kept as written, blanks
  // included, because the flags are a list of several tokens.
  std::string_view flags = groupsEnd < rest.size() ? rest.substr(groupsEnd + 1) : "";
  try {
    NodeEntry node{address, std::string(password), {}, std::string(flags), r.line};
    if (!groupsWord.empty()) node.groups = nodeGroups(groupsWord, cfg);
    // Flag tokens apply from left to right, so +P goes last and overrides an earlier -P: "+H -P"
    // is stored as "+H -P +P".
    if (passive) node.flags = node.flags.empty() ? "+P" : node.flags + " +P";
    cfg.nodes.push_back(std::move(node));
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// The text a name value is stored as: a directory ends in the separator, a bare log name lives
// in the program directory.
std::string storedName(const Keyword& k, const std::string& value, const MainConfig& cfg) {
  switch (k.kind) {
    case Kind::kDirectory:
      return withTrailingBackslash(value);
    case Kind::kLogName:
      // The program directory is put in front as it stands, with no separator added, so it must
      // already end in one. A value that holds a separator is taken as a path and left alone.
      return value.find(kPathSep) == std::string::npos ? cfg.programDir + value : value;
    default:
      return value;
  }
}

// False when memory ran out.
// cut: the value lost its end to the bound of a line or of an expansion.
bool applyKeyword(const Keyword& k, const std::string& value, bool cut, Reading& r) {
  MainConfig& cfg = r.cfg;
  std::string name = storedName(k, value, cfg);
  // The length is measured on the completed name: with a bound of 79, a directory of 79 characters
  // that lacks its separator grows to 80 and is refused. Rows with capacity 0 skip this check, so
  // their free texts are stored even when cut.
  if (k.capacity && (cut || name.size() > k.capacity)) {
    // Cut, the name would be another file or directory: the setting keeps what it had.
    r.warn(formatLong(" ? Q-Rax warning: Value of %s is too long, ignored\n", k.name),
           formatLong("value of %s is too long, ignored", k.name));
    return true;
  }
  switch (k.kind) {
    case Kind::kAlias:
      cfg.aliases.push_back(value);
      break;
    case Kind::kIgnore:
      cfg.ignoredSenders.push_back(value);
      break;
    case Kind::kAddress: {
      if (std::optional<FtnAddress> a = parseAddress(value, cfg.own.main)) {
        // A wildcard address still replaces the main address, but addressGiven is not set by it
        // and the note is an error. Each later ADDRESS line is read against the address set here
        // and replaces it in turn.
        cfg.own.main = *a;
        if (a->hasWildcard()) {
          r.note(formatLong("ADDRESS %s holds a wildcard", value.c_str()), true);
        } else {
          r.result.addressGiven = true;
        }
      } else {
        r.note(formatLong("ADDRESS %s is no address; the run would go on as %s", value.c_str(),
                          formatAddress(cfg.own.main).c_str()),
               true);
      }
      break;
    }
    case Kind::kDirectory:
    case Kind::kText:
    case Kind::kLogName:
      // The dot binds tighter than the pointer to member, so this reads cfg.*(k.text): the table
      // row chooses which string of the configuration is filled.
      cfg.*k.text = std::move(name);
      break;
    case Kind::kYesNo:
      cfg.*k.yesNo = equalsNoCase(value, "Yes");
      // The setting is already false here, so the test only tells a real "No" from another word.
      // "On" ends up as No, with a note.
      if (!(cfg.*k.yesNo) && !equalsNoCase(value, "No")) {
        r.note(formatLong("%s %s is neither Yes nor No, taken as No", k.name, value.c_str()));
      }
      break;
    case Kind::kWaitPrompt:
      // Digits at the front are enough: "10s" gives 10. When there are none, the earlier value or
      // the default of 7 stays.
      if (!parseDecimal(value, cfg.waitPrompt)) {
        r.note(formatLong("WaitPrompt %s is no number, ignored", value.c_str()));
      }
      break;
    case Kind::kOptionalText:
      cfg.*k.optionalText = value;
      break;
    case Kind::kSecurity:
      cfg.securityFile = std::move(name);
      cfg.securityGiven = true;
      break;
    case Kind::kListComments:
      // A semicolon cannot be written in the file: it always starts a comment there.
      cfg.filelistComments = value + ";";
      break;
    case Kind::kDefaultGroups:
      // Replaces any earlier DefaultGroups; node lines already read keep the groups they were
      // given, since '*' is resolved when the node line is read.
      cfg.defaultGroups = value;
      if (value.find(',') != std::string::npos) cfg.namedGroups = true;
      break;
    case Kind::kAka:
      readAkaLine(value, r);
      break;
    case Kind::kNode:
    case Kind::kPassive:
      return readNodeLine(value, k.kind == Kind::kPassive, r);
  }
  return true;
}

// Defaults that depend on the program directory or on other settings.
void completeDefaults(MainConfig& cfg) {
  // Never cut: a cut name is another directory, shared by two roles or outside the program's.
  auto fixedDir = [&cfg](const char* name) { return withTrailingBackslash(cfg.programDir + name); };
  // These three have no keyword and are set without a test. The two below have one, so they are
  // filled only if the file left them empty, which is why this runs after the whole file has been
  // read.
  cfg.delayedDir = fixedDir("DELAYED");
  cfg.ticsDir = fixedDir("TICS");
  cfg.badTicsDir = fixedDir("BADTICS");
  if (cfg.outbound.empty()) cfg.outbound = fixedDir("OUTBOUND");
  if (cfg.fileBoxes.empty()) cfg.fileBoxes = withTrailingBackslash(cfg.programDir);
}

}  // namespace

std::string expandValue(const std::string& value) {
  std::string text = cut(value, kExpandedLineMax);
  // Every step moves past one '%' and the text never grows beyond its bound, so a variable whose
  // value names itself cannot loop.
  for (std::size_t open = text.find('%'); open != std::string::npos;
       open = text.find('%', open + 1)) {
    std::size_t close = text.find_first_of("% ", open + 1);
    if (close == std::string::npos) break;
    // A '%' with a blank before the next '%' is plain text. In "50% of %X%" the first sign is
    // passed over and the search goes on to the reference behind it.
    if (text[close] == ' ') continue;
    std::string name = text.substr(open + 1, close - open - 1);
    std::optional<std::string> found;
    // The built-in name is tested first, so an environment variable called PLATFORM has no effect.
    if (equalsNoCase(name, "PLATFORM")) {
      found = kPlatformName;
    } else if (!name.empty()) {
      found = platform::getEnvNoCase(name);
    }
    // An unknown name stays as written, and its closing '%' is tried next as an opening one. With
    // only BAR set, to "x", "%FOO%BAR%" becomes "%FOOx".
    if (!found) continue;
    // The search resumes one character after the start of the inserted text, so references inside
    // a variable's value are expanded as well.
    text.replace(open, close - open + 1, *found);
    if (text.size() > kExpandedLineMax) text.resize(kExpandedLineMax);
  }
  return text;
}

std::vector<std::string> applySecurityFile(const std::string& fileName, MainConfig& cfg,
                                           std::vector<ConfigNote>* notes,
                                           const std::string& configFile) {
  // The node table must be complete before this call, as passwords go only into nodes already
  // there. Node addresses are not added from the file.
  std::vector<std::string> warnings;
  FileHandle f(platform::openFile(fileName, "r"));
  if (!f) {
    if (notes) notes->push_back({configFile, 0, "Security", false, "cannot read " + fileName});
    // Returns before the final check, so an unreadable file yields no warning about nodes still at
    // "*"; the note, if asked for, is the only trace.
    return warnings;
  }
  std::string line;
  int lineNumber = 0;
  while (readConfigLine(f.get(), line, kConfigLineMax)) {
    ++lineNumber;
    // Everything from the first comma on is dropped: "2:5020/1 secret,text" leaves "2:5020/1
    // secret". Without a comma the position equals the size and nothing is erased.
    line.erase(std::min(line.find(','), line.size()));
    std::string_view rest = skipBlanks(line);
    if (rest.find(' ') == std::string_view::npos) continue;
    std::string_view addressText = takeWord(rest);
    std::optional<FtnAddress> address = parseAddress(addressText, cfg.own.main);
    if (!address) {
      if (notes) {
        notes->push_back({fileName,
                          lineNumber,
                          {},
                          false,
                          formatLong("%.*s is no address, line ignored",
                                     static_cast<int>(addressText.size()), addressText.data())});
      }
      continue;
    }
    // A blank before the comma leaves no password to take.
    std::string_view password = takeWord(rest);
    if (password.empty()) continue;
    NodeEntry* node = findNode(cfg, *address);
    // Only the placeholder is replaced, so a password written in the node line stands. Once a real
    // password is filled in, later lines for the same address change nothing.
    if (node && node->password == "*") node->password = password;
  }
  // Which nodes were left out is known only when the whole file has been read, hence a second pass
  // over the nodes.
  for (const NodeEntry& node : cfg.nodes) {
    if (node.password != "*") continue;
    warnings.push_back(formatLong(" ? Q-Rax warning: Password is not defined for %s\n",
                                  formatAddress(node.address).c_str()));
    if (notes) {
      notes->push_back({configFile,
                        node.line,
                        {},
                        false,
                        formatLong("password of %s left \"*\" (not in %s)",
                                   formatAddress(node.address).c_str(), fileName.c_str())});
    }
  }
  return warnings;
}

ConfigReadResult readMainConfig(const std::string& fileName, const std::string& programDir) {
  ConfigReadResult result;
  MainConfig& cfg = result.config;
  cfg.programDir = programDir;
  // Set before reading so that a line of the file can replace them. The remaining defaults wait
  // for completeDefaults, which an early return skips: with an error set, the configuration is
  // only partly filled.
  cfg.creatPath = withTrailingBackslash(programDir);
  cfg.swapPath = withTrailingBackslash(programDir);

  FileHandle f(platform::openFile(fileName, "r"));
  if (!f) {
    result.error = ConfigError::kCannotOpen;
    return result;
  }
  Reading reading{cfg, result, fileName};
  try {
    std::string line;
    bool lineCut = false;
    // A cut line goes on as the next read; it is still one line of the file.
    bool continues = false;
    while (readConfigLine(f.get(), line, kConfigLineMax, &lineCut)) {
      if (!continues) ++reading.line;
      continues = lineCut;
      if (line.empty()) continue;
      // The key ends at the first blank or '=', whichever comes first. "KillMsg=No" has its
      // separator at 7 and its value at 8; with three blanks instead of the '=', the value starts
      // at 10. A missing separator or nothing but blanks behind it both give npos.
      std::size_t separator = line.find_first_of(" =");
      std::size_t valueStart =
          separator == std::string::npos ? separator : line.find_first_not_of(' ', separator + 1);
      if (valueStart == std::string::npos) {
        reading.note(formatLong("%s without a value, ignored", line.c_str()));
        continue;
      }
      std::string key = line.substr(0, separator);
      // An environment variable that is empty would otherwise turn a directory into the root.
      std::string value = expandValue(line.substr(valueStart));
      if (value.empty()) {
        reading.note(formatLong("value of %s is empty after expansion, ignored", key.c_str()));
        continue;
      }
      const Keyword* keyword = findKeyword(key, cfg);
      if (!keyword) {
        reading.warn(formatLong(" ? Q-Rax warning: Unknown variable %s\n", key.c_str()),
                     formatLong("unknown keyword %s", key.c_str()));
        continue;
      }
      // A value exactly as long as the bound counts as cut, because expandValue shortens to that
      // length and does not tell whether it did.
      const bool cut = lineCut || value.size() >= kExpandedLineMax;
      if (!applyKeyword(*keyword, value, cut, reading)) {
        result.error = ConfigError::kNoMemory;
        return result;
      }
    }
  } catch (const std::bad_alloc&) {
    result.error = ConfigError::kNoMemory;
    return result;
  }
  // Up to here error notes come only from ADDRESS lines, so one of them means the line was present
  // but bad and has been reported; a second note about a missing line would mislead.
  if (!result.addressGiven && !std::any_of(result.notes.begin(), result.notes.end(),
                                           [](const ConfigNote& n) { return n.error; })) {
    result.notes.push_back({fileName, 0, "ADDRESS", true,
                            "no ADDRESS line; the run would go on as 9999:9999/9999.9999"});
  }
  completeDefaults(cfg);
  return result;
}

std::vector<std::string> workingDirectories(const MainConfig& cfg) {
  std::vector<std::string> dirs;
  for (const std::string* dir :
       {&cfg.delayedDir, &cfg.ticsDir, &cfg.badTicsDir, &cfg.outbound, &cfg.binkOutbound}) {
    // BinkOutBOUND has no default and is left out when not given. The others are filled by
    // completeDefaults, so the list is meaningful only after a successful reading.
    if (!dir->empty()) dirs.push_back(*dir);
  }
  return dirs;
}

std::vector<std::string> configuredDirectories(const MainConfig& cfg) {
  std::vector<std::string> dirs = workingDirectories(cfg);
  for (const std::string* dir : {&cfg.inbound, &cfg.fileBoxes}) {
    if (!dir->empty()) dirs.push_back(*dir);
  }
  return dirs;
}

bool MainConfig::isModerator(const FtnAddress& a) const {
  // Without a Moderators line nobody is a moderator.
  return moderators && matchAddressList(*moderators, a, own.main) != 0;
}

// Compares addresses for equality, without wildcard matching, and returns null when none fits. The
// pointer leads into cfg.nodes and becomes invalid when a node is added.
const NodeEntry* findNode(const MainConfig& cfg, const FtnAddress& a) {
  for (const NodeEntry& node : cfg.nodes) {
    if (node.address == a) return &node;
  }
  return nullptr;
}

NodeEntry* findNode(MainConfig& cfg, const FtnAddress& a) {
  // as_const selects the overload above; without it this function would call itself forever.
  // Casting const away is allowed because cfg itself came in as non-const.
  return const_cast<NodeEntry*>(findNode(std::as_const(cfg), a));
}

GroupAccess groupAccess(const MainConfig& cfg, const std::string* areaGroup,
                        const std::string& nodeGroups) {
  // Tested before the node's groups, so an area without a group gives kAreaHasNoGroup even for a
  // node that has none; what that means is left to the caller.
  if (!areaGroup || areaGroup->empty()) return GroupAccess::kAreaHasNoGroup;
  if (nodeGroups.empty()) return GroupAccess::kDenied;
  // In letter mode each character of nodeGroups is a group: "B" is found in "ABC", and letter case
  // counts. A longer area group goes to the list comparison below even in this mode, where "ABC"
  // is one name and case is ignored.
  if (!cfg.namedGroups && areaGroup->size() == 1) {
    return nodeGroups.find(areaGroup->front()) != std::string::npos ? GroupAccess::kGranted
                                                                    : GroupAccess::kDenied;
  }
  std::string_view rest = nodeGroups;
  while (true) {
    std::size_t comma = rest.find(',');
    // At the last name comma is npos and substr takes all that is left, so the final name is
    // compared before the loop gives up.
    if (equalsNoCase(rest.substr(0, comma), *areaGroup)) return GroupAccess::kGranted;
    if (comma == std::string_view::npos) return GroupAccess::kDenied;
    rest.remove_prefix(comma + 1);
  }
}

}  // namespace qrax
