# Every test program includes GoogleTest, whose headers are a large part of each test file's
# compile time: the test programs share one precompiled copy of them, built once. (GoogleMock is
# left out: no test uses it, and its share of the copy cost every test file about a second just
# to load.) A compiler that finds the copy unusable falls back to the headers themselves.
# Off by default: the compiler cache does not store a compile that reads a precompiled header
# (ccache counts it uncacheable), and the copy's bytes differ in each build directory, so every
# test file was compiled again in every tree and every CI run, most of a build with a warm cache.
# Without the copy a test file costs about a second more once, and is then found in the cache by
# every checkout of the tree.
option(HX_TEST_PCH "Test programs share a precompiled GoogleTest header" OFF)
function(hx_test_pch)
  if(NOT TARGET hx_test_pch)
    add_library(hx_test_pch OBJECT ${PROJECT_SOURCE_DIR}/cmake/test_pch.cc)
    target_link_libraries(hx_test_pch PRIVATE GTest::gtest)
    target_precompile_headers(hx_test_pch PRIVATE <gtest/gtest.h>)
  endif()
endfunction()

# A test program compiles its test files in batches of HX_TEST_UNITY_BATCH, each batch one
# translation unit: the compiler reads GoogleTest and the headers the files share once per batch
# instead of once per file, most of a test file's compile time. The files of one program must
# then keep their file-local names apart. A firmware source built into a test program (a path
# through a src folder) is compiled alone, as the firmware compiles it.
option(HX_TEST_UNITY "Test programs compile their test files in batches" ON)
set(HX_TEST_UNITY_BATCH 8 CACHE STRING "Test files per translation unit when HX_TEST_UNITY is on")
# Test programs whose files still share file-local names (fixtures, tables, helpers of the same
# name in two files): they compile file by file until those names are kept apart.
set(HX_TEST_UNITY_APART
  stack_cod_l3_tests
  stack_l1_air_tests
  stack_l1_dedicated_tests
  stack_l1_standin_tests
  stack_mmc_tests
  stack_rr_idle_tests
  stack_rr_network_tests
  stack_rr_task_tests
)

# hx_test_batches(NAME OUT source...): the C++ test files among the sources of program NAME in
# batches of HX_TEST_UNITY_BATCH, each a generated file that includes its test files by paths
# relative to it (CMake's own batches name them by absolute path, so a compiler cache shared by
# several checkouts of the tree never found one checkout's batches for another). OUT gets the
# sources to compile: the batches and the files left alone (firmware sources, C files, and files
# marked SKIP_UNITY_BUILD_INCLUSION before the program is added).
function(hx_test_batches name out)
  set(batch_dir ${CMAKE_CURRENT_BINARY_DIR}/${name}_batches)
  set(compiled "")
  set(batch "")
  set(count 0)
  set(index 0)
  set(sources ${ARGN})
  list(APPEND sources "")   # flushes the last batch
  foreach(src IN LISTS sources)
    if(NOT src STREQUAL "")
      get_filename_component(path ${src} ABSOLUTE)
      get_source_file_property(alone ${src} SKIP_UNITY_BUILD_INCLUSION)
      if(alone OR NOT path MATCHES "\\.(cc|cpp)$" OR src MATCHES "(^|/)src/")
        list(APPEND compiled ${src})
        continue()
      endif()
      file(RELATIVE_PATH rel ${batch_dir} ${path})
      string(APPEND batch "#include \"${rel}\"\n")
      set_property(GLOBAL APPEND PROPERTY HX_BATCHED_TEST_SOURCES ${path})
      math(EXPR count "${count} + 1")
    endif()
    if(count GREATER 0 AND (count EQUAL HX_TEST_UNITY_BATCH OR src STREQUAL ""))
      set(file ${batch_dir}/batch_${index}.cc)
      file(GENERATE OUTPUT ${file} CONTENT "${batch}")
      list(APPEND compiled ${file})
      math(EXPR index "${index} + 1")
      set(batch "")
      set(count 0)
    endif()
  endforeach()
  set(${out} ${compiled} PARENT_SCOPE)
endfunction()

