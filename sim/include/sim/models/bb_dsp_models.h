// The BCPU's signal-processing units (bb_dsp.h): the correlator's sample operations, the
// Viterbi unit's channel equaliser, the CORDIC unit and the Cholesky/conjugate-gradient unit.
// Each model computes at once what its unit computes, so a unit is never seen busy (the
// processing time is not modelled).
#pragma once

#include <cstdint>
#include <memory>

#include "sim/bus.h"

namespace sim {

class Chip;

class BbXcorSpModel : public RegisterBlock {
public:
    explicit BbXcorSpModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

private:
    void Run(std::uint32_t command);
    void RunVector(std::uint32_t command);
    void Convolve(std::uint32_t ref, std::uint32_t length, std::uint32_t shift);
    void Multiply(std::uint32_t ref, std::uint32_t length, std::uint32_t shift, bool sums);
    std::uint32_t Before(std::int64_t k) const;
    void SetResult64(unsigned first, std::int64_t v);
    std::uint32_t count_ = 0, length_ = 0, shift_ = 0, src_ = 0, ref_ = 0, dst_ = 0;
    std::uint32_t fastRef_ = 0, fastLength_ = 0, fastShift_ = 0;
    std::uint32_t result_[4] = {};
};

class BbViteqModel : public RegisterBlock {
public:
    explicit BbViteqModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

private:
    void Equalize();
    std::uint32_t cfg_ = 0, tap0_ = 0, samples_ = 0, bmSum_ = 0, decisions_ = 0, metrics_ = 0;
};

class BbCordicModel : public RegisterBlock {
public:
    explicit BbCordicModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

private:
    std::int32_t x_ = 0, y_ = 0;
    std::uint32_t angle_ = 0, magnitude_ = 0;
};

class BbCholkModel : public RegisterBlock {
public:
    explicit BbCholkModel(Chip& chip);
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

private:
    void Solve(bool fromGiven);
    std::uint32_t status_ = 0, cfg_ = 0, matrix_ = 0, rhs_ = 0, solution_ = 0;
};

}  // namespace sim
