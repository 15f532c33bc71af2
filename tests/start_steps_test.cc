// The HAL's start leaves out the steps of drivers that are not in the firmware image: their
// functions are weak references, null when nothing defines them. A weak reference does not pull
// a library's object into the link either, so a driver that exists but is reached only this way
// would skip its start in silence. This lists the steps the image leaves out today: a driver
// that lands takes its step off this list (called directly, as hal_IspiOpen and pmd_Open are).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hx41_neighbours.h"

namespace {

struct OptionalStep {
    const char* name;
    bool linked;
};

}  // namespace

TEST(FirmwareImage, TheStartStepsLeftOutAreThoseOfDriversNotBuiltYet)
{
    const OptionalStep steps[] = {
        {"calib_DaemonInit", calib_DaemonInit != nullptr},
        {"calib_GetPointers", calib_GetPointers != nullptr},
        {"rfd_XcvReadChipId", rfd_XcvReadChipId != nullptr},
        {"hal_AbbOpen", hal_AbbOpen != nullptr},
        {"hal_VocInit", hal_VocInit != nullptr},
        {"hal_SpeechFifoReset", hal_SpeechFifoReset != nullptr},
        {"pal_Open", pal_Open != nullptr},
        {"hal_CameraOpen", hal_CameraOpen != nullptr},
        {"hal_CameraClose", hal_CameraClose != nullptr},
        {"hal_GoudaInitResetPin", hal_GoudaInitResetPin != nullptr},
        {"hal_VocStateActive", hal_VocStateActive != nullptr},
        {"hal_GoudaIsActive", hal_GoudaIsActive != nullptr},
    };
    std::vector<std::string> absent;
    for (const OptionalStep& s : steps) {
        if (!s.linked) { absent.emplace_back(s.name); }
    }
    EXPECT_EQ(absent, (std::vector<std::string>{
        "calib_DaemonInit", "calib_GetPointers", "rfd_XcvReadChipId", "hal_AbbOpen", "hal_VocInit",
        "hal_SpeechFifoReset", "pal_Open", "hal_CameraOpen", "hal_CameraClose",
        "hal_GoudaInitResetPin", "hal_VocStateActive", "hal_GoudaIsActive"}));
}
