# Build rules for projects that use the tools, whether installed
# (find_package) or built alongside (add_subdirectory, FetchContent): both
# routes name the tools opgrab-wordflip::opgrab and opgrab-wordflip::wordflip,
# programs of the build host even when the project cross-compiles.
#
#   opgrab_add_header(OUTPUT <header> LISTING <listing> [ARRAY <name>] [TARGET <name>])
#   wordflip_add_image(OUTPUT <file> INPUT <file> [TARGET <name>])
#
# A relative OUTPUT is in the current binary folder, a relative LISTING or
# INPUT in the current source folder. An ARRAY that is given goes to opgrab
# as it is, unless it is empty, a list, a generator expression or a name
# that opgrab refuses (see _opgrab_wordflip_array_fault), which stop
# configure; without one, the array is named after the header's file name up
# to its first period, with each character that can't be in a C identifier
# made `_`, and `_` put before a leading digit: gen/boot-rom.h gives
# boot_rom, gen/1st.h gives _1st. A name so made that is a C or C++ keyword
# (gen/default.h) stops configure too.
#
# Each call adds a target, built by default, that makes the output; another
# folder depends on it by that name. TARGET names it; by default it is
# opgrab_wordflip_<file name, each character made `_` as above>_<first 8 hex
# digits of the SHA-1 of the output's absolute path>, so that no two outputs
# share one: gen/boot.h gives opgrab_wordflip_boot_h_1f0c3a9e, say.

include_guard(GLOBAL)

# The words of C (to C23) and C++ (to C++20) that can't name an array; the
# ones reserved with a leading underscore and a capital are C's alone. The
# one list: opgrab's build makes its table of this (opgrab/keywords.cmake).
# A property, not a variable: a variable of the folder that includes this
# file is not seen by a parent folder that calls the functions, as it is
# through add_subdirectory and FetchContent.
set_property(GLOBAL PROPERTY OPGRAB_WORDFLIP_KEYWORDS
  alignas alignof and and_eq asm auto bitand bitor bool break case catch char
  char8_t char16_t char32_t class co_await co_return co_yield compl concept
  const const_cast consteval constexpr constinit continue decltype default
  delete do double dynamic_cast else enum explicit export extern false float
  for friend goto if inline int long mutable namespace new noexcept not
  not_eq nullptr operator or or_eq private protected public register
  reinterpret_cast requires restrict return short signed sizeof static
  static_assert static_cast struct switch template this thread_local throw
  true try typedef typeid typename typeof typeof_unqual union unsigned using
  virtual void volatile wchar_t while xor xor_eq
  _Alignas _Alignof _Atomic _BitInt _Bool _Complex _Decimal128 _Decimal32
  _Decimal64 _Generic _Imaginary _Noreturn _Static_assert _Thread_local)

# Why no C or C++ compiler takes the array opgrab names after array (up to
# its first period), into var, as opgrab says it; empty when they all do.
# ASCII letters, digits and `_`, not a digit first, not a keyword, not
# `main` (C++ keeps it for the program's own function). The
# first byte refused is shown as itself when it is printable ASCII, as
# `\xhh` otherwise (see opgrab/array_name.h).
function(_opgrab_wordflip_array_fault array var)
  string(FIND "${array}" "." period)
  set(name "${array}")
  if(period GREATER -1)
    string(SUBSTRING "${array}" 0 ${period} name)
  endif()
  # What is left of the name without the bytes it may hold, in order: its
  # first is the first that it may not.
  string(REGEX REPLACE "[A-Za-z0-9_]" "" bad "${name}")
  get_property(keywords GLOBAL PROPERTY OPGRAB_WORDFLIP_KEYWORDS)
  if(array STREQUAL "")
    set(fault "it is empty")
  elseif(name STREQUAL "")
    set(fault "nothing comes before its first period")
  elseif(NOT bad STREQUAL "")
    string(SUBSTRING "${bad}" 0 1 bad)
    if(NOT bad MATCHES "^[ -~]$")
      string(HEX "${bad}" hex)
      set(bad "\\x${hex}")
    endif()
    set(fault "'${bad}' can't be in a C or C++ name")
  elseif(name MATCHES "^[0-9]")
    set(fault "it begins with a digit")
  elseif(name IN_LIST keywords)
    set(fault "\"${name}\" is a C or C++ keyword")
  elseif(name STREQUAL "main")
    set(fault "\"main\" can't name a global array in C++")
  else()
    set(fault "")
  endif()
  set(${var} "${fault}" PARENT_SCOPE)
