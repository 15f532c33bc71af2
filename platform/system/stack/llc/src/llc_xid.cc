// Exchange identification: the default parameters and the check table, the XID field of
// received frames checked into the entity's table, adoption of what was accepted, and the
// field of our own XID, SABM and UA frames.
#include <cstring>

#include "llc_internal.h"

// Rows by SAPI index (1, 3, 5, 7, 9, 11); mD and mU in units of 16 octets.
const llc_LleDefPar_t llc_LleDefParam[LLC_NB_SAPI] = {
    {0, 50, 3, 400, 0, 0, 0, 0, 0},
    {3u << 27, 50, 3, 500, 1503, 1520, 1520, 16, 16},
    {5u << 27, 100, 3, 500, 1503, 760, 760, 8, 8},
    {0, 200, 3, 270, 0, 0, 0, 0, 0},
    {9u << 27, 200, 3, 500, 1503, 380, 380, 4, 4},
    {11u << 27, 400, 3, 500, 1503, 190, 190, 2, 2},
};

// Action: bit 0 range check, bit 1 not below the current value in ABM, bit 2 SAPIs 3, 5, 9, 11 only.
const llc_CheckXid_t llc_CheckXid[LLC_NB_XID_TYPE] = {
    {1, 0, 15, 1},  {4, 0, 0, 0},   {4, 0, 0, 4},     {2, 1, 4095, 1}, {1, 1, 15, 1},
    {2, 140, 1520, 1}, {2, 140, 1520, 7}, {2, 9, 24320, 5}, {2, 9, 24320, 7}, {1, 1, 255, 7},
    {1, 1, 255, 7}, {0, 0, 0, 0},   {0, 0, 0, 0},
};

namespace {

// The layer-3 parameters of the last checked field: offset in the frame window and length.
u16 g_l3Offset, g_l3Len;
// Tells an empty layer-3 parameter from an absent one, since both leave the length at 0. These
// values are shared by all entities and last until the next llc_CheckAndGetXid, so they must be
// used before it.
bool g_l3Seen;

}  // namespace

// Reads the parameter header at field[at]; FALSE when it or its value overruns the field.
bool llc_GetParLenXid(const u8* field, u16 fieldLen, u16 at, llc_XidParHdr_t& p)
{
    // Bit 7 selects a two-octet header with an 8-bit length; without it the length is 0 to 3. For
    // example 0x16 is type 5, length 2.
    const u8 o = field[at];
    u16 hdr = 1;
    p.type = (o >> 2) & 0x1F;
    if ((o & 0x80) != 0) {
        if (at + 1 >= fieldLen) { return false; }
        p.len = static_cast<u16>(((o & 3) << 6) | (field[at + 1] >> 2));
        hdr = 2;
    } else {
        p.len = o & 3;
    }
    p.value = static_cast<u16>(at + hdr);
    // Parameters are walked by adding value and length, so this bound keeps later reads inside the
    // field.
    return p.value + p.len <= fieldLen;
}

namespace {

bool InAbm() { return llc_StateOf(llc_SapiIdx(pLLCCtx->CurSapi)) == LLE_ABM; }

u32 CurrentValue(u8 type)
{
    const llc_LleCtx_t& lle = Lle();
    switch (type) {
    case XID_VERSION: return pLLCCtx->LlcVersion;
    case XID_T200: return lle.Sig.T200;
    case XID_N200: return lle.Sig.N200;
    case XID_N201_U: return lle.Sig.N201_U;
    case XID_N201_I: return lle.Usr.N201_I;
    // Converted to the 16-octet units of the XID field and of llc_CheckXid; the entity holds
    // octets.
    case XID_MU: return lle.Usr.MU / 16;
    case XID_KD: return lle.Usr.kD;
    case XID_KU: return lle.Usr.kU;
    default: return 0;
    }
}

}  // namespace

bool llc_CheckXidParRange(u8 type, u32 val)
{
    // Zero is accepted although the table's minimum for these two is 9.
    if ((type == XID_MD || type == XID_MU) && val == 0) { return true; }
    const llc_CheckXid_t& chk = llc_CheckXid[type];
    if ((chk.Action & 1) != 0 && (val < chk.Min || val > chk.Max)) { return false; }
    // SAPIs 1 and 7 need more than the table's minimum of 140: a value of 300 passes on SAPI 7 and
    // fails on SAPI 1.
    if (type == XID_N201_U && ((pLLCCtx->CurSapi == 1 && val < 400) || (pLLCCtx->CurSapi == 7 && val < 270))) {
        return false;
    }
    return true;
}

// In ABM, the types with Action bit 1 may grow but not shrink: with N201-I at 1503, 1000 is
// refused and 1510 accepted.
bool llc_CheckXidParVal(u8 type, u32 val)
{
    if (!InAbm() || (llc_CheckXid[type].Action & 2) == 0) { return true; }
    if (type == XID_MU) {
        if (val == 0) { return true; }
        // A current mU of 0 cannot be replaced by another value while in ABM.
        if (Lle().Usr.MU == 0) { return false; }
    }
    return val >= CurrentValue(type);
}

