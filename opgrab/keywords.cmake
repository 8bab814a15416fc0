# Run as a script (cmake -DOUTPUT=<file> -P keywords.cmake), writes opgrab's
# table of the keywords that can't name an array from the one list of them,
# the CMake functions', so that the tool and the functions refuse the same
# names.
cmake_minimum_required(VERSION 3.18)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/opgrab-wordflip-functions.cmake)
get_property(keywords GLOBAL PROPERTY OPGRAB_WORDFLIP_KEYWORDS)
set(text "// Made by opgrab/keywords.cmake from cmake/opgrab-wordflip-functions.cmake.\n")
foreach(keyword IN LISTS keywords)
  string(APPEND text "\"${keyword}\",\n")
endforeach()
file(WRITE "${OUTPUT}" "${text}")
