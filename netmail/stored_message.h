#pragma once

// The old name of netmail_writer.h, kept only while forwarding/toss.cpp still includes it.
#include "netmail/netmail_writer.h"
