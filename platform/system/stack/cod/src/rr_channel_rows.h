// Optional IEs that ASSIGNMENT COMMAND and HANDOVER COMMAND share, with the same names in
// both records (TS 44.018 9.1.2, 9.1.15).
#pragma once

#include "cod_rr_msgs.h"
#include "l3_body.h"

#include <cstddef>

namespace l3 {

// Channel mode, the modes of channel sets 2 to 8 and the second channel after time.
template <typename M>
constexpr std::array<OptionalIe, 10> ChannelModeRows()
{
    return {{
        Tv("ChMode", 0x63, 1, offsetof(M, ChMode_Present), Value<&M::ChMode>),
        Tv("ChSet2Mode", 0x11, 1, offsetof(M, ChSet2Mode_Present), nullptr),
        Tv("ChSet3Mode", 0x13, 1, offsetof(M, ChSet3Mode_Present), nullptr),
        Tv("ChSet4Mode", 0x14, 1, offsetof(M, ChSet4Mode_Present), nullptr),
        Tv("ChSet5Mode", 0x15, 1, offsetof(M, ChSet5Mode_Present), nullptr),
        Tv("ChSet6Mode", 0x16, 1, offsetof(M, ChSet6Mode_Present), nullptr),
        Tv("ChSet7Mode", 0x17, 1, offsetof(M, ChSet7Mode_Present), nullptr),
        Tv("ChSet8Mode", 0x18, 1, offsetof(M, ChSet8Mode_Present), nullptr),
        Tv("SecondChDescAT", 0x64, 3, offsetof(M, SecondChDescAT_Present), nullptr),
        Tv("SecondChMode", 0x66, 1, offsetof(M, SecondChMode_Present), nullptr),
    }};
}

// The channel description before time and the second channel before time.
template <typename M>
constexpr std::array<OptionalIe, 2> ChannelBeforeTimeRows()
{
    return {{
        Tv("ChDescBT", 0x1C, 3, offsetof(M, ChDescBT_Present), Ie<DECODE_c_TChDesc, &M::ChDescBT>),
        Tv("SecondChDescBT", 0x1D, 3, offsetof(M, SecondChDescBT_Present), nullptr),
    }};
}

// Cipher mode setting, VGCS target mode indication and multi-rate configuration.
template <typename M>
constexpr std::array<OptionalIe, 3> TrailingRows()
{
    return {{
        HalfTv("CipModeSetting", 0x90, offsetof(M, CipModeSetting_Present),
               Ie<DECODE_c_TCipherModeSetting, &M::CipModeSetting>),
        Tlv("VgcsTargetModeInd", 0x01, 1, 1, offsetof(M, VgcsTargetModeInd_Present), nullptr),
        Tlv("MultiRateCfg", 0x03, 2, 6, offsetof(M, MultiRateCfg_Present), Octets<&M::MultiRateCfg>),
    }};
}

// The multislot configuration comes exactly when the channel type is 00000 (TCH/F with
// further channels by multislot allocation, 10.5.2.5a).
template <typename M>
constexpr OptionalIe MultislotRow()
{
    return Conditional(Tlv("MultiSlotCfgDesc", 0x10, 1, 10, offsetof(M, MultiSlotCfgDesc_Present), nullptr),
                       [](const void* m) { return static_cast<const M*>(m)->ChDescAT.ChType == 0; });
}

}  // namespace l3