endfunction()

# text with each character that can't be in a C identifier made `_`, into
# var. A character outside ASCII is one UTF-8 sequence, a lead byte and its
# continuation bytes: one `_` for all of them.
function(_opgrab_wordflip_identifier text var)
  set(lead)
  set(continuation)
  foreach(byte RANGE 128 247)
    string(ASCII ${byte} char)
    if(byte LESS 192)
      string(APPEND continuation "${char}")
    else()
      string(APPEND lead "${char}")
    endif()
  endforeach()
  string(REGEX REPLACE "[${lead}][${continuation}]*" "_" text "${text}")
  string(REGEX REPLACE "[^A-Za-z0-9_]" "_" text "${text}")
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# The default array name for an output path (see above), into var.
function(_opgrab_wordflip_array_name output var)
  get_filename_component(name "${output}" NAME)
  string(FIND "${name}" "." period)
  if(period GREATER -1)
    string(SUBSTRING "${name}" 0 ${period} name)
  endif()
  if(name STREQUAL "")
    message(FATAL_ERROR "opgrab_add_header: no array name in \"${output}\": give one with ARRAY")
  endif()
  _opgrab_wordflip_identifier("${name}" name)
  if(name MATCHES "^[0-9]")
    string(PREPEND name "_")
  endif()
  get_property(keywords GLOBAL PROPERTY OPGRAB_WORDFLIP_KEYWORDS)
  if(name IN_LIST keywords)
    message(FATAL_ERROR "opgrab_add_header: the array name made from \"${output}\" "
                        "would be \"${name}\", a C or C++ keyword, which no compiler takes: "
                        "give another with ARRAY")
  elseif(name STREQUAL "main")
    message(FATAL_ERROR "opgrab_add_header: the array name made from \"${output}\" "
                        "would be \"main\", which no C++ compiler takes for a global array: "
                        "give another with ARRAY")
  endif()
  set(${var} "${name}" PARENT_SCOPE)
endfunction()

# An ARRAY that is given must reach opgrab as one name that is known at
# configure: stops with a message that says what is wrong with it otherwise.
# args are the call's own arguments, for an empty value, which
# cmake_parse_arguments takes for none.
function(_opgrab_wordflip_check_array array args)
  set(fix "give one name, known at configure, with ARRAY")
  list(FIND args ARRAY at)
  if(at GREATER -1)
    math(EXPR at "${at} + 1")
    list(LENGTH args count)
    if(at LESS count)
      list(GET args ${at} value)
      if(value STREQUAL "")
        message(FATAL_ERROR "opgrab_add_header: ARRAY is empty: ${fix}")
      endif()
    endif()
  endif()
  if(array MATCHES "\\$<")
    message(FATAL_ERROR "opgrab_add_header: ARRAY \"${array}\" is a generator expression, "
                        "whose value is not known until the build: ${fix}")
  endif()
  if(array MATCHES ";")
    message(FATAL_ERROR "opgrab_add_header: ARRAY \"${array}\" is a list: ${fix}")
  endif()
endfunction()

# Checks a call's keywords: every one given has a value, the required ones
# are there, nothing else was passed.
function(_opgrab_wordflip_check_call usage)
  foreach(keyword IN LISTS ARG_KEYWORDS_MISSING_VALUES)
    message(FATAL_ERROR "${keyword} without a value: ${usage}")
  endforeach()
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "unexpected \"${ARG_UNPARSED_ARGUMENTS}\": ${usage}")
  endif()
  foreach(keyword IN LISTS ARGN)
    if(NOT DEFINED ARG_${keyword})
      message(FATAL_ERROR "${keyword} is required: ${usage}")
    endif()
  endforeach()
endfunction()

