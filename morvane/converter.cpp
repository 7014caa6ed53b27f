#include "morvane/converter.h"

#include <cstdio>

#include "common/atomic_file.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "common/version.h"

namespace qrax {

namespace {

struct Word {
  std::size_t begin;
  std::size_t end;
};

bool isSeparator(char c) {
  return c == ' ' || c == '\t';
}

std::vector<Word> splitWords(std::string_view text) {
  std::vector<Word> words;
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && isSeparator(text[i])) ++i;
    if (i == text.size()) break;
    const std::size_t begin = i;
    while (i < text.size() && !isSeparator(text[i])) ++i;
    words.push_back({begin, i});
  }
  return words;
}

std::string commaSeparated(std::string_view groups) {
  std::string out;
  for (std::size_t i = 0; i < groups.size(); ++i) {
    if (i > 0) out.push_back(',');
    out.push_back(groups[i]);
  }
  return out;
}

// One line of the configuration, without its line end. A line that does not end within the
// bound comes back incomplete; the caller copies the rest of it through.
struct RawLine {
  std::string text;
  std::string ending;  // "\n", "\r\n", or empty for a last line without one
  bool complete = true;
};

bool readRawLine(std::FILE* f, RawLine& line) {
  line.text.clear();
  line.ending.clear();
  line.complete = true;
  int c = std::getc(f);
  if (c == EOF) return false;
  // One more than the bound, and room for the carriage return of a CR LF pair.
  const std::size_t room = kMorvaneLineMax + 2;
  while (c != EOF && c != '\n') {
    line.text.push_back(static_cast<char>(c));
    if (line.text.size() == room) {
      line.complete = false;
      return true;
    }
    c = std::getc(f);
  }
  const bool hasCr = !line.text.empty() && line.text.back() == '\r';
  if (hasCr) line.text.pop_back();
  if (c == '\n') {
    line.ending = hasCr ? "\r\n" : "\n";
  } else if (hasCr) {
    line.ending = "\r\n";  // a CR LF line that lost its line feed at the end of the file
  }
  return true;
}

// Copies the rest of an over-long line as it is; true when it ended in a line feed.
template <typename Put>
bool copyLineRest(std::FILE* in, Put& put) {
  std::string block;
  int c;
  while ((c = std::getc(in)) != EOF) {
    block.push_back(static_cast<char>(c));
    if (c == '\n' || block.size() == 4096) {
      put(block);
      if (c == '\n') return true;
      block.clear();
    }
  }
  put(block);
  return false;
}

void refuse(const std::string& variable) {
  consoleError("Variable %s already has new format.\n", variable.c_str());
  consoleError("Conversion terminated.\n");
}

}  // namespace

LineConversion convertLine(std::string_view line) {
  LineConversion result;
  const std::string_view code = line.substr(0, line.find(';'));
  // The main program's reading: the key ends at the first blank or '=', and blanks after that
  // one separator are skipped; the rest is the value.
  const std::size_t keyBegin = code.find_first_not_of(" \t");
  if (keyBegin == std::string_view::npos) return result;
  const std::size_t keyEnd = code.find_first_of(" \t=", keyBegin);
  if (keyEnd == std::string_view::npos) return result;
  const std::string keyword = toUpper(code.substr(keyBegin, keyEnd - keyBegin));
  const std::size_t valueBegin = keyEnd + 1;
  std::vector<Word> words = splitWords(code.substr(valueBegin));
  for (Word& w : words) {
    w.begin += valueBegin;
    w.end += valueBegin;
  }
  if (words.empty()) return result;
  Word groups;
  if (keyword == "DEFAULTGROUPS") {
    groups = {words.front().begin, words.back().end};
    result.variable = keyword;
  } else if (keyword == "NODE" || keyword == "PASSIVE") {
    // A value that begins with '=' ("Node = ...") is no address: the main program skips the
    // line, so it holds no groups to convert.
    if (words.size() < 3 || code[words[0].begin] == '=') return result;
    groups = words[2];
    result.variable =
        keyword + " " + std::string(code.substr(words[0].begin, words[0].end - words[0].begin));
  } else {
    return result;
  }
  const std::string_view groupText = line.substr(groups.begin, groups.end - groups.begin);
  if (groupText.find(',') != std::string_view::npos) {
    result.action = LineAction::kRefuse;
    return result;
  }
  result.variable.clear();
  result.action = LineAction::kConvert;
  result.line = std::string(line.substr(0, groups.begin)) + commaSeparated(groupText) +
                std::string(line.substr(groups.end));
  return result;
}

