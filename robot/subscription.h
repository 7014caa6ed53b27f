#pragma once

// One subscription command of a linked system: link to or unlink from an area by its tag, or
// from all areas at once. The lists change in the area table in memory; the run writes the
// table back at its end.

#include <string>
#include <string_view>

#include "config/area_table.h"
#include "config/main_config.h"
#include "robot/report_file.h"

namespace qrax {

enum class SubscriptionResult {
  kNothing = 0,       // refused, or nothing to change
  kSubscribed = 1,    // at least one area linked
  kUnsubscribed = 2,  // at least one area unlinked
  kNotFound = 3,      // no area carries the tag
};

// A formatted line of a report is cut to this many characters (its line end kept).
inline constexpr std::size_t kReportLineMax = 119;

// Every outcome is one line, written to the log and, when given, to the report. moderator:
// a single area may be linked outside the node's groups (a command for All or * never may).
SubscriptionResult manageSubscription(const MainConfig& cfg, AreaTable& areas,
                                      const NodeEntry& node, std::string_view tag, bool subscribe,
                                      ReportFile* report, bool moderator);

// The list without every element equal to the node in all four parts; elements that are no
// address (exceptions too) are dropped, the others written relative to the base, each followed
// by one blank.
std::string listWithout(std::string_view list, const FtnAddress& node, const FtnAddress& base);

}  // namespace qrax
