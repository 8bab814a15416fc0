# The unit tests and the fuzz harness of one program, built against its core
# library NAME_core (or the library given as CORE):
#   add_program_checks(NAME TESTS test.cpp... [FUZZER harness.cpp] [CORE lib])
function(add_program_checks name)
  cmake_parse_arguments(ARG "" "FUZZER;CORE" "TESTS" ${ARGN})
  if(NOT ARG_CORE)
    set(ARG_CORE ${name}_core)
  endif()
  if(BUILD_TESTING)
    add_executable(${name}_unit_tests ${ARG_TESTS})
    target_link_libraries(${name}_unit_tests PRIVATE ${ARG_CORE} GTest::gtest_main)
    # A cross build lists its tests through the emulator: at test time, so
    # that the build never waits on Wine, and with time enough for the first
    # run to make a new Wine prefix.
    if(CMAKE_CROSSCOMPILING)
      set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300)
    else()
      set(discovery)
    endif()
    gtest_discover_tests(${name}_unit_tests TEST_PREFIX "${name}.unit." ${discovery})
  endif()
  if(FUZZING AND ARG_FUZZER)
    add_executable(${name}_fuzz ${ARG_FUZZER})
    target_link_libraries(${name}_fuzz PRIVATE ${ARG_CORE})
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
