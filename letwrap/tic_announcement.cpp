#include "letwrap/tic_announcement.h"

#include <algorithm>

#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "letwrap/letwrap_io.h"

namespace qrax {

namespace {

// One line of at most kTicLineMax characters; the rest of a longer line is passed over, so that
// no piece of a long value is read as a line of its own. False at end of file.
bool readTicLine(std::FILE* f, std::string& line) {
  line.clear();
  int c = std::getc(f);
  if (c == EOF) return false;
  while (c != EOF && c != '\n') {
    if (line.size() < kTicLineMax) line.push_back(static_cast<char>(c));
    c = std::getc(f);
  }
  return true;
}

void trimValueEnd(std::string& value) {
  while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\n')) {
    value.pop_back();
  }
}

struct TicKeyword {
  const char* name;
  std::string TicFields::*field;  // nullptr: recognised, no macro uses it
  std::size_t keep;
};

constexpr TicKeyword kTicKeywords[] = {
    {"File", &TicFields::file, 39}, {"Desc", &TicFields::desc, 99},
    {"Area", &TicFields::area, 79}, {"Origin", &TicFields::origin, 79},
    {"From", &TicFields::from, 79}, {"crc", nullptr, 0},
    {"Magic", nullptr, 0},          {"SeenBy", nullptr, 0},
    {"Path", nullptr, 0},           {"PW", nullptr, 0},
};

void applyTicLine(std::string_view line, TicFields& fields) {
  line = untilZero(line);
  const std::size_t start = line.find_first_not_of(' ');
  if (start == std::string_view::npos) return;
  line.remove_prefix(start);
  const std::size_t blank = line.find(' ');
  if (blank == std::string_view::npos) return;
  const std::string_view keyword = line.substr(0, blank);
  std::string_view rest = line.substr(blank);
  rest.remove_prefix(std::min(rest.size(), rest.find_first_not_of(' ')));
  for (const TicKeyword& k : kTicKeywords) {
    if (!equalsNoCase(keyword, k.name)) continue;
    if (k.field) {
      std::string value(rest);
      trimValueEnd(value);
      fields.*k.field = cut(value, k.keep);
    }
    return;
  }
}

void putText(std::FILE* out, const std::string& text) {
  std::fwrite(text.data(), 1, text.size(), out);
}

}  // namespace

bool isTicFileName(std::string_view name) {
  return name.size() >= 4 && equalsNoCase(name.substr(name.size() - 4), ".tic");
}

bool readTicFields(const std::string& path, TicFields& fields) {
  fields = TicFields{};
  std::FILE* f = openForUpdate(path);
  if (!f) return false;
  std::string line;
  while (readTicLine(f, line)) applyTicLine(line, fields);
  std::fclose(f);
  return true;
}

void expandAnnouncement(std::FILE* templateFile, std::FILE* out, const TicFields& fields,
                        const FtnAddress& orig, const std::tm& now) {
  int c;
  while ((c = std::getc(templateFile)) != EOF) {
    if (c == 0) continue;
    if (c != '~') {
      std::putc(c, out);
      continue;
    }
    const int macro = std::getc(templateFile);
    switch (macro) {
      case EOF:
        return;
      case 'N':
        putText(out, fields.file);
        break;
      case '?':
        putText(out, fields.desc);
        break;
      case 'E':
        putText(out, fields.area);
        break;
      case 'O':
        putText(out, fields.origin);
        break;
      case 'F':
        putText(out, fields.from);
        break;
      case 'A':
        putText(out, formatText("%d:%d/%d.%d", orig.zone, orig.net, orig.node, orig.point));
        break;
      case 'D':
        putText(out, formatText("%02d/%02d/%d", now.tm_mday, now.tm_mon + 1, now.tm_year + 1900));
        break;
      case 'T':
        putText(out, formatText("%02d:%02d", now.tm_hour, now.tm_min));
        break;
      default:
        break;  // an unknown macro vanishes with its letter
    }
  }
}

void writeAnnouncement(std::FILE* out, const std::string& ticPath, const std::string& templatePath,
                       const FtnAddress& orig, const std::tm& now) {
  TicFields fields;
  if (!readTicFields(ticPath, fields)) return;
  std::FILE* tpl = platform::openFile(templatePath, "rb");
  if (!tpl) return;
  expandAnnouncement(tpl, out, fields, orig, now);
  std::fclose(tpl);
}

}  // namespace qrax
