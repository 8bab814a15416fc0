# Build rules for projects that use the tools, whether installed
# (find_package) or built alongside (add_subdirectory, FetchContent): both
# routes name the tools opgrab-wordflip::opgrab and opgrab-wordflip::wordflip.
#
#   opgrab_add_header(OUTPUT <header> LISTING <listing> [ARRAY <name>])
#   wordflip_add_image(OUTPUT <file> INPUT <file>)
#
# A relative OUTPUT is in the current binary folder, a relative LISTING or
# INPUT in the current source folder. ARRAY defaults to the header's file
# name, which opgrab cuts at its first period. Each call also adds a target,
# built by default, so that an output nothing else uses is made all the same.

# Run as a script (cmake -DTOOL= -DINPUT= -DOUTPUT= [-DARRAY=] -P this file),
# it makes one output. The tool writes to a name of its own that is renamed
# only on success: a failing run fails the build every time, though opgrab
# keeps the header it gave up on, and two runs of the same rule at once (two
# targets of one folder, made in parallel) cannot spoil each other's file.
if(CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  get_filename_component(folder "${OUTPUT}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  string(RANDOM LENGTH 8 tag)
  set(partial "${OUTPUT}.${tag}.tmp")
  execute_process(COMMAND "${TOOL}" "${INPUT}" "${partial}" ${ARRAY} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    file(REMOVE "${partial}")
    message(FATAL_ERROR "${TOOL} ended with status ${status}: ${OUTPUT} not made")
  endif()
  file(RENAME "${partial}" "${OUTPUT}")
  return()
endif()

include_guard(GLOBAL)
# Functions outlive the scope that included this file; a property does too.
set_property(GLOBAL PROPERTY OPGRAB_WORDFLIP_RUNNER "${CMAKE_CURRENT_LIST_FILE}")

function(_opgrab_wordflip_output tool input output)
  get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${output}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  get_property(runner GLOBAL PROPERTY OPGRAB_WORDFLIP_RUNNER)
  # The tool's target in DEPENDS orders the builds and remakes the output
  # when the tool changes.
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "${CMAKE_COMMAND}" "-DTOOL=$<TARGET_FILE:${tool}>" "-DINPUT=${input}"
            "-DOUTPUT=${output}" ${ARGN} -P "${runner}"
    DEPENDS "${input}" ${tool} "${runner}"
    COMMENT "Generating ${output}"
    VERBATIM)
  file(RELATIVE_PATH target "${CMAKE_BINARY_DIR}" "${output}")
  string(MAKE_C_IDENTIFIER "${target}" target)
  add_custom_target(opgrab-wordflip_${target} ALL DEPENDS "${output}")
endfunction()

function(opgrab_add_header)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT;LISTING;ARRAY" "")
  if(NOT ARG_OUTPUT OR NOT ARG_LISTING OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: opgrab_add_header(OUTPUT <header> LISTING <listing> [ARRAY <name>])")
  endif()
  if(NOT ARG_ARRAY)
    get_filename_component(ARG_ARRAY "${ARG_OUTPUT}" NAME)
  endif()
  _opgrab_wordflip_output(opgrab-wordflip::opgrab "${ARG_LISTING}" "${ARG_OUTPUT}"
                          "-DARRAY=${ARG_ARRAY}")
endfunction()

function(wordflip_add_image)
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT;INPUT" "")
  if(NOT ARG_OUTPUT OR NOT ARG_INPUT OR ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "usage: wordflip_add_image(OUTPUT <file> INPUT <file>)")
  endif()
  _opgrab_wordflip_output(opgrab-wordflip::wordflip "${ARG_INPUT}" "${ARG_OUTPUT}")
endfunction()
