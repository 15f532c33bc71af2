// The GPRS machine's states. Its procedures are not built: every state takes no event, so the
// dispatch and the busy rules run over a machine that stays where it starts.
#include "mm_fsm.h"

#include <iterator>

extern "C" const FsmState_t mmp_FsmDec[MMP_STATE_NB] = {
    {"GENE", 0, nullptr, nullptr},
    {"NULL", 0, nullptr, nullptr},
    {"DREG", 0, nullptr, nullptr},
    {"PIP", 0, nullptr, nullptr},
    {"REG", 0, nullptr, nullptr},
    {"NDET", 0, nullptr, nullptr},
    {"PEND", 0, nullptr, nullptr},
};
static_assert(std::size(mmp_FsmDec) == MMP_STATE_NB);
