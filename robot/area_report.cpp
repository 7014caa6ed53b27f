/*
 * Makes the query and list reports: areaReportText() walks the area table, takes the areas that
 * fit the kind of report, and has areaReportLine() lay out one line for each. writeAreaReport()
 * puts the operator's head text in front and leaves the result in the query work file, from which
 * the reply is sent.
 */
#include "robot/area_report.h"

#include "common/file_handle.h"
#include "common/log.h"
#include "common/platform.h"
#include "common/text.h"
#include "netmail/netmail_writer.h"

namespace qrax {

namespace {

// Where the comment starts; a broken line goes on there.
constexpr std::size_t kCommentColumn = 32;
constexpr std::size_t kLineBreakAfter = 78;
constexpr std::size_t kBreakFirst = 41;  // the 42nd character
constexpr std::size_t kBreakLast = 78;   // the 79th character

// A query takes the areas with a link mark, whatever their group. A list goes by the node's group
// rights alone, so areas already linked appear there too, with their mark.
bool takes(const MainConfig& cfg, const AreaEntry& area, const NodeEntry& node, ReportKind kind) {
  if (kind == ReportKind::kQuery) return areaReportMark(area, node.address) != ' ';
  // An area without a group is passed on as a null pointer, which keeps it apart from one whose
  // group is an empty text.
  const std::string* group = area.group.value ? &*area.group.value : nullptr;
  return groupAccess(cfg, group, node.groups) != GroupAccess::kDenied;
}

}  // namespace

char areaReportMark(const AreaEntry& area, const FtnAddress& node) {
  const bool down = area.isDownlink(node);
  const bool up = area.isUplink(node);
  if (down && up) return '&';
  if (down) return '+';
  if (up) return '*';
  return ' ';
}

std::string areaReportLine(char mark, const AreaEntry& area) {
  // The blank, the mark, 20 columns of tag, two blanks, 7 of group and one blank make 32, which is
  // kCommentColumn. Change one and the other must follow. A longer tag is not cut and pushes the
  // comment to the right.
  std::string line = formatLong(" %c%-20s  %-7.7s %-s", mark, area.tag.text().c_str(),
                                area.group.text().c_str(), area.comment.text().c_str());
  // Cut before trimming, so that blanks laid bare by the cut go as well.
  if (line.size() > kAreaReportLineMax) line.resize(kAreaReportLineMax);
  trimRightInPlace(line);
  if (line.size() > kLineBreakAfter) {
    // The line has at least 79 characters here, so index 78 exists. The character at the break is
    // dropped: 100 characters broken at index 70 give a first line of 70, then 32 blanks and the
    // remaining 29. With no break found the line goes out whole.
    for (std::size_t i = kBreakLast; i >= kBreakFirst; --i) {
      if (line[i] != ' ' && line[i] != '_') continue;
      return line.substr(0, i) + "\r\n" + std::string(kCommentColumn, ' ') + line.substr(i + 1) +
             "\r\n";
    }
  }
  return line + "\r\n";
}

std::string areaReportText(const MainConfig& cfg, const AreaTable& areas, const NodeEntry& node,
                           ReportKind kind) {
  std::string text;
  int count = 0;
  for (const AreaEntry& area : areas.entries) {
    // The first entry not in use ends the table; entries behind it are not looked at.
    if (!area.inUse()) break;
    if (area.tag.text().empty() || !takes(cfg, area, node, kind)) continue;
    ++count;
    text += areaReportLine(areaReportMark(area, node.address), area);
  }
  if (kind == ReportKind::kQuery) {
    text += formatLong("\r\n Total areas linked: %d\r\n", count);
  } else {
    std::string_view groups = node.groups;
    if (!groups.empty() && groups.front() == ',') groups.remove_prefix(1);
    text += formatLong("\r\n Total areas available: %d\r\n", count);
    text += " Groups available:      ";
    text += groups;
    text += "\r\n";
  }
  return text;
}

void warnIfTextMissing(const std::string& path) {
  platform::FileInfo info;
  if (platform::statPath(path, info) && !info.isDir) return;
  logMessage(" ? Q-Rax Warning: Cannot read %s, the reply goes without it\n", path.c_str());
}

bool writeAreaReport(const MainConfig& cfg, const AreaTable& areas, const NodeEntry& node,
                     ReportKind kind, const RobotFiles& files, const FtnAddress& origin) {
  FileHandle out(platform::openFile(files.queryTemp, "wb"));
  if (!out) return false;
  bool ok = true;
  const std::string& head = kind == ReportKind::kQuery ? files.queryHead : files.listHead;
  // The operator's head keeps its codes; without one the report still goes.
  if (FileHandle in{platform::openFile(head, "rb")}) {
    ok = expandTemplate(in.get(), out.get(), origin, TemplateValues{}, cfg.own.main,
                        platform::nowSeconds());
  } else {
    warnIfTextMissing(head);
  }
  ok = ok && platform::writeBytes(out.get(), areaReportText(cfg, areas, node, kind));
  // A failed close counts like a failed write, and the incomplete file is removed once it is
  // closed.
  if (!closeFile(out)) ok = false;
  if (!ok) platform::removeFile(files.queryTemp);
  return ok;
}

}  // namespace qrax
