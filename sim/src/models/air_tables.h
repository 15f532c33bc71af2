// The GMSK pulse's phase table and the unit phasors' tables. The functions that define them run
// at build time (air_tables_gen), with this build's compiler options and maths library, and the
// simulator takes the tables compiled in: no process spends its start on thousands of cosines.
#pragma once

#include <array>

#include "sim/models/air_gmsk.h"

namespace sim::air {

// The phasors of the top, middle and bottom bits of a phase.
struct PhasorTables {
    static constexpr unsigned kMiddleShift = 10;
    static constexpr unsigned kTopShift = 21;
    std::array<Cplx, 1u << (32 - kTopShift)> top;
    std::array<Cplx, 1u << (kTopShift - kMiddleShift)> middle;
    std::array<Cplx, 1u << kMiddleShift> bottom;
};

GmskPhaseTable BuildGmskTable();
PhasorTables BuildPhasorTables();

// What those built when this build's tables were made.
extern const GmskPhaseTable kGmskTable;
extern const PhasorTables kPhasorTables;

}  // namespace sim::air
