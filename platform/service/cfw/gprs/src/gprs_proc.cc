// The procedure of one context: it sends the activation, deactivation and modification
// acceptance requests to session management, takes their results and the network's
// deactivations and modifications, and hands the context's downlink packets on.
#include <algorithm>
#include <cstring>

#include "cfw_notify.h"
#include "cfw_stack_msgs.h"
#include "cfw_task.h"
#include "gprs_internal.h"
#include "gprs_proc_body.h"
#include "sm_itf.h"

using namespace gprs;

namespace {

// Without a definition the context is asked for under this APN, without authentication.
constexpr UINT8 kDefaultApn[] = {'C', 'M', 'W', 'A', 'P'};

// A start call carries this pointer value in place of an event, so the test must come before
// anything reads through the pointer.
bool Started(const CFW_EV* ev) { return ev == reinterpret_cast<CFW_EV*>(static_cast<uintptr_t>(0xFFFFFFFFu)); }

void Consumed(HAO h, bool yes)
{
    (void)CFW_SetAoProcCode(h, yes ? CFW_AO_PROC_CODE_CONSUMED : CFW_AO_PROC_CODE_NOT_CONSUMED);
}

// Keeps what the definition could not take: at most four address octets.
void KeepAddress(GPRS_SM_INFO& info, const UINT8* address, UINT8 length)
{
    // A longer address is cut to its first four octets, and a length of 0 leaves an empty address.
    info.nPDPAddrSize = std::min<UINT8>(length, sizeof info.nPDPAddr);
    std::memcpy(info.nPDPAddr, address, info.nPDPAddrSize);
}

void StoreDefinition(GPRS_SM_INFO& info, UINT8 cid, CFW_SIM_ID sim, LocalDefinition& def)
{
    // If this fails, the network's address would be lost. The procedure's copy is what
    // CFW_GprsGetPdpAddr falls back on when the definition cannot be read.
    if (CFW_GprsSetPdpCxt(cid, &def.info, sim) != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "GPRS: CID %u definition not stored, address kept by the procedure", cid);
        KeepAddress(info, def.address, def.info.nPdpAddrSize);
    }
}

// The element value of a PDP address (type octets and address), into the definition.
void TakeAddress(LocalDefinition& def, UINT8 length, const UINT8* element)
{
    // The length counts two type octets, so 3 is the first value with any address in it; an IPv4
    // address makes 2 + 4 = 6. Outside the range the size becomes 0, so an address read earlier
    // from the definition is not taken for the network's.
    if (length < 3 || length > CFW_GPRS_PDP_ADDR_MAX) {
        if (length > CFW_GPRS_PDP_ADDR_MAX) { sxs_fprintf(kErrorTrace, "GPRS: PDP address of %u octets ignored", length); }
        def.info.nPdpAddrSize = 0;
        return;
    }
    (void)CFW_GprsPdpApi2Addr(&def.info, length, element);
}

void TakeQos(GPRS_SM_INFO& info, UINT8 cid, CFW_SIM_ID sim, const UINT8* qos, UINT8 length)
{
    // Only a QoS that decodes is stored. It becomes the CID's requested QoS, which SendActivation
    // reads for the next activation.
    if (CFW_GprsApi2Qos(&info.Qos, qos, length) != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "GPRS: QoS of %u octets ignored", length);
        return;
    }
    (void)CFW_GprsSetReqQos(cid, &info.Qos, sim);
}

// The network ended the context: the address it gave goes with it, so that the next activation
// asks for a dynamic one again as the definition did (the network refuses a request for the old
// one as a static address). An address of the application's own stays.
void ForgetNetworkAddress(const GPRS_SM_INFO& info, CFW_SIM_ID sim)
{
    const UINT8 cid = info.Cid2Index.nCid;
    LocalDefinition def;
    // bOwnAddr dates from the activation request, because by now the definition holds the address
    // from the network's answer and can't tell whose it is.
    if (info.bOwnAddr || ReadDefinition(cid, sim, def) != ERR_SUCCESS || def.info.nPdpAddrSize == 0) { return; }
    def.info.nPdpAddrSize = 0;
    if (CFW_GprsSetPdpCxt(cid, &def.info, sim) != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "GPRS: CID %u keeps the network's address", cid);
    }
}

