# Taken into a parent that cross-compiles, the tools must run on the build
# host, so they are built for it: by the host's C++ compiler, in a build of
# their own under this folder (ExternalProject), and made known by the names
# that the installed package gives them. Nothing is built for the target.
set(OPGRAB_WORDFLIP_HOST_CXX "" CACHE FILEPATH
    "C++ compiler for the build host, which runs opgrab and wordflip in a cross build")
set(OPGRAB_WORDFLIP_HOST_CXX_FLAGS "" CACHE STRING "Flags for OPGRAB_WORDFLIP_HOST_CXX")
if(NOT OPGRAB_WORDFLIP_HOST_CXX)
  # The toolchain may limit the search to its own root: this is the host's.
  find_program(OPGRAB_WORDFLIP_HOST_CXX_FOUND NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH)
  if(NOT OPGRAB_WORDFLIP_HOST_CXX_FOUND)
    message(FATAL_ERROR
      "opgrab-wordflip: this build cross-compiles, and opgrab and wordflip must run "
      "on the build host, but no C++ compiler for the host was found (c++, g++ or "
      "clang++ on the PATH). Install one, or name it: "
      "-DOPGRAB_WORDFLIP_HOST_CXX=/path/to/host/c++")
  endif()
  set(host_cxx "${OPGRAB_WORDFLIP_HOST_CXX_FOUND}")
elseif(IS_ABSOLUTE "${OPGRAB_WORDFLIP_HOST_CXX}" AND NOT EXISTS "${OPGRAB_WORDFLIP_HOST_CXX}")
  message(FATAL_ERROR "OPGRAB_WORDFLIP_HOST_CXX: ${OPGRAB_WORDFLIP_HOST_CXX} does not exist")
else()
  set(host_cxx "${OPGRAB_WORDFLIP_HOST_CXX}")
endif()
message(STATUS "opgrab-wordflip: cross build, the tools are built for the host with ${host_cxx}")

set(host_build ${CMAKE_CURRENT_BINARY_DIR}/host)
if(CMAKE_HOST_WIN32)
  set(suffix .exe)
else()
  set(suffix)
endif()
set(host_opgrab ${host_build}/opgrab/opgrab${suffix})
set(host_wordflip ${host_build}/wordflip/wordflip${suffix})

# One configuration, in the folders above: a parent of several takes this
# one build for all of them, as it would take the installed tools. Ninja
# Multi-Config has a single-configuration twin; the IDE generators don't,
# and put each configuration in a folder of its own.
set(host_generator)
if(CMAKE_GENERATOR STREQUAL "Ninja Multi-Config")
  set(host_generator CMAKE_GENERATOR Ninja)
  set(host_configs)
else()
  set(host_configs ${CMAKE_CONFIGURATION_TYPES})
endif()

# The parent's job limit holds for this build too. Under Makefiles the step
# is a recursive $(MAKE), which shares the parent's job slots. A Ninja
# parent passes nothing down, and an inner Ninja would start as many
# compilers as the machine has cores besides the parent's: so there it runs
# one at a time, and the step counts as one of the parent's jobs.
set(host_build_command)
if(CMAKE_GENERATOR MATCHES "^Ninja")
  set(host_build_command BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --parallel 1)
endif()

include(ExternalProject)
# Built on every build of the parent, which takes a moment when nothing
# changed: so an edit of the tools' sources reaches their outputs. The
# compiler and its flags are given outright, so that no CXX, CXXFLAGS or
# LDFLAGS of the cross build's environment gets into this one.
ExternalProject_Add(opgrab_wordflip_host_tools
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${host_build}
  ${host_generator}
  CMAKE_ARGS
    -DCMAKE_CXX_COMPILER=${host_cxx}
    -DCMAKE_CXX_FLAGS=${OPGRAB_WORDFLIP_HOST_CXX_FLAGS}
    -DCMAKE_EXE_LINKER_FLAGS=
    -DBUILD_TESTING=OFF
    -DOPGRAB_WORDFLIP_INSTALL=OFF
  ${host_build_command}
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${host_opgrab} ${host_wordflip}
  INSTALL_COMMAND "")

foreach(tool IN ITEMS opgrab wordflip)
  add_executable(opgrab-wordflip::${tool} IMPORTED GLOBAL)
  set_target_properties(opgrab-wordflip::${tool} PROPERTIES IMPORTED_LOCATION ${host_${tool}})
  foreach(config IN LISTS host_configs)
    string(TOUPPER ${config} upper)
    get_filename_component(folder ${host_${tool}} DIRECTORY)
    get_filename_component(file ${host_${tool}} NAME)
    set_target_properties(opgrab-wordflip::${tool} PROPERTIES
      IMPORTED_LOCATION_${upper} ${folder}/${config}/${file})
  endforeach()
  # Followed in the imported target's place by whatever depends on it.
  add_dependencies(opgrab-wordflip::${tool} opgrab_wordflip_host_tools)
endforeach()
