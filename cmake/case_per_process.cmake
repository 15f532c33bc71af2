# The test suites whose cases still need a fresh process each, in programs whose other suites run
# a suite per process: run one after another in one process, a later case fails or hangs on state
# an earlier one left in the firmware's globals. Each stays split until that state is put back
# (by the component's start or the test's teardown) and is then to be deleted from the list.
# (A program all of whose suites need it is declared with CASE_PER_PROCESS instead.)
# Read by gtest_suites.cmake when a program is linked; entries are PROGRAM:Suite.
set(HX_CASE_PER_PROCESS_SUITES
)
