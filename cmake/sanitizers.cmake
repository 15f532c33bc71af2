# UndefinedBehaviorSanitizer always; AddressSanitizer where 32-bit programs run natively. A
# kernel without 32-bit support runs them under user-mode emulation (see scripts/setup.sh),
# where AddressSanitizer's runtime cannot start, so there the build leaves it out.
set(_probe_dir ${CMAKE_BINARY_DIR}/asan-probe)
file(WRITE ${_probe_dir}/probe.c "int main(void) { return 0; }\n")
execute_process(
  COMMAND ${CMAKE_C_COMPILER} -m32 -fsanitize=address ${_probe_dir}/probe.c -o ${_probe_dir}/probe
  RESULT_VARIABLE _built OUTPUT_QUIET ERROR_QUIET)
set(_asan_runs 1)
if(_built EQUAL 0)
  execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _asan_runs TIMEOUT 10 OUTPUT_QUIET ERROR_QUIET)
endif()
if(_asan_runs EQUAL 0)
  set(HX_SANITIZERS address,undefined)
else()
  set(HX_SANITIZERS undefined)
  message(STATUS "AddressSanitizer cannot run 32-bit programs here: UndefinedBehaviorSanitizer only")
endif()
add_compile_options(-fsanitize=${HX_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
add_link_options(-fsanitize=${HX_SANITIZERS})