bool makeConfigNames(const std::string& name, ConfigNames& names) {
  if (name.empty()) return false;
  // A linked configuration is converted where it really is: the work file must be renamed over
  // the real file, and the backup must keep the real file's old content.
  names.config = platform::followLink(name);
  const std::string_view file = fileNamePart(names.config);
  if (file.empty() || file == "." || file == "..") return false;
  platform::FileInfo info;
  if (platform::statPath(names.config, info) && info.isDir) return false;
  const std::string stem(file.substr(0, file.rfind('.')));
  const std::string dir(directoryPart(names.config));
  names.work = platform::resolvePath(dir + stem + ".TMP");
  names.backup = platform::resolvePath(dir + stem + ".BAK");
  // A configuration named like its own work file or backup would be overwritten by them.
  return !equalsNoCase(names.work, names.config) && !equalsNoCase(names.backup, names.config);
}

int convertConfiguration(const std::string& name) {
  ConfigNames names;
  if (!makeConfigNames(name, names)) {
    consoleError("Invalid file name \"%s\"\n", name.c_str());
    return kMorvaneBadName;
  }
  std::FILE* in = platform::openFile(names.config, "rb");
  if (!in) {
    consoleError("File %s not found.\n", name.c_str());
    return kMorvaneFileError;
  }
  AtomicFile work(names.config, names.work);
  if (!work.open()) {
    std::fclose(in);
    consoleError("Could not open file %s\n", names.work.c_str());
    return kMorvaneFileError;
  }

  bool written = true;
  auto put = [&](const std::string& text) { written = work.write(text) && written; };
  std::string defaultEnding;  // the file's own line end, for a last line that has none
  RawLine line;
  while (readRawLine(in, line)) {
    if (defaultEnding.empty()) defaultEnding = line.ending;
    const std::string& ending = !line.ending.empty()     ? line.ending
                                : !defaultEnding.empty() ? defaultEnding
                                                         : std::string("\r\n");
    if (!line.complete) {
      put(line.text);
      if (!copyLineRest(in, put)) put(ending);
      continue;
    }
    LineConversion converted;
    if (line.text.size() <= kMorvaneLineMax) converted = convertLine(line.text);
    if (converted.action == LineAction::kRefuse) {
      std::fclose(in);
      work.abandon();
      refuse(converted.variable);
      return kMorvaneFileError;
    }
    put(converted.action == LineAction::kConvert ? converted.line : line.text);
    put(ending);
  }
  const bool readFailed = std::ferror(in) != 0;
  std::fclose(in);
  if (readFailed) {
    work.abandon();
    consoleError("Could not read file %s\n", names.config.c_str());
    return kMorvaneFileError;
  }
  // The work file must be whole before the old backup goes.
  if (!written || !platform::syncFile(work.get())) {
    work.abandon();
    consoleError("Could not write file %s\n", names.work.c_str());
    return kMorvaneFileError;
  }

  platform::removeFile(names.backup);
  // A second name for the old file keeps the configuration's own name in place until the new
  // content replaces it in one step; renaming is the way where links are impossible.
  const bool linked = platform::hardLink(names.config, names.backup);
  if (!linked && !platform::renamePath(names.config, names.backup)) {
    work.abandon();
    consoleError("Could not rename file %s\n", names.config.c_str());
    return kMorvaneFileError;
  }
  if (!work.commit()) {
    if (!linked) platform::renamePath(names.backup, names.config);
    consoleError("Could not rename file %s\n", names.work.c_str());
    return kMorvaneFileError;
  }
  consoleOut("Done.\n");
  return kMorvaneDone;
}

int runMorvane(const std::vector<std::string>& args) {
  if (args.size() == 1 && args[0] == "--version") {
    consoleOut("Morvane (Q-Rax %s.%s)\n", kVersion, kPlatformName);
    return kMorvaneDone;
  }
  if (args.size() == 1 && args[0] == "--help") {
    consoleOut(
        "Usage: morvane [configuration file]   (Q-RAX.CTL when none is named)\n"
        "Rewrites the group lists of DefaultGroups, Node and Passive lines from the one-letter\n"
        "form (ABC) to the comma-separated form (A,B,C); the old file is kept as a backup.\n"
        "\n"
        "Exit codes:\n"
        "  0  converted; --help or --version shown\n"
        "  1  a file error, or a group list already has the comma-separated form (nothing\n"
        "     changed)\n"
        "  2  the file name is not usable\n");
    return kMorvaneDone;
  }
  consoleOut("Morvane - Q-RAX.CTL update utility for Q-RAX 3.04.\n");
  return convertConfiguration(args.empty() ? std::string(kMorvaneDefaultConfig) : args[0]);
}

}  // namespace qrax
