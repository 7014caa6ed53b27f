#pragma once

#include <string>
#include <string_view>

#include "common/text.h"
#include "config/main_config.h"

namespace qrax {

// The node's password and the TIC's agree (letter case aside). A password still "*" after the
// Security file was never defined: nothing matches it, not even a TIC saying "*".
inline bool passwordMatches(const NodeEntry& node, std::string_view ticPassword) {
  return node.password != "*" && equalsNoCase(node.password, ticPassword);
}

// A password as the log may show it: never the text itself.
inline std::string maskedPassword(std::string_view password) {
  return password.empty() ? std::string() : std::string("****");
}

}  // namespace qrax
