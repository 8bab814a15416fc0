# End-to-end cases for opgrab: console output, header bytes, exit status.
. "$(dirname "$0")/e2e_lib.sh"

usage=$'\nopgrab utility syntax: \n\topgrab input_file output_file array_namee\n\n\twhere\n\tinput_file = path and name of source file\n\toutput_file = path and name of output file\n\tarray_name = name of array in output file to store the extracted data\n'

full_version=${OPGRAB_WORDFLIP_FULL_VERSION:?the test runs through ctest, which sets it}
help_options=$'\n\t-q or --quiet before input_file: print nothing unless the run fails\n'
help_options+=$'\t-C or --compare before input_file: leave output_file as it is where its bytes would not change\n'

head_of() { printf 'const int %s[] = {\n' "$1"; }
tail_text=$'\t\t};\n'
element() { printf '\t\t0x%s,\n\t\t0x%s,\n' "$1" "$2"; }

three_opcodes() {
  printf '; listing of boot\n.1 0a1b2c3d4e start\nlabel:\n.20   a1b2c3d4e5 ; x\n\n.3 0A0b0C0d0E\n' >boot.list
}

case_no_arguments() {
  run
  expect_status 1
  expect_stdout "$opgrab_banner$usage"
  expect_stderr "opgrab: 3 arguments needed, 0 given"$'\n'
  ls | grep -vE '^(std(out|err)(\.raw)?|expected\..*)$' && fail "a file was created"
}

# A lone --help or --version is a question, answered on standard output;
# with other arguments it is an argument like any other.
case_help_and_version() {
  run --version
  expect_status 0
  expect_stdout "${opgrab_banner}opgrab $full_version"$'\n'
  run --help
  expect_status 0
  expect_stdout "$opgrab_banner$usage$help_options"
  run --help x
  expect_status 1
  expect_stdout "$opgrab_banner$usage"
  expect_stderr "opgrab: 3 arguments needed, 2 given"$'\n'
}

# console ARGS...: the run's status, standard output, standard error, and
# both as they meet in one file, as in a build log.
console() {
  run "$@"
  printf 'status %s\n--- stdout\n' "$status"
  cat stdout
  printf -- '--- stderr\n'
  cat stderr
  printf -- '--- both\n'
  "${emulator[@]}" "$program" "$@" >both.raw 2>&1 </dev/null
  fold_console both.raw
}

# --quiet: a run that succeeds prints nothing and writes the same header;
# one that fails, and a question, print all they print without it, in the
# same order where both streams meet.
case_quiet_prints_only_failures() {
  local option args
  three_opcodes
  run boot.list plain.h boot
  for option in -q --quiet; do
    run "$option" boot.list quiet.h boot
    expect_status 0
    expect_stdout ""
    expect_stderr ""
    compare "quiet.h ($option)" quiet.h plain.h
  done

  : >empty.list
  printf '.1 0a1b2c3d4e\n.2 0a1b\n.3 zz\n' >bad.list
  while read -ra args; do
    console "${args[@]}" >plain.console
    for option in -q --quiet; do
      console "$option" "${args[@]}" >quiet.console
      compare "the console of: $option ${args[*]}" quiet.console plain.console
    done
  done <<'END'

boot.list
boot.list boot.h boot extra
missing.list boot.h boot
boot.list nodir/boot.h boot
empty.list boot.h boot
bad.list boot.h boot
--help
--version
END
  expect_no_file boot.h
  # The option only as the first argument: after it, -q is a file name.
  run boot.list -q boot
  expect_status 0
  expect_stdout "$(opgrab_opening boot.list -q)"$'\n'"3 opcodes found in input file."$'\n'
  compare "the header named -q" ./-q plain.h
}

