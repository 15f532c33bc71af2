// Steps of the application and its host that the packet-data tests repeat: a context defined on
// APN "internet", and UART 1 opened with its RTS raised, as a host link carrying IP would be.
#pragma once

#include <vector>

#include "cfw_types.h"

namespace gprs_app {

// The CID defined for IP on APN "internet" with precedence 2, delay 4, reliability 3 (LLC
// unacknowledged), peak 7 and mean 31; the first error of the two calls, or ERR_SUCCESS.
UINT32 DefineInternetContext(UINT8 cid, CFW_SIM_ID sim);
// An IP packet handed to the framework for `cid` of SIM 0 from the TCP/IP thread, as the glue's
// interface output hands it; CFW_GprsSendData's answer is checked there.
void SendFromTheGlue(UINT8 cid, const std::vector<u8>& packet);
// UART 1 opened at 115200 8N1 in polling mode, RTS raised.
void OpenUart1WithRts();

}  // namespace gprs_app
