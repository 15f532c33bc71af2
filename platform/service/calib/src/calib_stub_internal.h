// Between the stub's files: the frame interrupt's own state, forgotten when the stub opens.
#pragma once

extern "C" void calib_StubFrameReset(void);
