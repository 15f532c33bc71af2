# hx_check_lwip_tree(DIR): stops the configuration, saying why, unless DIR holds lwIP 2.1.3 as
# released and unpacked without Debian's patches (a patched tree brings its own port and socket
# table: the image would not link, or would misbehave).
function(hx_check_lwip_tree dir)
  if(NOT EXISTS ${dir}/src/Filelists.cmake)
    message(FATAL_ERROR "lwIP: no upstream tree at ${dir} (scripts/setup.sh unpacks it)")
  endif()
  file(STRINGS ${dir}/src/Filelists.cmake version REGEX "^set\\(LWIP_VERSION_(MAJOR|MINOR|REVISION|RC) ")
  string(REGEX REPLACE "[^;]*\"([^\"]*)\"\\)" "\\1" version "${version}")
  if(NOT version STREQUAL "2;1;3;LWIP_RC_RELEASE")
    message(FATAL_ERROR "lwIP: ${dir} is not release 2.1.3 (found ${version})")
  endif()
  if(EXISTS ${dir}/port OR EXISTS ${dir}/.pc)
    message(FATAL_ERROR "lwIP: ${dir} carries Debian's patches (port/ or .pc/ found): "
                        "unpack it with dpkg-source -x --skip-patches")
  endif()
endfunction()
