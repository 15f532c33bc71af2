// Four independent pseudo-random generators, one per user: a 16-bit maximal-length shift
// register step followed by a linear congruence, with rejection so that no value of a range is
// favoured by the cut-off of the 16-bit state.
#include "hal_timers.h"
#include "sxr_power_on.h"
#include "sxr_tls.h"

namespace {
u16 g_state[SXR_NB_RANDOM_USER];
u16 g_lastInterval[SXR_NB_RANDOM_USER];
u16 g_rejectAbove[SXR_NB_RANDOM_USER];

constexpr u32 kMultiplier = 9477;
constexpr u32 kIncrement = 39;
// Successive readings of the 16384 Hz counter are mostly equal: each user's seed is also set
// apart by its number, so the four sequences differ.
constexpr u16 kUserSpread = 0x3C5Au;

// Each start begins from cleared states, as its zeroed memory does on the chip.
void ClearStates()
{
    for (u32 user = 0; user < SXR_NB_RANDOM_USER; ++user) { g_state[user] = g_lastInterval[user] = g_rejectAbove[user] = 0; }
}
SXR_POWER_ON(ClearStates);
}

// The up-time at a given point of the start is the same at every start: it only keeps apart
// the users, and what was stirred in before stays.
extern "C" void sxr_RandomInit(u16* RandomTab)
{
    (void)RandomTab;
    for (u32 user = 0; user < SXR_NB_RANDOM_USER; ++user) {
        g_state[user] ^= static_cast<u16>(hal_TimGetUpTime() ^ (user * kUserSpread));
    }
}

// Each octet moves every state by an exclusive or and a step of the linear congruence: both are
// one-to-one, so states that differ keep differing and every octet changes all later draws.
extern "C" void sxr_RandomStir(const u8* Data, u32 Len)
{
    for (u32 i = 0; i < Len; ++i) {
        for (u16& state : g_state) {
            const u32 mixed = static_cast<u16>(state ^ Data[i]);
            state = static_cast<u16>(mixed * kMultiplier + kIncrement);
        }
    }
}

// x^16 + x^14 + x^13 + x^11 + 1: the new bit 0 is bits 15, 13, 12 and 10 exclusive-ored.
extern "C" u16 sxr_GenPrbs(u8 Usr)
{
    const u32 x = g_state[Usr];
    const u32 bit = ((x >> 15) ^ (x >> 13) ^ (x >> 12) ^ (x >> 10)) & 1u;
    return static_cast<u16>((x << 1) | bit);
}

extern "C" u16 _sxr_Random(u16 Max, u8 Usr)
{
    const u32 n = u32{Max} + 1;
    if (n != g_lastInterval[Usr]) {
        g_lastInterval[Usr] = static_cast<u16>(n);
        g_rejectAbove[Usr] = static_cast<u16>(n * (65536u / n) - 1);
    }
    u32 x = 0;
    do {
        x = (u32{sxr_GenPrbs(Usr)} * kMultiplier + kIncrement) & 0xFFFFu;
        g_state[Usr] = static_cast<u16>(x);
    } while (((n * x) & 0xFFFFu) > g_rejectAbove[Usr]);
    return static_cast<u16>((n * x) >> 16);
}
