// Reading the SIM's cell-broadcast files into the selection: a chain of SIM-service procedures,
// one per file (STATUS for the size, then READ BINARY), in the order of the SIM's file list.
// An absent or empty file ends the chain; a file the card refuses to read is skipped.
#include <algorithm>

#include "cb_selection.h"
#include "cfw_cb.h"
#include "cfw_events.h"
#include "cfw_notify.h"
#include "cfw_stack_msgs.h"
#include "sim_core_internal.h"

CB_CTX_T cbCtx[CFW_SIM_COUNT];
CB_READFILE gCbReadFile[CFW_SIM_COUNT];

namespace {

using namespace cfw_sim;

constexpr UINT32 kCbTrace = SXS_TRC_MODULE(27) | SXS_TRC_LEVEL(2);
constexpr UINT8 kMaxRead = 255;   // READ BINARY carries its length in one octet

constexpr UINT8 kSimFiles[CB_SIM_FILE_COUNT] = {API_SIM_EF_CBMI, API_SIM_EF_CBMID, API_SIM_EF_CBMIR, API_SIM_EF_LP,
                                                API_SIM_EF_ELP};
constexpr UINT8 kUsimFiles[CB_SIM_FILE_COUNT] = {API_USIM_EF_CBMI, API_USIM_EF_CBMID, API_USIM_EF_CBMIR, API_SIM_EF_LP,
                                                 API_SIM_EF_ELP};

// A chain has a file procedure registered; the files are to be read again when it finishes.
bool g_chainBusy[CFW_SIM_COUNT];
bool g_readAgain[CFW_SIM_COUNT];

enum : UINT8 { kStart = 0, kStatus = 1, kRead = 2 };

struct ReadContext {
    CFW_CB_SIM_READ_REQ req;
    UINT8 state;
};

void BuildList(CFW_SIM_ID sim)
{
    const UINT8* files = g_cfw_sim_status[sim].UsimFlag ? kUsimFiles : kSimFiles;
    gCbReadFile[sim].nSimIndex = 0;
    std::copy_n(files, CB_SIM_FILE_COUNT, gCbReadFile[sim].CbSimFileList);
}

// From the first file again, with the list of the card's type and an empty selection.
UINT32 Restart(CFW_SIM_ID sim)
{
    g_readAgain[sim] = false;
    cfw_cb::ClearSelection(cbCtx[sim]);
    BuildList(sim);
    return CFW_CbReadFile(sim);
}

// The file procedure ends; the chain goes on with the next file, restarts, or stops.
void Finish(HAO hAo, CFW_SIM_ID sim, bool goOn)
{
    EndProcedure(hAo);
    g_chainBusy[sim] = false;
    const UINT32 r = g_readAgain[sim] ? Restart(sim) : goOn ? CFW_CbReadFile(sim) : ERR_SUCCESS;
    if (r != ERR_SUCCESS && r != CB_ERR_ALL_FILES_READ) { sxs_fprintf(kCbTrace, "CB: file chain of SIM %u stops: 0x%x", sim, r); }
}

void TakeContents(UINT8 file, std::span<const UINT8> data, CFW_SIM_ID sim)
{
    CB_CTX_T& ctx = cbCtx[sim];
    switch (file) {
    case API_SIM_EF_CBMI:
    case API_USIM_EF_CBMI: cfw_cb::AddIdentifiers(ctx, data, true); break;
    case API_SIM_EF_CBMID:
    case API_USIM_EF_CBMID: cfw_cb::AddIdentifiers(ctx, data, false); break;
    case API_SIM_EF_CBMIR:
    case API_USIM_EF_CBMIR: cfw_cb::TakeRanges(ctx, data); break;
    case API_SIM_EF_LP: cfw_cb::AddLanguageCodes(ctx, data); break;
    case API_SIM_EF_ELP: cfw_cb::AddLanguageNames(ctx, data); break;
    default: break;
    }
}

// The whole selection is known: reception switched on before goes on with it.
void LastFileDone(HAO hAo, CFW_SIM_ID sim)
{
    (void)CFW_PostNotifyEvent(EV_CFW_CB_SIM_READ_RSP, 0, 0, TransOf(hAo, sim), 0);
    if (cbCtx[sim].CbActiveStatus == 1 && cfw_cb::SendActivation(sim) != ERR_SUCCESS) {
        sxs_fprintf(kCbTrace, "CB: the new selection of SIM %u did not reach the stack", sim);
    }
}

void OnStatus(HAO hAo, ReadContext& rc, const api_SimElemFileStatusCnf_t& cnf, UINT32 bodyLen, CFW_SIM_ID sim)
{
    UINT16 size = 0;
    // A file the card does not have is an empty one.
    if (CFW_SimGoodSW(cnf.Sw1, cnf.Sw2) && bodyLen >= offsetof(api_SimFileCnf_t, Data) + 4) {
        if (CFW_GetSimType(sim)) {
            CFW_UsimEfStatus status{};
            CFW_UsimDecodeEFFcp(cnf.Data, &status);
            size = status.fileSize;
        } else {
            size = static_cast<UINT16>(cnf.Data[2] << 8 | cnf.Data[3]);
        }
    }
    cbCtx[sim].SimFileSize = size;
    if (size == 0) {
        if (rc.req.FileId == API_SIM_EF_ELP) { LastFileDone(hAo, sim); }
        Finish(hAo, sim, false);
        return;
    }
    if (SimReadBinaryReq(rc.req.FileId, 0, static_cast<UINT8>(std::min<UINT16>(size, kMaxRead)), sim) != ERR_SUCCESS) {
        Finish(hAo, sim, false);
        return;
    }
    rc.state = kRead;
}

void OnRead(HAO hAo, const ReadContext& rc, const api_SimReadBinaryCnf_t& cnf, UINT32 bodyLen, CFW_SIM_ID sim)
{
    if (CFW_SimGoodSW(cnf.Sw1, cnf.Sw2)) {
        const size_t held = bodyLen > offsetof(api_SimReadBinaryCnf_t, Data) ? bodyLen - offsetof(api_SimReadBinaryCnf_t, Data) : 0;
        const size_t n = std::min({static_cast<size_t>(cbCtx[sim].SimFileSize), static_cast<size_t>(kMaxRead), held,
                                   sizeof cnf.Data});
        TakeContents(rc.req.FileId, {cnf.Data, n}, sim);
    } else {
        sxs_fprintf(kCbTrace, "CB: file %u of SIM %u not read (%02x %02x), skipped", rc.req.FileId, sim, cnf.Sw1, cnf.Sw2);
    }
    if (rc.req.FileId == API_SIM_EF_ELP) { LastFileDone(hAo, sim); }
    Finish(hAo, sim, true);
}

UINT32 CFW_CbSimReadProc(HAO hAo, CFW_EV* pEvent)
{
    auto* rc = static_cast<ReadContext*>(CFW_GetAoUserData(hAo));
    const CFW_SIM_ID sim = CFW_GetSimCardID(hAo);
    if (rc == nullptr || pEvent == nullptr) { return ERR_CFW_INVALID_PARAMETER; }
    if (pEvent == CFW_AO_START) {
        Claim(hAo);
        if (rc->req.Mode != 0) {
            EndProcedure(hAo);
            return ERR_SUCCESS;
        }
        if (SimElemFileStatusReq(rc->req.FileId, sim) != ERR_SUCCESS) {
            Finish(hAo, sim, false);
            return ERR_SUCCESS;
        }
        rc->state = kStatus;
        return ERR_SUCCESS;
    }
    const UINT32 awaited = rc->state == kStatus ? API_SIM_ELEMFILESTATUS_CNF : rc->state == kRead ? UINT32{API_SIM_READBINARY_CNF} : 0u;
    // The SIM service serves one procedure of a SIM at a time: the answer awaited is this one's,
    // whatever its file octet says.
    const auto* cnf = Body<api_SimFileCnf_t>(pEvent);
    if (pEvent->nEventId != awaited || cnf == nullptr || pEvent->nParam2 < offsetof(api_SimFileCnf_t, Data)) {
        Decline(hAo);
        return ERR_SUCCESS;
    }
    Claim(hAo);
    if (rc->state == kStatus) {
        OnStatus(hAo, *rc, *cnf, pEvent->nParam2, sim);
    } else {
        OnRead(hAo, *rc, *cnf, pEvent->nParam2, sim);
    }
    return ERR_SUCCESS;
}

}  // namespace

