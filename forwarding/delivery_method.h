#pragma once

// How a downlink takes its files, from its flag set: the first of B, X and I that it holds, or
// file-attach netmail without any. One rule for the toss and for the delayed files it leaves.

#include "config/area_table.h"

namespace qrax {

enum class DeliveryMethod { kFileBox, kToBeSent, kFlowFile, kAttach };

inline DeliveryMethod deliveryMethodOf(FlagSet set) {
  if (set & flag::B) return DeliveryMethod::kFileBox;
  if (set & flag::X) return DeliveryMethod::kToBeSent;
  if (set & flag::I) return DeliveryMethod::kFlowFile;
  return DeliveryMethod::kAttach;
}

}  // namespace qrax
