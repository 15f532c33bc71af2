# UndefinedBehaviorSanitizer and AddressSanitizer. A kernel without 32-bit support runs the
# 32-bit programs under user-mode emulation (see scripts/setup.sh); there LeakSanitizer's
# exit-time scan never ends, so leak detection is switched off in the programs themselves and
# the address checks still run. Where not even that starts, UBSan runs alone.
set(_probe_dir ${CMAKE_BINARY_DIR}/asan-probe)
file(WRITE ${_probe_dir}/probe.c "int main(void) { return 0; }\n")
execute_process(
  COMMAND ${CMAKE_C_COMPILER} -m32 -fsanitize=address ${_probe_dir}/probe.c -o ${_probe_dir}/probe
  RESULT_VARIABLE _built OUTPUT_QUIET ERROR_QUIET)
set(_asan_full 1)
set(_asan_noleaks 1)
if(_built EQUAL 0)
  execute_process(COMMAND ${_probe_dir}/probe RESULT_VARIABLE _asan_full TIMEOUT 10 OUTPUT_QUIET ERROR_QUIET)
  if(NOT _asan_full EQUAL 0)
    execute_process(COMMAND env ASAN_OPTIONS=detect_leaks=0 ${_probe_dir}/probe
                    RESULT_VARIABLE _asan_noleaks TIMEOUT 10 OUTPUT_QUIET ERROR_QUIET)
  endif()
endif()
# What the tests' leak check is on this host, said by CTest (the entry "leak_detection", skipped
# where leaks go unchecked) and by scripts/test.sh's closing lines (the file written here).
if(_asan_full EQUAL 0)
  set(HX_SANITIZERS address,undefined)
  set(HX_LEAK_DETECTION ON)
  set(_leak_note "leaks checked: LeakSanitizer ran in every test program")
elseif(_asan_noleaks EQUAL 0)
  set(HX_SANITIZERS address,undefined)
  set(HX_LEAK_DETECTION OFF)
  set(_leak_note "leaks NOT checked: 32-bit programs run under user-mode emulation here, where LeakSanitizer cannot run; a host that runs them natively checks them")
  add_library(hx_asan_options OBJECT ${CMAKE_CURRENT_LIST_DIR}/asan_no_leaks.cc)
  link_libraries(hx_asan_options)
else()
  set(HX_SANITIZERS undefined)
  set(HX_LEAK_DETECTION OFF)
  set(_leak_note "leaks NOT checked: AddressSanitizer cannot run 32-bit programs here, UndefinedBehaviorSanitizer ran alone")
endif()
message(STATUS "Sanitizers: ${_leak_note}")
file(WRITE ${CMAKE_BINARY_DIR}/leak_detection.txt "${_leak_note}\n")
add_compile_options(-fsanitize=${HX_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
# A Debug tree is compiled at -O1, as AddressSanitizer's own guide advises: every fault class is
# still reported, with its file and line, and the tests run in about half the instructions of
# -O0. No tail calls are made into jumps, so every frame of a report's stack is still there.
add_compile_options($<$<CONFIG:Debug>:-O1> $<$<CONFIG:Debug>:-fno-optimize-sibling-calls>)
# Optimised with the sanitizers' checks in, GCC's flow analysis takes the checks' branches for
# paths that leave a variable unset (in the C++ library's own templates above all); the Release
# tree, built -O3 without them, keeps that warning as an error for the same sources.
add_compile_options($<$<CONFIG:Debug>:-Wno-maybe-uninitialized>)
add_link_options(-fsanitize=${HX_SANITIZERS})
