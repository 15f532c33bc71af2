#include "aud_doubles.h"

#include "aud_m.h"
#include "csw_clock.h"
#include "pmd_m.h"

namespace aud_doubles {
Record g;
namespace {
// The framework's start hands the driver this vote.
void VoteAudioPlayer(BOOL fast) { csw_SetResourceActivity(CSW_LP_RESOURCE_AUDIO_PLAYER, fast ? CSW_SYS_FREQ_104M : CSW_SYS_FREQ_32K); }
}  // namespace
void Reset()
{
    aud_RegisterClockVote(VoteAudioPlayer);
    g.audioPlayerVotes.clear();
    g.mutexTakes = 0;
    g.mutexDepth = 0;
    g.pmdPower.clear();
    g.bb = {};
    g.calib = {};
    g.calib.bb = &g.bb;
}
}  // namespace aud_doubles

using aud_doubles::g;

extern "C" {
void csw_SetResourceActivity(CSW_LP_RESOURCE_T resource, CSW_SYS_FREQ_T freq)
{
    if (resource == CSW_LP_RESOURCE_AUDIO_PLAYER) { g.audioPlayerVotes.push_back(freq); }
}
CALIB_CALIBRATION_T* calib_GetPointers(void) { return &g.calib; }
void pmd_EnablePower(PMD_POWER_ID_T id, BOOL on) { g.pmdPower.push_back({static_cast<std::uint32_t>(id), on != FALSE}); }
}
