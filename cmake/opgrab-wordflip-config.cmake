# find_package(opgrab-wordflip CONFIG): the installed tools as imported
# executables, and the functions that run them in a build.
include("${CMAKE_CURRENT_LIST_DIR}/opgrab-wordflip-targets.cmake")
include("${CMAKE_CURRENT_LIST_DIR}/opgrab-wordflip-functions.cmake")
