// Dedicated-mode RR messages with few IEs (TS 44.018 9.1.28, 9.1.9, 9.1.5, 9.1.13, 9.1.7).
// Optional IEs of later releases that these tables do not list are passed over.
#include "cod_rr_msgs.h"
#include "l3_body.h"

#include <cstddef>

namespace {

using namespace l3;
// Decodes short dedicated-mode messages by table. Every message has an array of mandatory fields
// and, where it has optional IEs, an array of those and a stop array derived from it; a BodyTable
// ties them together. The body decoder hands that table to DecodeBody, and the outer decoder wraps
// the body decoder in WithHeader with the 16-bit header size. A change of message layout therefore
// belongs in the arrays, not in the functions, and the order of rows must follow the message.
constexpr long kHeader = 16;  // protocol discriminator and message type

// PHYSICAL INFORMATION
constexpr MandatoryField kPhyInfoFields[] = {Fixed("TimAdv", Value<&c_PHY_INFO::TimAdv>, 8)};
// A message without optional IEs gives an empty list and a null stop pointer.
constexpr BodyTable kPhyInfo{1000, kPhyInfoFields, {}, nullptr};

// CIPHERING MODE COMMAND: cipher mode setting (low nibble), cipher response (high nibble).
constexpr MandatoryField kCipModCmdFields[] = {
    LowNibble("CipModSetting", Ie<DECODE_c_TCipherModeSetting, &c_CIP_MOD_CMD::CipModSetting>),
    HighNibble("CipRsp", NonZero<&c_CIP_MOD_CMD::CipRsp>),
};
// Both rows share one octet, with the low nibble first, as half-octet IEs are ordered in layer 3
// messages. For an octet of 0x13 the low nibble 0011 gives AlgorithmId 1 and SC 1, and the high
// nibble 1 makes CipRsp non-zero.
constexpr BodyTable kCipModCmd{2000, kCipModCmdFields, {}, nullptr};

// CHANNEL MODE MODIFY
using Cmm = c_CHN_MOD_MODIFY;
// These fields take 24 + 8 = 32 bits, so the optional IEs start at the fifth octet of the body.
constexpr MandatoryField kChnModModifyFields[] = {
    Fixed("ChDesc", Ie<DECODE_c_TChDesc, &Cmm::ChDesc>, 24),
    Fixed("ChMode", Value<&Cmm::ChMode>, 8),
};
// A null store means that the IE's value is not kept; the row still names its tag, its length
// limits and its presence flag. MultiRateCfg accepts 2 to 6 value octets.
constexpr OptionalIe kChnModModifyIes[] = {
    Tlv("VgcsTargetModeInd", 0x01, 1, 1, offsetof(Cmm, VgcsTargetModeInd_Present), nullptr),
    Tlv("MultiRateCfg", 0x03, 2, 6, offsetof(Cmm, MultiRateCfg_Present), Octets<&Cmm::MultiRateCfg>),
};
// The stops are computed from the IE array itself, so a new row needs no second list to be kept in
// step. StopsFor is given a std::array, hence the to_array around the plain array.
constexpr auto kChnModModifyStops = StopsFor(std::to_array(kChnModModifyIes), false);
// The table holds a raw pointer into kChnModModifyStops, so that array must stay at namespace
// scope and live as long as the table.
constexpr BodyTable kChnModModify{3000, kChnModModifyFields, kChnModModifyIes, kChnModModifyStops.data()};

// FREQUENCY REDEFINITION
using Frq = c_FRQ_RDF;
// MobAlloc has a length octet and 0 to 8 value octets, so ST has no fixed place: it starts at bit
// 32 of the body when the allocation is empty and at bit 96 when it has 8 octets.
constexpr MandatoryField kFrqRdfFields[] = {
    Fixed("ChDesc", Ie<DECODE_c_TChDesc, &Frq::ChDesc>, 24),
    Lv("MobAlloc", Octets<&Frq::MobAlloc>, 0, 8),
    Fixed("ST", Ie<DECODE_c_TStartingTime, &Frq::ST>, 16),
};
// The tag is followed by 16 value octets with no length octet, so the IE takes 17 octets in all.
constexpr OptionalIe kFrqRdfIes[] = {
    Tv("CellChDesc", 0x62, 16, offsetof(Frq, CellChDesc_Present), Ie<DECODE_c_TFrqList, &Frq::CellChDesc>),
};
constexpr auto kFrqRdfStops = StopsFor(std::to_array(kFrqRdfIes), false);
constexpr BodyTable kFrqRdf{4000, kFrqRdfFields, kFrqRdfIes, kFrqRdfStops.data()};

// CHANNEL RELEASE: the group cipher key number comes exactly with a group channel description.
using Rel = c_CHN_REL;
constexpr MandatoryField kChnRelFields[] = {Fixed("RRCause", Value<&Rel::RRCause>, 8)};
// GCDesc must stay ahead of GCKN, whose condition reads GCDesc_Present. The half-octet rows carry
// the tag in the high nibble and the value in the low one: 0xC1 is GPRSResumption with value 1.
constexpr OptionalIe kChnRelIes[] = {
    Tlv("BARange", 0x73, 1, 598, offsetof(Rel, BARange_Present), Octets<&Rel::BARange>),
    Tlv("GCDesc", 0x74, 2, 11, offsetof(Rel, GCDesc_Present), nullptr),
    Conditional(HalfTv("GCKN", 0x80, offsetof(Rel, GCKN_Present), nullptr),
                [](const void* m) { return static_cast<const Rel*>(m)->GCDesc_Present != 0; }),
    HalfTv("GPRSResumption", 0xC0, offsetof(Rel, GPRSResumption_Present), Value<&Rel::GPRSResumption>),
    Tlv("BAListPref", 0x75, 1, 598, offsetof(Rel, BAListPref_Present), nullptr),
    Tlv("UTRANFreqList", 0x76, 1, 598, offsetof(Rel, UTRANFreqList_Present), nullptr),
};
constexpr auto kChnRelStops = StopsFor(std::to_array(kChnRelIes), false);
constexpr BodyTable kChnRel{5000, kChnRelFields, kChnRelIes, kChnRelStops.data()};

}  // namespace

