// The card driver's start at each boot.
#pragma once

// Back to the state of power-on: no card open, no semaphore. A restart that keeps RAM (a warm
// restart; the host process of the simulated chip) keeps the last start's state, whose semaphore
// the new kernel never made and whose open card the reset closed; the storage's start calls this.
void mcd_StartAfresh();
