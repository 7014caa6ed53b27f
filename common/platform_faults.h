#pragma once

// Inside the platform layer only: the counters behind failNth.

#include "common/platform.h"

namespace qrax::platform {

// True when this call of the operation is the one a test asked to fail (errno is then set to
// the error asked for).
bool faultDue(FaultOp op);

}  // namespace qrax::platform
