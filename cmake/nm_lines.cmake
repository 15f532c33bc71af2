# hx_nm_lines(FILES VAR [KEEP regex]): the lines of `${NM} -A FILES` (archives or programs, one or
# a list) as a list in VAR, each led by its file's path; with KEEP, only the lines that grep finds
# the (extended) regex in: the script reads a few thousand lines instead of every symbol of the
# firmware. One nm over many files takes a fifth of the processor time of one nm per file. A file
# nm cannot read stops the script. For the symbol checks run by CTest.
function(hx_nm_lines file var)
  cmake_parse_arguments(N "" "KEEP" "" ${ARGN})
  if(DEFINED N_KEEP)
    # grep's status is 1 when no line matches: only nm's counts.
    execute_process(COMMAND ${NM} -A ${file} COMMAND grep -E -e "${N_KEEP}" OUTPUT_VARIABLE out
                    RESULTS_VARIABLE rcs ERROR_QUIET)
    list(GET rcs 0 rc)
  else()
    execute_process(COMMAND ${NM} -A ${file} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
  endif()
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm could not read ${file}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  set(${var} "${lines}" PARENT_SCOPE)
endfunction()