# Every failure ends with a line on standard error that says why.
case_every_failure_ends_with_its_reason() {
  local args rows
  three_opcodes
  : >empty.list
  printf '.1 0a1b2c3d4e\n.2 0a1b\n' >bad.list
  rows=$'\nboot.list\n-q boot.list boot.h\nboot.list boot.h boot extra
missing.list boot.h boot\nboot.list boot.list boot\nboot.list nodir/boot.h boot
empty.list boot.h boot\nbad.list boot.h boot\n-q bad.list boot.h boot'
  $windows || rows+=$'\nboot.list /dev/full boot\nboot.list /dev/stdout boot'
  while read -ra args; do
    ends_with_reason "${args[@]}"
  done <<<"$rows"
  expect_no_file boot.h
  $windows && return
  # A console that can't be written.
  while read -ra args; do
    "${emulator[@]}" "$program" "${args[@]}" >/dev/full 2>stderr </dev/null
    status=$?
    expect_status 1
    expect_stderr "$(explains "standard output" "$(words ENOSPC)")"$'\n'
  done <<<$'--help\n--version\n-q --version\nboot.list boot.h boot'
  rm boot.h
}

# Array names: opgrab refuses one that no compiler takes, before it opens a
# file, and the CMake functions' check refuses the same names, in the same
# words: one table for both. A row: the name, the array it makes, or why it
# is refused, and how the reason line shows a name that must be quoted.
case_array_names_of_the_tool_and_of_cmake() {
  command -v cmake >/dev/null || skip "no cmake on the PATH"
  local name array why shown got
  three_opcodes
  printf 'keep me\n' >boot.h
  cp boot.h before.h
  cat >check.cmake <<END
cmake_minimum_required(VERSION 3.18)
include("$sources/cmake/opgrab-wordflip-functions.cmake")
_opgrab_wordflip_array_fault("\${NAME}" why)
message(NOTICE "\${why}")
END
  while IFS='|' read -r name array why shown; do
    [[ $windows == true && $name == *[^[:ascii:]]* ]] && continue
    got=$(cmake -DNAME="$name" -P check.cmake 2>&1)
    [[ $got == "$why" ]] || fail "CMake on \"$name\": \"$got\", not \"$why\""
    if [[ -n $array ]]; then
      run boot.list new.h "$name"
      expect_status 0
      [[ $(head -n 1 new.h | tr -d '\r') == "const int ${array}[] = {" ]] ||
        fail "\"$name\" names the array: $(head -n 1 new.h)"
      rm new.h
      continue
    fi
    run missing.list boot.h "$name"
    expect_status 1
    expect_stdout "$opgrab_banner"
    expect_stderr "$(explains "array name \"${shown:-$name}\"" "$why")"$'\n'
    compare boot.h boot.h before.h
  done <<END
