// What the device manager's microphone double saw.
#pragma once

namespace mdi_test {
extern int g_micOpens;
}
