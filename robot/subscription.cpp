/*
 * Turns one link or unlink command into changes of the downlink and uplink lists of the matching
 * areas. manageSubscription cuts the tag to its first word and starts a walk over the table; each
 * area passes a tag and group check and then goes to link or unlink. Those steps either end the
 * walk with a result or let it go on, in which case the result comes from whether an area was
 * found and how many changed. Outcomes are told line by line through one object that feeds both
 * log and report.
 */
#include "robot/subscription.h"

#include <optional>

#include "common/capacities.h"
#include "common/log.h"
#include "common/text.h"

namespace qrax {

namespace {

enum class Kind { kDone, kRefused };

// Formatted once, then written to the log with the mark of its kind and to the report as it is.
class Outcome {
 public:
  explicit Outcome(ReportFile* report) : report_(report) {}
  void say(Kind kind, std::string text) {
    // A line of 130 characters becomes its first 118 plus a new line end, 119 in all, so a cut
    // line still ends properly in the report.
    if (text.size() > kReportLineMax) {
      text.resize(kReportLineMax - 1);
      text += '\n';
    }
    if (kind == Kind::kDone) {
      logMessage(" \x10 Q-Rax Mgr: %s", text.c_str());
    } else {
      logMessage(" ? Q-Rax Warning: %s", text.c_str());
    }
    if (report_) report_->write(text);
  }

 private:
  ReportFile* report_;
};

bool isAllAreas(std::string_view tag) {
  return equalsNoCase(tag, "All") || tag == "*";
}

// The table writer keeps kAddressListUsed characters of a list; a node it would cut off is not
// linked at all, rather than reported linked and lost when the table is written.
bool listKeeps(const std::string& list, const FtnAddress& node, const FtnAddress& base) {
  // The check runs on the normalised text, because its length can differ from the text that was
  // joined. The node must also still match there, not merely fit.
  const std::string kept = normaliseAddressList(list, base);
  return skipBlanks(kept).size() <= kAddressListUsed && matchAddressList(kept, node, base) != 0;
}

// An empty list gives a text with a leading blank.
std::string withNode(const AreaField& list, const FtnAddress& node, const FtnAddress& base) {
  return list.text() + " " + formatAddressRelative(node, base);
}

// One command walked over the table: the areas it names, each linked or unlinked in one step.
class SubscriptionWalk {
 public:
  SubscriptionWalk(const MainConfig& cfg, const NodeEntry& node, std::string_view tag,
                   bool subscribe, ReportFile* report, bool moderator)
      : cfg_(cfg),
        node_(node),
        tag_(tag),
        all_(isAllAreas(tag)),
        subscribe_(subscribe),
        moderator_(moderator && !all_),
        out_(report) {}

  SubscriptionResult run(AreaTable& areas) {
    for (AreaEntry& area : areas.entries) {
      // The first entry not in use ends the table; entries behind it are not looked at.
      if (!area.inUse()) break;
      if (std::optional<SubscriptionResult> ended = visit(area)) return *ended;
    }
    if (!found_) {
      out_.say(Kind::kRefused, formatText("Area %s not found.\n", tag_.c_str()));
      return SubscriptionResult::kNotFound;
    }
    // Only All or * gets here: a single tag has either counted a change or ended the walk with its
    // own refusal line.
    if (changes_ == 0) {
      out_.say(Kind::kRefused, formatText("Nothing to do with %s.\n", tag_.c_str()));
      return SubscriptionResult::kNothing;
    }
    return subscribe_ ? SubscriptionResult::kSubscribed : SubscriptionResult::kUnsubscribed;
  }

 private:
  // Each step returns the walk's result when the walk ends with the area, else nothing.
  std::optional<SubscriptionResult> visit(AreaEntry& area);
  std::optional<SubscriptionResult> link(AreaEntry& area, GroupAccess access);
  std::optional<SubscriptionResult> unlink(AreaEntry& area);
  // The text with the area and then the node's address in place of its two %s.
  std::string aboutNode(const char* format, const std::string& areaText) const {
    const FtnAddress& a = node_.address;
    return formatText(format, areaText.c_str(), formatAddress(a).c_str());
  }

