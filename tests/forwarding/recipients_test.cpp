// Who gets a file and which SEEN-BY list travels on.
#include "forwarding/recipients.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/log.h"
#include "support/log_capture.h"

namespace qrax {
namespace {

using test::LogCapture;

// Gives the addresses in list order, parted by single spaces. A slot of zone 0 counts as cleared
// and is passed over: 1:100/3.1 and 1:100/3.2 both become 1:100/3.0 in 2D, and the text shows that
// address once.
std::string texts(std::span<const FtnAddress> list) {
  std::string out;
  for (const FtnAddress& a : list) {
    if (a.zone == 0) continue;
    if (!out.empty()) out += ' ';
    out += formatAddress(a);
  }
  return out;
}

// Node 10 is the 1:100/10.0 that ends most expected SEEN-BY lists, as the cases mostly pass this
// address as the area's too.
const FtnAddress kMain{1, 100, 10, 0};

struct Case {
  const char* name;
  // Absent and empty differ: without a text no list is built, while an empty text still yields one
  // with the area's address and the recipients.
  std::optional<std::string> seenBy;
  std::optional<std::string> downlinks;
  std::string origin;
  bool fourD;
  FtnAddress area;
  std::string recipients;
  std::string seenByList;
};

TEST(BuildRecipients, Table) {
  // In the third case 1:100/2 drops out through SEEN-BY and 1:100/3 as the origin, so 1:100/1
  // alone is served. The list then holds 1, 2 and the area's 10, but not the origin.
  const Case cases[] = {
      {"no downlinks: both empty", "1:100/2", std::nullopt, "", false, kMain, "", ""},
      {"no SEEN-BY text: the downlinks, no list, no own address", std::nullopt, "1:100/1 2 3", "",
       false, kMain, "1:100/1.0 1:100/2.0 1:100/3.0", ""},
      {"excluded by SEEN-BY and origin", "1:100/2", "1:100/1 1:100/2 1:100/3", "1:100/3", false,
       kMain, "1:100/1.0", "1:100/1.0 1:100/2.0 1:100/10.0"},
      {"running address: zone and net carried", "1:100/1 2 3.1", "", "", true, kMain, "",
       "1:100/1.0 1:100/2.0 1:100/3.1 1:100/10.0"},
      {"zone and net without node skipped; node.point", "1:100 100.5", "", "", true, kMain, "",
       "1:100/10.0 1:100/100.5"},
      {"2D list drops the point, so a point downlink is not excluded", "1:100/3.1", "1:100/3.1", "",
       false, kMain, "1:100/3.1", "1:100/3.0 1:100/3.1 1:100/10.0"},
      {"4D: a point that gets the file is not added", "", "1:100/3.1 1:100/4", "", true, kMain,
       "1:100/3.1 1:100/4.0", "1:100/4.0 1:100/10.0"},
      {"own address already listed", "1:100/10 1:100/4", "1:100/4", "", false, kMain, "",
       "1:100/4.0 1:100/10.0"},
      {"own point with 4D", "1:100/10", "", "", true, {1, 100, 10, 1}, "", "1:100/10.0 1:100/10.1"},
      {"words read against the main address, not the area's",
       "5",
       "",
       "",
       false,
       {2, 200, 1, 0},
       "",
       "1:100/5.0 2:200/1.0"},
      {"same downlink twice is a recipient twice", "", "1:100/1 1:100/1", "", false, kMain,
       "1:100/1.0 1:100/1.0", "1:100/1.0 1:100/10.0"},
      {"points cut off in 2D leave duplicates, cleared after the sort", "1:100/3.1 1:100/3.2", "",
       "", false, kMain, "", "1:100/3.0 1:100/10.0"},
  };
  for (const Case& c : cases) {
    Recipients out;
    // The views point into the case's own strings, which outlive the call; an absent text has to
    // arrive as nullopt, not as an empty view.
    buildRecipients(c.seenBy ? std::optional<std::string_view>(*c.seenBy) : std::nullopt,
                    c.downlinks ? std::optional<std::string_view>(*c.downlinks) : std::nullopt,
                    c.origin, c.fourD, c.area, kMain, out);
    EXPECT_EQ(texts(out.recipientList()), c.recipients) << c.name;
    EXPECT_EQ(texts(out.seenByList()), c.seenByList) << c.name;
  }
}

TEST(BuildRecipients, ExclusionsAreLoggedInVerboseMode) {
  setVerbose(true);
  LogCapture log;
  Recipients out;
  buildRecipients("1:100/2", "1:100/1 1:100/2 1:100/3", "1:100/3", false, kMain, kMain, out);
  // The switch is global, so it goes back before the check and later tests log as usual.
  setVerbose(false);
  EXPECT_EQ(log.text(),
            "excluding 1:100/2.0 from addrlist\nexcluding origin 1:100/3.0 from addrlist\n");
}

TEST(BuildRecipients, FullListIsRebuiltFromTheAreasZoneOnly) {
  // 600 entries, every other one in zone 2: the 512th ends the first pass; the second keeps only
  // zone 1 (300 entries), the area's own address added.
  std::string text;
  // Each round adds one address per zone, so the 512th entry is 2:200/256.
  for (int i = 1; i <= 300; ++i)
    text += "1:100/" + std::to_string(i) + " 2:200/" + std::to_string(i) + " ";
  Recipients out;
  // Node 999 is outside 1 to 300, so the area's address must add an entry: 300 + 1 = 301.
  buildRecipients(text, "", "", false, {1, 100, 999, 0}, kMain, out);
  std::size_t zone1 = 0, zone2 = 0;
  for (const FtnAddress& a : out.seenByList()) {
    zone1 += a.zone == 1;
    zone2 += a.zone == 2;
  }
  EXPECT_EQ(zone1, 301u);
  EXPECT_EQ(zone2, 0u);

  // The area's zone alone holds more than 512: the first 512 stay, and its own address still
  // finds a slot.
  text.clear();
  for (int i = 1; i <= 600; ++i) text += "1:100/" + std::to_string(i) + " ";
  // The same object is filled again, so these checks also need the call to drop the earlier
  // result. Node 700 lies beyond the 600 listed and is therefore not excluded.
  buildRecipients(text, "1:100/700", "", false, {1, 100, 999, 0}, kMain, out);
  EXPECT_EQ(out.seenByCount, kMaxSeenBy + 1);
  EXPECT_EQ(out.seenByList()[kMaxSeenBy - 1], (FtnAddress{1, 100, 512, 0}));
  EXPECT_EQ(out.seenByList()[kMaxSeenBy], (FtnAddress{1, 100, 999, 0}));
  EXPECT_EQ(texts(out.recipientList()), "1:100/700.0");  // no slot left to add it to the list
}

}  // namespace
}  // namespace qrax
