// What the store's files share: its lock and whether it was loaded.
#pragma once

#include "cos.h"
#include "sms_dm.h"

// 0xFFFF once SMS_DM_Init has run; anything else: not initialised.
extern UINT16 g_SMS_DM_InitFlag;

namespace sms_dm {

// Holds the image's semaphore for its lifetime.
class Lock : public CosSemaLock {
public:
    [[nodiscard]] Lock();
};

bool Initialised();

}  // namespace sms_dm
