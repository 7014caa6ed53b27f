#pragma once

// The query report (the areas a node is linked to) and the list report (the areas it may link
// to), written to QUERY.TMP, and the names of the files the robot answers with.

#include <string>

#include "config/area_table.h"
#include "config/main_config.h"
#include "ftn/address.h"

namespace qrax {

// The operator's texts and the area table (program directory), and the two work files
// (the current directory unless a path is given).
struct RobotFiles {
  std::string help;       // Q-RAX.HLP
  std::string queryHead;  // Q-RAX.QUE
  std::string listHead;   // Q-RAX.LST
  std::string table;      // Q-RAX.TBL
  std::string queryTemp = "QUERY.TMP";
  std::string reportTemp = "REPORT.TMP";
};

enum class ReportKind { kQuery, kList };

// The operator's text (Q-RAX.HLP, .QUE, .LST) that a reply is about to take: when it cannot be
// read the reply still goes, without it, and the log says so.
void warnIfTextMissing(const std::string& path);

// A report line holds at most this many characters; a longer comment is cut.
inline constexpr std::size_t kAreaReportLineMax = 255;

// How the node stands to the area: '&' downlink and uplink, '+' downlink, '*' uplink, ' '
// neither.
char areaReportMark(const AreaEntry& area, const FtnAddress& node);
// One area's line with its CR LF; a line longer than 78 characters is broken once at the last
// blank or underscore between its 42nd and 79th character, the rest under the comment column.
std::string areaReportLine(char mark, const AreaEntry& area);
// The lines of every area the report takes, and its totals.
std::string areaReportText(const MainConfig& cfg, const AreaTable& areas, const NodeEntry& node,
                           ReportKind kind);

// QUERY.TMP anew: the head file (Q-RAX.QUE or Q-RAX.LST, its ~ codes expanded for the address
// `origin`), then the report. False when the file cannot be written; nothing is left then.
bool writeAreaReport(const MainConfig& cfg, const AreaTable& areas, const NodeEntry& node,
                     ReportKind kind, const RobotFiles& files, const FtnAddress& origin);

}  // namespace qrax
