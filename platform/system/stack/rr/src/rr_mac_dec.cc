// Downlink RLC/MAC control blocks: the header, the address part and the hot-path messages
// (TS 44.060 10.3.1, 11.2).
#include <cstring>

#include "rr_mac_cod.h"
#include "rr_mac_ies.h"
#include "rr_trace.h"

namespace {

constexpr u8 kPacketAccessReject = 33;
constexpr u8 kPacketQueueingNotification = 6;
constexpr u8 kPacketPollingRequest = 4;

// Only for these types does ReadHeader read a presence bit for the persistence levels. For other
// types that bit already belongs to the address or the message body, and reading it would shift
// everything behind it.
bool HasPersistenceLevel(u8 type) { return type == 2 || type == 10 || type == 34 || type == 37; }

void ReadReject(MacReader& r, c_Reject_struct& d)
{
    // ReadHeader passes an uninitialised local here, and absent elements are not written below, so
    // the presence flags have to start at zero.
    std::memset(&d, 0, sizeof d);
    // The identity is chosen by a prefix: 0 TLLI, 10 packet request reference, 110 uplink TFI, 111
    // downlink TFI.
    if (!r.Bit()) {
        d.TLLI_Present = 1;
        d.TLLI = r.Get(32);
    } else if (!r.Bit()) {
        d.PReqRef_Present = 1;
        ReadPReqRef(r, d.PReqRef);
    } else if (!r.Bit()) {
        d.UplinkTFI_Present = 1;
        d.UplinkTFI = static_cast<u8>(r.Get(5));
    } else {
        d.DownlinkTFI_Present = 1;
        d.DownlinkTFI = static_cast<u8>(r.Get(5));
    }
    d.Wait_Present = r.Bit();
    if (d.Wait_Present) {
        d.WaitIndication = static_cast<u8>(r.Get(8));
        d.WaitIndicationSize = r.Bit();
    }
}

// The prefixes differ from those in ReadReject: 00 uplink TFI, 01 downlink TFI, 10 TLLI, 110 TQI,
// 111 packet request reference. MessageType must be set already, since two message types append
// further fields to their address.
void ReadAddress(MacReader& r, c_MacCtrlHder& d)
{
    if (!r.Bit()) {
        if (!r.Bit()) {
            d.UplinkTFI_Present = 1;
            d.UplinkTFI = static_cast<u8>(r.Get(5));
        } else {
            d.DownlinkTFI_Present = 1;
            d.DownlinkTFI = static_cast<u8>(r.Get(5));
        }
    } else if (!r.Bit()) {
        d.TLLI_Present = 1;
        d.TLLI = r.Get(32);
    } else if (r.Bit()) {
        d.PReqRef_Present = 1;
        ReadPReqRef(r, d.PReqRef);
        // Only this message has a TQI right behind the request reference.
        if (d.MessageType == kPacketQueueingNotification) {
            d.TQIInd.data[d.TQIInd.items++] = static_cast<u16>(r.Get(16));
        }
    } else {
        d.TQI_Present = 1;
        d.TQI = static_cast<u16>(r.Get(16));
    }
    if (d.MessageType == kPacketPollingRequest) {
        d.TypeOfAck_Present = 1;
        d.TypeOfAck = r.Bit();
    }
}

// Optional octets of a payload type 2 block; false when the block ends with them (a segment).
bool ReadOptionalOctets(MacReader& r, c_MacCtrlHder& d)
{
    d.RBSN = r.Bit();
    d.RTI_Present = 1;
    d.RTI = static_cast<u8>(r.Get(5));
    d.FS = r.Bit();
    // These first eight bits, RBSN, RTI, FS and this one, make up one octet. The bit tells whether
    // a second octet with PR, TFI and D follows.
    const u8 ac = r.Bit();
    if (ac) {
        d.Opt_Present = 1;
        d.PR = static_cast<u8>(r.Get(2));
        d.TFI = static_cast<u8>(r.Get(5));
        d.D = r.Bit();
    }
    // RBSN 0 with FS 1 is a whole message and decoding goes on. RBSN 1 with FS 1 ends here. RBSN 0
    // with FS 0 ends here only if the second octet was present; without it the message type is
    // still read.
    const bool segment = d.FS == d.RBSN;
    return !(segment && (ac || d.FS == 1));
}

void ReadFixedBitmap(MacReader& r, u8& blocksOrPeriods, u8& bitmapLen, u8* bitmap, u8& bits)
{
    // A 1 means no length is given and the bitmap fills the rest of the block; bitmapLen 0 then
    // tells rrp_HdleFixed which form it was. Otherwise one bit selects blocks or block periods and
    // 7 bits give a length of up to 127 bits.
    if (r.Bit()) {
        bitmapLen = 0;
        // Left may be negative once the reader has run past the end, so it is limited to 0.
        ReadBitmap(r, bitmap, bits, r.Left() > 0 ? r.Left() : 0);
    } else {
        blocksOrPeriods = r.Bit();
        bitmapLen = static_cast<u8>(r.Get(7));
        ReadBitmap(r, bitmap, bits, bitmapLen);
    }
}

}  // namespace

