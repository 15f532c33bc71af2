// The scheduler's routing of stack messages and framework timers to the services' procedures.
#pragma once

#include "cfw_aom_internal.h"

namespace aom {

// Creator slots, by the message that makes the procedure.
enum : int {
    kCreatorCallSetup, kCreatorSmsReceive, kCreatorPdpActivate, kCreatorSimStatusError,
    kCreatorTimer, kCreatorSsAction, kCreatorCellBroadcast,
};

// The service's procedures see the message (body of bodyLen bytes); the result is only traced.
UINT32 DispatchStackMessage(UINT32 service, CFW_EV* ev, const UINT8* body, UINT32 bodyLen);
UINT32 DispatchTimer(CFW_EV* ev);

}  // namespace aom