// BitOffset is where the body begins, past the protocol discriminator and message type, as for the
// other body decoders here.
extern "C" long DECODE_BODY_c_PHY_INFO(const UINT8* Buffer, long BitOffset, c_PHY_INFO* Destin, long Length)
{
    return DecodeBody(kPhyInfo, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_BODY_c_CIP_MOD_CMD(const UINT8* Buffer, long BitOffset, c_CIP_MOD_CMD* Destin,
                                          long Length)
{
    return DecodeBody(kCipModCmd, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_BODY_c_CHN_MOD_MODIFY(const UINT8* Buffer, long BitOffset, c_CHN_MOD_MODIFY* Destin,
                                             long Length)
{
    return DecodeBody(kChnModModify, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_BODY_c_FRQ_RDF(const UINT8* Buffer, long BitOffset, c_FRQ_RDF* Destin, long Length)
{
    return DecodeBody(kFrqRdf, Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_BODY_c_CHN_REL(const UINT8* Buffer, long BitOffset, c_CHN_REL* Destin, long Length)
{
    return DecodeBody(kChnRel, Buffer, BitOffset, Destin, Length);
}

// The body decoder is a template argument of WithHeader, so the record type named beside it has to
// be the one that decoder takes.
extern "C" long DECODE_c_PHY_INFO(const UINT8* Buffer, long BitOffset, c_PHY_INFO* Destin, long Length)
{
    return WithHeader<kHeader, c_PHY_INFO, DECODE_BODY_c_PHY_INFO>(Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_CIP_MOD_CMD(const UINT8* Buffer, long BitOffset, c_CIP_MOD_CMD* Destin, long Length)
{
    return WithHeader<kHeader, c_CIP_MOD_CMD, DECODE_BODY_c_CIP_MOD_CMD>(Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_CHN_MOD_MODIFY(const UINT8* Buffer, long BitOffset, c_CHN_MOD_MODIFY* Destin,
                                        long Length)
{
    return WithHeader<kHeader, c_CHN_MOD_MODIFY, DECODE_BODY_c_CHN_MOD_MODIFY>(Buffer, BitOffset, Destin,
                                                                               Length);
}

extern "C" long DECODE_c_FRQ_RDF(const UINT8* Buffer, long BitOffset, c_FRQ_RDF* Destin, long Length)
{
    return WithHeader<kHeader, c_FRQ_RDF, DECODE_BODY_c_FRQ_RDF>(Buffer, BitOffset, Destin, Length);
}

extern "C" long DECODE_c_CHN_REL(const UINT8* Buffer, long BitOffset, c_CHN_REL* Destin, long Length)
{
    return WithHeader<kHeader, c_CHN_REL, DECODE_BODY_c_CHN_REL>(Buffer, BitOffset, Destin, Length);
}
