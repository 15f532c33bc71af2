/* The sample application's circuit-switched steps, run once the module is registered: a USSD
 * *#100# that asks the network for the module's own number, a short message to that number
 * received back, and two voice calls, one cleared by the module after 10 s, one by the far end.
 * Short messages the network sends are printed whenever they come. */
#ifndef DEMO_CS_H
#define DEMO_CS_H

#include "sdk_app.h"

/* Starts the steps in `task` (the application's main task) on the first call; `done` runs in that
 * task once they are over, and at once on later calls, when they are over. */
void DemoCs_Start(HANDLE task, void (*done)(void));
/* Takes the events of the short messages, the USSD and the calls; false for any other event. */
bool DemoCs_OnEvent(const API_Event_t* event);

#endif
