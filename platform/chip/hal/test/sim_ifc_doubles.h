#pragma once

namespace doubles {
extern int g_simIfcStarts[2];   // transfers started for transmission (0) and reception (1)
}
