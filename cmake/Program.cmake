# How each program of the tools is made, with its unit tests and its fuzz
# harness. The compile and link flags they all share are those of
# opgrab_wordflip_options (cmake/TargetOptions.cmake).

# -DOPGRAB_WORDFLIP_STATIC=ON links the programs statically, C and C++
# runtimes included: a program that runs on any Linux of its processor, and
# starts faster still, with no shared library to load and relocate. glibc
# allows it here: the tools use no name service, no dlopen and no locale.
# Debian's package stays dynamically linked (cmake/Debian.cmake).
option(OPGRAB_WORDFLIP_STATIC "Link the programs statically (portable Linux tarballs)" OFF)

# Otherwise, on Linux, the C++ runtime (libstdc++, libgcc) is linked into the
# programs and only the C library is loaded. The tools are run once per
# file, hundreds of times in a build, and on a small file relocating the
# shared libstdc++ is most of a run: over four-fifths of its instructions.
# The packages then need only the C library. Not with the sanitizers (the
# fuzzing build's too), whose runtimes take the place of parts of the C++
# runtime (operator new, __cxa_throw) through the dynamic linker, nor where
# the compiler has no static libstdc++.
option(OPGRAB_WORDFLIP_STATIC_CXX_RUNTIME
       "Link the C++ runtime into the programs, loading only the C library (Linux)" ON)
set(OPGRAB_WORDFLIP_LINKS_CXX_RUNTIME OFF)
if(OPGRAB_WORDFLIP_STATIC_CXX_RUNTIME AND NOT OPGRAB_WORDFLIP_STATIC
   AND CMAKE_SYSTEM_NAME STREQUAL "Linux" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  if(OPGRAB_WORDFLIP_FUZZING OR "${CMAKE_CXX_FLAGS} ${CMAKE_EXE_LINKER_FLAGS}" MATCHES "-fsanitize=")
    message(STATUS "The C++ runtime stays shared: the sanitizers replace parts of it")
  else()
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_LINK_OPTIONS -static-libstdc++ -static-libgcc)
    set(CMAKE_REQUIRED_QUIET ON)
    check_cxx_source_compiles("#include <string>
      int main(int argc, char** argv) { return std::string(argv[0]).size() > unsigned(argc); }"
      OPGRAB_WORDFLIP_HAVE_STATIC_CXX_RUNTIME)
    unset(CMAKE_REQUIRED_LINK_OPTIONS)
    unset(CMAKE_REQUIRED_QUIET)
    if(OPGRAB_WORDFLIP_HAVE_STATIC_CXX_RUNTIME)
      set(OPGRAB_WORDFLIP_LINKS_CXX_RUNTIME ON)
    else()
      message(STATUS "The C++ runtime stays shared: the compiler has no static libstdc++")
    endif()
  endif()
endif()

# The Windows programs carry what Windows software carries: an application
# manifest (long paths where Windows allows them, the Windows versions they
# were made for, no elevation) and a version resource that Explorer and the
# installers show. Both compiled by windres, in the MinGW build only.
if(MINGW)
  enable_language(RC)
endif()

# One of the two programs, NAME, from main.cpp beside it and its core
# library opgrab_wordflip_NAME_core:
#   _opgrab_wordflip_program(NAME DESCRIPTION)
# The target is opgrab_wordflip_NAME, its file NAME, in the program's own
# binary folder whatever a parent project sets for its programs; on Windows
# DESCRIPTION is the one its version resource shows.
function(_opgrab_wordflip_program name description)
  set(target opgrab_wordflip_${name})
  add_executable(${target} main.cpp)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${name} EXPORT_NAME ${name}
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
  target_link_libraries(${target} PRIVATE
    opgrab_wordflip_${name}_core opgrab_wordflip_platform opgrab_wordflip_options)
  # The banner's version, and the full one that --version ends with, as
  # the packages have it.
  target_compile_definitions(${target} PRIVATE TOOL_VERSION="${TOOL_VERSION}"
                                               TOOL_FULL_VERSION="${PROJECT_VERSION}")
  if(OPGRAB_WORDFLIP_STATIC)
    target_link_options(${target} PRIVATE -static)
  elseif(OPGRAB_WORDFLIP_LINKS_CXX_RUNTIME)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc)
  endif()
  if(MINGW)
    _opgrab_wordflip_windows_resources(${target} ${name} "${description}")
  endif()
  if(OPGRAB_WORDFLIP_INSTALL)
    install(TARGETS ${target} EXPORT opgrab-wordflip-targets
            RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endfunction()

# The manifest and version resource of the program TARGET, file NAME.exe.
function(_opgrab_wordflip_windows_resources target name description)
  set(NAME ${name})
  set(DESCRIPTION ${description})
  set(MANIFEST ${PROJECT_SOURCE_DIR}/packaging/windows/program.manifest)
  set(rc ${PROJECT_BINARY_DIR}/packaging/windows/${name}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/program.rc.in ${rc} @ONLY)
  target_sources(${target} PRIVATE ${rc})
  # For the test that reads the resources back.
  set_property(TARGET ${target} PROPERTY OPGRAB_WORDFLIP_FILE_DESCRIPTION "${description}")
  # windres reads the manifest itself: a changed manifest rebuilds the .rc.
  set_property(SOURCE ${rc} TARGET_DIRECTORY ${target} APPEND PROPERTY OBJECT_DEPENDS ${MANIFEST})
endfunction()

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
    # The in-memory streams the tests and fuzzers feed the cores with.
    target_include_directories(${tests} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    # A cross build lists its tests through the emulator: at test time, so
    # that the build never waits on Wine, and with time enough for the first
    # run to make a new Wine prefix. Under Wine they share the run's server
    # (tests/CMakeLists.txt).
    _opgrab_wordflip_time_limit(limit 30)
    set(properties LABELS unit TIMEOUT ${limit})
    if(CMAKE_CROSSCOMPILING)
      set(discovery DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 300)
      # The tests may tell an emulator's limits by this.
      list(APPEND properties FIXTURES_REQUIRED opgrab_wordflip_wine
                             ENVIRONMENT OPGRAB_WORDFLIP_EMULATED=1)
    else()
      set(discovery)
    endif()
    gtest_discover_tests(${tests} TEST_PREFIX "${name}.unit." ${discovery}
                         PROPERTIES ${properties})
  endif()
  if(OPGRAB_WORDFLIP_FUZZING AND ARG_FUZZER)
    set(fuzz opgrab_wordflip_${name}_fuzz)
    add_executable(${fuzz} ${ARG_FUZZER})
    set_target_properties(${fuzz} PROPERTIES OUTPUT_NAME ${name}_fuzz)
    target_link_libraries(${fuzz} PRIVATE ${ARG_CORE} opgrab_wordflip_options)
    target_include_directories(${fuzz} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
    target_link_options(${fuzz} PRIVATE -fsanitize=fuzzer)
  endif()
endfunction()