boot|boot|
boot.rom|boot|
boot.-r\$m|boot|
_Int|_Int|
integer|integer|
x9|x9|
||it is empty
.x||nothing comes before its first period
1st||it begins with a digit
0.h||it begins with a digit
9x||it begins with a digit
boot-rom||'-' can't be in a C or C++ name
a\$b.h||'\$' can't be in a C or C++ name
\$||'\$' can't be in a C or C++ name
a b||' ' can't be in a C or C++ name
x[2]||'[' can't be in a C or C++ name
a/b||'/' can't be in a C or C++ name
a:b||':' can't be in a C or C++ name
a@b||'@' can't be in a C or C++ name
a\`b||'\`' can't be in a C or C++ name
a{b||'{' can't be in a C or C++ name
a~||'~' can't be in a C or C++ name
a;b||';' can't be in a C or C++ name
a\\b||'\\' can't be in a C or C++ name
a$(printf '\t')b||'\\x09' can't be in a C or C++ name|'a'\$'\\t''b'
a$(printf '\x7f')b||'\\x7f' can't be in a C or C++ name|'a'\$'\\177''b'
x$(printf '\x80\xff')||'\\x80' can't be in a C or C++ name|'x'\$'\\200\\377'
x$(printf '\xff')||'\\xff' can't be in a C or C++ name|'x'\$'\\377'
$(printf '\xc3')||'\\xc3' can't be in a C or C++ name|\$'\\303'
über.h||'\\xc3' can't be in a C or C++ name
a$(printf '\xc2\xa0')b||'\\xc2' can't be in a C or C++ name
int||"int" is a C or C++ keyword
class.h||"class" is a C or C++ keyword
namespace||"namespace" is a C or C++ keyword
_Bool||"_Bool" is a C or C++ keyword
END
  expect_only_files boot.h boot.list check.cmake
}

# A letter outside ASCII, which not every compiler takes, is refused even
# where the listing and the output would make a header: the reason, after
# the name, shows the byte escaped, and no header is made.
case_array_name_outside_ascii_makes_no_header() {
  export LC_ALL=C.UTF-8  # Wine maps the name through the locale
  three_opcodes
  run boot.list boot.h über
  expect_status 1
  expect_stdout "$opgrab_banner"
  expect_stderr "opgrab: array name \"über\": '\\xc3' can't be in a C or C++ name"$'\n'
  expect_only_files boot.list
}

case_four_arguments() {
  three_opcodes
  run boot.list boot.h boot extra
  expect_status 1
  expect_stdout "$opgrab_banner$usage"
  expect_stderr "opgrab: 3 arguments needed, 4 given"$'\n'
  expect_no_file boot.h
}

case_missing_input_touches_no_output() {
  printf 'keep me\n' >boot.h
  cp boot.h before
  run missing.list boot.h boot
  expect_status 1
  expect_stdout "${opgrab_banner}Opening input file [missing.list]..."$'\n'"Input file [missing.list] open failed"$'\n'
  expect_stderr "$(explains missing.list "$(words ENOENT)")"$'\n'
  compare boot.h boot.h before
  run missing.list new.h boot
  expect_no_file new.h
}

case_input_is_a_directory() {
  mkdir listings
  run listings boot.h boot
  expect_status 1
  expect_stdout "${opgrab_banner}Opening input file [listings]..."$'\n'"Input file [listings] open failed"$'\n'
  expect_stderr "$(explains listings "$(words EISDIR)")"$'\n'
  expect_no_file boot.h
}

case_output_in_missing_directory() {
  three_opcodes
  run boot.list nodir/boot.h boot
  expect_status 1
  expect_stdout "$(opgrab_opening boot.list nodir/boot.h)"$'\n'"Output file [nodir/boot.h] open failed"$'\n'
  expect_stderr "$(explains nodir/boot.h "$(words ENOENT "Path not found")")"$'\n'
}

case_three_opcodes() {
  three_opcodes
  printf 'old contents that are longer than the new header will be ......\n%.0s' {1..10} >boot.h
  run boot.list boot.h boot.h
  expect_status 0
  expect_stdout "$(opgrab_opening boot.list boot.h)"$'\n'"3 opcodes found in input file."$'\n'
  expect_text_file boot.h "$(head_of boot)
$(element 1b2c3d4e 0a)
$(element b2c3d4e5 a1)
$(element 0b0C0d0E 0A)
$tail_text"
}

case_one_opcode_has_no_singular() {
  printf '.5 ffffffffff\n' >one.list
  run one.list one.h a.b.c
  expect_status 0
  expect_stdout "$(opgrab_opening one.list one.h)"$'\n'"1 opcodes found in input file."$'\n'
  expect_text_file one.h "$(head_of a)
$(element ffffffff ff)
$tail_text"
}

# A header without opcodes would compile nowhere: the run fails and changes
# nothing, whether an earlier header is there or not. Lines that look like
# opcode lines but are not count for nothing.
case_no_opcodes_fails_and_changes_nothing() {
  local listing
  printf ' .1 0a1b2c3d4e\n.x 0a1b2c3d4e\n..1 0a1b2c3d4e\n' >none.list
  : >empty.list
  for listing in none.list empty.list; do
    run "$listing" new.h ops
    expect_status 1
    expect_stdout "$(opgrab_opening "$listing" new.h)"$'\n'$'\nERROR! 0 opcodes found in input file.\n'
    expect_stderr "$(explains "$listing" "no opcodes found")"$'\n'
    expect_no_file new.h

    printf 'const int ops[] = {\n\t\t0x1b2c3d4e,\n\t\t0x0a,\n\t\t};\n' >old.h
    cp old.h before.h
    touch -d '2001-02-03 04:05:06' old.h
    run "$listing" old.h ops
    expect_status 1
    expect_stdout "$(opgrab_opening "$listing" old.h)"$'\n'$'\nERROR! 0 opcodes found in input file.\n'
    expect_stderr "$(explains "$listing" "no opcodes found")"$'\n'
    compare old.h old.h before.h
    [[ $(date -r old.h +%Y) == 2001 ]] || fail "$listing: the earlier header was touched"
    rm old.h
  done
  expect_only_files empty.list none.list
}

# CR LF and a lone LF are newlines, a lone CR an ordinary character, 0x1A
# the end.
case_listing_read_as_text() {
  printf '.1 0a1b2c3d4e\r\n.2 0a1b2c3d4f\r.3 1111111111\r\n\r.4 1111111111\n.5 2222222222\r\n\x1a.6 3333333333\n' >text.list
  run text.list text.h ops
  expect_status 0
  expect_stdout "$(opgrab_opening text.list text.h)"$'\n'"3 opcodes found in input file."$'\n'
  expect_text_file text.h "$(head_of ops)
$(element 1b2c3d4e 0a)
$(element 1b2c3d4f 0a)
$(element 22222222 22)
$tail_text"
}

# The first 79 characters of a long line are one piece, the rest another.
case_long_line_is_cut_at_79() {
  { printf '.1 0a1b2c3d4e'; printf 'z%.0s' {1..66}; printf '.2 ffeeddccbb and 100 more\n'; } >long.list
  run long.list long.h ops
  expect_status 0
  expect_stdout "$(opgrab_opening long.list long.h)"$'\n'"2 opcodes found in input file."$'\n'
  expect_text_file long.h "$(head_of ops)
$(element 1b2c3d4e 0a)
$(element eeddccbb ff)
$tail_text"
}

# Each malformed field is reported where editors look for it, on standard
# error as compilers report theirs; every line is still counted, and the
# header, which would build with wrong values, is not made: the earlier one
# stays.
case_malformed_fields_fail_the_run() {
  mkdir src
  printf '; header\n.1 0a1b2c3d4e\n.2 0a1b\r\n.3\n.4 aabbccddee\n.5 12zz3456QQ ld\n.6 \t0a1b2c3d4e\n.7 zz\n' >src/bad.list
  printf 'old header\n' >bad.h
  cp bad.h before.h
  run src/bad.list bad.h ops
  expect_status 1
  expect_stdout "$(opgrab_opening src/bad.list bad.h)
7 opcodes found in input file."$'\n'
  expect_stderr "src/bad.list:3: incomplete opcode field
src/bad.list:4: incomplete opcode field
src/bad.list:6: opcode field is not hexadecimal
src/bad.list:7: opcode field is not hexadecimal
src/bad.list:8: incomplete opcode field
opgrab: src/bad.list: malformed opcode fields: 5 of 7"$'\n'
  compare bad.h bad.h before.h
  expect_only_files bad.h src

  # Where both meet, as in a build log, the reports come after the
  # console text written before them.
  "${emulator[@]}" "$program" src/bad.list bad.h ops >both.raw 2>&1 </dev/null
  fold_console both.raw >stdout
  rm both.raw
  expect_stdout "$(opgrab_opening src/bad.list bad.h)
src/bad.list:3: incomplete opcode field
src/bad.list:4: incomplete opcode field
src/bad.list:6: opcode field is not hexadecimal
src/bad.list:7: opcode field is not hexadecimal
src/bad.list:8: incomplete opcode field
7 opcodes found in input file.
opgrab: src/bad.list: malformed opcode fields: 5 of 7"$'\n'
}

# A listing whose name holds a newline and an escape sequence: each line
# that reports a field, and the reason line, show it quoted, on one line
# and with no control character; the console text names it as given.
case_malformed_field_of_a_listing_with_control_characters() {
  not_on_windows "Windows file names hold no control characters"
  local name=$'no\nsuch \e[31m.list' shown
  shown="'no'\$'\\n''such '\$'\\033''[31m.list'"
  printf '.1 0a1b2c3d4e\n.2 0a1b\n' >"$name"
  run "$name" bad.h ops
  expect_status 1
  expect_stdout "$(opgrab_opening "$name" bad.h)"$'\n'"2 opcodes found in input file."$'\n'
  expect_stderr "$shown:2: incomplete opcode field"$'\n'"$(explains "$shown" "malformed opcode fields: 1 of 2")"$'\n'
  expect_no_file bad.h
}

# NUL bytes and binary junk around the fields are characters like any
# other; within a field they are not hexadecimal.
case_junk_and_nul_bytes_are_ordinary_characters() {
  printf '\x00\xff.1 0a1b2c3d4e\n.1\x00 0a1b2c3d4e \x00\xfe\n\x80\n.9\xfe   AbCdEf0123\xff\xfe\n' >junk.list
  run junk.list junk.h ops
  expect_status 0
  expect_stdout "$(opgrab_opening junk.list junk.h)"$'\n'"2 opcodes found in input file."$'\n'
  expect_text_file junk.h "$(head_of ops)
$(element 1b2c3d4e 0a)
$(element CdEf0123 Ab)
$tail_text"

  printf '.1 0a\x001b2c3d4e\n.2 \xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\n' >junk.list
  run junk.list junk.h ops
  expect_status 1
  expect_stdout "$(opgrab_opening junk.list junk.h)
2 opcodes found in input file."$'\n'
  expect_stderr "junk.list:1: opcode field is not hexadecimal
junk.list:2: opcode field is not hexadecimal
opgrab: junk.list: malformed opcode fields: 2 of 2"$'\n'
  expect_text_file junk.h "$(head_of ops)
$(element 1b2c3d4e 0a)
$(element CdEf0123 Ab)
$tail_text"
}

case_listing_from_a_fifo() {
  not_on_windows "Windows has no FIFOs (mkfifo)"
  mkfifo fifo.list
  three_opcodes
  cat boot.list >fifo.list &
  run fifo.list fifo.h boot
  expect_status 0
  expect_stdout "$(opgrab_opening fifo.list fifo.h)"$'\n'"3 opcodes found in input file."$'\n'
}

# Over 4 GiB of NUL bytes (a sparse file), then one opcode line.
case_huge_listing() {  # labels: slow
  local dir
  dir=$(huge_dir)
  truncate -s $((4 * 1024 * 1024 * 1024 + 1)) "$dir/huge.list"
  printf '\n.1 0a1b2c3d4e\n' >>"$dir/huge.list"
  run "$dir/huge.list" huge.h ops
  rm -rf "$dir"
  expect_status 0
  expect_text_file huge.h "$(head_of ops)
$(element 1b2c3d4e 0a)
$tail_text"
}

# A console pipe, standard output or standard error, that closes while
# malformed fields are still being reported: SIGPIPE, and the earlier
# header stays.
case_closed_console_pipe_keeps_the_earlier_header() {
  not_on_windows "Windows has no SIGPIPE"
  local stream
  for i in $(seq 1 500); do printf '.%d 0a1b\n' "$i"; done >short.list
  printf 'old header\n' >short.h
  cp short.h before.h
  for stream in STDOUT STDERR; do
    # the stream is a pipe whose reader is already gone, the other a file
    perl -e 'my $s = shift; pipe(my $r, my $w) or die; close $r;
             open($s eq "STDOUT" ? *STDOUT : *STDERR, ">&", $w) or die; exec @ARGV' \
      "$stream" "${emulator[@]}" "$program" short.list short.h ops >stdout 2>stderr
    status=$?
    expect_status "$(signal_status PIPE)"
    compare short.h short.h before.h
  done
  expect_only_files short.h short.list
}

# The batch-file loop of docs/windows.md, under Wine's cmd: the listings in order, the
# first that fails ends the loop with its status, and the rest are skipped.
case_batch_file_loop_stops_at_first_failure() {
  $windows || skip "a Windows batch file"
  mkdir listings gen
  cp "$program" opgrab.exe
  printf '.1 0a1b2c3d4e\r\n' >listings/a.list
  printf '; no opcodes\r\n' >listings/b.list
  printf '.1 1111111111\r\n' >listings/c.list
  sed 's/$/\r/' >loop.bat <<'END'
@echo off
setlocal
set failed=
for %%f in (listings\*.list) do call :translate "%%f"
if defined failed exit /b %failed%
exit /b 0

:translate
if defined failed exit /b
echo %~n1
opgrab %1 gen\%~n1.h %~n1 > nul
if %ERRORLEVEL% NEQ 0 set failed=%ERRORLEVEL%
exit /b
END
  "${emulator[@]}" cmd /c loop.bat >stdout.raw 2>stderr.raw </dev/null
  status=$?
  fold_console stdout.raw >stdout
  expect_status 1
  expect_stdout $'a\nb\n'
  [[ $(ls gen) == a.h ]] || fail "gen holds: $(ls gen)"

  rm listings/b.list gen/a.h
  "${emulator[@]}" cmd /c loop.bat >stdout.raw 2>stderr.raw </dev/null
  status=$?
  fold_console stdout.raw >stdout
  expect_status 0
  expect_stdout $'a\nc\n'
  [[ $(ls gen | tr '\n' ' ') == "a.h c.h " ]] || fail "gen holds: $(ls gen)"
}

# A console that can't be written fails the run; the header it made stays.
case_console_that_cannot_be_written() {
  not_on_windows "Windows has no /dev/full to fail a write"
  three_opcodes
  "${emulator[@]}" "$program" boot.list boot.h boot >/dev/full
  status=$?
  expect_status 1
  expect_text_file boot.h "$(head_of boot)
$(element 1b2c3d4e 0a)
$(element b2c3d4e5 a1)
$(element 0b0C0d0E 0A)
$tail_text"
}

# The header and the console in one file would mix: a header that is the
# console's file is refused, and nothing is written to it but the console.
case_output_is_the_standard_output() {
  $windows && skip "Wine can't identify a standard output that it inherits from Unix"
  three_opcodes
  # shellcheck disable=SC2094  # the output named as the console's file, on purpose
  "${emulator[@]}" "$program" boot.list boot.h boot >boot.h 2>stderr </dev/null
  status=$?
  expect_status 1
  fold_console boot.h >stdout
  expect_stdout "$(opgrab_opening boot.list boot.h)"$'\n'"Output file [boot.h] is the standard output"$'\n'
  expect_stderr "$(explains boot.h "it is the standard output")"$'\n'
  "${emulator[@]}" "$program" boot.list /dev/stdout boot >console.h 2>stderr </dev/null
  status=$?
  expect_status 1
  cp console.h stdout
  expect_stdout "$(opgrab_opening boot.list /dev/stdout)"$'\n'"Output file [/dev/stdout] is the standard output"$'\n'
  expect_stderr "$(explains /dev/stdout "it is the standard output")"$'\n'
}

# A listing past 4 GiB on every host, 32-bit ones included, replacing an
# old header of 3 GiB: sparse NUL bytes, with an opcode line whose field
# lies across the 2 GiB mark, one across the 4 GiB mark, and one at the end.
case_listing_and_old_header_past_4_gib() {  # labels: slow
  huge=$(huge_dir)
  at_exit rm -rf "$huge"
  truncate -s $((4 * 1024 * 1024 * 1024 + 1)) "$huge/huge.list"
  perl -e 'open(my $f, "+<", $ARGV[0]) or die "$ARGV[0]: $!";
           for ([0x7ffffff8, "\n.7 0123456789 x\n"], [0xfffffff8, "\n.8 a1b2c3d4e5\n"]) {
             seek($f, $_->[0], 0) or die; print $f $_->[1];
           }
           seek($f, 0, 2); print $f "\n.9 FEDCBA9876\n"; close($f) or die' "$huge/huge.list"
  truncate -s 3G "$huge/huge.h"
  run "$huge/huge.list" "$huge/huge.h" ops
  expect_status 0
  expect_stdout "$(opgrab_opening "$huge/huge.list" "$huge/huge.h")"$'\n'"3 opcodes found in input file."$'\n'
  expect_text_file "$huge/huge.h" "$(head_of ops)
$(element 23456789 01)
$(element b2c3d4e5 a1)
$(element DCBA9876 FE)
$tail_text"
}

finish
