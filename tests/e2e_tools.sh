# The table of the tools (sourced by e2e_lib.sh): what differs between
# opgrab and wordflip, worked out apart from them, for the scripts of
# both: their arguments, data and messages.
# shellcheck disable=SC2154 # the runner's, sourced before it

# What each tool makes, worked out apart from it, for the scripts of both.
# The version is the build's: CMake gives it to every test.
tool_version=${OPGRAB_WORDFLIP_VERSION:?the test runs through ctest, which sets OPGRAB_WORDFLIP_VERSION}
opgrab_banner=$'\nDornavik .LIST File to .H File Translator Utility Version '"$tool_version"$' for Kelvra\nCopyright (c) Dornavik. All rights reserved.\n'

# opgrab_opening IN OUT: opgrab's console up to the opening of both files.
opgrab_opening() {
  printf '%s' "${opgrab_banner}Opening input file [$1]..."$'\n'"Opening output file [$2]..."
}

# wordflip_model FILE: the output as wordflip must make it: drop 32 bytes,
# then reverse each whole little-endian word.
wordflip_model() { perl -0777 -ne 'print pack("N*", unpack("V*", substr($_, 32)))' "$1"; }

# The table for the cases of the output_*_e2e.sh scripts, which run
# against either tool: each tool's arguments, data and messages.
#
#   tool_extra             the arguments after IN and OUT
#   run_tool [-u UID] IN OUT  runs the tool on IN, writing OUT
#   make_input FILE N      a valid input of about N units
#   make_expected IN FILE  the output the tool must make of IN
#   feed_input             more than a pipe holds of valid input, to fd 3
#   said WHAT IN OUT [WHY] checks the console for is_input, write_failed,
#                          open_failed, read_failed, and the line that says
#                          WHY (for is_input, "it is the input file" unless
#                          given)
#   console_status         the status of a complete run whose console was
#                          closed: 1 where the tool has something to say
#   said_into FILE IN OUT  appends to FILE what the tool says when OUT
#                          names its own standard output; false for a tool
#                          that writes its output there
#   said_out_of_memory WHERE OF_INPUT OF_NOTHING
#                          checks the console of a run out of memory: the
#                          reason is one of the two lines given
#   empty_input_kept       true for a tool that refuses an empty input,
#                          leaving the output; false: the output is empty

run_tool() { run "$@" "${tool_extra[@]}"; }

# The program as the cases start it by hand, and as nobody, where they set
# its descriptors or put it in the background themselves: made again when
# open_to_nobody copies the program.
name_the_tool() {
  tool=("${emulator[@]}" "$program")
  # shellcheck disable=SC2034 # for the output_*_e2e.sh cases
  tool_as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups -- "${tool[@]}")
}
name_the_tool

case $tool_name in
  opgrab)
    tool_extra=(ops)
    make_input() { for ((i = 1; i <= $2; i++)); do printf '.%d 0a1b2c3d4e\n' "$i"; done >"$1"; }
    make_expected() {
      {
        printf 'const int ops[] = {\n'
        grep '^\.[0-9]' "$1" | sed 's/.*/\t\t0x1b2c3d4e,\n\t\t0x0a,/'
        printf '\t\t};\n'
      } >expected.lf
      as_text expected.lf >"$2"
    }
    feed_input() { printf '.1 0a1b2c3d4e\n%.0s' {1..8000} >&3; }
    said() {
      local line path=$3
      case $1 in
        is_input) line="Output file [$3] is the input file" ;;
        write_failed) line="Output file [$3] write failed" ;;
        open_failed) line="Output file [$3] open failed" ;;
        read_failed) line="Input file [$2] read failed" path=$2 ;;
      esac
      expect_stdout "$(opgrab_opening "$2" "$3")"$'\n'"$line"$'\n'
      expect_stderr "$(explains "$path" "${4:-it is the input file}")"$'\n'
    }
    console_status=1
    # "Out of memory" ends the console; the reason is on standard error.
    said_out_of_memory() {
      [[ $(tail -n 1 stdout) == "Out of memory" ]] || fail "$1: no Out of memory: $(cat stdout)"
      [[ $(cat stderr) == "$2" || $(cat stderr) == "$3" ]] || fail "$1: $(cat stderr)"
    }
    empty_input_kept=true
    said_into() {
      printf '%s\n' "$(opgrab_opening "$2" "$3")" "Output file [$3] is the standard output" >expected.lf
      as_text expected.lf >expected.said
      cat expected.said >>"$1"
    }
    ;;
  wordflip)
    tool_extra=()
    make_input() { head -c $((32 + 16 * $2)) /dev/urandom >"$1"; }
    make_expected() { wordflip_model "$1" >"$2"; }
    feed_input() { head -c 100000 /dev/zero >&3; }
    said() {
      local why=${4:-it is the input file}
      case $1 in
        is_input) expect_stderr "Can't write '$3': it is the input file"$'\n'"$(explains "$3" "$why")"$'\n' ;;
        write_failed) expect_stderr "Can't write '$3'"$'\n'"$(explains "$3" "$why")"$'\n' ;;
        open_failed) expect_stderr "Can't open '$3'"$'\n'"$(explains "$3" "$why")"$'\n' ;;
        read_failed) expect_stderr "Can't read '$2'"$'\n'"$(explains "$2" "$why")"$'\n' ;;
      esac
    }
    # shellcheck disable=SC2034 # for the output_*_e2e.sh cases
    console_status=0
    said_out_of_memory() {
      local why
      why=$(tail -n +2 stderr)
      [[ $(head -n 1 stderr) == "Out of memory" ]] || fail "$1: no Out of memory: $(cat stderr)"
      [[ $why == "$2" || $why == "$3" ]] || fail "$1: $why"
    }
    # shellcheck disable=SC2034 # for the output_*_e2e.sh cases
    empty_input_kept=false
    said_into() { false; }
    ;;
  *)
    echo "no table for $program"
    exit 2
    ;;
esac

# feed: the table's input into the run that start_on_fifo began.
feed() { write_within "writing into in.fifo" "$pid" stdout.raw stderr.raw -- feed_input; }
