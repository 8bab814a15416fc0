# Compile and link options for this project's own targets. Each of them links
# opgrab_wordflip_options; nothing is set for the whole directory, so neither
# GoogleTest built from source nor a parent project gets any of this.
#
#   opgrab_wordflip_warnings  the warnings, chosen by compiler, and with
#                             OPGRAB_WORDFLIP_WARNINGS_AS_ERRORS their errors
#   opgrab_wordflip_options   the above, the fuzzing instrumentation with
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
  if(OPGRAB_WORDFLIP_WARNINGS_AS_ERRORS)
    target_compile_options(opgrab_wordflip_warnings INTERFACE -Werror)
  endif()
endif()

add_library(opgrab_wordflip_options INTERFACE)
target_link_libraries(opgrab_wordflip_options INTERFACE opgrab_wordflip_warnings)

# libFuzzer (clang only): every target of ours gets the sanitizers, the
# harnesses alone the fuzzer's main (see cmake/ProgramChecks.cmake).
if(OPGRAB_WORDFLIP_FUZZING)
  target_compile_options(opgrab_wordflip_options INTERFACE
    -fsanitize=fuzzer-no-link,address,undefined
    -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(opgrab_wordflip_options INTERFACE -fsanitize=address,undefined)
endif()

if(MINGW)
  # Each .exe must run on its own, without the MinGW runtime DLLs beside it.
  target_link_options(opgrab_wordflip_options INTERFACE -static -static-libgcc -static-libstdc++)
endif()
