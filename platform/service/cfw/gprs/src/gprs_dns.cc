// The DNS servers of a context, read by the TCP/IP glue when it makes the interface.
#include "gprs_internal.h"

using namespace gprs;

extern "C" UINT32* getDNSServer(UINT8 nCid, UINT8 nSimID)
{
    if (!ValidCid(nCid) || nSimID >= CFW_SIM_COUNT) { return nullptr; }
    return g.DnsServerIP[nSimID][nCid - 1];
}
