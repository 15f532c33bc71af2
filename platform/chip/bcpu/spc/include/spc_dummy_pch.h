// The mailbox's `dummyPchResult`: the BCPU's dummy-paging detector's verdict on the last paging
// block (the detector returns the first three), or why there is none.
#pragma once

typedef enum {
    PAL_DUMMY_PCH_NOT_DETECTED = 0,
    PAL_DUMMY_PCH_A_DETECTED = 1,    // the first stage only
    PAL_DUMMY_PCH_AB_DETECTED = 2,
    PAL_PCH_DECODING_COMPLETE = 3,
    PAL_DUMMY_PCH_NO_RESULT = 255,
} PAL_DUMMY_PCH_RESULT_T;
