// Services of the host trace link that the kernel calls.
#pragma once

#include "hal_host_trace.h"
