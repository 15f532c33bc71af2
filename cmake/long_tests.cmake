# The suites that take longest, with their seconds in the sanitizer build, two entries side by
# side as CI runs them (in the Release build
# all are shorter; those that wait on tshark, as LlcTshark and SndTransfer do, shrink least and
# are its longest). CTest starts the costliest entries first, so that on two cores no long suite
# starts last and leaves a core idle at the end of a run. A suite of more than
# HX_LONG_TEST_SPLIT seconds also runs a case per process, so that its cases share the cores
# instead of queueing in one process (shorter ones stay whole: each process start costs about a
# second under the sanitizers).
# Where a build directory keeps the times of an earlier run (Testing/Temporary/CTestCostData.txt),
# CTest orders by those instead. Read by gtest_suites.cmake when a program is linked; entries are
# PROGRAM:Suite=seconds.
set(HX_LONG_TEST_SPLIT 120)
set(HX_LONG_TESTS
  mdi_rec_tests:SndRecTest=138
  stack_l1_tch_tests:L1Tch=120
  sms_dm_power_cut_tests:Shards/SmsDmPowerCut=83
  stack_rr_network_tests:RrIdleHour=67
  vois_tests:VoisSpeechTest=60
  stack_l1_pdch_tests:L1Pdch=43
  system_tests:WholeSystem=37
  stack_rr_ded_tests:RrDedicated=40
  stack_snd_tests:SndTransfer=38
  sffs_tests:SffsPowerCutTest=36
  stack_llc_tests:LlcTshark=34
  flash_files_tests:FlashFiles=32
  mpeg_player_tests:MpegPlayerTest=25
  vds_tests:VdsTest=23
  dtmf_tests:DtmfReference=18
  storage_driver_tests:FbdevPowerCutTest=12
)
