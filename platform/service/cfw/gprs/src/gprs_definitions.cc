// The stored context definitions and requested QoS of each SIM and CID.
#include <cstring>

#include "cfw_task.h"
#include "gprs_internal.h"

using namespace gprs;

// The state the service's sources share: CID bits, saved marks, flow control, definitions and QoS,
// each indexed by SIM. The per-context lists use CID - 1, so CID 1 is entry 0.
gprs::Tables gprs::g;

namespace {

// Accepts null and partly built definitions, so CFW_GprsSetPdpCxt can use it both for the old
// entry and after a failed copy.
void FreeDefinition(CFW_GPRS_PDPCONT_INFO* def)
{
    if (def == nullptr) { return; }
    for (UINT8* p : {def->pApn, def->pApnUser, def->pApnPwd, def->pPdpAddr}) {
        if (p != nullptr) { (void)CSW_Free(p); }
    }
    (void)CSW_Free(def);
}

// A heap copy of `size` bytes (the buffer `room` bytes long, zero-filled past the copy).
bool CopyField(UINT8*& to, const UINT8* from, UINT8 size, UINT8 room)
{
    to = static_cast<UINT8*>(CSW_Malloc(room));
    if (to == nullptr) { return false; }
    std::memset(to, 0, room);
    // `from` may be null when size is 0. The caller sees to it that size does not exceed room.
    if (size != 0) { std::memcpy(to, from, size); }
    return true;
}

bool DefinitionArgumentsValid(UINT8 cid, const CFW_GPRS_PDPCONT_INFO* p)
{
    return ValidCid(cid) && p != nullptr && p->nPdpType < 2 && p->nDComp < 4 && p->nHComp < 5;
}

// Kept apart from FieldsPresent because the caller answers differently: a field too long gives
// ERR_CFW_INVALID_COMMAND, a size without its buffer gives ERR_CFW_INVALID_PARAMETER.
bool FieldsFit(const CFW_GPRS_PDPCONT_INFO& p)
{
    return p.nApnSize <= CFW_GPRS_APN_MAX && p.nApnPwdSize <= CFW_GPRS_PASSWORD_MAX &&
           p.nApnUserSize <= CFW_GPRS_USER_MAX && p.nPdpAddrSize <= CFW_GPRS_PDP_ADDR_MAX;
}

bool FieldsPresent(const CFW_GPRS_PDPCONT_INFO& p)
{
    return (p.nApnSize == 0 || p.pApn != nullptr) && (p.nApnPwdSize == 0 || p.pApnPwd != nullptr) &&
           (p.nApnUserSize == 0 || p.pApnUser != nullptr) && (p.nPdpAddrSize == 0 || p.pPdpAddr != nullptr);
}

}  // namespace

// Points info at the object's own arrays, so a definition can be read without heap memory. A plain
// copy of the object would still point into the first one, so hand it on by reference.
gprs::LocalDefinition::LocalDefinition() : info{}, apn{}, address{}, user{}, password{}
{
    info.pApn = apn;
    info.pPdpAddr = address;
    info.pApnUser = user;
    info.pApnPwd = password;
}

// The result must be checked: for a CID without a definition it is CFW_GPRS_NO_DEFINITION and def
// stays as it was.
UINT32 gprs::ReadDefinition(UINT8 cid, CFW_SIM_ID sim, LocalDefinition& def)
{
    return CFW_GprsGetPdpCxt(cid, &def.info, sim);
}

