# The lwIP tree check on small trees in the build folder: cmake -DCASE=good|old|patched|missing -P.
include(${CMAKE_CURRENT_LIST_DIR}/lwip_tree.cmake)
set(tree ${CMAKE_CURRENT_BINARY_DIR}/lwip_tree_${CASE})
file(REMOVE_RECURSE ${tree})
set(revision 3)
if(CASE STREQUAL "old")
  set(revision 2)
endif()
if(NOT CASE STREQUAL "missing")
  file(WRITE ${tree}/src/Filelists.cmake
       "set(LWIP_VERSION_MAJOR    \"2\")\nset(LWIP_VERSION_MINOR    \"1\")\n"
       "set(LWIP_VERSION_REVISION \"${revision}\")\nset(LWIP_VERSION_RC       \"LWIP_RC_RELEASE\")\n")
endif()
if(CASE STREQUAL "patched")
  file(WRITE ${tree}/port/include/lwipopts.h "")
endif()
hx_check_lwip_tree(${tree})
message(STATUS "lwIP tree accepted")
