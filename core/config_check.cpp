/*
 * Reads the main configuration, the security file and the area table, and collects what is wrong
 * in them or in the directories and files they name as a list of notes. checkConfiguration drives
 * it: the configuration comes first because the later checks need the settings parsed from it,
 * then directories, areas and text files are looked at in turn. The helpers append to one shared
 * list through Findings, so notes come out in the order of the checks. runCheck prints the list
 * and turns it into an exit code.
 */
#include "core/config_check.h"

#include <map>
#include <utility>

#include "common/capacities.h"
#include "common/file_handle.h"
#include "common/fileutil.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "config/area_table.h"
#include "receiving/area_creation.h"

namespace qrax {

namespace {

// The findings of one check, each with the file it belongs to.
class Findings {
 public:
  explicit Findings(std::vector<ConfigNote>& all) : all_(all) {}
  void add(const std::string& file, int line, std::string keyword, bool error, std::string text) {
    all_.push_back({file, line, std::move(keyword), error, std::move(text)});
  }
  // Readers may leave the file of a note empty; such a note gets the given file, while a note that
  // already names one keeps it.
  void take(std::vector<ConfigNote> notes, const std::string& file) {
    for (ConfigNote& n : notes) {
      if (n.file.empty()) n.file = file;
      all_.push_back(std::move(n));
    }
  }

