// The BCPU's baseband accelerators (bb_accel.h): each model does at once what its unit computes,
// so a unit is never seen busy (the hardware's processing time is not modelled).
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "sim/bus.h"

namespace sim {

class Chip;

class BbXcorModel : public RegisterBlock {
public:
    BbXcorModel();
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

private:
    std::uint32_t nbBits_ = 0, src_ = 0, ref_ = 0, result_ = 0;
};

class BbItlvModel : public RegisterBlock {
public:
    BbItlvModel();
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

private:
    void Run(std::uint32_t command);
    std::uint32_t src_ = 0, dst_ = 0;
    bool done_ = false;
};

class BbVitacModel : public RegisterBlock {
public:
    BbVitacModel();
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

private:
    std::uint32_t codeCfg_ = 0, polySel_ = 0, nbBits_ = 0, punct_ = 0, src_ = 0, dst_ = 0;
    std::uint32_t poly_[8] = {};
};

class BbCapModel : public RegisterBlock {
public:
    BbCapModel();
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;

private:
    void Run(std::uint32_t command);
    std::uint32_t crcLen_ = 0, nbBits_ = 0, src_ = 0, dst_ = 0, codeCfg_ = 0, polySel_ = 0, punct_ = 0;
    std::uint32_t srcCfg_ = 0, parity_ = 0;
    std::uint64_t crcPoly_ = 0, result_ = 0;
    std::uint32_t poly_[8] = {};
};

// The RF interface's transmit side: what the modulator was given, FIFO load by FIFO load.
class BbRfIfModel : public RegisterBlock {
public:
    BbRfIfModel();
    std::uint32_t Read(std::uint32_t offset) override;
    void Write(std::uint32_t offset, std::uint32_t value) override;
    const std::vector<std::uint32_t>& TxWords() const { return sent_; }
    // The words handed to the modulator since the last reset, which leave the FIFO.
    std::vector<std::uint32_t> DrainTxWords() { return std::exchange(sent_, {}); }
    std::uint32_t Ctrl() const { return ctrl_; }

private:
    std::uint32_t ctrl_ = 0, addr_ = 0, count_ = 0;
    std::vector<std::uint32_t> sent_;
};

class BasebandModels {
public:
    explicit BasebandModels(Chip& chip);
    ~BasebandModels();
    BbRfIfModel& RfIf() { return *rfIf_; }

private:
    Chip& chip_;
    std::unique_ptr<BbXcorModel> xcor_;
    std::unique_ptr<BbItlvModel> itlv_;
    std::unique_ptr<BbVitacModel> vitac_;
    std::unique_ptr<BbCapModel> cap_;
    std::unique_ptr<BbRfIfModel> rfIf_;
};

}  // namespace sim