// A refused or failed activation: 853 with the cause, then the end with 5019.
void FailActivation(HAO h, GPRS_SM_INFO& info, CFW_SIM_ID sim, UINT8 cause)
{
    // This must precede EndProcedure, which unregisters the procedure whose UTI the event needs.
    // Callers pass cause 0 when the request could not be sent at all.
    PostFromProc(h, info, sim, EV_CFW_GPRS_ACT_RSP, info.Cid2Index.nCid, cause, kFailedActivation);
    EndProcedure(h, info, sim, EV_CFW_GPRS_CXT_DEACTIVE_IND, 0, 0);
}

// Builds the request from the stored definition and QoS, in the stack's own forms, and moves to
// kActivating only once it is sent. Each failure ends the procedure through FailActivation, so the
// code returns at once and touches neither the handle nor the record again.
void SendActivation(HAO h, GPRS_SM_INFO& info, CFW_SIM_ID sim)
{
    const UINT8 cid = info.Cid2Index.nCid;
    LocalDefinition def;
    if (ReadDefinition(cid, sim, def) != ERR_SUCCESS) {
        def = LocalDefinition{};
        def.info.nApnSize = sizeof kDefaultApn;
        std::memcpy(def.apn, kDefaultApn, sizeof kDefaultApn);
    }
    (void)CFW_GprsGetReqQos(cid, &info.Qos, sim);
    auto* body = static_cast<api_PdpCtxActivateReq_t*>(CFW_MemAllocMessageStructure(sizeof(api_PdpCtxActivateReq_t)));
    if (body == nullptr) {
        sxs_fprintf(kErrorTrace, "GPRS: no message for the activation of CID %u", cid);
        FailActivation(h, info, sim, 0);
        return;
    }
    // Clearing the whole body leaves the unused tails of its fixed-size fields zero.
    std::memset(static_cast<void*>(body), 0, sizeof *body);
    body->SmIndex = info.Cid2Index.nSmIndex;
    body->NSapi = info.Cid2Index.nNsapi;
    (void)CFW_GprsQos2Api(info.Qos, body->QoS, &body->QoSLen);
    (void)CFW_GprsPdpAddr2Api(&def.info, &body->PDPAddLen, body->PDPAddress);
    // Noted before sending, since TakeActivation later overwrites the definition's address.
    // ForgetNetworkAddress relies on it to spare an address the application set.
    info.bOwnAddr = def.info.nPdpAddrSize != 0;
    // Each label gets a length octet in front and the dots go, so the result is one octet longer:
    // the five octets of CMWAP become 6, a 5 and then the letters.
    body->APNLen = ApnToLabels(def.apn, def.info.nApnSize, body->AccessPointName, sizeof body->AccessPointName);
    body->ProtocolCfgOptionLen = BuildPco(def.info, body->ProtocolCfgOption, sizeof body->ProtocolCfgOption);
    info.pMsgBody = body;
    if (const UINT32 r = CFW_SendSclMessage(info.nMsgId, body, sim); r != ERR_SUCCESS) {
        sxs_fprintf(kErrorTrace, "GPRS: activation of CID %u not sent, 0x%x", cid, r);
        FailActivation(h, info, sim, 0);
        return;
    }
    (void)CFW_SetAoState(h, kActivating);
}

// For bodies that are complete as one value. False means either that no message was available or
// that sending failed; callers treat both alike.
template <typename T>
bool SendSmall(UINT32 id, const T& value, CFW_SIM_ID sim)
{
    auto* body = static_cast<T*>(CFW_MemAllocMessageStructure(sizeof(T)));
    if (body == nullptr) { return false; }
    *body = value;
    return CFW_SendSclMessage(id, body, sim) == ERR_SUCCESS;
}