extern "C" long DECODE_c_Reject_struct(const u8* Buffer, long BitOffset, c_Reject_struct* Destin, long Length)
{
    // ReadReject has no result of its own, so the lambda supplies the 1 that stands for success.
    return DecodeRecord(Buffer, BitOffset, Destin, Length, [](MacReader& r, c_Reject_struct& d) {
        ReadReject(r, d);
        return 1L;
    });
}

namespace {

// Reads strictly in transmission order, because each optional part decides where the next one
// starts. A segment counts as success too, but without MessageType_Present, which the caller has
// to test before it uses MessageType.
long ReadHeader(MacReader& r, c_MacCtrlHder& d)
{
    d.PayloadType = static_cast<u8>(r.Get(2));
    d.RRBP = static_cast<u8>(r.Get(2));
    d.SP = r.Bit();
    r.Skip(3);   // USF
    if (d.PayloadType == 2) {
        if (!ReadOptionalOctets(r, d)) { return 1; }   // a segment: the optional octets are all
    }
    d.MessageType_Present = 1;
    d.MessageType = static_cast<u8>(r.Get(6));
    r.Skip(2);   // PAGE_MODE
    // The reject list takes the place of persistence levels and address: type 33 is not below 32,
    // so ReadAddress is skipped for it.
    if (d.MessageType == kPacketAccessReject) {
        ReadReject(r, d.PAccRej.Reject);
        while (r.Left() > 0 && r.Bit()) {   // the list ends with the block at the latest
            c_Reject_struct extra;
            ReadReject(r, extra);
            auto& add = d.PAccRej.Add_Reject;
            // Entries beyond the array are still read, to stay in step with the bit stream, and
            // then dropped.
            if (add.items < RR_MAX_ADD_REJECT) { add.data[add.items++] = extra; }
        }
    } else if (HasPersistenceLevel(d.MessageType) && r.Bit()) {
        // Four levels of 4 bits each, one for each radio priority.
        for (u8& level : d.PersistenceLevel.data) { level = static_cast<u8>(r.Get(4)); }
        d.PersistenceLevel.items = 4;
    }
    // In the 6-bit type, the values from 32 upwards are distribution messages, which go to all
    // mobiles and have no address.
    if (d.MessageType < 32) { ReadAddress(r, d); }
    return 1;
}

}  // namespace

extern "C" long DECODE_c_MacCtrlHder(const u8* Buffer, long BitOffset, c_MacCtrlHder* Destin, long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, ReadHeader);
}

