# hx_upstream_sources(VAR NAME DIR file...): the paths of the files under DIR, an upstream tree
# compiled as it is, into VAR; a file missing from the tree stops the configuration, naming NAME.
function(hx_upstream_sources var name dir)
  set(paths)
  foreach(f IN LISTS ARGN)
    set(path ${dir}/${f})
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "${name}: ${path} is missing from the upstream tree")
    endif()
    list(APPEND paths ${path})
  endforeach()
  set(${var} ${paths} PARENT_SCOPE)
endfunction()
