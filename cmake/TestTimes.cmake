# How long each test may take, so that a hang fails in minutes and never
# holds a run. An emulator (qemu-user, Wine) or the sanitizers make every
# program slower: one factor, set here, scales every limit, and the
# end-to-end scripts' limit on each step they wait for.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(factor 4)
elseif(CMAKE_CXX_FLAGS MATCHES "-fsanitize=")
  set(factor 2)
else()
  set(factor 1)
endif()
set(OPGRAB_WORDFLIP_TEST_TIME_FACTOR ${factor} CACHE STRING
    "Scales every test's time limit (4 under an emulator, 2 with sanitizers)")

# _opgrab_wordflip_time_limit(VAR SECONDS): VAR is SECONDS, scaled.
function(_opgrab_wordflip_time_limit var seconds)
  math(EXPR scaled "${seconds} * ${OPGRAB_WORDFLIP_TEST_TIME_FACTOR}")
  set(${var} ${scaled} PARENT_SCOPE)
endfunction()
