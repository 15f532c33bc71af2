// IA Rest Octets (TS 44.018 10.5.2.16), read by hand: L and H are the bits of the padding
// pattern 0x2B at the same position and its complement.
#include "cod_ia_rest.h"

#include "cod_results.h"
#include "cod_trace.h"
#include "padded_bits.h"

namespace {

using cod::PaddedBits;

// Decodes the rest octets through one PaddedBits cursor that the helpers share, so the order of
// the reads is the message layout and a read added or dropped shifts what follows. The first two
// L/H bits choose the branch: HL is frequency parameters, LL carries nothing to decode, and HH
// goes on to plain flag bits that select the second part, a downlink or an uplink assignment.
// Presence flags are set but not cleared, so the caller must pass a zeroed structure.
constexpr long kMaxMobileAllocationOctets = 8;

// T3 comes before T2 in the message. The 16 bits 0x1947 split into 00011, 001010 and 00111: T1 3,
// T3 10, T2 7.
void ReadStartingTime(PaddedBits& bits, c_TStartingTime& time)
{
    time.T1 = static_cast<UINT8>(bits.Read(5));
    time.T3 = static_cast<UINT8>(bits.Read(6));
    time.T2 = static_cast<UINT8>(bits.Read(5));
}

// { L | H { 0 | 1 < Extended RA : bit (5) > } }, read only when bits remain.
void ReadExtendedRa(PaddedBits& bits, c_IA_Rest_Octets& rest)
{
    // The order of the tests matters: both reads move the cursor, and the flag exists only after
    // an H.
    if (bits.Remaining() > 0 && bits.ReadH() && bits.ReadFlag()) {
        rest.Extended_RA = static_cast<UINT8>(bits.Read(5));
        rest.Extended_RA_Present = 1;
    }
}

// H L < Frequency parameters, before time > ::= < length : bit (6) >
//   { null | 00 < MAIO : bit (6) > < Mobile Allocation : octet (val(length) - 1) > }
bool ReadFrequencyParameters(PaddedBits& bits, c_IA_Rest_Octets_Freq_Param& fp)
{
    fp.Length = static_cast<UINT8>(bits.Read(6));
    // An empty parameter set is valid and leaves MAIO_Present unset.
    if (fp.Length == 0) {
        return true;
    }
    // Length includes the octet that holds the MAIO, so 9 is the largest accepted. Length 3 gives
    // two allocation octets and usedBits 16.
    if (fp.Length - 1 > kMaxMobileAllocationOctets) {
        return false;
    }
    bits.Read(2);
    fp.MAIO = static_cast<UINT8>(bits.Read(6));
    fp.MAIO_Present = 1;
    for (int i = 0; i < fp.Length - 1; ++i) {
        fp.MobAlloc.value[i] = static_cast<UINT8>(bits.Read(8));
    }
    fp.MobAlloc.usedBits = 8 * (fp.Length - 1);
    return true;
}

// H H 01 < Packet Downlink Assignment >
void ReadDownlinkAssignment(PaddedBits& bits, c_IA_Rest_Octets_Packet_Downlink_Ass& dl)
{
    dl.TLLI = bits.Read(32);
    // This one flag covers everything down to TA_VALID, so those fields mean something only when
    // TFI_ASSIGNMENT_Present is set.
    if (bits.ReadFlag()) {
        dl.TFI_ASSIGNMENT = static_cast<UINT8>(bits.Read(5));
        dl.TFI_ASSIGNMENT_Present = 1;
        dl.RLC_MODE = static_cast<UINT8>(bits.Read(1));
        if (bits.ReadFlag()) {
            dl.ALPHA = static_cast<UINT8>(bits.Read(4));
            dl.ALPHA_Present = 1;
        }
        dl.GAMMA = static_cast<UINT8>(bits.Read(5));
        dl.POLLING = static_cast<UINT8>(bits.Read(1));
        dl.TA_VALID = static_cast<UINT8>(bits.Read(1));
    }
    if (bits.ReadFlag()) {
        dl.TIMING_ADVANCE_INDEX = static_cast<UINT8>(bits.Read(4));
        dl.TIMING_ADVANCE_INDEX_Present = 1;
    }
    if (bits.ReadFlag()) {
        ReadStartingTime(bits, dl.TBF_STARTING_TIME);
        dl.TBF_STARTING_TIME_Present = 1;
    }
    if (bits.ReadFlag()) {
        dl.P0 = static_cast<UINT8>(bits.Read(4));
        dl.BTS_PWR_CTRL_MODE = static_cast<UINT8>(bits.Read(1));
        dl.PR_MODE = static_cast<UINT8>(bits.Read(1));
        // P0_Present stands for both power control modes as well.
        dl.P0_Present = 1;
    }
}

void ReadAlphaAndGamma(PaddedBits& bits, c_IA_Rest_Octets_Packet_Uplink_Ass& ul)
{
    if (bits.ReadFlag()) {
        ul.ALPHA = static_cast<UINT8>(bits.Read(4));
        ul.ALPHA_Present = 1;
    }
    ul.GAMMA = static_cast<UINT8>(bits.Read(5));
}

// A dynamic allocation has no BTS_PWR_CTRL_MODE bit; reading one there would shift the rest of the
// assignment.
void ReadP0(PaddedBits& bits, c_IA_Rest_Octets_Packet_Uplink_Ass& ul, bool withBtsMode)
{
    ul.P0 = static_cast<UINT8>(bits.Read(4));
    if (withBtsMode) {
        ul.BTS_PWR_CTRL_MODE = static_cast<UINT8>(bits.Read(1));
    }
    ul.PR_MODE = static_cast<UINT8>(bits.Read(1));
    ul.P0_Present = 1;
}

// H H 00 1 < Packet Uplink Assignment >: a dynamic or fixed allocation.
void ReadUplinkAllocation(PaddedBits& bits, c_IA_Rest_Octets_Packet_Uplink_Ass& ul)
{
    ul.TFI_ASSIGNMENT = static_cast<UINT8>(bits.Read(5));
    ul.POLLING = static_cast<UINT8>(bits.Read(1));
    // A 0 bit means dynamic allocation with a USF, a 1 bit fixed allocation with a bitmap.
    if (!bits.ReadFlag()) {
        ul.USF = static_cast<UINT8>(bits.Read(3));
        ul.USF_GRANULARITY = static_cast<UINT8>(bits.Read(1));
        ul.USF_Present = 1;
        if (bits.ReadFlag()) {
            ReadP0(bits, ul, false);
        }
    } else {
        // Five bits allow at most 31 blocks, which fit in 4 octets.
        ul.ALLOCATION_BITMAP_LENGTH = static_cast<UINT8>(bits.Read(5));
        ul.ALLOCATION_BITMAP.usedBits = ul.ALLOCATION_BITMAP_LENGTH;
        for (int i = 0; i < ul.ALLOCATION_BITMAP_LENGTH; ++i) {
            const UINT32 bit = bits.Read(1);
            // Blocks are packed from the top bit down: block 10 goes to value[1] as 0x20. The bits
            // are ORed in, so the array must start at zero.
            ul.ALLOCATION_BITMAP.value[i / 8] |= static_cast<UINT8>(bit << (7 - i % 8));
        }
        ul.ALLOCATION_BITMAP_Present = 1;
        if (bits.ReadFlag()) {
            ReadP0(bits, ul, true);
        }
    }
    ul.CHANNEL_CODING_COMMAND = static_cast<UINT8>(bits.Read(2));
    ul.TLLI_BLOCK_CHANNEL_CODING = static_cast<UINT8>(bits.Read(1));
    ReadAlphaAndGamma(bits, ul);
    if (bits.ReadFlag()) {
        ul.TIMING_ADVANCE_INDEX = static_cast<UINT8>(bits.Read(4));
        ul.TIMING_ADVANCE_INDEX_Present = 1;
    }
    if (bits.ReadFlag()) {
        ReadStartingTime(bits, ul.TBF_STARTING_TIME);
        ul.TBF_STARTING_TIME_Present = 1;
    }
}

// H H 00 0 < Packet Uplink Assignment >: a single block; false without its 01 marker.
bool ReadSingleBlock(PaddedBits& bits, c_IA_Rest_Octets_Packet_Uplink_Ass& ul)
{
    ul.Single_Block = 1;
    ReadAlphaAndGamma(bits, ul);
    if (bits.Read(2) != 1) {
        return false;
    }
    ReadStartingTime(bits, ul.TBF_STARTING_TIME);
    ul.TBF_STARTING_TIME_Present = 1;
    // Power control is announced by an L/H bit here, not by a plain flag as in the dynamic and
    // fixed allocations.
    if (bits.ReadH()) {
        ReadP0(bits, ul, true);
    }
    return true;
}

}  // namespace

