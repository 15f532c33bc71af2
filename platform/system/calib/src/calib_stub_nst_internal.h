// Between the non-signalling test's state machine and its pattern arithmetic.
#pragma once

// Forgets a half-done acquisition and its retries (the test's opening and a new pattern).
void calib_NstAcquireReset();
