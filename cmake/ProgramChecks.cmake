# The unit tests and the fuzz harness of one program, built against its core
# library opgrab_wordflip_NAME_core (or the library given as CORE):
#   _opgrab_wordflip_checks(NAME TESTS test.cpp... [FUZZER harness.cpp] [CORE lib])
# The targets are opgrab_wordflip_NAME_unit_tests and ..._fuzz; their files
# NAME_unit_tests and NAME_fuzz, and their tests NAME.unit.*.
function(_opgrab_wordflip_checks name)
  cmake_parse_arguments(ARG "" "FUZZER;CORE" "TESTS" ${ARGN})
  if(NOT ARG_CORE)
    set(ARG_CORE opgrab_wordflip_${name}_core)
  endif()
  if(BUILD_TESTING)
    set(tests opgrab_wordflip_${name}_unit_tests)
    add_executable(${tests} ${ARG_TESTS})
    set_target_properties(${tests} PROPERTIES OUTPUT_NAME ${name}_unit_tests)
    target_link_libraries(${tests} PRIVATE ${ARG_CORE} GTest::gtest_main opgrab_wordflip_options)
    # A cross build lists its tests through the emulator: at test time, so
    # that the build never waits on Wine, and with time enough for the first
    # run to make a new Wine prefix.
    if(CMAKE_CROSSCOMPILING)
      set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300)
    else()
      set(discovery)
    endif()
    gtest_discover_tests(${tests} TEST_PREFIX "${name}.unit." ${discovery})
  endif()
  if(OPGRAB_WORDFLIP_FUZZING AND ARG_FUZZER)
    set(fuzz opgrab_wordflip_${name}_fuzz)
    add_executable(${fuzz} ${ARG_FUZZER})
    set_target_properties(${fuzz} PROPERTIES OUTPUT_NAME ${name}_fuzz)
    target_link_libraries(${fuzz} PRIVATE ${ARG_CORE} opgrab_wordflip_options)
    target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
