// Registration of every module's version record with the map engine.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void tgt_RegisterAllModules(void);
// The modules the download monitor needs: the flash driver and calibration.
void tgt_RegisterMonitorModules(void);
// The application's record: this firmware has none to register.
void mmi_RegisterYourself(void);

#ifdef __cplusplus
}
#endif
