// The fixture of start-up's tests: a simulated chip to boot the firmware on, and a fresh log.
#pragma once

#include <gtest/gtest.h>

#include "sap_boot.h"

class FirmwareTest : public ::testing::Test {
protected:
    sim::Board board;
    sim::Chip chip{board};
    void SetUp() override { sap_sim::Log().clear(); }
};