extern "C" long DECODE_c_IA_Rest_Octets(const UINT8* Buffer, long BitOffset, c_IA_Rest_Octets* Destin,
                                        long Length)
{
    if (Length <= 0) {
        return 0;
    }
    PaddedBits bits(Buffer, BitOffset, Length);
    if (!bits.ReadH()) {
        if (bits.ReadH()) {
            cod_TraceText("EDGE part in the message\n");
            // An LH start gives the same 0 as an empty field, with a trace line to tell them
            // apart.
            return 0;
        }
        return Length;
    }
    if (!bits.ReadH()) {
        Destin->Freq_Param_Present = 1;
        // An allocation longer than the array is reported with the same code as a missing single
        // block marker.
        return ReadFrequencyParameters(bits, Destin->Freq_Param) ? Length : COD_ERR_TOO_SHORT;
    }
    if (bits.ReadFlag()) {
        Destin->Second_Part_Present = 1;
        ReadExtendedRa(bits, *Destin);
        return Length;
    }
    if (bits.ReadFlag()) {
        Destin->Packet_Downlink_Ass_Present = 1;
        ReadDownlinkAssignment(bits, Destin->Packet_Downlink_Ass);
        return Length;
    }
    // Set before the contents are read, so it stays set when the single block fails; go by the
    // return value first.
    Destin->Packet_Uplink_Ass_Present = 1;
    if (bits.ReadFlag()) {
        ReadUplinkAllocation(bits, Destin->Packet_Uplink_Ass);
    } else if (!ReadSingleBlock(bits, Destin->Packet_Uplink_Ass)) {
        return COD_ERR_TOO_SHORT;
    }
    // Only the uplink assignment and the second part are followed by an Extended RA; the downlink
    // branch has already returned.
    ReadExtendedRa(bits, *Destin);
    return Length;
}
