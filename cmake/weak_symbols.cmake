# The weak symbols the firmware keeps, each with its reason. A weak reference does not pull its
# definition into a program, so it can be NULL in the image while its code is built: every other
# weak symbol in a firmware library stops the test WeakSymbols.OnlyTheListedOnesAreInTheFirmware
# (cmake/weak_symbols_check.cmake runs nm over the libraries' objects). Parts above a layer
# register with it instead; parts not built yet are not called until they are.
set(HX_WEAK_SYMBOLS_ALLOWED
  # The interrupt line handlers of the HAL's line table (hal_handlers.h): a line's handler is its
  # block driver's to give, and a driver that is not part of a program leaves its line without a
  # handler, a state the dispatcher knows (it masks the line).
  hal_TcuIrqHandler hal_FintIrqHandler hal_ComregsIrqHandler hal_VocIrqHandler hal_DmaIrqHandler
  hal_GpioIrqHandler hal_KeyIrqHandler hal_TimTimersIrqHandler hal_TimTickIrqHandler
  hal_TimRtcIrqHandler hal_SpiIrqHandler hal_UartIrqHandler hal_SimIrqHandler hal_RfspiIrqHandler
  hal_LpsIrqHandler hal_AifIrqHandler hal_UsbIrqHandler hal_GoudaIrqHandler hal_SdioIrqHandler
  hal_CameraIrqHandler pmd_IrqHandler
  # Not a weak declaration: an inline function with C linkage, which the compiler emits as a weak
  # definition in each object that uses it (the clock names' four-character codes).
  HAL_FourCC
)
