// What the boot loader starts: the firmware's main, or the calibration stub.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

// The firmware's main (start-up, platform/base/sap). In the host build the programs have a host
// main of their own, so the firmware's carries the link name sap_FirmwareMain; it takes no
// arguments (the chip's main(0, 0) passes none it reads).
int main(void) __asm__("sap_FirmwareMain");

// The calibration-mode stub (physical layer); absent from a build without calibration.
int calib_StubMain(int argc, char** argv) __attribute__((weak));

#ifdef __cplusplus
}
#endif
