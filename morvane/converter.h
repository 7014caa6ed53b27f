#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qrax {

inline constexpr const char* kMorvaneDefaultConfig = "Q-RAX.CTL";
// Longer lines are copied as they are.
inline constexpr std::size_t kMorvaneLineMax = 499;

// Exit codes of a Morvane run.
inline constexpr int kMorvaneDone = 0;
inline constexpr int kMorvaneFileError = 1;  // also: a group list already has the new form
inline constexpr int kMorvaneBadName = 2;

enum class LineAction { kCopy, kConvert, kRefuse };

struct LineConversion {
  LineAction action = LineAction::kCopy;
  std::string line;      // kConvert: the rebuilt line
  std::string variable;  // kRefuse: the keyword in upper case, for Node and Passive the address too
};

// One configuration line without its line end: DefaultGroups, Node and Passive group lists get a
// comma after each character but the last; a list that holds a comma already is refused.
LineConversion convertLine(std::string_view line);

// The files of one conversion: the work file and the backup sit beside the configuration and
// take its name with the extension replaced. A symbolic link is followed to the file it names.
struct ConfigNames {
  std::string config;
  std::string work;    // ".TMP"
  std::string backup;  // ".BAK"
};
// False when the name cannot be used: empty, a directory, or a name that the work file or the
// backup would take over.
bool makeConfigNames(const std::string& name, ConfigNames& names);

// Converts the file; every message goes to the console. The exit code.
int convertConfiguration(const std::string& name);

// A whole run: banner, then the file named by the first argument (Q-RAX.CTL without one).
int runMorvane(const std::vector<std::string>& args);

}  // namespace qrax