// The state and the stored nMsgId together choose the request; any other pair does nothing, so a
// second start while deactivating sends nothing. A deactivation may also overtake an activation
// still waiting for its answer. When it can't be sent, the state stays as it was and a later start
// can try again.
void Start(HAO h, GPRS_SM_INFO& info, CFW_SIM_ID sim, UINT32 state)
{
    if (state == kIdle && info.nMsgId == API_PDP_CTXACTIVATE_REQ) {
        SendActivation(h, info, sim);
    } else if ((state == kActivating || state == kActive) && info.nMsgId == API_PDP_CTXDEACTIVATE_REQ) {
        info.pMsgBody = nullptr;
        if (!SendSmall(API_PDP_CTXDEACTIVATE_REQ, api_PdpCtxDeactivateReq_t{info.Cid2Index.nSmIndex, kDeactivateCause}, sim)) {
            sxs_fprintf(kErrorTrace, "GPRS: deactivation of CID %u not sent", info.Cid2Index.nCid);
            return;
        }
        (void)CFW_SetAoState(h, kDeactivating);
    } else if (state == kActive && info.nMsgId == API_PDP_CTXMODIFY_ACC) {
        if (!SendSmall(API_PDP_CTXMODIFY_ACC, api_PdpCtxModifyAcc_t{info.Cid2Index.nSmIndex}, sim)) {
            sxs_fprintf(kErrorTrace, "GPRS: modification of CID %u not accepted, no message", info.Cid2Index.nCid);
        }
    }
}

// Everything the application may look up after the event, such as QoS, address and DNS servers, is
// stored first; the event goes out last.
void TakeActivation(HAO h, GPRS_SM_INFO& info, CFW_SIM_ID sim, const api_PdpCtxActivateCnf_t& cnf)
{
    const UINT8 cid = info.Cid2Index.nCid;
    info.nActState = 1;
    TakeQos(info, cid, sim, cnf.QoS, cnf.QoSLen);
    LocalDefinition def;
    (void)ReadDefinition(cid, sim, def);
    TakeAddress(def, cnf.PDPAddLen, cnf.PDPAddress);
    // The length is the message's own claim, so it is capped at the size of the field before the
    // options are read. CID 1 uses the SIM's first pair, index 0.
    ReadDnsServers(cnf.ProtocolCfgOption, std::min<UINT32>(cnf.ProtocolCfgOptionLen, sizeof cnf.ProtocolCfgOption),
                   g.DnsServerIP[sim][cid - 1]);
    StoreDefinition(info, cid, sim, def);
    // The flow status is kept per SIM and may have changed before this context was active, so the
    // record takes the present one.
    info.nFlowCtr = g.flowCtrl[sim];
    (void)CFW_SetAoState(h, kActive);
    PostFromProc(h, info, sim, EV_CFW_GPRS_ACT_RSP, cid, 0, 1);
}

void TakeModification(HAO h, GPRS_SM_INFO& info, CFW_SIM_ID sim, const api_PdpCtxModifyInd_t& ind)
{
    const UINT8 cid = info.Cid2Index.nCid;
    TakeQos(info, cid, sim, ind.QoS, ind.QoSLen);
    LocalDefinition def;
    (void)ReadDefinition(cid, sim, def);
    // A modification without an address leaves the stored one alone; passing it to TakeAddress
    // would set the size to 0.
    if (ind.PDPAddLen >= 3) {
        TakeAddress(def, ind.PDPAddLen, ind.PDPAddress);
        StoreDefinition(info, cid, sim, def);
    }
}

// A network offer's procedure leaves nothing behind it.
void DropOffer(HAO h, GPRS_SM_INFO& info, CFW_SIM_ID sim)
{
    const UINT8 cid = info.Cid2Index.nCid;
    // GprsMTAoProc zeroes the record and sets no request, so nMsgId 0 marks an offer. A procedure
    // with a request of its own keeps its CID and definition here and is just unregistered.
    if (info.nMsgId == 0 && ValidCid(cid)) {
        if (!IsCidSavedInApp(cid, sim)) { (void)CFW_ReleaseCID(cid, sim); }
        (void)CFW_GprsRemovePdpCxt(cid, sim);
    }
    (void)CFW_UnRegisterAO(CFW_GPRS_SRV_ID, h);
}

