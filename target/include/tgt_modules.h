// Registration of the modules' version records with the map engine: the lists the image gives
// (tgt_image.h), in their order.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

void tgt_RegisterAllModules(void);
// The modules the download monitor needs: the flash driver, calibration and the application.
void tgt_RegisterMonitorModules(void);
// The application's record: this firmware has none to register.
void mmi_RegisterYourself(void);

#ifdef __cplusplus
}
#endif
