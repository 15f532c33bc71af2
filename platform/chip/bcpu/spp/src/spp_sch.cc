// SCH equalisation and decoding.
#include <cstring>

#include "spp_coding.h"
#include "spp_equ.h"

extern "C" BOOL spp_EqualizeDecodeSch(SPP_COMPLEX_T* samples, UINT32* work, SPP_SCH_RESULT_T* result)
{
    constexpr UINT32 kSchSoftBits = 78;
    SPP_EQU_WORK_T equWork;
    UINT8 soft[kSchSoftBits];
    SPP_EQU_BURST_T b{};
    b.samples = samples;
    b.capture = SPP_SCH_CAPTURE;
    b.softBits = soft;

    SPP_COMPLEX_T dc{0, 0};
    const UINT64 energy = spal_XcorDcoc(samples, SPP_SCH_CAPTURE, g_sppGlobalParams.DcEstimationOff ? FALSE : TRUE, &dc);
    if (dc.i != 0 || dc.q != 0) { spal_XcorDcRemove(samples, SPP_SCH_CAPTURE, dc); }
    b.power = static_cast<UINT32>(energy / SPP_SCH_CAPTURE);
    spp_KnownBits(SPP_KIND_SCH, &b);
    spp_ChannelEstimation(SPP_KIND_SCH, &b, &equWork);
    b.noise = spp_TrainingNoise(SPP_KIND_SCH, &b, &equWork);
    spp_Equalize(SPP_KIND_SCH, &b, &equWork);
    spp_FofEstimation(SPP_KIND_SCH, &b, &equWork);

    result->Pwr = spp_10log10(b.power);
    result->Snr = spp_Snr(b.power, b.noise);
    result->FOf = b.fof;
    result->TOf = static_cast<INT16>(b.tof);
    UINT32 data = 0;
    SPP_N_BLOCK_RESULT_T block;
    spp_DecodeCodingType(SPP_CS_SCH, soft, &data, 0, work, &block);
    std::memcpy(result->Data, &data, sizeof result->Data);
    return block.Bfi == SPP_BFI_GOOD ? TRUE : FALSE;
}
