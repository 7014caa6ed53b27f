#pragma once

// Who of an area's downlinks gets a file, and the SEEN-BY list the outgoing TICs carry: a
// system already in the incoming SEEN-BY list, or the one that hatched the file, does not get
// it again; every system that gets it from here, and this system, join the list.

#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "common/capacities.h"
#include "ftn/address.h"

namespace qrax {

// Both lists are fixed tables; an entry of zone 0 is empty and passed over by every user.
struct Recipients {
  std::array<FtnAddress, kMaxRecipients> recipients{};
  std::size_t recipientCount = 0;  // entries filled, cleared ones included
  // One slot beyond the SEEN-BY capacity, so this system's own address always fits.
  std::array<FtnAddress, kMaxSeenBy + 1> seenBy{};
  std::size_t seenByCount = 0;

  std::span<const FtnAddress> recipientList() const { return {recipients.data(), recipientCount}; }
  std::span<const FtnAddress> seenByList() const { return {seenBy.data(), seenByCount}; }
};

// Fills out from the incoming SEEN-BY text (none: the file has no TIC), the area's Downlinks
// text (none: nobody gets it), the TIC's Origin, the 4D option (points kept in the list) and
// the area's address. SEEN-BY words are read against the main address.
void buildRecipients(std::optional<std::string_view> seenByText, const AddressList* downlinks,
                     std::string_view origin, bool fourD, const FtnAddress& areaAddress,
                     const FtnAddress& mainAddress, Recipients& out);
// The same from the Downlinks text.
void buildRecipients(std::optional<std::string_view> seenByText,
                     std::optional<std::string_view> downlinks, std::string_view origin, bool fourD,
                     const FtnAddress& areaAddress, const FtnAddress& mainAddress, Recipients& out);

}  // namespace qrax
