// The contents of the network's results and of its USSD arguments.
#pragma once

#include "ss_ber.h"
#include "ss_rx_msg.h"

namespace ss {

// The result parameter after the operation code of a return result, read by the operation
// and the code the transaction asked for.
void DecodeResult(BerReader& result, UINT32 operation, UINT32 code, api_SsReturnResultComponent_t& out);

// USSD arguments: phase 2 (SEQUENCE of data coding scheme and string) and phase 1 (IA5
// string). The whole string is kept up to the size of the record; a longer one is cut there.
void DecodeUssdV2(BerReader& args, UINT32 componentType, api_SsReturnResultComponent_t& out);
void DecodeUssdV1(BerReader& args, UINT32 componentType, api_SsReturnResultComponent_t& out);

}  // namespace ss
