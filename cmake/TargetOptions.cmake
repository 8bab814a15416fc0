# Compile and link options for this project's own targets. Each of them links
# opgrab_wordflip_options; nothing is set for the whole directory, so neither
# GoogleTest built from source nor a parent project gets any of this.
#
#   opgrab_wordflip_warnings  the warnings, chosen by compiler, and with
#                             OPGRAB_WORDFLIP_WARNINGS_AS_ERRORS their errors
#   opgrab_wordflip_options   the above, C++17, 64-bit file offsets, source
#                             and build paths mapped out of what is
#                             compiled, the fuzzing instrumentation with
#                             OPGRAB_WORDFLIP_FUZZING, and MinGW's static
#                             runtime
add_library(opgrab_wordflip_warnings INTERFACE)
# The conversion and shadowing warnings too, so that a parent building with
# them (and -Werror) never stops in our sources.
if(MSVC)
  # C4242, C4254 and C4365 are MSVC's -Wconversion and -Wsign-conversion,
  # off even at /W4; /W4 has the shadowing ones (C4456 to C4459). Its own
  # headers, included with angle brackets, are left out of them.
  target_compile_options(opgrab_wordflip_warnings INTERFACE /W4 /permissive- /w44242 /w44254 /w44365)
  if(MSVC_VERSION GREATER_EQUAL 1929)
    target_compile_options(opgrab_wordflip_warnings INTERFACE /external:anglebrackets /external:W0)
  endif()
  if(OPGRAB_WORDFLIP_WARNINGS_AS_ERRORS)
    target_compile_options(opgrab_wordflip_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(opgrab_wordflip_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    # 32-bit Arm: GCC notes each standard container whose argument passing
    # changed in GCC 7.1, which matters only when linking code built before.
    target_compile_options(opgrab_wordflip_warnings INTERFACE -Wno-psabi)
  endif()
  if(OPGRAB_WORDFLIP_WARNINGS_AS_ERRORS)
    target_compile_options(opgrab_wordflip_warnings INTERFACE -Werror)
  endif()
endif()

add_library(opgrab_wordflip_options INTERFACE)
target_link_libraries(opgrab_wordflip_options INTERFACE opgrab_wordflip_warnings)
target_compile_features(opgrab_wordflip_options INTERFACE cxx_std_17)

# Files past 2 GiB on 32-bit Linux too: off_t, and with it every offset and
# size that goes to the C library (open, fstat, pread), is 64 bits wide,
# and so is time_t, without which fstat fails on a file dated past 2038.
# platform/input_file_posix.cpp checks that the C library took it.
if(NOT WIN32)
  target_compile_definitions(opgrab_wordflip_options INTERFACE _FILE_OFFSET_BITS=64 _TIME_BITS=64)
endif()

# The same sources give the same programs in any folder: the paths of the
# sources and of the build are mapped out of the debug information (which
# the build ID hashes) and out of __FILE__. GCC takes the last map that
# matches, Clang the longest: either way a build folder inside the sources
# maps as the build folder. The sources are found from the source folder.
if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
  target_compile_options(opgrab_wordflip_options INTERFACE
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.)
endif()

# libFuzzer (clang only): every target of ours gets the sanitizers, the
# harnesses alone the fuzzer's main (see cmake/Program.cmake).
if(OPGRAB_WORDFLIP_FUZZING)
  target_compile_options(opgrab_wordflip_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(opgrab_wordflip_options INTERFACE -fsanitize=address,undefined)
endif()

if(MINGW)
  # Each .exe must run on its own, without the MinGW runtime DLLs beside it.
  target_link_options(opgrab_wordflip_options INTERFACE -static -static-libgcc -static-libstdc++)
  # No link time in the .exe header: the same sources, the same bytes.
  target_link_options(opgrab_wordflip_options INTERFACE -Wl,--no-insert-timestamp)
endif()
