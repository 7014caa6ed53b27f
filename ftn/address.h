#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qrax {

// A FidoNet address zone:net/node.point. In a pattern -1 means any value; zone 0 marks an empty
// slot.
struct FtnAddress {
  int16_t zone = 0;
  int16_t net = 0;
  int16_t node = 0;
  int16_t point = 0;

  friend auto operator<=>(const FtnAddress&, const FtnAddress&) = default;
  friend bool operator==(const FtnAddress&, const FtnAddress&) = default;
  bool hasWildcard() const { return zone == -1 || net == -1 || node == -1 || point == -1; }
};

// The main address and the AKA table of the configuration.
struct OwnAddresses {
  FtnAddress main{9999, 9999, 9999, 9999};
  std::vector<FtnAddress> akas;  // at most kMaxAkas
};

// Nothing for an empty text or one that is no address. The base supplies the default zone, net
// and node; a field the text names but whose number cannot be read stays 0.
std::optional<FtnAddress> parseAddress(std::string_view text, const FtnAddress& base);
bool isAddressText(std::string_view text);
// "%d:%d/%d.%d", always with the point.
std::string formatAddress(const FtnAddress& a);
// "%d:%d/%d", no point; some writers use it.
std::string formatAddress3(const FtnAddress& a);
// formatAddress3, then ".%d" when the point is not 0. Appending is the form the TIC writer uses:
// no printf and no string of its own per address.
std::string formatAddressShort(const FtnAddress& a);
void appendAddressShort(std::string& out, const FtnAddress& a);
std::string formatAddressRelative(const FtnAddress& a, const FtnAddress& base);
// Reads the blank-separated words of the list with parseAddress into the table, skipping words
// that are no address, until the list ends or the table is full. The number of entries filled.
std::size_t parseAddressWords(std::string_view list, const FtnAddress& base,
                              std::span<FtnAddress> table);
// The part of a list text that the list readers take: from the first non-blank on, at most
// kAddressListUsed characters, without the piece of an address the bound cuts off. Always a part
// of the given text (the rest of the list follows it).
std::string_view usedAddressListText(std::string_view list);
// Sorted, without duplicates, relative to the base, each element preceded by one blank. Reads
// only usedAddressListText(list).
std::string normaliseAddressList(std::string_view list, const FtnAddress& base);
// 0 no match or excepted, 1 matched by a wildcard pattern, 2 matched exactly; the last match
// decides.
int matchAddressList(std::string_view list, const FtnAddress& a, const FtnAddress& base);

// One word of an address list as written, before the base it is read against is known: the
// fields the text leaves out are taken from the base.
struct ListedAddress {
  static constexpr uint8_t kZone = 1, kNet = 2, kNode = 4;
  FtnAddress given{0, 0, 0, 0};  // the fields the text names
  uint8_t fromBase = 0;          // kZone | kNet | kNode: those the base supplies
  bool exception = false;        // written with '!' before it
  FtnAddress resolved(const FtnAddress& base) const;
};

// An address list read once: every word that is an address (exceptions too), in order. Asks the
// questions of the text functions above without reading the text again.
class AddressList {
 public:
  AddressList() = default;
  explicit AddressList(std::string_view text);
  // As matchAddressList on the text.
  int match(const FtnAddress& a, const FtnAddress& base) const;
  bool holds(const FtnAddress& a, const FtnAddress& base) const { return match(a, base) != 0; }
  // As parseAddressWords on the text: the addresses that are no exception, in order.
  std::size_t addresses(const FtnAddress& base, std::span<FtnAddress> table) const;

 private:
  std::vector<ListedAddress> words_;
};
// Zone and point of -1 match any value.
bool isOwnAddress(const OwnAddresses& own, const FtnAddress& a);

}  // namespace qrax
