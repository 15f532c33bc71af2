// The chip's block models, one line each, in the order they are built: a model may reach the
// ones listed before it from its constructor. Each is built from the chip (`M(Chip&)`); one that
// is a register block is attached to the bus. Reached by type: chip.Model<M>().
#include "sim/chip.h"

#include <type_traits>

#include "sim/models/aif_model.h"
#include "sim/models/battery_model.h"
#include "sim/models/bb_accel_models.h"
#include "sim/models/bb_dsp_models.h"
#include "sim/models/bcpu_model.h"
#include "sim/models/bcpu_side_models.h"
#include "sim/models/camera_model.h"
#include "sim/models/debug_uart_model.h"
#include "sim/models/dma_model.h"
#include "sim/models/gouda_model.h"
#include "sim/models/gpio_model.h"
#include "sim/models/i2c_model.h"
#include "sim/models/intc_model.h"
#include "sim/models/keypad_model.h"
#include "sim/models/memory_bus_models.h"
#include "sim/models/misc_models.h"
#include "sim/models/modulator_model.h"
#include "sim/models/pmu_model.h"
#include "sim/models/pwm_model.h"
#include "sim/models/rtc_model.h"
#include "sim/models/sdmmc_model.h"
#include "sim/models/serial_models.h"
#include "sim/models/sim_if_model.h"
#include "sim/models/spi_flash_model.h"
#include "sim/models/spi_model.h"
#include "sim/models/sysctrl_model.h"
#include "sim/models/tcu_model.h"
#include "sim/models/timer_model.h"
#include "sim/models/uart_model.h"
#include "sim/models/usb_host_model.h"
#include "sim/models/usbc_model.h"
#include "sim/models/voc_model.h"
#include "sim/models/word_block_model.h"
#include "sim/models/xcv_model.h"

namespace sim {

template <class M>
Chip::BuiltModel Chip::Build(Chip& chip)
{
    modelSlot_<M> = chip.models_.size();   // where the chip's constructor puts what this returns
    M* model = new M(chip);
    RegisterBlock* block = nullptr;
    if constexpr (std::is_base_of_v<RegisterBlock, M>) { block = model; }
    return {typeid(M), {model, [](void* m) { delete static_cast<M*>(m); }}, block};
}

const std::vector<Chip::ModelBuilder>& Chip::ModelTable()
{
    static const std::vector<ModelBuilder> table {
        Build<IntcModel>,
        Build<SysCtrlModel>,
        Build<TimerModel>,
        Build<TcuModel>,
        Build<ChipCfgModel>,
        Build<DebugHostModel>,
        Build<SpiFlashModel>,
        Build<KeypadModel>,
        Build<IspiModel>,
        Build<MemCtrlModel>,
        Build<PageSpyModel>,
        Build<IfcModel>,
        Build<RfSpiModel>,        // after the IFC, whose circular channel feeds its data FIFO
        Build<XcvModel>,          // the transceiver behind the RF SPI, started by TCU events
        Build<DmaModel>,
        Build<PmuModel>,
        Build<BatteryModel>,
        Build<IomuxModel>,
        Build<GpioModel>,
        Build<GpadcModel>,
        Build<PwmModel>,          // reads the GPADC's results
        Build<RtcModel>,
        Build<SpiFlashIfModel>,
        Build<GoudaSlotsModel>,
        Build<GoudaModel>,        // after its command slots
        Build<CameraModel>,
        Build<DebugUartModel>,    // after the IFC, whose channel feeds it
        Build<ComregsModel>,
        Build<A5CipherModel>,
        Build<BcpuDebugModel>,
        Build<BasebandModels>,    // the BCPU's accelerators: attaches its own blocks
        Build<BbXcorSpModel>,
        Build<BbViteqModel>,
        Build<BbCordicModel>,
        Build<BbCholkModel>,
        Build<ModulatorModel>,    // after the TCU, the transceiver and the RF interface
        Build<BcpuModel>,         // after the TCU, system control, the communication registers,
                                  // the transceiver and the RF interface: attaches its own blocks
        Build<SimIfModel>,        // the SIM interface and the card slots
        Build<SdmmcModel>,        // after the IFC and the power die
        Build<UartModels>,        // after the IFC and system control: attaches its two ports
        Build<I2cModel>,          // the three I2C buses and their devices: attaches its own blocks
        Build<SpiModel>,          // the two SPI buses and their devices: attaches its own blocks
        Build<AifModel>,          // after system control and the interrupt controller: attaches its channels
        Build<VocModel>,          // after system control and the interrupt controller: attaches its control page
        Build<UsbcModel>,         // after the interrupt controller and the internal SPI (the USB PHY)
        Build<UsbHostModel>,      // the port at the controller's far end
    };
    return table;
}

}  // namespace sim