  const MainConfig& cfg_;
  const NodeEntry& node_;
  // An own string rather than a view, since the messages need a terminated text from c_str().
  const std::string tag_;
  // Must stay declared before moderator_, whose initialiser reads it; members are initialised in
  // the order of declaration.
  const bool all_;
  const bool subscribe_;
  const bool moderator_;  // never for all areas at once
  Outcome out_;
  bool found_ = false;
  int changes_ = 0;
};

std::optional<SubscriptionResult> SubscriptionWalk::visit(AreaEntry& area) {
  const std::string& areaTag = area.tag.text();
  GroupAccess access = GroupAccess::kGranted;
  // Unlinking from all areas skips this block, so a node also leaves areas without a tag and areas
  // its groups no longer open to it. Unlinking from a single area does need the group.
  if (subscribe_ || !all_) {
    // Without this an empty requested tag would match an area that has no tag.
    if (areaTag.empty()) return std::nullopt;
    if (!all_ && !equalsNoCase(areaTag, tag_)) return std::nullopt;
    found_ = true;
    access = groupAccess(cfg_, area.group.value ? &*area.group.value : nullptr, node_.groups);
    if (access == GroupAccess::kDenied && !moderator_) {
      if (all_) return std::nullopt;
      out_.say(Kind::kRefused, formatText("Area %s (group %-.40s) is not accessable.\n",
                                          areaTag.c_str(), area.group.text().c_str()));
      return SubscriptionResult::kNothing;
    }
  } else {
    found_ = true;
  }
  return subscribe_ ? link(area, access) : unlink(area);
}

std::optional<SubscriptionResult> SubscriptionWalk::link(AreaEntry& area, GroupAccess access) {
  const std::string& areaTag = area.tag.text();
  const FtnAddress& a = node_.address;
  const FtnAddress& base = area.address;
  if (area.isDownlink(a)) {
    if (all_) return std::nullopt;
    out_.say(Kind::kRefused, formatText("Area %s is already linked.\n", areaTag.c_str()));
    return SubscriptionResult::kNothing;
  }
  // The node's flag rules are applied first and the area's flags worked out from them; a Y in the
  // result makes the node an uplink as well, unless it is one already.
  const FlagSet flags = area.flagsFor(node_.flagRules().applied(0, &a, base), &a);
  const bool alsoUplink = (flags & flag::Y) && !area.isUplink(a);
  const std::string downlinks = withNode(area.downlinks, a, base);
  const std::string uplinks = alsoUplink ? withNode(area.uplinks, a, base) : std::string();
  // Both new lists are tested before either is stored, so a refusal leaves the area as it was and
  // never half linked.
  if (!listKeeps(downlinks, a, base) || (alsoUplink && !listKeeps(uplinks, a, base))) {
    out_.say(Kind::kRefused, aboutNode("Area %s has no room for %s.\n", areaTag));
    if (all_) return std::nullopt;
    return SubscriptionResult::kNothing;
  }
  area.downlinks.value = downlinks;
  if (alsoUplink) area.uplinks.value = uplinks;
  ++changes_;
  const std::string& group = area.group.text();
  out_.say(Kind::kDone, formatText("Area %s (group %s) linked for %s\n", areaTag.c_str(),
                                   group.c_str(), formatAddress(a).c_str()));
  // The link stands; this extra line only records that it was made by moderator right, outside the
  // node's own groups.
  if (moderator_ && access == GroupAccess::kDenied) {
    out_.say(Kind::kRefused, aboutNode("Group %-.40s could not be managed by %s.\n", group));
  }
  // Even a single tag goes on from here, so later entries carrying the same tag are visited too.
  return std::nullopt;
}

std::optional<SubscriptionResult> SubscriptionWalk::unlink(AreaEntry& area) {
  const std::string& areaTag = area.tag.text();
  const FtnAddress& a = node_.address;
  const FtnAddress& base = area.address;
  bool uplinksChanged = false;
  // Uplinks go first and silently; a node in both lists then counts as one change with one line,
  // given by the downlink branch.
  if (area.isUplink(a)) {
    area.uplinks.value = listWithout(area.uplinks.text(), a, base);
    if (verbose()) consoleOut("New uplink list %s\n", area.uplinks.text().c_str());
    uplinksChanged = true;
  }
  if (area.isDownlink(a)) {
    area.downlinks.value = listWithout(area.downlinks.text(), a, base);
    if (verbose()) consoleOut("New downlink list %s\n", area.downlinks.text().c_str());
    ++changes_;
    out_.say(Kind::kDone, aboutNode("Area %s unlinked for %s\n", areaTag));
    return std::nullopt;
  }
  // The node was an uplink only, so the change has not been counted or told yet.
  if (uplinksChanged) {
    ++changes_;
    out_.say(Kind::kDone, aboutNode("Area %s unlinked for %s\n", areaTag));
  }
  if (all_) return std::nullopt;
  if (!uplinksChanged) {
    out_.say(Kind::kRefused, formatText("Area %s is not linked.\n", areaTag.c_str()));
  }
  return uplinksChanged ? SubscriptionResult::kUnsubscribed : SubscriptionResult::kNothing;
}

}  // namespace

std::string listWithout(std::string_view list, const FtnAddress& node, const FtnAddress& base) {
  std::string rebuilt;
  // takeWord shortens the local view, and the result is built in a separate string, so a caller
  // may assign it over the very list it passed in. An empty list gives an empty result.
  for (std::string_view word = takeWord(list); !word.empty(); word = takeWord(list)) {
    const std::optional<FtnAddress> a = parseAddress(word, base);
    if (!a) continue;
    if (verbose()) consoleOut("Analysing %s\n", formatAddress(*a).c_str());
    if (*a == node) continue;
    rebuilt += formatAddressRelative(*a, base);
    rebuilt += ' ';
  }
  return rebuilt;
}

SubscriptionResult manageSubscription(const MainConfig& cfg, AreaTable& areas,
                                      const NodeEntry& node, std::string_view tag, bool subscribe,
                                      ReportFile* report, bool moderator) {
  // "NET.TEST -r" becomes "NET.TEST"; without a blank, find gives npos and the whole tag stays. A
  // tag that begins with a blank becomes empty and ends as kNotFound.
  tag = tag.substr(0, tag.find(' '));
  return SubscriptionWalk(cfg, node, tag, subscribe, report, moderator).run(areas);
}

}  // namespace qrax