# hx_add_tests(NAME [CASE_PER_PROCESS] SOURCES... LIBS lib...): one GoogleTest executable run by
# CTest, a suite per process, or a case per process where each case must start in a fresh one.
function(hx_add_tests name)
  cmake_parse_arguments(T "CASE_PER_PROCESS" "" "SOURCES;LIBS" ${ARGN})
  set(sources ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  set(batched FALSE)
  if(HX_TEST_UNITY AND NOT name IN_LIST HX_TEST_UNITY_APART)
    hx_test_batches(${name} sources ${sources})
    set(batched TRUE)
  endif()
  add_executable(${name} ${sources})
  # The test files as written, for reading the program's suites from them (see below).
  set_property(TARGET ${name} PROPERTY HX_TEST_FILES ${T_SOURCES} ${T_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  if(HX_TEST_PCH)
    hx_test_pch()
    target_precompile_headers(${name} REUSE_FROM hx_test_pch)
  endif()
  if(batched)
    # GCC takes every file but the batch's own for a header, and a test fixture in a file's
    # unnamed namespace for a header's type that each includer would see differently.
    target_compile_options(${name} PRIVATE $<$<COMPILE_LANG_AND_ID:CXX,GNU>:-Wno-subobject-linkage>)
  endif()
  if(T_CASE_PER_PROCESS)
    hx_discover_test_suites(${name} CASE_PER_PROCESS)
  else()
    hx_discover_test_suites(${name})
  endif()
endfunction()

# hx_test_support(NAME SOURCES source... [HEADERS dir...] [USES target...]): the test sources a
# component offers other components' tests (doubles, fixtures, scripted peers), compiled once as
# an object library. A program that links it gets every object whether a call reaches it or not,
# as it got its own sources, so a double still takes the place of the real part it stands for.
# The library is compiled with the headers and definitions of the targets after USES, but brings
# none of their libraries to the programs that link it: each program's link line stays the one it
# names, in its order. HEADERS are the support's own header folders, given to those programs.
function(hx_test_support name)
  cmake_parse_arguments(S "" "" "SOURCES;HEADERS;USES" ${ARGN})
  add_library(${name} OBJECT ${S_SOURCES})
  target_include_directories(${name} PUBLIC ${S_HEADERS})
  foreach(used IN LISTS S_USES)
    target_include_directories(${name} PRIVATE $<TARGET_PROPERTY:${used},INTERFACE_INCLUDE_DIRECTORIES>)
    target_compile_definitions(${name} PRIVATE $<TARGET_PROPERTY:${used},INTERFACE_COMPILE_DEFINITIONS>)
  endforeach()
endfunction()

# hx_discover_test_suites(PROGRAM [CASE_PER_PROCESS] [TIMEOUT seconds]): CTest gets one entry per
# test suite of PROGRAM, or one per case, each with the time limit given (600 s by default).
# Where every suite of the program is a plain one (TEST and TEST_F only, none of them long or
# split a case per process), its entries are read from its test files when the tree is
# configured. Otherwise the program lists its tests once it is linked (see gtest_suites.cmake),
# a start that costs most of a second under the sanitizers and user-mode emulation.
set(HX_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/gtest_suites.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/long_tests.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/case_per_process.cmake)
function(hx_discover_test_suites name)
  cmake_parse_arguments(D "CASE_PER_PROCESS" "TIMEOUT" "" ${ARGN})
  if(NOT D_TIMEOUT)
    set(D_TIMEOUT 600)
  endif()
  set_property(GLOBAL APPEND PROPERTY HX_SUITE_PROGRAMS ${name})
  # Sources added to the program later in its folder's list are read too.
  cmake_language(EVAL CODE
    "cmake_language(DEFER CALL hx_test_entries [[${name}]] [[${D_TIMEOUT}]] [[${D_CASE_PER_PROCESS}]])")
endfunction()

# hx_read_test_suites(PROGRAM OUT): the suites PROGRAM's test files declare, in their order, into
# OUT; empty where one of them needs the program's own listing (a parameterised or typed test,
# a suite that is long or split a case per process, a declaration this reading cannot follow).
function(hx_read_test_suites name out)
  set(${out} "" PARENT_SCOPE)
  get_target_property(dir ${name} SOURCE_DIR)
  get_target_property(files ${name} HX_TEST_FILES)
  get_target_property(sources ${name} SOURCES)
  if(NOT files)
    set(files "")
  endif()
  set(suites "")
  foreach(src IN LISTS files sources)
    cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${dir} NORMALIZE OUTPUT_VARIABLE path)
    if(NOT path MATCHES "\\.(cc|cpp)$" OR NOT EXISTS ${path})
      continue()
    endif()
    file(STRINGS ${path} lines REGEX "^[ \t]*[A-Z_]*TEST[A-Z_]*[ \t]*\\(")
    foreach(line IN LISTS lines)
      if(line MATCHES "^[ \t]*TEST(_F)?[ \t]*\\([ \t]*([A-Za-z_][A-Za-z0-9_]*)[ \t]*,[ \t]*[A-Za-z_][A-Za-z0-9_]*[ \t]*\\)")
        set(suite ${CMAKE_MATCH_2})
        if(suite MATCHES "^DISABLED_")
          return()
        endif()
        foreach(listed IN LISTS HX_LONG_TESTS HX_CASE_PER_PROCESS_SUITES)
          if(listed MATCHES "^${name}:${suite}(=|$)")
            return()
          endif()
        endforeach()
        if(NOT suite IN_LIST suites)
          list(APPEND suites ${suite})
        endif()
      elseif(line MATCHES "^[ \t]*(TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P|INSTANTIATE_TEST_SUITE_P|INSTANTIATE_TYPED_TEST_SUITE_P|TYPED_TEST_SUITE|TYPED_TEST_SUITE_P|REGISTER_TYPED_TEST_SUITE_P)[ \t]*\\(")
        return()
      endif()
    endforeach()
  endforeach()
  set(${out} ${suites} PARENT_SCOPE)
endfunction()

# hx_test_entries(PROGRAM TIMEOUT CASE_PER_PROCESS): called at the end of the program's folder.
function(hx_test_entries name timeout case_per_process)
  set(ctest_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_suites_include.cmake)
  set(suites "")
  if(NOT case_per_process)
    hx_read_test_suites(${name} suites)
  endif()
  if(suites)
    # The first entry also runs any case of the program that no other entry names, so a test
    # this reading missed still runs; an entry whose suite the program does not hold fails.
    set(entries "")
    set(others ${suites})
    list(POP_FRONT others head)
    list(TRANSFORM others APPEND ".*")
    list(JOIN others ":" rest)
    foreach(suite IN LISTS suites)
      set(filter "${suite}.*")
      if(suite STREQUAL head)
        set(filter "*")
        if(rest)
          set(filter "*-${rest}")
        endif()
      endif()
      string(APPEND entries
        "add_test([=[${name}:${suite}]=] [==[$<TARGET_FILE:${name}>]==] [=[--gtest_filter=${filter}]=])\n"
        "set_tests_properties([=[${name}:${suite}]=] PROPERTIES WORKING_DIRECTORY [==[${CMAKE_CURRENT_BINARY_DIR}]==] "
        "TIMEOUT ${timeout} FAIL_REGULAR_EXPRESSION [=[\\[  PASSED  \\] 0 tests]=])\n")
    endforeach()
    file(GENERATE OUTPUT ${ctest_file} CONTENT "${entries}")
  else()
    add_custom_command(TARGET ${name} POST_BUILD
      BYPRODUCTS ${ctest_file}
      COMMAND ${CMAKE_COMMAND} -D PROGRAM=${name} -D TEST_EXECUTABLE=$<TARGET_FILE:${name}>
              -D TEST_WORKING_DIR=${CMAKE_CURRENT_BINARY_DIR} -D CTEST_FILE=${ctest_file}
              -D TEST_TIMEOUT=${timeout} -D DISCOVERY_TIMEOUT=60 -D CASE_PER_PROCESS=${case_per_process}
              -P ${HX_GTEST_SUITES_SCRIPT}
      VERBATIM)
  endif()
  file(WRITE ${include_file}
       "if(EXISTS [==[${ctest_file}]==])\n  include([==[${ctest_file}]==])\n"
       "else()\n  add_test([==[${name}_NOT_BUILT]==] [==[${name}_NOT_BUILT]==])\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()

# hx_build_only_what_runs(): after the last component. Leaves out of `all` the programs no test
# of this tree runs; each still builds by name. The benchmarks are run by hand: with
# HX_BENCHMARKS off they are left out. Without HX_NETWORK_TESTS the network stage's programs (named
# *_network_tests or *_live_cell_tests, with no suite of their own in CTest) have nothing to run
# them. A tree that runs the suite alone (CI's sanitizer tree) builds neither; the tree with the
# network stage builds and runs both, so every program still compiles with warnings as errors.
function(hx_build_only_what_runs)
  hx_collect_targets(${CMAKE_SOURCE_DIR} targets)
  get_property(suites GLOBAL PROPERTY HX_SUITE_PROGRAMS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    get_target_property(dir ${t} SOURCE_DIR)
    string(FIND "${dir}/" "${CMAKE_SOURCE_DIR}/bench/" in_bench)
    if(NOT HX_BENCHMARKS AND in_bench EQUAL 0)
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
    elseif(NOT HX_NETWORK_TESTS AND t MATCHES "_(network|live_cell)_tests$" AND NOT t IN_LIST suites)
      set_target_properties(${t} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  endforeach()
endfunction()

# hx_component(DIR [FIRMWARE lib...]): adds the component in DIR to the build and, after
# FIRMWARE, the libraries it defines there to the firmware image hx41_firmware.
function(hx_component dir)
  cmake_parse_arguments(C "" "" "FIRMWARE" ${ARGN})
  if(C_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "hx_component(${dir}): unexpected ${C_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
    message(FATAL_ERROR "hx_component(${dir}): the component has no ${dir}/CMakeLists.txt")
  endif()
  add_subdirectory(${dir})
  set_property(GLOBAL APPEND PROPERTY HX_COMPONENT_DIRS ${CMAKE_CURRENT_SOURCE_DIR}/${dir})
  set_property(GLOBAL APPEND PROPERTY HX41_FIRMWARE_LIBRARIES ${C_FIRMWARE})
  hx_object_archive_add(hx41_firmware ${C_FIRMWARE})
endfunction()

# hx_check_build(): after the last component. Each library named after FIRMWARE must be a static
# library of this build, and each source file in a component's folder must be built by a target:
# sources are listed by name, and a file no list names is an error, not a silent omission.
function(hx_check_build)
  hx_check_firmware_libraries()
  hx_check_sources()
  hx_check_library_cycles()
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/component_cycles.cmake)

# Every target defined in DIR and below it, into VAR.
function(hx_collect_targets dir var)
  get_property(found DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    hx_collect_targets(${sub} sub_found)
    list(APPEND found ${sub_found})
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

# Every library's declared links to the build's other libraries, checked for cycles. The image's
# archive is left out: it links every firmware library by design and nothing links it back.
function(hx_check_library_cycles)
  hx_collect_targets(${CMAKE_SOURCE_DIR} targets)
  set(libraries)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(type MATCHES "_LIBRARY$" AND NOT t STREQUAL hx41_firmware)
      list(APPEND libraries ${t})
    endif()
  endforeach()
  foreach(lib IN LISTS libraries)
    set(HX_GRAPH_EDGES_${lib})
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(links ${lib} ${prop})
      foreach(link IN LISTS links)
        if(link IN_LIST libraries AND NOT link IN_LIST HX_GRAPH_EDGES_${lib})
          list(APPEND HX_GRAPH_EDGES_${lib} ${link})
        endif()
      endforeach()
    endforeach()
  endforeach()
  hx_graph_cycles(libraries found)
  get_property(allowed GLOBAL PROPERTY HX_ALLOWED_CYCLES)
  hx_check_cycles(found allowed)
endfunction()

function(hx_check_firmware_libraries)
  get_property(libs GLOBAL PROPERTY HX41_FIRMWARE_LIBRARIES)
  foreach(lib IN LISTS libs)
    if(NOT TARGET ${lib})
      message(FATAL_ERROR "firmware library ${lib}: no such library in the build")
    endif()
    get_target_property(type ${lib} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      message(FATAL_ERROR "firmware library ${lib}: a ${type}, not a static library")
    endif()
  endforeach()
endfunction()

# hx_object_archive(NAME lib...): one static library of the objects of the given libraries, for
# a program that links components which call each other both ways.
# Within one archive the linker resolves calls in any direction, so no group is needed.
function(hx_object_archive name)
  add_library(${name} STATIC)
  set_target_properties(${name} PROPERTIES LINKER_LANGUAGE CXX)
  hx_object_archive_add(${name} ${ARGN})
endfunction()

# hx_object_archive_add(NAME lib...): adds the libraries' objects to the archive. Linking the
# libraries too carries their include folders, link options and outside libraries to the
# programs that link the archive (the archive, first on the line, already holds their code).
function(hx_object_archive_add name)
  foreach(lib IN LISTS ARGN)
    target_sources(${name} PRIVATE $<TARGET_OBJECTS:${lib}>)
  endforeach()
  target_link_libraries(${name} PUBLIC ${ARGN})
endfunction()

# The absolute paths of the sources of every target defined in DIR and below it, into VAR.
function(hx_collect_sources dir var)
  hx_collect_targets(${dir} targets)
  set(found)
  foreach(t IN LISTS targets)
    get_target_property(tdir ${t} SOURCE_DIR)
    foreach(prop SOURCES INTERFACE_SOURCES)
      get_target_property(srcs ${t} ${prop})
      foreach(src IN LISTS srcs)
        if(src AND NOT src MATCHES "^\\$<")
          cmake_path(ABSOLUTE_PATH src BASE_DIRECTORY ${tdir} NORMALIZE OUTPUT_VARIABLE abs)
          list(APPEND found ${abs})
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${var} ${found} PARENT_SCOPE)
endfunction()

function(hx_check_sources)
  hx_collect_sources(${CMAKE_SOURCE_DIR} built)
  get_property(batched GLOBAL PROPERTY HX_BATCHED_TEST_SOURCES)
  list(APPEND built ${batched})
  get_property(dirs GLOBAL PROPERTY HX_COMPONENT_DIRS)
  set(missing)
  foreach(dir IN LISTS dirs)
    file(GLOB_RECURSE files ${dir}/*.c ${dir}/*.cc)
    foreach(f IN LISTS files)
      if(NOT f IN_LIST built)
        list(APPEND missing ${f})
      endif()
    endforeach()
  endforeach()
  if(missing)
    list(REMOVE_DUPLICATES missing)
    list(JOIN missing "\n  " text)
    message(FATAL_ERROR "source files no target builds (name each in its library's or test's list):\n  ${text}")
  endif()
endfunction()
