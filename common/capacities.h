#pragma once

#include <cstddef>

// Fixed capacities of the data model. They are observable behaviour (the 2049th area ends the
// run with code 2), so they live here, named, and nowhere else.
namespace qrax {

inline constexpr std::size_t kMaxAreas = 2048;
inline constexpr std::size_t kMaxAkas = 100;
inline constexpr std::size_t kMaxAliases = 16;
inline constexpr std::size_t kMaxIgnoredSenders = 16;
inline constexpr std::size_t kMaxListAddresses = 512;
inline constexpr std::size_t kMaxRecipients = 512;
inline constexpr std::size_t kMaxSeenBy = 512;
inline constexpr std::size_t kMaxLogMessage = 299;
inline constexpr int kMaxMessageNumber = 32767;

// Text bounds used by the readers.
inline constexpr std::size_t kAddressTextUsed = 39;   // parseAddress reads this much
inline constexpr std::size_t kAddressListUsed = 499;  // list texts read this much
inline constexpr std::size_t kMaskUsed = 255;         // matchMask reads this much
inline constexpr std::size_t kListFileBytes = 299;    // readListFile result
inline constexpr std::size_t kConfigLineMax = 198;    // Q-RAX.CTL, put options, security
inline constexpr std::size_t kExpandedLineMax = 199;  // a value after %NAME% expansion
inline constexpr std::size_t kTableLineMax = 4096;    // Q-RAX.TBL; the rest of a line is dropped
inline constexpr std::size_t kFileListLineMax = 598;  // file lists

}  // namespace qrax
