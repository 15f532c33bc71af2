// The IEs the packet assignments and the uplink ack/nack share (TS 44.060 12).
#include "rr_mac_cod.h"
#include "rr_mac_ies.h"

#include <cstring>

#include "rr_frq.h"
#include "rr_trace.h"

// Turns the bit fields of shared information elements into records. The Read functions take fields
// from a running MacReader in the order they are sent, so one bit too many or too few shifts
// everything read after it. The DECODE functions put the same readers inside DecodeRecord, for an
// element decoded by itself, and give back the bits read. Absent fields are in general left
// unwritten, so the readers count on a record that was cleared beforehand.
void ReadPTimingAdvance(MacReader& r, c_PTiming_Advance_IE& d)
{
    d.TAValue_Present = r.Bit();
    if (d.TAValue_Present) { d.TAValue = static_cast<u8>(r.Get(6)); }
    d.TAIndex_Present = r.Bit();
    if (d.TAIndex_Present) {
        d.TAIndex = static_cast<u8>(r.Get(4));
        d.TATn = static_cast<u8>(r.Get(3));
    }
}

void ReadPwrCtrlParam(MacReader& r, c_Pwr_Ctrl_Param_IE& d)
{
    d.Alpha = static_cast<u8>(r.Get(4));
    for (int tn = 0; tn < 8; ++tn) {
        d.Gamma_Present[tn] = r.Bit();
        // A gamma of 0 is also a value that can be sent, so only Gamma_Present tells an absent
        // timeslot from it.
        d.Gamma[tn] = d.Gamma_Present[tn] ? static_cast<u8>(r.Get(5)) : 0;
    }
}

void ReadSfnDesc(MacReader& r, c_SFN_Desc_IE& d)
{
    d.Relative = r.Bit();
    if (d.Relative) {
        d.RFN = static_cast<u16>(r.Get(13));
    } else {
        // T3 comes before T2 on the air. The absolute form takes 16 bits after the flag, the
        // relative one 13.
        d.T1 = static_cast<u8>(r.Get(5));
        d.T3 = static_cast<u8>(r.Get(6));
        d.T2 = static_cast<u8>(r.Get(5));
    }
}

void ReadPReqRef(MacReader& r, c_PReqRef& d)
{
    d.RA = static_cast<u16>(r.Get(11));
    d.T1 = static_cast<u8>(r.Get(5));
    d.T3 = static_cast<u8>(r.Get(6));
    d.T2 = static_cast<u8>(r.Get(5));
}

void ReadP0(MacReader& r, u8& p0, u8* btsPwrCtrlMode, u8& prMode, u8& present)
{
    present = r.Bit();
    // When absent, one bit is consumed and the caller's p0 and modes keep what they held.
    if (!present) { return; }
    p0 = static_cast<u8>(r.Get(4));
    if (btsPwrCtrlMode != nullptr) { *btsPwrCtrlMode = r.Bit(); }
    prMode = r.Bit();
}

// Bits are only ever set, never cleared, so the caller must pass a bitmap that is all 0.
void ReadBitmap(MacReader& r, u8* bitmap, u8& copied, long bits)
{
    copied = 0;
    for (long i = 0; i < bits; ++i) {
        // Bits past the 128th are still read, though dropped, to leave the reader at the field
        // after the bitmap.
        const u8 bit = r.Bit();
        if (i < 128) {
            // The first bit sent is the top bit of the first octet: bit 10 goes to octet 1 as 0x80
            // >> 2 = 0x20.
            if (bit) { bitmap[i / 8] |= static_cast<u8>(0x80 >> (i % 8)); }
            copied = static_cast<u8>(i + 1);
        }
    }
}

