// The LLC SAPI of a QoS and the QoS of the earlier releases in the later form (TS 24.008
// 10.5.6.5; the mapping of TS 23.107 annex C).
#include "sm_air.h"

#include <cstring>

UINT8 sm_SelectSapi(UINT8 qosOctet1)
{
    switch ((qosOctet1 >> 3) & 7) {
    case 0:  // subscribed
    case 1: return 3;
    case 2: return 5;
    case 3: return 9;
    default: return 11;
    }
}

void sm_ConvertR97R98QoSIntoR99QoS(UINT8* qos)
{
    std::memset(qos + 3, 0, 8);
    const UINT8 delayClass = (qos[0] >> 3) & 7;
    if (delayClass >= 1 && delayClass <= 3) {
        qos[3] = 0x60;  // interactive class
        qos[8] = delayClass;  // its traffic handling priority
    } else if (delayClass == 4) {
        qos[3] = 0x80;  // background class
    }
    switch (qos[0] & 7) {  // reliability class: residual BER and SDU error ratio, erroneous SDUs
    case 1:
    case 2: qos[7] = 0x76; qos[3] |= 3; break;
    case 3: qos[7] = 0x74; qos[3] |= 3; break;
    case 4: qos[7] = 0x73; qos[3] |= 3; break;
    case 5: qos[7] = 0x43; qos[3] |= 2; break;
    default: break;
    }
    // Peak throughput class to the maximum bit rate, uplink and downlink (kbit/s coding).
    constexpr UINT8 kMaxBitRate[16] = {0, 8, 16, 24, 32, 72, 88, 120, 142, 158, 0, 0, 0, 0, 0, 0};
    qos[5] = qos[6] = kMaxBitRate[qos[1] >> 4];
    qos[4] = 150;  // maximum SDU size, 1500 octets
}