 private:
  // A reference, so the vector must outlive this object; checkConfiguration returns that same
  // vector.
  std::vector<ConfigNote>& all_;
};

// A configured directory, what a run would do with it, and how bad its absence is.
struct DirectoryRole {
  const char* keyword;
  std::string dir;
  // Also sets the severity of a directory that exists but is not writable; a path that is no
  // directory is an error whatever this says.
  bool errorWhenMissing = false;
  // Appended directly to the message, so a text starts with its own "; ". In checkDirectories an
  // empty text also marks a directory whose absence is passed over.
  const char* whenMissing = "";
};

// Reports at most one finding for a role: the first three states return at once, and only a ready
// directory goes on to the write test. An unset directory gives none.
void checkDirectory(const DirectoryRole& role, const std::vector<std::string>& roles,
                    const std::string& file, Findings& out) {
  if (role.dir.empty()) return;
  std::string other;
  switch (ownDirectoryState(role.dir, roles, &other)) {
    case OwnDirectory::kMissing:
      out.add(file, 0, role.keyword, role.errorWhenMissing,
              formatLong("directory %s does not exist%s", role.dir.c_str(), role.whenMissing));
      return;
    case OwnDirectory::kNotDirectory:
      out.add(file, 0, role.keyword, true,
              formatLong("%s is no directory; the run cannot use it", role.dir.c_str()));
      return;
    case OwnDirectory::kSharedByCase:
      out.add(file, 0, role.keyword, false,
              formatLong("%s exists only in the letter case of %s, the directory of another "
                         "role; the run makes %s as written",
                         role.dir.c_str(), other.c_str(), role.dir.c_str()));
      return;
    case OwnDirectory::kReady:
      break;
  }
  if (!platform::mayWriteIn(role.dir)) {
    out.add(file, 0, role.keyword, role.errorWhenMissing,
            formatLong("directory %s is not writable", role.dir.c_str()));
  }
}

// Two roles that name one existing directory under different names.
// One found only by its letter case has been named already, with what the run does about it.
void checkSharedDirectories(const std::vector<DirectoryRole>& named,
                            const std::vector<std::string>& roles, const std::string& file,
                            Findings& out) {
  // The test for kReady comes before the stat, so a directory matched only by letter case drops
  // out here. On success info holds the device and inode that the caller compares.
  auto usable = [&roles](const DirectoryRole& role, platform::FileInfo& info) {
    return !role.dir.empty() && ownDirectoryState(role.dir, roles) == OwnDirectory::kReady &&
           platform::statPath(role.dir, info) && info.isDir;
  };
  for (std::size_t i = 0; i < named.size(); ++i) {
    platform::FileInfo a;
    if (!usable(named[i], a)) continue;
    // Starting at i + 1 meets each pair once and never compares a role with itself. The finding
    // goes to the later role and names the earlier one; three roles on one directory give three
    // findings, one for each pair.
    for (std::size_t j = i + 1; j < named.size(); ++j) {
      platform::FileInfo b;
      if (!usable(named[j], b)) continue;
      // An inode number is unique only within its device, so both must match. This finds one
      // directory behind different spellings or links, which comparing the path texts would miss.
      if (a.device == b.device && a.inode == b.inode) {
        out.add(file, 0, named[j].keyword, false,
                formatLong("%s is the same directory as %s (%s); two roles would share it",
                           named[j].dir.c_str(), named[i].keyword, named[i].dir.c_str()));
      }
    }
  }
}

void checkDirectories(const MainConfig& cfg, const std::string& file, Findings& out) {
  // The order matters for the messages: checkSharedDirectories blames the later entry of a pair.
  // With OutBOUND and INBOUND on one directory, the finding stands under INBOUND.
  const std::vector<DirectoryRole> named = {
      {"DELAYED", cfg.delayedDir},
      {"TICS", cfg.ticsDir},
      {"BADTICS", cfg.badTicsDir},
      {"OutBOUND", cfg.outbound},
      {"BinkOutBOUND", cfg.binkOutbound, false,
       "; the run makes it, and a mailer that reads another directory never sees its flow files"},
      {"INBOUND", cfg.inbound, true, "; -Scan finds no TIC there"},
      {"FileBoxes", cfg.fileBoxes, false, "; the run makes it"},
  };
  const std::vector<std::string> roles = configuredDirectories(cfg);
  // checkDirectory says nothing of an empty path, so an unset INBOUND needs its own error here and
  // is not reported a second time in the loop.
  if (cfg.inbound.empty()) {
    out.add(file, 0, "INBOUND", true, "INBOUND is not set; -Scan has no inbound to read");
  }
  for (const DirectoryRole& role : named) {
    // The run makes its own directories; only one it cannot make or use is worth a word.
    platform::FileInfo info;
    // True for DELAYED, TICS, BADTICS and OutBOUND, which have no text for absence. If such a path
    // exists it still goes through checkDirectory, so a plain file in its place or a missing write
    // permission is reported.
    const bool own = role.whenMissing[0] == '\0';
    if (own && !platform::statPath(role.dir, info)) continue;
    checkDirectory(role, roles, file, out);
  }
  checkSharedDirectories(named, roles, file, out);

  // These roles stay out of the shared-directory comparison, and their absence is always reported,
  // as a warning. A LogName without a directory part gives an empty path, which checkDirectory
  // skips.
  const std::vector<DirectoryRole> others = {
      {"MAIL_IN", cfg.mailIn, false, "; -Mgr finds no request"},
      {"MAIL_OUT", cfg.mailOut, false, "; netmail cannot be written"},
      {"CreatPath", cfg.creatPath, false, "; areas created on demand cannot be made below it"},
      {"FlagsDir", cfg.flagsDir, false, "; busy flags are not found"},
      {"LogName", std::string(directoryPart(cfg.logName)), false, "; no log is written"},
  };
  // The empty list leaves no other roles to compare the letter case with.
  for (const DirectoryRole& role : others) checkDirectory(role, {}, file, out);
}

std::string tagOf(const AreaEntry& area) {
  return area.tag.has() ? area.tag.text() : "(no tag)";
}

// Every address of a list that the node table does not know.
void checkLinks(const MainConfig& cfg, const AreaEntry& area, const AreaField& list,
                const char* what, const std::string& file, Findings& out) {
  std::string_view rest = list.text();
  // takeWord shortens rest by the word it returns, so the loop ends when it yields an empty word.
  for (std::string_view word = takeWord(rest); !word.empty(); word = takeWord(rest)) {
    // The area's own address is handed over as the context in which the word is read.
    std::optional<FtnAddress> a = parseAddress(word, area.address);
    // Words that do not parse and addresses with a wildcard are passed over; only a concrete
    // address can be looked up as a node.
    if (!a || a->hasWildcard() || findNode(cfg, *a)) continue;
    out.add(file, area.line, {}, false,
            formatLong("%s %s of area %s is not in the node table", what, formatAddress(*a).c_str(),
                       tagOf(area).c_str()));
  }
}

void checkAreas(const MainConfig& cfg, const AreaTable& table, const std::string& file,
                Findings& out) {
  // Upper-cased tag to the line of its first entry, so tags that differ only in case count as the
  // same.
  std::map<std::string, int> firstLine;
  for (const AreaEntry& area : table.entries) {
    if (!area.tag.has() || area.tag.text().empty()) {
      // An untagged entry never reaches the map, so several of them are not reported as duplicates
      // of each other.
      out.add(file, area.line, {}, false,
              formatLong("area %s has no tag; no TIC can name it", area.path.text().c_str()));
    } else if (auto [at, fresh] = firstLine.emplace(toUpper(area.tag.text()), area.line); !fresh) {
      out.add(file, area.line, {}, false,
              formatLong("area tag %s used again (first on line %d); this entry never gets a file",
                         area.tag.text().c_str(), at->second));
    }
    const std::vector<std::string> dirs = areaDirectories(area, cfg.programDir);
    if (dirs.empty()) {
      out.add(file, area.line, {}, false,
              formatLong("path %s of area %s names no directory", area.path.text().c_str(),
                         tagOf(area).c_str()));
    }
    for (const std::string& dir : dirs) {
      if (dir.empty()) continue;
      // The write test runs only for a path that exists, so a missing directory gets one finding
      // and not two.
      if (!pathExists(dir)) {
        out.add(
            file, area.line, {}, false,
            formatLong("directory %s of area %s does not exist", dir.c_str(), tagOf(area).c_str()));
      } else if (!platform::mayWriteIn(dir)) {
        out.add(file, area.line, {}, false,
                formatLong("directory %s of area %s is not writable", dir.c_str(),
                           tagOf(area).c_str()));
      }
    }
    checkLinks(cfg, area, area.uplinks, "uplink", file, out);
    checkLinks(cfg, area, area.downlinks, "downlink", file, out);
    // An area without a template, or with an empty one, is left alone; only a named file that is
    // absent gives a finding.
    if (area.templ.has() && !area.templ.text().empty() && !fileExists(area.templ.text())) {
      out.add(file, area.line, {}, false,
              formatLong("template %s of area %s is missing", area.templ.text().c_str(),
                         tagOf(area).c_str()));
    }
  }
}

// The texts the robot and the notifications read, where the configuration asks for them.
void checkTexts(const MainConfig& cfg, const AreaTable& table, const FileNames& names,
                Findings& out) {
  const std::pair<const std::string*, const char*> robotTexts[] = {
      {&names.help, "the robot's help reply goes without it"},
      {&names.queryReport, "the robot's query reply goes without its head"},
      {&names.listReport, "the robot's list reply goes without its head"},
  };
  for (const auto& [path, what] : robotTexts) {
    // The finding is filed under the missing file itself, as no line of the configuration names
    // it.
    if (!fileExists(*path)) out.add(*path, 0, {}, false, formatLong("missing; %s", what));
  }
  if (cfg.newAreaNotify && !fileExists(cfg.programDir + kNewAreaTemplate)) {
    out.add(names.config, 0, "NewAreaNotify", false,
            formatLong("template %s%s is missing; new-area notices are empty",
                       cfg.programDir.c_str(), kNewAreaTemplate));
  }
  // One default notify file, or a single area with its own notify field, is enough to need the
  // template. Without either, its absence is not mentioned.
  bool notifies = cfg.defaultNotifyFile.has_value();
  for (const AreaEntry& area : table.entries) notifies = notifies || area.notify.has();
  if (notifies && !fileExists(cfg.programDir + kNewFileTemplate)) {
    out.add(names.table, 0, "Notify", false,
            formatLong("template %s%s is missing; new-file notices are not written",
                       cfg.programDir.c_str(), kNewFileTemplate));
  }
}

}  // namespace

// Stops early only when the configuration cannot be opened or memory runs out, since the other
// checks would have no settings to work on. Other failures become findings and the check goes on.
std::vector<ConfigNote> checkConfiguration(const FileNames& names) {
  std::vector<ConfigNote> all;
  Findings out(all);
  ConfigReadResult read = readMainConfig(names.config, names.programDir);
  if (read.error == ConfigError::kCannotOpen) {
    out.add(names.config, 0, {}, true, "cannot be read; a run ends with code 1");
    return all;
  }
  if (read.error == ConfigError::kNoMemory) {
    out.add(names.config, 0, {}, true, "not enough memory to read it");
    return all;
  }
  out.take(std::move(read.notes), names.config);
  MainConfig& cfg = read.config;
  if (cfg.securityGiven) {
    std::vector<ConfigNote> notes;
    // Fills cfg further, so it runs before the directory and area checks that read cfg.
    applySecurityFile(cfg.securityFile, cfg, &notes, names.config);
    out.take(std::move(notes), cfg.securityFile);
  } else {
    // Reached only without a security file: a password of "*" then has nothing to supply the real
    // one.
    for (const NodeEntry& node : cfg.nodes) {
      if (node.password != "*") continue;
      out.add(names.config, node.line, {}, false,
              formatLong("password of %s is \"*\" but no Security file is given",
                         formatAddress(node.address).c_str()));
    }
  }
  checkDirectories(cfg, names.config, out);

  AreaTable table;
  FileHandle f(platform::openFile(names.table, "rb"));
  // The handle is tested first, so the length is asked only of an open file. With no usable table
  // the area checks are skipped, and checkTexts below sees a table without entries.
  if (!f || platform::fileLength(f.get()) <= 0) {
    out.add(names.table, 0, {}, true, "missing or empty; a run ends with code 1");
  } else {
    std::vector<ConfigNote> notes;
    // False means the table holds more entries than kMaxAreas. The notes gathered and the entries
    // read up to then are still checked.
    if (!readAreaTable(f.get(), cfg, table, nullptr, &notes)) {
      out.add(names.table, 0, {}, true,
              formatLong("more than %zu entries; a run ends with code 2", kMaxAreas));
    }
    out.take(std::move(notes), names.table);
    checkAreas(cfg, table, names.table, out);
  }
  checkTexts(cfg, table, names, out);
  return all;
}

// A line number wins over a keyword, and with neither the file stands alone: "Q-RAX.CTL:12: error:
// ...", "Q-RAX.CTL:INBOUND: error: ..." or "Q-RAX.HLP: warning: ...".
std::string formatFinding(const ConfigNote& note) {
  std::string where = note.file;
  if (note.line > 0) {
    where += ":" + std::to_string(note.line);
  } else if (!note.keyword.empty()) {
    where += ":" + note.keyword;
  }
  return where + (note.error ? ": error: " : ": warning: ") + note.text;
}

int runCheck(const FileNames& names) {
  const std::vector<ConfigNote> findings = checkConfiguration(names);
  int errors = 0;
  for (const ConfigNote& n : findings) {
    consoleOut("%s\n", formatFinding(n).c_str());
    if (n.error) ++errors;
  }
  // A finding is either an error or a warning, so the warnings are the rest: five findings with
  // two errors leave three.
  const int warnings = static_cast<int>(findings.size()) - errors;
  consoleOut("Q-Rax check: %d error%s, %d warning%s\n", errors, errors == 1 ? "" : "s", warnings,
             warnings == 1 ? "" : "s");
  // Warnings alone keep the exit code at 0, so a script fails only on errors.
  return errors > 0 ? 1 : 0;
}

}  // namespace qrax