// The two-bit Encoding picks one of four forms. Only the last, a frequency list in the message
// itself, can return false: it runs past the block, does not decode, or finds no memory.
bool ReadFreqParam(MacReader& r, c_Freq_Param_IE& d)
{
    d.TSC = static_cast<u8>(r.Get(3));
    d.Encoding = static_cast<u8>(r.Get(2));
    switch (d.Encoding) {
    case 0:
        d.ARFCN = static_cast<u16>(r.Get(10));
        return true;
    case 1:
        d.MAIO = static_cast<u8>(r.Get(6));
        d.MaNb = static_cast<u8>(r.Get(4));
        d.ChangeMark1_Present = r.Bit();
        if (d.ChangeMark1_Present) {
            d.ChangeMark1 = static_cast<u8>(r.Get(2));
            // The second change mark has its own presence bit, which is sent only when the first
            // mark is there.
            d.ChangeMark2_Present = r.Bit();
            if (d.ChangeMark2_Present) { d.ChangeMark2 = static_cast<u8>(r.Get(2)); }
        }
        return true;
    case 2: {
        d.MAIO = static_cast<u8>(r.Get(6));
        ed_GprsMa_t& ma = d.GprsMa;
        ma.Hsn = d.HSN = static_cast<u8>(r.Get(6));
        ma.RflNbList_Present = r.Bit();
        if (ma.RflNbList_Present) {
            // The first number follows the presence bit directly, and a 1 bit announces each
            // further one. The test of Left ends the list when the block is used up.
            do {
                const u8 rfl = static_cast<u8>(r.Get(4));
                // Numbers beyond the table are read and dropped, which keeps the following fields
                // aligned.
                if (ma.RflNbList.items < RR_MAX_RFL_NB_IN_MA) { ma.RflNbList.data[ma.RflNbList.items++] = rfl; }
            } while (r.Left() > 0 && r.Bit());
        }
        // A 0 selects the bitmap. A 1 is followed by another bit that tells whether an index list
        // comes at all.
        if (!r.Bit()) {
            ma.MaBitMap_Present = 1;
            ma.MaLen_Present = 1;
            ma.MaLen = static_cast<u8>(r.Get(6));
            // The length is sent less one, so 0 to 63 stand for 1 to 64 bits.
            ReadBitmap(r, ma.MaBitMap.data, ma.MaBitMap.bits, ma.MaLen + 1);
        } else if (r.Bit()) {   // an index list, itself optional
            ma.ArfcnIdxList_Present = 1;
            do {
                const u8 idx = static_cast<u8>(r.Get(6));
                if (ma.ArfcnIdxList.items < sizeof ma.ArfcnIdxList.data) { ma.ArfcnIdxList.data[ma.ArfcnIdxList.items++] = idx; }
            } while (r.Left() > 0 && r.Bit());
        }
        return true;
    }
    default: {
        d.MAIO = static_cast<u8>(r.Get(6));
        d.HSN = static_cast<u8>(r.Get(6));
        // The four-bit length is sent less three, which gives lists of 3 to 18 octets.
        const u16 octets = static_cast<u16>(r.Get(4) + 3);
        if (r.Left() < octets * 8) {
            sxs_fprintf(RR_TRC_ERR, "RR: MA frequency list of %u octets beyond the block", octets);
            return false;
        }
        // A list that does not decode makes the frequency parameters, and so the message, invalid.
        const s16 nb = rr_DecFrqListAt(r.Buffer(), static_cast<u16>(r.Pos()), static_cast<u16>(octets * 8), d.ArfcnL);
        // The list decoder works on the buffer from a copy of the position and does not move the
        // reader, so the list is skipped here.
        r.Skip(octets * 8);
        if (nb == RR_FRQ_LIST_NO_MEMORY) {
            sxs_fprintf(RR_TRC_ERR, "RR: no memory to decode an MA frequency list, message not taken");
            return false;
        }
        if (nb < 0) {
            sxs_fprintf(RR_TRC_ERR, "RR: MA frequency list of %u octets does not decode", octets);
            return false;
        }
        d.NbArfcn = static_cast<u8>(nb);
        return true;
    }
    }
}

// Consumes the form bit, so a message reader must call it exactly where that bit stands and go on
// only when it returns true.
bool IsGprsForm(MacReader& r, const char* trace)
{
    if (r.Bit() == 0) { return true; }
    sxs_fprintf(RR_TRC_ERR, "%s", trace);
    return false;
}

extern "C" long DECODE_c_Freq_Param_IE(const u8* Buffer, long BitOffset, c_Freq_Param_IE* Destin, long Length)
{
    // A refused element becomes -1, which DecodeRecord hands on instead of a bit count. The record
    // may then be partly filled.
    return DecodeRecord(Buffer, BitOffset, Destin, Length,
                        [](MacReader& r, c_Freq_Param_IE& d) { return ReadFreqParam(r, d) ? 1L : -1L; });
}

extern "C" long DECODE_c_PTiming_Advance_IE(const u8* Buffer, long BitOffset, c_PTiming_Advance_IE* Destin, long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, [](MacReader& r, c_PTiming_Advance_IE& d) {
        ReadPTimingAdvance(r, d);
        return 1L;
    });
}

extern "C" long DECODE_c_Pwr_Ctrl_Param_IE(const u8* Buffer, long BitOffset, c_Pwr_Ctrl_Param_IE* Destin, long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, [](MacReader& r, c_Pwr_Ctrl_Param_IE& d) {
        ReadPwrCtrlParam(r, d);
        return 1L;
    });
}

extern "C" long DECODE_c_SFN_Desc_IE(const u8* Buffer, long BitOffset, c_SFN_Desc_IE* Destin, long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, [](MacReader& r, c_SFN_Desc_IE& d) {
        ReadSfnDesc(r, d);
        return 1L;
    });
}

extern "C" long DECODE_c_PReqRef(const u8* Buffer, long BitOffset, c_PReqRef* Destin, long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, [](MacReader& r, c_PReqRef& d) {
        ReadPReqRef(r, d);
        return 1L;
    });
}