// Drops just the pointer; the table it refers to is part of the entity.
void llc_FreeXid(void) { Lle().Sig.XidRcv = nullptr; }

bool llc_IsXidParPresent(u8 Type) { return Lle().Sig.XidRcv != nullptr && Lle().Sig.XidRcv[Type].Present; }

// Walks the field twice: the first pass rejects the frame for bad headers or forbidden parameters,
// the second fills XidTab. A bad value rejects a response, while in a command it is marked in
// Status so that the answer can correct it. Nothing is adopted here; llc_UpdateWithXidPar does
// that.
bool llc_CheckAndGetXid(Msg_t* Frame, bool Narrow)
{
    llc_SigLlePar_t& sig = Lle().Sig;
    u16 frameLen = 0;
    u8* frame = llc_DataOf(Frame, &frameLen);
    const u8 type = pLLCCtx->RecFrmTyp;
    const bool response = (frame[0] & LLC_ADDR_CR) == 0 && (type == LLC_FRM_UA || type == LLC_FRM_XID);
    const bool signalling = pLLCCtx->CurSapi == 1 || pLLCCtx->CurSapi == 7;
    std::memset(sig.XidTab, 0, sizeof sig.XidTab);
    sig.XidRcv = sig.XidTab;
    g_l3Offset = g_l3Len = 0;
    g_l3Seen = false;
    const u8* field = frame + 2;
    const u16 fieldLen = frameLen >= 2 ? static_cast<u16>(frameLen - 2) : 0;

    // Parameters that reject the whole frame.
    bool seen[32] = {};
    for (u16 at = 0; at < fieldLen;) {
        llc_XidParHdr_t p;
        if (!llc_GetParLenXid(field, fieldLen, at, p)) { return false; }
        // A reset is accepted in an XID command alone, and there just as the first parameter.
        if ((p.type == XID_IOV_I && type == LLC_FRM_XID) || (p.type == XID_L3 && signalling) ||
            (p.type == XID_RESET && (type != LLC_FRM_XID || response)) || (p.type == XID_RESET && at != 0)) {
            return false;
        }
        at = static_cast<u16>(p.value + p.len);
    }
    for (u16 at = 0; at < fieldLen;) {
        llc_XidParHdr_t p {};
        (void)llc_GetParLenXid(field, fieldLen, at, p);   // each header was checked above
        at = static_cast<u16>(p.value + p.len);
        // The type has 5 bits and can exceed the table, so it is tested before indexing. In a
        // command, unknown types and repeats are skipped and the first occurrence counts.
        if (p.type >= LLC_NB_XID_TYPE || seen[p.type]) {
            if (response) { return false; }
            continue;
        }
        seen[p.type] = true;
        // Version and IOV-UI are ignored in ABM, even in a response.
        if ((p.type == XID_VERSION || p.type == XID_IOV_UI) && InAbm()) { continue; }
        if (p.type == XID_L3) {
            g_l3Seen = true;
            if (p.len != 0) {
                sig.XidTab[XID_L3].Present = true;
                // The field starts 2 octets into the frame, so 2 is added to make the offset
                // relative to the frame window.
                g_l3Offset = static_cast<u16>(2 + p.value);
                g_l3Len = p.len;
            }
            continue;
        }
        if (p.type == XID_RESET) { continue; }
        const llc_CheckXid_t& chk = llc_CheckXid[p.type];
        llc_XidRcv_t& par = sig.XidTab[p.type];
        if ((chk.Action & 4) != 0 && signalling) {
            if (response) { return false; }
            continue;
        }
        par.Present = true;
        // The size must match before the value is read; the table's sizes, at most 4, also keep
        // llc_GetXidParVal within 32 bits.
        if (p.len != chk.Size) {
            if (response) { return false; }
            par.Status |= 1;
            continue;
        }
        const u32 val = llc_GetXidParVal(field, p);
        if (!llc_CheckXidParRange(p.type, val) || !llc_CheckXidParVal(p.type, val)) {
            if (response) { return false; }
            par.Status |= 1;
        }
        par.Val = val;
    }
    IlBody_t* body = il_Body(Frame);
    if (!Narrow) { return true; }
    if (g_l3Len != 0) {
        // The window shrinks to the layer-3 parameters. With offset 40, g_l3Offset 8 and length 20
        // it becomes 48 to 68; the end is computed from the new offset, so the order matters.
        body->DataOffset = static_cast<u8>(body->DataOffset + g_l3Offset);
        body->DataLen = static_cast<u16>(body->DataOffset + g_l3Len);
    } else {
        body->DataOffset = 0;
        body->DataLen = 0;
    }
    return true;
}

