// Authentication through the SIM: the card runs its algorithm on the network's RAND (and on a
// USIM checks AUTN); the keys it gives are stored back on the card for the next connection.
#include <cstring>

#include "mm_tools.h"
#include "mm_trace.h"
#include "sim_file_table.h"
#include "sim_task.h"
#include "sxr_mem.h"

namespace {

constexpr u8 kUmtsSuccess = 0xDB;

const sim_Cnf_t* Cnf(void* answer) { return reinterpret_cast<const sim_Cnf_t*>(static_cast<MsgHead_t*>(answer) + 1); }

// Kc and its key sequence number as EF KC holds them (9 octets).
void WriteKc(u8 file, const u8* kc, u8 cksn)
{
    // A USIM without GSM access has no EF Kc: its refusal would count as a card error.
    if (file == API_USIM_EF_KC && (pMMCtx->mmsimIf.SimStatus & MM_SIM_NO_KC) != 0) { return; }
    u8 data[9];
    std::memcpy(data, kc, 8);
    data[8] = cksn;
    mm_WriteFileSim(file, data, sizeof data, 0);
}

// Takes one length-value element of a 3G answer; false when it would run past the answer.
bool TakeLv(const u8*& at, const u8* end, const u8*& value, u8& len, u8 maxLen)
{
    if (at >= end || at[0] > maxLen || at[0] > end - at - 1) { return false; }
    len = at[0];
    value = at + 1;
    at += 1 + len;
    return true;
}

// Stores the keys of a successful 3G answer; false when the answer is malformed.
bool StoreUmtsKeys(const sim_Cnf_t* cnf, u8 cksn, BOOL gsm)
{
    const u8* at = &cnf->Data[1];
    const u8* end = cnf->Data + sizeof cnf->Data;
    const u8 *res, *ck, *ik, *kc = nullptr;
    u8 resLen, ckLen, ikLen, kcLen = 0;
    if (!TakeLv(at, end, res, resLen, 16) || !TakeLv(at, end, ck, ckLen, 16) || !TakeLv(at, end, ik, ikLen, 16) ||
        ckLen != 16 || ikLen != 16) {
        return false;
    }
    (void)res;
    if (TakeLv(at, end, kc, kcLen, 8) && kcLen == 8) {
        WriteKc(gsm ? API_USIM_EF_KC : API_USIM_EF_KC_GPRS, kc, cksn);
    }
    u8 keys[33];
    keys[0] = cksn;
    std::memcpy(&keys[1], ck, 16);
    std::memcpy(&keys[17], ik, 16);
    mm_WriteFileSim(gsm ? API_USIM_EF_KEYS : API_USIM_EF_KEYS_PS, keys, sizeof keys, 0);
    return true;
}

}  // namespace

extern "C" void* mm_AuthenticationReq(u8 CKSN, const u8* RAND, const u8* AUTN, BOOL Gsm)
{
    const bool usim = (pMMCtx->mmsimIf.SimStatus & MM_SIM_USIM) != 0;
    void* answer;
    if (usim && AUTN != nullptr) {
        usim_RunUmtsAlgoReq_t r{};
        r.CKSN = CKSN;
        r.Data[0] = 16;
        std::memcpy(&r.Data[1], RAND, 16);
        r.Data[17] = 16;
        std::memcpy(&r.Data[18], AUTN, 16);
        answer = mm_SimExchange(SIM_RUN_UMTS_ALGO_REQ, &r, sizeof r, SIM_RUN_UMTS_ALGO_CNF);
    } else {
        sim_RunGsmAlgoReq_t r{};
        r.CKSN = CKSN;
        // A USIM's GSM context takes RAND with its length; a SIM takes the 16 octets alone.
        if (usim) {
            r.Rand[0] = 16;
            std::memcpy(&r.Rand[1], RAND, 16);
        } else {
            std::memcpy(r.Rand, RAND, 16);
        }
        answer = mm_SimExchange(SIM_RUN_GSM_ALGO_REQ, &r, sizeof r, SIM_RUN_GSM_ALGO_CNF);
    }
    const sim_Cnf_t* cnf = answer != nullptr ? Cnf(answer) : nullptr;
    const u16 sw = cnf != nullptr ? static_cast<u16>(cnf->Sw1 << 8 | cnf->Sw2) : 0;
    if (sw == 0x9804 || sw == 0x9862) { return answer; }
    bool ok = sw == 0x9000;
    if (ok && usim && AUTN != nullptr) {
        // 0xDB: keys follow; 0xDC: a synchronisation failure the caller answers with AUTS.
        if (cnf->Data[0] == kUmtsSuccess) { ok = StoreUmtsKeys(cnf, CKSN, Gsm); }
    } else if (ok) {
        // SIM: SRES then Kc; USIM's GSM context: 4, SRES, 8, Kc.
        const u8* kc = usim ? &cnf->Data[6] : &cnf->Data[4];
        if (usim && (cnf->Data[0] != 4 || cnf->Data[5] != 8)) {
            ok = false;
        } else {
            WriteKc(Gsm ? (usim ? API_USIM_EF_KC : API_SIM_EF_KC) : (usim ? API_USIM_EF_KC_GPRS : API_SIM_EF_KCGPRS), kc, CKSN);
        }
    }
    if (ok) { return answer; }
    sxs_fprintf(MM_TRC_ERR, "MM: authentication failed, status %04x", sw);
    if (answer != nullptr) { _sxr_HFree(&answer); }
    mm_SndSimErrInd(MM_SIM_ERR_AUTH);
    pMMCtx->mmsimIf.SimStatus = 0;
    return nullptr;
}
