// SNDCP's count of an N-PDU's unconfirmed segments, for the tests that run LLC without SNDCP.
#include "itf_llc.h"

// SNDCP's count of an N-PDU's unconfirmed segments, as the tests keep it.
extern "C" bool snd_TestSndDataCnf(void* UsrPduAdr)
{
    int* pending = static_cast<int*>(UsrPduAdr);
    return --*pending == 0;
}