namespace {

// Returns 0 when the message is not in the GPRS form. Elements are read in the order of the
// message, each behind its presence bit, so no read may be left out even if its value is not
// needed.
long ReadUplinkAckNack(MacReader& r, c_PUplinkAckNack& d)
{
    if (!IsGprsForm(r, "EDGE part in the message\n")) { return 0; }
    d.ChCodingCmd = static_cast<u8>(r.Get(2));
    for (u8& octet : d.AckNack_Desc) { octet = static_cast<u8>(r.Get(8)); }
    d.ContResTLLI_Present = r.Bit();
    if (d.ContResTLLI_Present) { d.ContResTLLI = r.Get(32); }
    d.PTA_Present = r.Bit();
    if (d.PTA_Present) { ReadPTimingAdvance(r, d.PTA); }
    d.PwrCtrl_Present = r.Bit();
    if (d.PwrCtrl_Present) { ReadPwrCtrlParam(r, d.PwrCtrl); }
    // The 6-bit length is coded minus one: 0 skips 1 bit, 63 skips 64.
    if (r.Bit()) { r.Skip(r.Get(6) + 1); }   // extension bits
    d.FixedAlloc_Present = r.Bit();
    if (d.FixedAlloc_Present) {
        d.FinalAlloc = r.Bit();
        // Two forms of a fixed allocation: 0 brings just a timeslot override, 1 a new allocation
        // with its starting time, optional timeslots and bitmap.
        if (!r.Bit()) {
            d.TsOverride_Present = 1;
            d.TsOverride = static_cast<u8>(r.Get(8));
        } else {
            d.StartTime_Present = 1;
            ReadSfnDesc(r, d.StartTime);
            d.TsAlloc_Present = r.Bit();
            if (d.TsAlloc_Present) { d.TsAlloc = static_cast<u8>(r.Get(8)); }
            ReadFixedBitmap(r, d.BlocksOrPeriods, d.BitmapLen, d.Bitmap, d.BitmapBits);
        }
    }
    // Later additions to the message; a block that ends here simply lacks them, and the presence
    // flags are not set.
    if (r.Left() > 0 && r.Bit()) {
        d.ExtTA_Present = r.Bit();
        if (d.ExtTA_Present) { d.ExtTA = static_cast<u8>(r.Get(2)); }
        d.TbfEst_Present = 1;
        d.TbfEst = r.Bit();
    }
    return 1;
}

long ReadDownlinkAssignment(MacReader& r, c_PDownlink_Assignment_Msg& d)
{
    if (!IsGprsForm(r, "Bad Packet Downlink Assignment\n")) { return 0; }
    d.MacMode = static_cast<u8>(r.Get(2));
    d.RlcMode = r.Bit();
    d.CtrlAck = r.Bit();
    d.TsAlloc = static_cast<u8>(r.Get(8));
    ReadPTimingAdvance(r, d.PTA);
    ReadP0(r, d.P0, &d.BtsPwrCtrlMode, d.PrMode, d.P0_Present);
    d.FreqParam_Present = r.Bit();
    // The frequency parameters have no length field, so after a failure the position of whatever
    // follows is unknown and the whole message is given up.
    if (d.FreqParam_Present && !ReadFreqParam(r, d.FreqParam)) { return 0; }
    d.DlTFI_Present = r.Bit();
    if (d.DlTFI_Present) { d.DlTFI = static_cast<u8>(r.Get(5)); }
    d.PwrCtrl_Present = r.Bit();
    if (d.PwrCtrl_Present) { ReadPwrCtrlParam(r, d.PwrCtrl); }
    d.StartTime_Present = r.Bit();
    if (d.StartTime_Present) { ReadSfnDesc(r, d.StartTime); }
    if (r.Bit()) {   // measurement mapping, not used
        // The first bit selects the form of the starting time, 13 bits relative or 16 absolute.
        // The next 13 bits complete the mapping; both skips are needed to reach the additions
        // behind it.
        r.Skip(r.Bit() ? 13 : 16);
        r.Skip(13);
    }
    if (r.Left() > 0 && r.Bit()) {
        // Skipped by width only, to get to the timing advance extension.
        if (r.Bit()) {
            r.Skip(7);
            if (r.Bit()) { r.Skip(4); }
        }
        d.ExtTA_Present = r.Bit();
        if (d.ExtTA_Present) { d.ExtTA = static_cast<u8>(r.Get(2)); }
    }
    return 1;
}

}  // namespace

