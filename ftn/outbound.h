#pragma once

// Names in a Bink-style outbound, where a mailer finds what to send to each node: the zone and
// point directories, flow files and busy flags. Written in the letter case of the system's mailers
// (platform::fidoName: lower case where the file system tells case apart); flags of other
// programs are found in any case.

#include <cstdint>
#include <string>
#include <string_view>

#include "ftn/address.h"

namespace qrax {

inline constexpr std::string_view kFlowNormal = ".flo";
inline constexpr std::string_view kFlowHold = ".hlo";
inline constexpr std::string_view kFlowDirect = ".dlo";
inline constexpr std::string_view kBusyFlag = ".bsy";

// Hold wins over direct.
std::string_view flowExtension(bool hold, bool direct);

// The directory that holds the node's outbound files, ending in the separator: the root for the
// main zone, the root's sibling "out.003/" for zone 3, and below it "04d20038.pnt/" for a point.
// An empty root gives no directory part and no zone directory.
std::string outboundDirectory(std::string_view root, int16_t mainZone, const FtnAddress& node);

// The node's outbound name with the extension: "04d20038.flo", or "00000007.flo" in the point
// directory. With create, the directory is made with its missing parents first (a failure shows
// when the file is opened).
std::string outboundPath(std::string_view root, int16_t mainZone, const FtnAddress& node,
                         std::string_view extension, bool create);

// One flow line: "^" when the mailer deletes the file after sending it, the path, CR LF.
std::string flowLine(std::string_view path, bool killAfterSending);

// The node as busy-flag directories name it: "%d:%d/%d.%d", or "%d:%d/%d" without a point.
std::string flagsDirKey(const FtnAddress& node);
// Eight upper-case hexadecimal digits: the complement of the CRC-32 of the key.
std::string flagsDirStem(const FtnAddress& node);
// A flag of the node in a flags directory: the stem, ".", a back-quote and up to two further
// characters, letter case ignored.
bool isFlagsDirFlag(std::string_view fileName, std::string_view stem);

}  // namespace qrax
