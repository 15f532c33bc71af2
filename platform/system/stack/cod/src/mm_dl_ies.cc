// The IE decoders the MM and GMM message decoders call (TS 24.008 10.5.3, 10.5.5, 10.5.7).
#include "cod_mm_dl_msgs.h"
#include "cod_trace.h"
#include "l3_body.h"

#include <cstddef>

namespace {

using namespace l3;
using Info = c_InformationIE_t;

constexpr UINT32 kSiteInformation = 20000;
constexpr UINT32 kSiteInformationLeft = 20100;

// 0x43 and 0x45 network name, 0x46 local time zone, 0x47 universal time and local time zone,
// 0x48 LSA identity, 0x49 network daylight saving time (9.2.15a).
constexpr OptionalIe kInformationIes[] = {
    Tlv("NwkFullName", 0x43, 1, 247, offsetof(Info, NwkFullName_Present), Octets<&Info::NwkFullName>),
    Tlv("NwkShortName", 0x45, 1, 247, offsetof(Info, NwkShortName_Present), Octets<&Info::NwkShortName>),
    Tv("LocalTimeZone", 0x46, 1, offsetof(Info, LocalTimeZone_Present), Value<&Info::LocalTimeZone>),
    Tv("UniversalTime", 0x47, 7, offsetof(Info, UniversalTime_Present), Array<&Info::UniversalTime>),
    Tlv("LSAId", 0x48, 0, 3, offsetof(Info, LSAId_Present), Octets<&Info::LSAId>),
    Tlv("NwkDaylightSavingTime", 0x49, 1, 1, offsetof(Info, NwkDaylightSavingTime_Present),
        Value<&Info::NwkDaylightSavingTime>),
};
constexpr auto kInformationStops = StopsFor(std::to_array(kInformationIes), false);

}  // namespace

extern "C" long DECODE_c_GPRSTimerIE(const UINT8* Buffer, long BitOffset, c_GPRSTimerIE* Destin, long Length)
{
    if (Length < 8) {
        return -1;
    }
    Destin->Unit = static_cast<UINT8>(EDBitsToInt(Buffer, BitOffset, 3));
    Destin->Value = static_cast<UINT8>(EDBitsToInt(Buffer, BitOffset + 3, 5));
    return 8;
}

extern "C" long DECODE_c_CiphAlgoIE(const UINT8* Buffer, long BitOffset, c_CiphAlgoIE* Destin)
{
    Destin->AlgoType = static_cast<UINT8>(EDBitsToInt(Buffer, BitOffset + 1, 3));
    return 4;
}

extern "C" long DECODE_c_IMEISVRequest(const UINT8* Buffer, long BitOffset, c_IMEISVRequest* Destin)
{
    Destin->IMEISVRequestValue = static_cast<UINT8>(EDBitsToInt(Buffer, BitOffset + 1, 3));
    return 4;
}

extern "C" long DECODE_c_InformationIE_t(const UINT8* Buffer, long BitOffset, c_InformationIE_t* Destin,
                                         long Length)
{
    BodyReader reader(Buffer, BitOffset, Length, Destin, kSiteInformation);
    for (size_t i = 0; i < std::size(kInformationIes); ++i) {
        if (const int rc = reader.Read(kInformationIes, kInformationStops.data(), i); rc != 0) {
            return rc;
        }
    }
    // IEs after the daylight saving time, or out of order, are not ours to read: they are
    // passed over so that what was decoded still counts (a later release may add IEs).
    if (!reader.SkipToEnd()) {
        cod_TraceError(kSiteInformationLeft, CodTrace::ErrorDecoding, "InformationIE");
        return COD_ERR_UNSKIPPABLE_IE;
    }
    return reader.Consumed();
}
