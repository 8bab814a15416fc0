# Compile and link options for this project's own targets. Each of them links
# opgrab_wordflip_options; nothing is set for the whole directory, so neither
# GoogleTest built from source nor a parent project gets any of this.
#
#   opgrab_wordflip_warnings  the warnings, chosen by compiler, and with
#                             OPGRAB_WORDFLIP_WARNINGS_AS_ERRORS their errors
#   opgrab_wordflip_options   the above, C++17, the fuzzing instrumentation
#                             with OPGRAB_WORDFLIP_FUZZING, and MinGW's
#                             static runtime
add_library(opgrab_wordflip_warnings INTERFACE)
if(MSVC)
  target_compile_options(opgrab_wordflip_warnings INTERFACE /W4 /permissive-)
  if(OPGRAB_WORDFLIP_WARNINGS_AS_ERRORS)
    target_compile_options(opgrab_wordflip_warnings INTERFACE /WX)
  endif()
else()
  target_compile_options(opgrab_wordflip_warnings INTERFACE -Wall -Wextra -Wpedantic)
  if(OPGRAB_WORDFLIP_WARNINGS_AS_ERRORS)
    target_compile_options(opgrab_wordflip_warnings INTERFACE -Werror)
  endif()
endif()

add_library(opgrab_wordflip_options INTERFACE)
target_link_libraries(opgrab_wordflip_options INTERFACE opgrab_wordflip_warnings)
target_compile_features(opgrab_wordflip_options INTERFACE cxx_std_17)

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
endif()
