# hx_nm_lines(FILE VAR): the lines of `${NM} -A FILE` (archive or program) as a list in VAR; a
# file nm cannot read stops the script. For the symbol checks run by CTest.
function(hx_nm_lines file var)
  execute_process(COMMAND ${NM} -A ${file} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${file}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()