extern "C" UINT32 CFW_CbInit(CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    sxs_fprintf(kCbTrace, "CFW_CbInit\n");
    (void)CFW_RegisterCreateAoProc(API_SMSCB_RECEIVE_IND, CB_Rec_Reg);
    cbCtx[nSimID] = CB_CTX_T{};
    g_chainBusy[nSimID] = false;
    return Restart(nSimID);
}

extern "C" UINT32 CFW_CbReadFile(CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    CB_READFILE& list = gCbReadFile[nSimID];
    if (list.nSimIndex >= CB_SIM_FILE_COUNT) {
        sxs_fprintf(kCbTrace, "CFW_CbReadFile,error nSimIndex:%d \n", list.nSimIndex);
        return CB_ERR_ALL_FILES_READ;
    }
    UINT8 uti = 0;
    const UINT32 free = CFW_GetFreeUTI(CFW_SIM_SRV_ID, &uti);
    if (free != ERR_SUCCESS) { return free; }
    sxs_fprintf(kCbTrace, "CFW_CbReadFile, nSimIndex:%d \n", list.nSimIndex);
    const UINT32 r = CFW_CbSimRead(0, list.CbSimFileList[list.nSimIndex], uti, nSimID);
    if (r != ERR_SUCCESS) {
        (void)CFW_RelaseUsingUTI(CFW_SIM_SRV_ID, uti);
        return r;
    }
    g_chainBusy[nSimID] = true;
    ++list.nSimIndex;
    return ERR_SUCCESS;
}

extern "C" UINT32 CFW_CbSimRead(UINT8 nMode, UINT8 FileId, UINT16 nUTI, CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS || nMode > 2) { return ERR_CFW_INVALID_PARAMETER; }
    if (CFW_IsFreeUTI(nUTI, CFW_SIM_SRV_ID) != ERR_SUCCESS) { return ERR_CFW_UTI_BUSY; }
    auto* rc = NewContext<ReadContext>();
    if (rc == nullptr) { return ERR_CFW_NOT_ENOUGH_MEMORY; }
    rc->req = CFW_CB_SIM_READ_REQ{nMode, 0, FileId};
    rc->state = kStart;
    return StartProcedure(CFW_CbSimReadProc, rc, nUTI, nSimID, false);
}

extern "C" UINT32 CFW_CbReadSimFilesAgain(CFW_SIM_ID nSimID)
{
    if (CFW_CheckSimId(nSimID) != ERR_SUCCESS) { return ERR_CFW_INVALID_PARAMETER; }
    if (g_chainBusy[nSimID]) {
        g_readAgain[nSimID] = true;
        return ERR_SUCCESS;
    }
    return Restart(nSimID);
}
