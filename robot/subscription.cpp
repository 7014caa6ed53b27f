#include "robot/subscription.h"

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
  const std::string kept = normaliseAddressList(list, base);
  return skipBlanks(kept).size() <= kAddressListUsed && matchAddressList(kept, node, base) != 0;
}

std::string withNode(const AreaField& list, const FtnAddress& node, const FtnAddress& base) {
  return list.text() + " " + formatAddressRelative(node, base);
}

}  // namespace

std::string listWithout(std::string_view list, const FtnAddress& node, const FtnAddress& base) {
  std::string rebuilt;
  for (std::string_view word = takeWord(list); !word.empty(); word = takeWord(list)) {
    const std::optional<FtnAddress> a = parseAddress(word, base);
    if (!a) continue;
    if (verbose()) consoleOut("Analysing %d:%d/%d.%d\n", a->zone, a->net, a->node, a->point);
    if (*a == node) continue;
    rebuilt += formatAddressRelative(*a, base);
    rebuilt += ' ';
  }
  return rebuilt;
}

SubscriptionResult manageSubscription(const MainConfig& cfg, AreaTable& areas,
                                      const NodeEntry& node, std::string_view tag, bool subscribe,
                                      ReportFile* report, bool moderator) {
  tag = tag.substr(0, tag.find(' '));
  const std::string tagText(tag);
  const bool all = isAllAreas(tag);
  if (all) moderator = false;
  const FtnAddress& a = node.address;
  Outcome out(report);
  bool found = false;
  int changes = 0;

  for (AreaEntry& area : areas.entries) {
    if (!area.inUse()) break;
    const std::string& areaTag = area.tag.text();
    GroupAccess access = GroupAccess::kGranted;
    if (subscribe || !all) {
      if (areaTag.empty()) continue;
      if (!all && !equalsNoCase(areaTag, tag)) continue;
      found = true;
      access = groupAccess(cfg, area.group.value ? &*area.group.value : nullptr, node.groups);
      if (access == GroupAccess::kDenied && !moderator) {
        if (all) continue;
        out.say(Kind::kRefused, formatText("Area %s (group %-.40s) is not accessable.\n",
                                           areaTag.c_str(), area.group.text().c_str()));
        return SubscriptionResult::kNothing;
      }
    } else {
      found = true;
    }

    const FtnAddress& base = area.address;
    FlagSet flags = 0;
    applyFlagText(node.flags, flags, &a, base);
    applyFlagText(area.flags.text(), flags, &a, base);

    if (subscribe) {
      if (matchAddressList(area.downlinks.text(), a, base) != 0) {
        if (all) continue;
        out.say(Kind::kRefused, formatText("Area %s is already linked.\n", areaTag.c_str()));
        return SubscriptionResult::kNothing;
      }
      const std::string downlinks = withNode(area.downlinks, a, base);
      const bool alsoUplink =
          (flags & flag::Y) && matchAddressList(area.uplinks.text(), a, base) == 0;
      const std::string uplinks = alsoUplink ? withNode(area.uplinks, a, base) : std::string();
      if (!listKeeps(downlinks, a, base) || (alsoUplink && !listKeeps(uplinks, a, base))) {
        out.say(Kind::kRefused, formatText("Area %s has no room for %d:%d/%d.%d.\n",
                                           areaTag.c_str(), a.zone, a.net, a.node, a.point));
        if (all) continue;
        return SubscriptionResult::kNothing;
      }
      area.downlinks.value = downlinks;
      if (alsoUplink) area.uplinks.value = uplinks;
      ++changes;
      out.say(Kind::kDone,
              formatText("Area %s (group %s) linked for %d:%d/%d.%d\n", areaTag.c_str(),
                         area.group.text().c_str(), a.zone, a.net, a.node, a.point));
      if (moderator && access == GroupAccess::kDenied) {
        out.say(Kind::kRefused,
                formatText("Group %-.40s could not be managed by %d:%d/%d.%d.\n",
                           area.group.text().c_str(), a.zone, a.net, a.node, a.point));
      }
      continue;
    }

    bool uplinksChanged = false;
    if (matchAddressList(area.uplinks.text(), a, base) != 0) {
      area.uplinks.value = listWithout(area.uplinks.text(), a, base);
      if (verbose()) consoleOut("New uplink list %s\n", area.uplinks.text().c_str());
      uplinksChanged = true;
    }
    if (matchAddressList(area.downlinks.text(), a, base) != 0) {
      area.downlinks.value = listWithout(area.downlinks.text(), a, base);
      if (verbose()) consoleOut("New downlink list %s\n", area.downlinks.text().c_str());
      ++changes;
      out.say(Kind::kDone, formatText("Area %s unlinked for %d:%d/%d.%d\n", areaTag.c_str(), a.zone,
                                      a.net, a.node, a.point));
      continue;
    }
    if (uplinksChanged) {
      ++changes;
      out.say(Kind::kDone, formatText("Area %s unlinked for %d:%d/%d.%d\n", areaTag.c_str(), a.zone,
                                      a.net, a.node, a.point));
    }
    if (all) continue;
    if (!uplinksChanged) {
      out.say(Kind::kRefused, formatText("Area %s is not linked.\n", areaTag.c_str()));
    }
    return uplinksChanged ? SubscriptionResult::kUnsubscribed : SubscriptionResult::kNothing;
  }

  if (!found) {
    out.say(Kind::kRefused, formatText("Area %s not found.\n", tagText.c_str()));
    return SubscriptionResult::kNotFound;
  }
  if (changes == 0) {
    out.say(Kind::kRefused, formatText("Nothing to do with %s.\n", tagText.c_str()));
    return SubscriptionResult::kNothing;
  }
  return subscribe ? SubscriptionResult::kSubscribed : SubscriptionResult::kUnsubscribed;
}

}  // namespace qrax