// Builds the complete copy first and replaces the stored definition last, so a refused argument or
// a lack of memory leaves the old one in force. The caller keeps its own buffers.
extern "C" UINT32 CFW_GprsSetPdpCxt(UINT8 nCid, CFW_GPRS_PDPCONT_INFO* pPdpCont, CFW_SIM_ID nSimID)
{
    if (!DefinitionArgumentsValid(nCid, pPdpCont)) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    const CFW_GPRS_PDPCONT_INFO& in = *pPdpCont;
    if (!FieldsFit(in)) { return ERR_CFW_INVALID_COMMAND; }
    if (!FieldsPresent(in)) { return ERR_CFW_INVALID_PARAMETER; }
    auto* def = static_cast<CFW_GPRS_PDPCONT_INFO*>(CSW_Malloc(sizeof(CFW_GPRS_PDPCONT_INFO)));
    if (def == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    *def = CFW_GPRS_PDPCONT_INFO{.nPdpType = in.nPdpType, .nDComp = in.nDComp, .nHComp = in.nHComp,
                                 .nApnSize = in.nApnSize, .nPdpAddrSize = in.nPdpAddrSize,
                                 .nApnUserSize = in.nApnUserSize, .nApnPwdSize = in.nApnPwdSize,
                                 .pApnUser = nullptr, .pApnPwd = nullptr, .pApn = nullptr, .pPdpAddr = nullptr};
    // The text fields own exactly their size; the address always 18 bytes.
    const bool copied = (in.nApnSize == 0 || CopyField(def->pApn, in.pApn, in.nApnSize, in.nApnSize)) &&
                        (in.nApnPwdSize == 0 || CopyField(def->pApnPwd, in.pApnPwd, in.nApnPwdSize, in.nApnPwdSize)) &&
                        (in.nApnUserSize == 0 ||
                         CopyField(def->pApnUser, in.pApnUser, in.nApnUserSize, in.nApnUserSize)) &&
                        CopyField(def->pPdpAddr, in.pPdpAddr, in.nPdpAddrSize, CFW_GPRS_PDP_ADDR_MAX);
    // The copying stops at the first failure. The pointers not reached are still null from the
    // initialiser above, which is what lets FreeDefinition clean up.
    if (!copied) {
        FreeDefinition(def);
        return ERR_CFW_NOT_ENOUGH_MEMORY;
    }
    CFW_GPRS_PDPCONT_INFO*& slot = g.PdpContList[nSimID][nCid - 1];
    FreeDefinition(slot);
    slot = def;
    return ERR_SUCCESS;
}

// The caller must set each pointer in pPdpCont to a buffer or to null before the call. The sizes
// there are overwritten, not read as room, so buffers need the full documented lengths.
extern "C" UINT32 CFW_GprsGetPdpCxt(UINT8 nCid, CFW_GPRS_PDPCONT_INFO* pPdpCont, CFW_SIM_ID nSimID)
{
    if (!ValidCid(nCid) || pPdpCont == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    const CFW_GPRS_PDPCONT_INFO* def = g.PdpContList[nSimID][nCid - 1];
    if (def == nullptr) { return CFW_GPRS_NO_DEFINITION; }
    CFW_GPRS_PDPCONT_INFO& out = *pPdpCont;
    out.nPdpType = def->nPdpType;
    out.nDComp = def->nDComp;
    out.nHComp = def->nHComp;
    out.nApnSize = def->nApnSize;
    out.nApnUserSize = def->nApnUserSize;
    out.nApnPwdSize = def->nApnPwdSize;
    out.nPdpAddrSize = def->nPdpAddrSize;
    // Only the stored bytes are copied, with no terminator, so the text ends where nApnSize says.
    if (def->nApnSize != 0 && out.pApn != nullptr) { std::memcpy(out.pApn, def->pApn, def->nApnSize); }
    if (def->nApnUserSize != 0 && out.pApnUser != nullptr) { std::memcpy(out.pApnUser, def->pApnUser, def->nApnUserSize); }
    if (def->nApnPwdSize != 0 && out.pApnPwd != nullptr) { std::memcpy(out.pApnPwd, def->pApnPwd, def->nApnPwdSize); }
    if (out.pPdpAddr != nullptr) {
        // Without a stored address the whole 18-byte buffer is cleared. With one, only its own
        // bytes are written and the rest of the buffer keeps what it held.
        if (def->nPdpAddrSize == 0) {
            std::memset(out.pPdpAddr, 0, CFW_GPRS_PDP_ADDR_MAX);
        } else {
            std::memcpy(out.pPdpAddr, def->pPdpAddr, def->nPdpAddrSize);
        }
    }
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_GprsRemovePdpCxt(UINT8 nCid, CFW_SIM_ID nSimID)
{
    if (!ValidCid(nCid)) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    CFW_GPRS_PDPCONT_INFO*& slot = g.PdpContList[nSimID][nCid - 1];
    if (slot == nullptr) { return CFW_GPRS_NO_DEFINITION; }
    FreeDefinition(slot);
    // Without this the next set or remove would free the same definition again.
    slot = nullptr;
    return ERR_SUCCESS;
}

// The limits are the widths CFW_GprsApi2Qos unpacks: 3 bits for precedence, delay and reliability,
// 4 for peak and 5 for mean. The values are stored by copy.
extern "C" UINT32 CFW_GprsSetReqQos(UINT8 nCid, CFW_GPRS_QOS* pQos, CFW_SIM_ID nSimID)
{
    if (!ValidCid(nCid) || pQos == nullptr || pQos->nPrecedence >= 8 || pQos->nDelay >= 8 ||
        pQos->nReliability >= 8 || pQos->nPeak >= 16 || pQos->nMean >= 32) {
        return ERR_CFW_INVALID_PARAMETER;
    }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    g.pQosList[nSimID][nCid - 1] = *pQos;
    return ERR_SUCCESS;
}

// Unlike a definition, the QoS has no "not set" answer: for a valid CID the table entry is
// returned as it stands.
extern "C" UINT32 CFW_GprsGetReqQos(UINT8 nCid, CFW_GPRS_QOS* pQos, CFW_SIM_ID nSimID)
{
    if (!ValidCid(nCid) || pQos == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (const UINT32 r = CFW_CheckSimId(nSimID); r != ERR_SUCCESS) { return r; }
    *pQos = g.pQosList[nSimID][nCid - 1];
    return ERR_SUCCESS;
}
