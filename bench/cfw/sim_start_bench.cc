// From the framework's power-on to the end of stage 3 (code 27), the steps the power-on shell
// takes in between (PIN entry on a USIM, stages 1 and 3) driven as it drives them: how many
// APDUs the card answered and how long the start took in simulated time, for a GSM card without
// PIN and for a USIM whose PIN is entered.
#include <cstdio>
#include <string>

#include "cfw_errors.h"
#include "cfw_sim_core.h"
#include "hal_timers.h"
#include "sim/models/sim_if_model.h"
#include "sim_stack_run.h"

namespace {

struct Figures {
    size_t apdus = 0;
    UINT32 ms = 0;
    bool reached = false;
};

Figures Measure(sim::SimCardDescription card, bool usim)
{
    sim::Board board;
    sim::Chip chip{board};
    chip.Model<sim::SimIfModel>().Insert(0, card);
    Figures f;
    const sim::RunResult r = sim_stack::Run(chip, [&] {
        const UINT32 start = hal_TimGetUpTime();
        sim_stack::PowerOnAsShell();
        if (usim) {
            if (!sim_stack::WaitForCode(CFW_SIM_AUTH_PIN1REQ, 20000, 1)) { return; }
            UINT8 pin[] = {'1', '2', '3', '4'};
            (void)CFW_SimEnterAuthenticationEX(pin, 4, nullptr, 0, 1, 0x25, CFW_SIM_0);
            if (!sim_stack::WaitUntil([] { return !sim_stack::App().empty(); }, 20000, 1)) { return; }
        } else if (!sim_stack::WaitForCode(CFW_SIM_AUTH_PIN1DISABLE, 20000, 1)) {
            return;
        }
        (void)CFW_SimInitStage1(CFW_SIM_0);
        if (!sim_stack::WaitForCode(CFW_SIM_STATUS_STAGE1_DONE, 20000, 1)) { return; }
        (void)CFW_SimInitStage3(CFW_SIM_0);
        f.reached = sim_stack::WaitForCode(CFW_SIM_STATUS_NORMAL_CARD, 60000, 1);
        f.ms = static_cast<UINT32>((static_cast<uint64_t>(hal_TimGetUpTime() - start) * 1000) / 16384);
    });
    (void)r;
    f.apdus = chip.Model<sim::SimIfModel>().Card(0)->Log().size();
    return f;
}

sim::SimCardDescription DefaultCard()
{
    sim::SimCardDescription d;
    std::string error;
    if (!sim::ParseSimCardDescription(sim::DefaultSimCardJson(), d, error)) { std::fprintf(stderr, "%s\n", error.c_str()); }
    return d;
}

}  // namespace

int main()
{
    // A GSM card: no USIM application to be found (EF DIR renamed away), no PIN.
    sim::SimCardDescription gsm = DefaultCard();
    gsm.chv1.enabled = false;
    for (sim::SimFile& f : gsm.files) {
        if (f.fid == 0x2F00) { f.fid = 0x2FFF; }
    }
    const Figures g = Measure(gsm, false);
    const Figures u = Measure(DefaultCard(), true);
    std::printf("SIM start to stage 3's end (code 27), card model through the Sim task:\n");
    std::printf("  GSM card, no PIN:      %s%zu APDUs, %u ms simulated\n", g.reached ? "" : "(not reached) ", g.apdus, g.ms);
    std::printf("  USIM, PIN entered:     %s%zu APDUs, %u ms simulated\n", u.reached ? "" : "(not reached) ", u.apdus, u.ms);
    return g.reached && u.reached ? 0 : 1;
}
