// Uplink RLC/MAC control messages written by RR: PACKET DOWNLINK ACK/NACK, PACKET RESOURCE
// REQUEST and PACKET CELL CHANGE FAILURE (TS 44.060 11.2).
#include "rr_bit_writer.h"
#include "rr_mac_cod.h"

namespace {

void PutChannelQuality(RrBitWriter& w, const u8* iLevel, const u8* iLevelPresent)
{
    for (int tn = 0; tn < 8; ++tn) {
        w.Put(iLevelPresent[tn] ? 1 : 0, 1);
        if (iLevelPresent[tn]) { w.Put(iLevel[tn], 4); }
    }
}

u16 OctetsOf(long bits) { return static_cast<u16>((bits + 7) / 8); }

// Each "more follows" bit a message ends with is written, 0 where nothing follows: the padding
// after a message is not all 0 bits, and a receiver would read a 1 of it as more content.
constexpr u8 kNothingFollows = 0;

}  // namespace

extern "C" long ENCODE_c_PDownlinkAckNack(u8* Buffer, long BitOffset, const c_PDownlinkAckNack* Source, long Capacity)
{
    const c_PDownlinkAckNack& s = *Source;
    RrBitWriter w(Buffer, OctetsOf(BitOffset + Capacity), static_cast<u16>(BitOffset));
    w.Put(0b000010, 6);
    w.Put(s.DlTFI, 5);
    w.PutOctets(s.AckNack_Desc, 72);
    w.Put(s.ChanReq_Desc_Present ? 1 : 0, 1);
    if (s.ChanReq_Desc_Present) { w.PutOctets(s.ChanReq_Desc, 24); }
    w.Put(s.C_Value, 6);
    w.Put(s.RxQual, 3);
    w.Put(s.Sign_Var, 6);
    PutChannelQuality(w, s.ILevelTN, s.ILevelTN_Present);
    w.Put(s.PFI_Present ? 1 : 0, 1);   // Release 99 additions
    if (s.PFI_Present) {
        w.Put(1, 1);
        w.Put(s.PFI, 7);
        w.Put(kNothingFollows, 1);     // no Release 5 additions
    }
    return w.Overflowed() ? -1 : w.Written();
}

extern "C" u16 rrp_EncodePResReq(u8* Buffer, const rrp_PResReq_t* Req, u16 Capacity)
{
    const rrp_PResReq_t& s = *Req;
    RrBitWriter w(Buffer, OctetsOf(Capacity));
    w.Put(0b000101, 6);
    w.Put(s.AccessType_Present ? 1 : 0, 1);
    if (s.AccessType_Present) { w.Put(s.AccessType, 2); }
    if (s.TLLI_Present) {
        w.Put(1, 1);
        w.Put(s.TLLI, 32);
    } else {
        w.Put(0, 1);
        w.Put(s.GlobalTfiIsDl ? 1 : 0, 1);
        w.Put(s.GlobalTfi, 5);
    }
    w.Put(s.BitLen != 0 ? 1 : 0, 1);
    if (s.BitLen != 0) { w.PutOctets(s.RACap + 1, s.BitLen); }
    w.PutOctets(s.ChanReq_Desc, 24);
    w.Put(s.ChangeMark_Present ? 1 : 0, 1);
    if (s.ChangeMark_Present) { w.Put(s.ChangeMark, 2); }
    w.Put(s.C_Value, 6);
    w.Put(s.Sign_Var_Present ? 1 : 0, 1);
    if (s.Sign_Var_Present) { w.Put(s.Sign_Var, 6); }
    PutChannelQuality(w, s.ILevelTN, s.ILevelTN_Present);
    w.Put(s.PFI_Present ? 1 : 0, 1);   // Release 99 additions
    if (s.PFI_Present) {
        w.Put(0b001, 3);               // no EGPRS BEP nor timeslot link quality measurements, a PFI
        w.Put(s.PFI, 7);
        w.Put(0, 1);                   // ADDITIONAL MS RAC INFORMATION AVAILABLE
        w.Put(0, 1);                   // RETRANSMISSION OF PRR
        w.Put(kNothingFollows, 1);     // no Release 5 additions
    }
    return w.Overflowed() ? 0 : w.Written();
}

extern "C" u16 rrp_EncodePCCFail(u8* Buffer, const rrp_PCCFail_t* Fail, u16 Capacity)
{
    RrBitWriter w(Buffer, OctetsOf(Capacity));
    w.Put(0b000000, 6);
    w.Put(Fail->TLLI, 32);
    w.Put(Fail->Arfcn, 10);
    w.Put(Fail->Bsic, 6);
    w.Put(Fail->Cause, 4);
    w.Put(kNothingFollows, 1);         // no Release 99 additions (UTRAN target cells)
    return w.Overflowed() ? 0 : w.Written();
}
