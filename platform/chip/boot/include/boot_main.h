// What the boot loader starts in a normal boot: the firmware's main (a calibration boot starts
// the calibration stub, calib_stub.h).
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The firmware's main (start-up, platform/base/sap). In the host build the programs have a host
// main of their own, so the firmware's carries the link name sap_FirmwareMain; it takes no
// arguments (the chip's main(0, 0) passes none it reads).
int main(void) __asm__("sap_FirmwareMain");

#ifdef __cplusplus
}
#endif
