// The IMEISV per SIM: the factory's when valid, the default otherwise.
#include <array>
#include <cstring>

#include "hal_fixture.h"
#include "pal_imei.h"
#include "tgt_station.h"

namespace {
// Shared by the tests and the getter below: a test writes it before a run, and the getter hands it
// to the layer.
std::array<UINT8, PAL_IMEISV_SIZE> g_factory{};
}

extern "C" INT32 tgt_GetImeiSv(UINT8 simId, UINT8* imeiSv)
{
    std::memcpy(imeiSv, g_factory.data(), g_factory.size());
    // With byte 7 at 0x06, SIM 1 reads 0x07, so a result shows which SIM index was asked.
    imeiSv[7] = static_cast<UINT8>(imeiSv[7] + simId);    // one value per SIM
    return 0;
}

namespace {

class PalImeiTest : public HalTest {};

TEST_F(PalImeiTest, TheFactoryValueWhenValidTheDefaultOtherwise)
{
    g_factory = {0x33, 0x54, 0x76, 0x98, 0x10, 0x32, 0x54, 0x06, 0xF0};
    const UINT8* imei = nullptr;
    Run([&] { imei = pal_GetImei(1); });
    EXPECT_EQ(imei[3], 0x98);
    EXPECT_EQ(imei[7], 0x07);

    g_factory[3] = 0x1A;     // a digit of 10
    UINT8 out[PAL_IMEISV_SIZE] = {};
    BOOL valid = TRUE;
    Run([&] {
        valid = pal_GetFactoryImei(0, out);
        imei = pal_GetImei(2);
    });
    EXPECT_EQ(valid, FALSE);
    EXPECT_EQ(imei[0], 0x33);
    EXPECT_EQ(imei[3], 0x09);    // the default table's entry
    // Byte 0 is 0x33 in both values, but the factory's byte 7 for SIM 2 would be 0x06 + 2 = 0x08,
    // so 0x21 can only be the default's.
    EXPECT_EQ(imei[7], 0x21);
    EXPECT_FALSE(pal_CheckImei(g_factory.data()));
}

TEST_F(PalImeiTest, ASimIndexAboveThreeIsFatal)
{
    UINT8 out[PAL_IMEISV_SIZE];
    EXPECT_ASSERTED(Run([&] { pal_GetFactoryImei(4, out); }), "Invalid simIndex: 4");
}

}  // namespace
