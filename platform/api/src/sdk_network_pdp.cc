// The packet side of the network family: GPRS attach and detach, and the one PDP context the
// SDK manages (context 1), configured again only when the application's record changed.
#include "cfw_gprs.h"
#include "cfw_nw.h"
#include "lwip/ip4_addr.h"
#include "sdk_core.h"
#include "sdk_network_internal.h"

using sdk::network::kSim;
using sdk::network::kUti;

namespace {

constexpr UINT8 kSdkContext = 1;
constexpr UINT8 kAttachedPending = 2;

uint8_t g_pdpContextId;
Network_PDP_Context_t g_pdpContext;   // the record last handed to the framework

// A string of the application's record, bounded by its field.
UINT8 LengthOf(const char (&field)[64]) { return static_cast<UINT8>(strnlen(field, sizeof field)); }

// A heap copy of the field (without its terminator), or NULL when it is empty or no memory.
UINT8* CopyOf(const char (&field)[64])
{
    const UINT8 n = LengthOf(field);
    if (n == 0) { return nullptr; }
    auto* copy = static_cast<UINT8*>(OS_Malloc(n));
    if (copy != nullptr) { std::memcpy(copy, field, n); }
    return copy;
}

void FreeCopy(UINT8* copy)
{
    if (copy != nullptr) { (void)OS_Free(copy); }
}

// Hands `context` to the framework as the definition of context 1; false when refused.
bool Configure(const Network_PDP_Context_t& context)
{
    CFW_GPRS_PDPCONT_INFO info{};
    info.nPdpType = 1;
    info.nApnSize = LengthOf(context.apn);
    info.nApnUserSize = LengthOf(context.userName);
    info.nApnPwdSize = LengthOf(context.userPasswd);
    info.pApn = CopyOf(context.apn);
    info.pApnUser = CopyOf(context.userName);
    info.pApnPwd = CopyOf(context.userPasswd);
    const bool copied = info.pApn != nullptr && (info.nApnUserSize == 0 || info.pApnUser != nullptr) &&
                        (info.nApnPwdSize == 0 || info.pApnPwd != nullptr);
    const bool taken = copied && CFW_GprsSetPdpCxt(kSdkContext, &info, kSim) == 0;
    FreeCopy(info.pApn);
    FreeCopy(info.pApnUser);
    FreeCopy(info.pApnPwd);
    if (taken) { g_pdpContext = context; }
    return taken;
}

// Whether the framework holds a definition of context 1: the application's own deactivation
// drops it, and the same record must then be handed over again.
bool Defined()
{
    CFW_GPRS_PDPCONT_INFO info{};
    return CFW_GprsGetPdpCxt(kSdkContext, &info, kSim) == 0;
}

}  // namespace

void sdk::network::StartPdpAfresh()
{
    g_pdpContextId = 0;
    g_pdpContext = {};
}

extern "C" uint8_t Network_GetPdpContextId(void) { return g_pdpContextId; }

extern "C" bool Network_GetAttachStatus(uint8_t* attachStatus)
{
    if (attachStatus == nullptr || CFW_GetGprsAttState(attachStatus, kSim) != 0) { return false; }
    (void)Trace0(2, "attach status:%d", *attachStatus);
    return true;
}

extern "C" bool Network_GetActiveStatus(uint8_t* activeStatus)
{
    if (activeStatus == nullptr || CFW_GetGprsActState(kSdkContext, activeStatus, kSim) != 0) {
        (void)Trace0(2, "get act state fail");
        return false;
    }
    (void)Trace0(2, "get act state:%d", *activeStatus);
    return true;
}

extern "C" bool Network_StartAttach(void)
{
    uint8_t state = 0;
    if (!Network_GetAttachStatus(&state)) {
        (void)Trace0(2, "get attach staus fail");
        return false;
    }
    if (state != 0) { return true; }
    return CFW_GprsAtt(1, kUti, kSim) == 0;
}

// Asked also when already detached: the framework answers that itself.
extern "C" bool Network_StartDetach(void)
{
    uint8_t state = 0;
    if (!Network_GetAttachStatus(&state)) { return false; }
    if (state == kAttachedPending) { (void)Trace0(2, "detach: attach status == 2"); }
    return CFW_GprsAtt(0, kUti, kSim) == 0;
}

extern "C" bool Network_StartActive(Network_PDP_Context_t context)
{
    g_pdpContextId = kSdkContext;
    if (context.apn[0] == '\0') { return false; }
    if (std::memcmp(&context, &g_pdpContext, sizeof context) != 0 || !Defined()) {
        (void)Trace0(2, "new pdp context");
        if (!Configure(context)) { return false; }
    } else {
        (void)Trace0(2, "old pdp context, no change");
    }
    CFW_GPRS_QOS qos{.nPrecedence = 3, .nDelay = 4, .nReliability = 3, .nPeak = 4, .nMean = 16};
    (void)CFW_GprsSetReqQos(kSdkContext, &qos, kSim);
    UINT8 state = 0;
    if (CFW_GetGprsActState(kSdkContext, &state, kSim) != 0) { return false; }
    if (state != 0) { return true; }
    return CFW_GprsAct(1, kSdkContext, kUti, kSim) == 0;
}

extern "C" bool Network_StartDeactive(uint8_t contextID)
{
    if (contextID < CFW_GPRS_CID_MIN || contextID > CFW_GPRS_CID_MAX) { return false; }
    UINT8 state = 0;
    if (CFW_GetGprsActState(contextID, &state, kSim) != 0) { return false; }
    if (state == 0) { return true; }
    return CFW_GprsAct(0, contextID, kUti, kSim) == 0;
}

// The address as dotted text; false when there is none or the text does not fit `size`.
extern "C" bool Network_GetIp(char* ip, uint8_t size)
{
    if (ip == nullptr) { return false; }
    UINT8 length = 0;
    UINT8 address[CFW_GPRS_PDP_ADDR_MAX] = {};
    if (const UINT32 r = CFW_GprsGetPdpAddr(g_pdpContextId, &length, address, kSim); r != 0 || length < 4) {
        (void)Trace0(2, "get addr fail:%d", static_cast<int>(r));
        return false;
    }
    ip4_addr_t ip4{};
    std::memcpy(&ip4.addr, address, sizeof ip4.addr);
    return ip4addr_ntoa_r(&ip4, ip, size) != nullptr;
}
