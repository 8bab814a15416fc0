# shellcheck shell=bash
# The steps that tools/test-cross, tools/test-windows and tools/test-portable
# share, sourced by each from the top of the sources. $CMAKE_ARGS is added to
# every configure and $CTEST_ARGS to every test run, e.g.
# CTEST_ARGS='-LE slow' for the tier without the slow cases.

# configure_and_build BUILD [CMAKE_ARG...]: configures BUILD and builds it.
configure_and_build() {
  local build=$1
  shift
  # shellcheck disable=SC2086 # CMAKE_ARGS holds several arguments
  cmake -S . -B "$build" "$@" ${CMAKE_ARGS:-}
  cmake --build "$build" -j2
}

# run_tests BUILD WHERE [CTEST_ARG...]: runs the tests of BUILD, then lists
# the skipped ones, each with its reason, as skipped WHERE. Returns the
# tests' status.
run_tests() {
  local build=$1 where=$2 status=0 skipped
  shift 2
  # shellcheck disable=SC2086 # CTEST_ARGS holds several arguments
  (cd "$build" && ctest --output-on-failure -j2 "$@" ${CTEST_ARGS:-}) || status=$?
  skipped=$(tools/skipped "$build")
  if [[ -n $skipped ]]; then
    echo "Skipped $where:"
    echo "$skipped"
  fi
  return "$status"
}
