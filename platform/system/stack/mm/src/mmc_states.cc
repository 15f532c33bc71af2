// The circuit-switched machine's states. Each state's transitions follow in its own table;
// a state without a table yet takes no event (the dispatch traces it, and answers an air
// message with MM STATUS).
#include "mm_fsm.h"

#include <iterator>

extern "C" const FsmState_t mmc_FsmDec[MMC_STATE_NB] = {
    {"GENE", 0, nullptr, nullptr},
    {"NULL", 0, nullptr, nullptr},
    {"IDLE", 0, nullptr, nullptr},
    {"WRRCX", 0, nullptr, nullptr},
    {"WNKRSP", 0, nullptr, nullptr},
    {"CNTD", 0, nullptr, nullptr},
    {"WNKCMD", 0, nullptr, nullptr},
};
static_assert(std::size(mmc_FsmDec) == MMC_STATE_NB);