// AndAccept means the message was taken and CFW_GprsAoProc must also arrange the modification
// acceptance.
enum class Taken { No, Yes, AndAccept };

// One stack message; whether it is this context's.
Taken Receive(HAO h, GPRS_SM_INFO& info, CFW_SIM_ID sim, UINT32 state, const CFW_EV& ev)
{
    // The first octet is the transaction index in most of these messages, but API_PSDATA_IND is
    // matched on it as an NSAPI.
    const UINT8 smIndex = BodyOf<UINT8>(ev);
    const bool mine = smIndex == info.Cid2Index.nSmIndex;
    const UINT8 cid = info.Cid2Index.nCid;
    switch (ev.nEventId) {
    case API_PDP_CTXSMINDEX_IND: {
        const auto ind = BodyOf<api_PdpCtxSmIndexInd_t>(ev);
        // The transaction index is what this message brings, so the match has to be by NSAPI: CID
        // 1, for example, waits for NSAPI 5. Later session messages are matched by the index
        // stored here.
        if (state != kActivating || ind.NSapi != info.Cid2Index.nNsapi) { return Taken::No; }
        info.Cid2Index.nSmIndex = ind.SmIndex;
        return Taken::Yes;
    }
    case API_PDP_CTXACTIVATE_CNF:
        if (state != kActivating || !mine) { return Taken::No; }
        TakeActivation(h, info, sim, BodyOf<api_PdpCtxActivateCnf_t>(ev));
        return Taken::Yes;
    case API_PDP_CTXACTIVATE_REJ:
        if (state != kActivating || !mine) { return Taken::No; }
        FailActivation(h, info, sim, BodyOf<api_PdpCtxActivateRej_t>(ev).Cause);
        return Taken::Yes;
    case API_PDP_CTXDEACTIVATE_IND:
        if (!mine || (state != kActivating && state != kDeactivating && state != kActive)) { return Taken::No; }
        // Before the activation is confirmed, a deactivation counts as its failure and is reported
        // with the cause. Afterwards it is a plain end.
        if (state == kActivating) {
            FailActivation(h, info, sim, BodyOf<api_PdpCtxDeactivateInd_t>(ev).Cause);
        } else {
            // This needs the record's CID and bOwnAddr, so it must run before EndProcedure removes
            // the procedure.
            ForgetNetworkAddress(info, sim);
            EndProcedure(h, info, sim, EV_CFW_GPRS_CXT_DEACTIVE_IND, 0, 0);
        }
        return Taken::Yes;
    case API_PDP_CTXDEACTIVATE_CNF:
        if (state != kDeactivating || !mine) { return Taken::No; }
        (void)CFW_GprsRemovePdpCxt(cid, sim);
        // This is the event of a finished activation too; type 0 tells them apart, as
        // TakeActivation posts 1 and FailActivation 0xF1.
        EndProcedure(h, info, sim, EV_CFW_GPRS_ACT_RSP, 0, 0);
        return Taken::Yes;
    case API_PDP_CTXMODIFY_IND:
        if (state != kActive) { return Taken::No; }
        if (!mine) {
            sxs_fprintf(kTrace, "warring!!ignore event Cid2Index.nSmIndex:%d, psInMsg->SmIndex=%d", info.Cid2Index.nSmIndex,
                        smIndex);
            return Taken::No;
        }
        TakeModification(h, info, sim, BodyOf<api_PdpCtxModifyInd_t>(ev));
        return Taken::AndAccept;
    case API_PSDATA_IND:
        if (state != kActive || smIndex != info.Cid2Index.nNsapi) { return Taken::No; }
        TakeDownlink(h, info, sim, ev);
        return Taken::Yes;
    default:
        return Taken::No;
    }
}

}  // namespace

void gprs::PostFromProc(HAO hAo, const GPRS_SM_INFO& info, CFW_SIM_ID sim, UINT32 event, UINT32 param1, UINT32 param2,
                        UINT8 type)
{
    UINT32 word = 0;
    (void)CFW_GetUTI(hAo, &word);
    // Keeps the UTI in the middle two octets, clears the low one and puts the SIM in the top:
    // 0x05001207 on SIM 1 gives 0x01001200.
    const UINT32 trans = (word & 0x00FFFF00u) | static_cast<UINT32>(sim) << 24;
    (void)CFW_PostGPRSNotifyEvent(event, param1, param2, trans, type, info.func);
}

