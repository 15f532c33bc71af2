// The non-signalling test as a counting double, for the tests of the frame interrupt and the boot.
#include "calib_stub.h"
#include "calib_stub_nst.h"
#include "calib_stub_doubles.h"

extern "C" {
void calib_StubNstOpen(void) { ++stub_doubles::g.nstOpened; }
void calib_StubNstParse(void) { ++stub_doubles::g.nstParsed; stub_doubles::g.nstRequest = 0; }
void calib_StubNstProcess(void) { ++stub_doubles::g.nstProcessed; }
void calib_SetNststateIdle(void) { ++stub_doubles::g.nstIdled; }
UINT32 calib_GetReqState(void) { return stub_doubles::g.nstRequest; }
}
