// The bodies of the packet-data messages between the framework and session management that
// the SM air-message coders read and fill.
#pragma once

#include "cs_types.h"

struct api_PdpCtxActivateReq_t {
    UINT8 SmIndex;  // 0: SM allocates the TI; else the TI and flag of a network request
    UINT8 NSapi;    // 5 to 15
    UINT8 QoSLen;   // 11 to 16
    UINT8 QoS[16];
    UINT8 PDPAddLen;  // 2 to 18
    UINT8 PDPAddress[18];
    UINT8 APNLen;  // 0 to 100
    UINT8 AccessPointName[100];
    UINT8 ProtocolCfgOptionLen;  // 0 to 251
    UINT8 ProtocolCfgOption[251];
};
static_assert(sizeof(api_PdpCtxActivateReq_t) == 391);

struct api_PdpCtxModifyReq_t {
    UINT8 SmIndex;
    UINT8 QoSLen;  // 0 or 11 to 16
    UINT8 QoS[16];
};

struct api_PdpCtxActivateCnf_t {
    UINT8 SmIndex;
    UINT8 PDPAddLen;
    UINT8 PDPAddress[18];
    UINT8 ProtocolCfgOptionLen;
    UINT8 ProtocolCfgOption[251];
    UINT8 QoSLen;
    UINT8 QoS[16];  // negotiated
};
static_assert(sizeof(api_PdpCtxActivateCnf_t) == 289);

struct api_PdpCtxActivateRej_t {
    UINT8 SmIndex;
    UINT8 Cause;
    UINT8 ProtocolCfgOptionLen;
    UINT8 ProtocolCfgOption[251];
};

struct api_PdpCtxModifyInd_t {
    UINT8 SmIndex;
    UINT8 QoSLen;
    UINT8 QoS[16];
    UINT8 PDPAddLen;
    UINT8 PDPAddress[18];
};

struct api_PdpCtxModifyCnf_t {
    UINT8 SmIndex;
    UINT8 QoSLen;
    UINT8 QoS[16];
};

struct api_PdpCtxModifyRej_t {
    UINT8 SmIndex;
    UINT8 Cause;
};

struct api_PdpCtxDeactivateInd_t {
    UINT8 SmIndex;
    UINT8 Cause;
};