extern "C" long DECODE_c_PUplinkAckNack(const u8* Buffer, long BitOffset, c_PUplinkAckNack* Destin, long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, ReadUplinkAckNack);
}

extern "C" long DECODE_c_PDownlink_Assignment_Msg(const u8* Buffer, long BitOffset, c_PDownlink_Assignment_Msg* Destin,
                                                  long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, ReadDownlinkAssignment);
}

namespace {

void ReadDynamic(MacReader& r, c_Dynamic_Alloc_struct& d)
{
    d.ExtDynAlloc = r.Bit();
    ReadP0(r, d.P0, nullptr, d.PrMode, d.P0_Present);
    d.UsfGranularity = r.Bit();
    // The structure also occurs outside a PACKET UPLINK ASSIGNMENT, where it has no TFI. The flag
    // shared through IsPUlAss must be right before the call, otherwise all later fields are read
    // from the wrong position.
    if (IsPUlAss) {
        d.UplinkTFI_Present = r.Bit();
        if (d.UplinkTFI_Present) { d.UplinkTFI = static_cast<u8>(r.Get(5)); }
    }
    d.RlcDataBlocksGranted_Present = r.Bit();
    if (d.RlcDataBlocksGranted_Present) { d.RlcDataBlocksGranted = static_cast<u8>(r.Get(8)); }
    d.StartTime_Present = r.Bit();
    if (d.StartTime_Present) { ReadSfnDesc(r, d.StartTime); }
    d.Alpha_Present = r.Bit();
    if (d.Alpha_Present) { d.Alpha = static_cast<u8>(r.Get(4)); }
    for (int tn = 0; tn < 8; ++tn) {
        d.Tn_Present[tn] = r.Bit();
        if (!d.Tn_Present[tn]) { continue; }
        d.Usf[tn] = static_cast<u8>(r.Get(3));
        // Gammas are sent only if an alpha was: an assigned timeslot takes 3 bits without it and 8
        // with it, after its presence bit.
        if (d.Alpha_Present) { d.Gamma[tn] = static_cast<u8>(r.Get(5)); }
    }
}

// The timeslots or power control element sits at a different place depending on IsPUlAss: after P0
// in a PACKET UPLINK ASSIGNMENT, at the very start otherwise. The lambda reads the same element in
// both places.
long ReadFixed(MacReader& r, c_Fixed_Alloc_struct& d)
{
    auto timeslotsOrPower = [&] {
        if (!r.Bit()) {
            d.UlTsAlloc_Present = 1;
            d.UlTsAlloc = static_cast<u8>(r.Get(8));
        } else {
            d.PwrCtrl_Present = 1;
            ReadPwrCtrlParam(r, d.PwrCtrl);
        }
    };
    if (IsPUlAss) {
        d.UplinkTFI_Present = r.Bit();
        if (d.UplinkTFI_Present) { d.UplinkTFI = static_cast<u8>(r.Get(5)); }
    } else {
        timeslotsOrPower();
    }
    d.FinalAlloc = r.Bit();
    d.DlCtrlTs = static_cast<u8>(r.Get(3));
    ReadP0(r, d.P0, &d.BtsPwrCtrlMode, d.PrMode, d.P0_Present);
    if (IsPUlAss) { timeslotsOrPower(); }
    r.Skip(1);
    ReadSfnDesc(r, d.StartTime);
    // A 1 stands for an allocation without a bitmap, which is answered with an error code instead
    // of an empty allocation.
    if (r.Bit()) {
        sxs_fprintf(RR_TRC_ERR, "Missing Alloc Bitmap in fixed allocation\n");
        return RR_MAC_ERR_NO_BITMAP;
    }
    ReadFixedBitmap(r, d.BlocksOrPeriods, d.BitmapLen, d.Bitmap, d.BitmapBits);
    return 1;
}

// Fixed order with two optional parts; alpha and gamma share one presence bit, so there is never
// one without the other.
void ReadSingle(MacReader& r, c_Single_Block_Alloc_struct& d)
{
    d.Tn = static_cast<u8>(r.Get(3));
    d.AlphaGamma_Present = r.Bit();
    if (d.AlphaGamma_Present) {
        d.Alpha = static_cast<u8>(r.Get(4));
        d.Gamma = static_cast<u8>(r.Get(5));
    }
    ReadP0(r, d.P0, &d.BtsPwrCtrlMode, d.PrMode, d.P0_Present);
    ReadSfnDesc(r, d.StartTime);
}

}  // namespace