u32 llc_GetXidParVal(const u8* field, const llc_XidParHdr_t& p)
{
    u32 val = 0;
    for (u16 i = 0; i < p.len; ++i) { val = val << 8 | field[p.value + i]; }
    return val;
}

// Writes in front of the window, so a field is built backwards: the value first, then its header.
// The caller must leave enough room before DataOffset.
void llc_InsertXidHdr(IlBody_t* Body, u8 Type, u16 Len)
{
    if (Len <= 3) {
        Body->Data[--Body->DataOffset] = static_cast<u8>(Type << 2 | Len);
        return;
    }
    Body->DataOffset -= 2;
    // Type 11 with length 50 gives 0xAC 0xC8, which llc_GetParLenXid reads back as the same pair.
    Body->Data[Body->DataOffset] = static_cast<u8>(0x80 | Type << 2 | ((Len >> 6) & 3));
    Body->Data[Body->DataOffset + 1] = static_cast<u8>((Len & 0x3F) << 2);
}

void llc_InsertXidParVal(IlBody_t* Body, u32 Val, u8 Size)
{
    Body->DataOffset = static_cast<u8>(Body->DataOffset - Size);
    u8* at = Body->Data + Body->DataOffset;
    // Most significant octet first: 1503 in two octets is 0x05 0xDF.
    for (u8 i = 0; i < Size; ++i) { at[i] = static_cast<u8>(Val >> (8 * (Size - 1 - i))); }
}

bool llc_XidHadEmptyL3(void) { return g_l3Seen && g_l3Len == 0; }

// Adopts the accepted values into the entity or the SIM's record. Refused ones get Status bit 1
// and our current value, which llc_BuildXidParamField then sends as the counter-proposal.
void llc_UpdateWithXidPar(void)
{
    llc_LleCtx_t& lle = Lle();
    if (lle.Sig.XidRcv == nullptr) { return; }
    for (u8 type = 0; type <= XID_KU; ++type) {
        llc_XidRcv_t& par = lle.Sig.XidRcv[type];
        if (!par.Present) { continue; }
        if ((par.Status & 1) != 0) {
            // These three have no current value in CurrentValue, so there is nothing to propose
            // and they are left out of the answer.
            if (type != XID_IOV_UI && type != XID_IOV_I && type != XID_MD) {
                par.Status |= 2;
                par.Val = CurrentValue(type);
            }
            continue;
        }
        switch (type) {
        case XID_VERSION: pLLCCtx->LlcVersion = static_cast<u8>(par.Val); break;
        case XID_IOV_UI: pLLCCtx->Iov_UI = par.Val; break;
        case XID_IOV_I: lle.Usr.Iov_I = par.Val; break;
        case XID_T200: lle.Sig.T200 = static_cast<u16>(par.Val); break;
        case XID_N200: lle.Sig.N200 = static_cast<u8>(par.Val); break;
        case XID_N201_U: lle.Sig.N201_U = static_cast<u16>(par.Val); break;
        case XID_N201_I: lle.Usr.N201_I = static_cast<u16>(par.Val); break;
        case XID_MU: lle.Usr.MU = par.Val * 16; break;
        case XID_KD: lle.Usr.kD = static_cast<u8>(par.Val); break;
        case XID_KU: lle.Usr.kU = static_cast<u8>(par.Val); break;
        default: break;
        }
    }
}

Msg_t* llc_BuildXidParamField(Msg_t* Msg, bool WithL3Par)
{
    // The corrections set by llc_UpdateWithXidPar take at most 20 octets with their headers, and
    // the layer-3 header takes up to 2.
    constexpr u16 kRoom = 32;
    Msg_t* msg = Msg;
    if (WithL3Par) {
        msg = llc_Reframe(Msg, kRoom);
    } else {
        // Msg is given up on both paths, so the caller has to go on with the returned block.
        llc_Free(Msg);
        msg = llc_NewDataMsg(RLU_DATA_REQ, LLC_XID_HEAD_ROOM + kRoom, 0);
    }
    IlBody_t* body = il_Body(msg);
    // The layer-3 octets already fill the window, so their header goes in first; the other
    // parameters are then put in front, with the highest type nearest to it.
    if (WithL3Par) { llc_InsertXidHdr(body, XID_L3, static_cast<u16>(body->DataLen - body->DataOffset)); }
    llc_SigLlePar_t& sig = Lle().Sig;
    if (sig.XidRcv != nullptr) {
        for (u8 type = 0; type < LLC_NB_XID_TYPE; ++type) {
            const llc_XidRcv_t& par = sig.XidRcv[type];
            if (!par.Present || (par.Status & 2) == 0) { continue; }
            const u8 size = llc_CheckXid[type].Size;
            llc_InsertXidParVal(body, par.Val, size);
            llc_InsertXidHdr(body, type, size);
        }
        // Ends the use of the received table, so a later field does not repeat these corrections.
        llc_FreeXid();
    }
    return msg;
}