function(_opgrab_wordflip_output tool input output target)
  get_filename_component(input "${input}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  get_filename_component(output "${output}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_BINARY_DIR}")
  if(target STREQUAL "")
    get_filename_component(name "${output}" NAME)
    _opgrab_wordflip_identifier("${name}" name)
    string(SHA1 hash "${output}")
    string(SUBSTRING "${hash}" 0 8 hash)
    set(target opgrab_wordflip_${name}_${hash})
  endif()
  if(TARGET "${target}")
    get_property(made TARGET "${target}" PROPERTY OPGRAB_WORDFLIP_OUTPUT)
    if("${made}" STREQUAL "${output}")
      message(FATAL_ERROR "${output} is made by an earlier call already")
    endif()
    message(FATAL_ERROR "target ${target} exists already: choose another TARGET")
  endif()
  # The output's folder is made now, not by a command of the build: one more
  # process per output would cost more than the tool itself. Ninja would
  # make it anyway; make and the IDEs need it before the command runs.
  get_filename_component(folder "${output}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  # Under Ninja, --compare leaves an output whose bytes did not change as it
  # was, time and all: CMake's Ninja generator marks custom commands restat,
  # so Ninja then rebuilds nothing that depends on it (a comment edited in a
  # listing recompiles nothing). Not under Makefiles, Visual Studio or
  # Xcode: they rebuild an output that is older than its input, so an
  # unchanged one would be made again on every build, all for nothing.
  set(compare)
  if(CMAKE_GENERATOR MATCHES "Ninja")
    set(compare --compare)
  endif()
  # The tool writes the output itself: it replaces it whole or, when it
  # fails, changes nothing, so a failed run leaves nothing that looks made.
  # --quiet keeps a run that succeeds out of the build log, and shows the
  # whole console of one that fails, its diagnostics included. The tool's
  # target in DEPENDS orders the builds and remakes the output when the
  # tool changes.
  add_custom_command(
    OUTPUT "${output}"
    COMMAND "$<TARGET_FILE:${tool}>" --quiet ${compare} "${input}" "${output}" ${ARGN}
    DEPENDS "${input}" ${tool}
    COMMENT "Generating ${output}"
    VERBATIM)
  add_custom_target("${target}" ALL DEPENDS "${output}")
  set_property(TARGET "${target}" PROPERTY OPGRAB_WORDFLIP_OUTPUT "${output}")
endfunction()

function(opgrab_add_header)
  set(usage "opgrab_add_header(OUTPUT <header> LISTING <listing> [ARRAY <name>] [TARGET <name>])")
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT;LISTING;ARRAY;TARGET" "")
  _opgrab_wordflip_check_call("${usage}" OUTPUT LISTING)
  # Whether ARRAY was given, not what it says: N, off or 0 are names too.
  if(DEFINED ARG_ARRAY)
    _opgrab_wordflip_check_array("${ARG_ARRAY}" "${ARGV}")
    # opgrab refuses it too, but only when the build runs it.
    _opgrab_wordflip_array_fault("${ARG_ARRAY}" fault)
    if(NOT fault STREQUAL "")
      message(FATAL_ERROR "opgrab_add_header: ARRAY \"${ARG_ARRAY}\" names no array a "
                          "compiler takes: ${fault}: give another with ARRAY")
    endif()
  else()
    _opgrab_wordflip_check_array("" "${ARGV}")
    _opgrab_wordflip_array_name("${ARG_OUTPUT}" ARG_ARRAY)
  endif()
  _opgrab_wordflip_output(opgrab-wordflip::opgrab "${ARG_LISTING}" "${ARG_OUTPUT}"
                          "${ARG_TARGET}" "${ARG_ARRAY}")
endfunction()

function(wordflip_add_image)
  set(usage "wordflip_add_image(OUTPUT <file> INPUT <file> [TARGET <name>])")
  cmake_parse_arguments(PARSE_ARGV 0 ARG "" "OUTPUT;INPUT;TARGET" "")
  _opgrab_wordflip_check_call("${usage}" OUTPUT INPUT)
  _opgrab_wordflip_output(opgrab-wordflip::wordflip "${ARG_INPUT}" "${ARG_OUTPUT}"
                          "${ARG_TARGET}")
endfunction()