extern "C" long DECODE_c_Dynamic_Alloc_struct(const u8* Buffer, long BitOffset, c_Dynamic_Alloc_struct* Destin, long Length)
{
    // Decodes the structure on its own, in whichever form IsPUlAss selects at the time of the
    // call.
    return DecodeRecord(Buffer, BitOffset, Destin, Length, [](MacReader& r, c_Dynamic_Alloc_struct& d) {
        ReadDynamic(r, d);
        return 1L;
    });
}

extern "C" long DECODE_c_Fixed_Alloc_struct(const u8* Buffer, long BitOffset, c_Fixed_Alloc_struct* Destin, long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, ReadFixed);
}

extern "C" long DECODE_c_Single_Block_Alloc_struct(const u8* Buffer, long BitOffset, c_Single_Block_Alloc_struct* Destin,
                                                   long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, [](MacReader& r, c_Single_Block_Alloc_struct& d) {
        ReadSingle(r, d);
        return 1L;
    });
}

namespace {

// Reads the common part, then one of three allocation forms, whose number in the message becomes
// AllocType, the value rrp_HdlePUlAss branches on. Result 0 means another form of the message or
// unusable frequency parameters; a negative one comes from ReadFixed.
long ReadUplinkAssignment(MacReader& r, c_PUplink_Assignment_Msg& d)
{
    if (!IsGprsForm(r, "EDGE Packet Uplink Assignment\n")) { return 0; }
    d.ChCodingCmd = static_cast<u8>(r.Get(2));
    d.TlliBlockCc = r.Bit();
    const long taAt = r.Read();
    ReadPTimingAdvance(r, d.PTA);
    // The timing advance element costs 2 bits when both its parts are absent, just their presence
    // bits; anything longer means that at least one part was there.
    d.PTA_Present = r.Read() - taAt > 2;
    d.FreqParam_Present = r.Bit();
    if (d.FreqParam_Present && !ReadFreqParam(r, d.FreqParam)) { return 0; }
    // Set for the allocation readers below, which then expect the uplink TFI.
    IsPUlAss = 1;
    long result = 0;
    switch (r.Get(2)) {
    case 1:
        d.AllocType = 1;
        ReadDynamic(r, d.Dyn);
        break;
    case 2:
        d.AllocType = 2;
        ReadSingle(r, d.Single);
        break;
    case 3:
        d.AllocType = 3;
        result = ReadFixed(r, d.Fixed);
        break;
    // No AllocType is set here, so the message gets through the decoder and the choice is left to
    // the caller.
    default:
        break;
    }
    // Reset before the result is looked at, so that an error from ReadFixed does not leave the
    // flag set for the next decoding.
    IsPUlAss = 0;
    if (result < 0) { return result; }
    // Both bits must be 1: the first announces the additions, the second the extended timing
    // advance in them.
    if (r.Left() > 0 && r.Get(2) == 3) {
        d.ExtTA_Present = 1;
        d.ExtTA = static_cast<u8>(r.Get(2));
    }
    return 1;
}

}  // namespace

extern "C" long DECODE_c_PUplink_Assignment_Msg(const u8* Buffer, long BitOffset, c_PUplink_Assignment_Msg* Destin,
                                                long Length)
{
    return DecodeRecord(Buffer, BitOffset, Destin, Length, ReadUplinkAssignment);
}
