#pragma once

// Flag texts of the node and area tables ("+B[1:100/5] -H"): their letters and bits, and the
// reading of a text into the rules it applies.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ftn/address.h"

namespace qrax {

// The flag letters and their bits.
namespace flag {
inline constexpr uint32_t H = 1u << 0;          // hold
inline constexpr uint32_t T = 1u << 1;          // send TIC files
inline constexpr uint32_t D = 1u << 3;          // direct
inline constexpr uint32_t A = 1u << 4;          // may create areas
inline constexpr uint32_t B = 1u << 6;          // file box
inline constexpr uint32_t C = 1u << 7;          // CRC line
inline constexpr uint32_t S = 1u << 8;          // full SEEN-BY lines
inline constexpr uint32_t W = 1u << 9;          // receives no files from the area
inline constexpr uint32_t U = 1u << 10;         // hatch unknown files
inline constexpr uint32_t I = 1u << 11;         // Bink-style outbound
inline constexpr uint32_t X = 1u << 12;         // TOBESENT.$$$
inline constexpr uint32_t P = 1u << 14;         // passive
inline constexpr uint32_t E = 1u << 15;         // wildcards in Replaces
inline constexpr uint32_t K = 1u << 16;         // duplicate check through the index
inline constexpr uint32_t G = 1u << 17;         // passthrough
inline constexpr uint32_t ReadOnly = 1u << 18;  // '@'
inline constexpr uint32_t Y = 1u << 19;         // downlink is uplink too
inline constexpr uint32_t Z = 1u << 20;         // always delayed
inline constexpr uint32_t LongBoxBit = 1u << 21;
inline constexpr uint32_t LongBox = B | LongBoxBit;  // '9': a file box with long names
inline constexpr uint32_t kDefault = T | D | C | S;  // 394
}  // namespace flag

using FlagSet = uint32_t;

// Applies a flag text ("+B[1:100/5] -H") to the set. node: the node the flags are evaluated for,
// or none (qualified tokens then always apply). base: default for the qualifier lists.
void applyFlagText(const std::string& text, FlagSet& set, const FtnAddress* node,
                   const FtnAddress& base);

// A flag text read once: applying it is applyFlagText on the text without reading it again.
class FlagRules {
 public:
  FlagRules() = default;
  explicit FlagRules(std::string_view text);
  void apply(FlagSet& set, const FtnAddress* node, const FtnAddress& base) const;
  // The set with the rules applied.
  FlagSet applied(FlagSet set, const FtnAddress* node, const FtnAddress& base) const {
    apply(set, node, base);
    return set;
  }

 private:
  struct Rule {
    uint32_t plus = 0, minus = 0;  // bit i: the i-th letter of the letter table with that sign
    bool qualified = false;
    AddressList only;  // the nodes a qualified rule applies to
  };
  std::vector<Rule> rules_;
};

}  // namespace qrax