// The event is posted before unregistering because its UTI is read through the handle and its
// callback from the record. Callers must use neither afterwards.
void gprs::EndProcedure(HAO hAo, GPRS_SM_INFO& info, CFW_SIM_ID sim, UINT32 event, UINT32 param2, UINT8 type)
{
    const UINT8 cid = info.Cid2Index.nCid;
    (void)CFW_SetAoState(hAo, kIdle);
    if (!IsCidSavedInApp(cid, sim)) { (void)CFW_ReleaseCID(cid, sim); }
    PostFromProc(hAo, info, sim, event, cid, param2, type);
    (void)CFW_UnRegisterAO(CFW_GPRS_SRV_ID, hAo);
}

// Sends nothing itself: it records the request and UTI and asks for the procedure to continue, and
// Start then sends the acceptance. Without a procedure for the CID it still reports success.
extern "C" UINT32 CFW_GprsCtxModifyAcc(UINT16 nUTI, UINT8 nCid, CFW_SIM_ID nSimID)
{
    if (!ValidCid(nCid)) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    GPRS_SM_INFO* info = nullptr;
    const HAO h = FindProc(nCid, nSimID, &info);
    if (h == 0) { return ERR_SUCCESS; }
    UINT32 word = 0;
    (void)CFW_GetUTI(h, &word);
    // A UTI in use elsewhere is only traced and is set all the same. The procedure's present UTI
    // skips the check.
    if (CFW_TRANS_UTI(word) != nUTI && CFW_IsFreeUTI(nUTI, CFW_GPRS_SRV_ID) != ERR_SUCCESS) {
        sxs_fprintf(kTrace, "GPRS: UTI %u of the modification acceptance is in use", nUTI);
    }
    info->nMsgId = API_PDP_CTXMODIFY_ACC;
    (void)CFW_SetUTI(h, nUTI, 0);
    (void)CFW_SetAoProcCode(h, CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_GprsAoProc(HAO hAo, CFW_EV* pEvent)
{
    if (hAo == 0 || pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    auto* info = static_cast<GPRS_SM_INFO*>(CFW_GetAoUserData(hAo));
    // Preset to an invalid SIM, so a value left unset fails the range check below.
    CFW_SIM_ID sim = CFW_SIM_COUNT;
    if (info == nullptr || CFW_GetSimID(hAo, &sim) != ERR_SUCCESS || sim >= CFW_SIM_COUNT) {
        return ERR_CFW_INVALID_HANDLE;
    }
    const UINT32 state = CFW_GetAoState(hAo);
    if (Started(pEvent)) {
        Start(hAo, *info, sim, state);
        return ERR_SUCCESS;
    }
    // An idle procedure expects no stack message. The code is set to not consumed first, while the
    // handle is still registered; DropOffer then removes the procedure.
    if (state == kIdle) {
        Consumed(hAo, false);
        DropOffer(hAo, *info, sim);
        return ERR_SUCCESS;
    }
    // A procedure that ended is gone: nothing may touch it after Receive.
    const Taken taken = Receive(hAo, *info, sim, state, *pEvent);
    // Compares the pointer without reading through it: once the procedure is unregistered, the
    // handle no longer yields this record.
    if (CFW_GetAoUserData(hAo) != info) { return ERR_SUCCESS; }
    if (taken != Taken::AndAccept) {
        Consumed(hAo, taken == Taken::Yes);
        return ERR_SUCCESS;
    }
    // The acceptance goes out when the procedure is started again; the message is consumed.
    UINT32 word = 0;
    (void)CFW_GetUTI(hAo, &word);
    (void)CFW_GprsCtxModifyAcc(CFW_TRANS_UTI(word), info->Cid2Index.nCid, sim);
    (void)CFW_SetAoProcCode(hAo, CFW_AO_PROC_CODE_CONSUMED | CFW_AO_PROC_CODE_CONTINUE);
    return ERR_SUCCESS;
}
