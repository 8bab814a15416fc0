# End-to-end cases for opgrab: console output, header bytes, exit status.
. "$(dirname "$0")/e2e_lib.sh"

banner=$'\nDornavik .LIST File to .H File Translator Utility Version 1.0 for Kelvra\nCopyright (c) Dornavik. All rights reserved.\n'
usage=$'\nopgrab utility syntax: \n\topgrab input_file output_file array_namee\n\n\twhere\n\tinput_file = path and name of source file\n\toutput_file = path and name of output file\n\tarray_name = name of array in output file to store the extracted data\n'

# The console up to the opening of both files.
opening() { printf '%s' "${banner}Opening input file [$1]..."$'\n'"Opening output file [$2]..."; }

head_of() { printf 'const int %s[] = {\n' "$1"; }
tail_text=$'\t\t};\n'
element() { printf '\t\t0x%s,\n\t\t0x%s,\n' "$1" "$2"; }

three_opcodes() {
  printf '; listing of boot\n.1 0a1b2c3d4e start\nlabel:\n.20   a1b2c3d4e5 ; x\n\n.3 0A0b0C0d0E\n' >boot.list
}

case_no_arguments() {
  run
  expect_status 1
  expect_stdout "$banner$usage"
  ls | grep -vE '^(std(out|err)(\.raw)?|expected\..*)$' && fail "a file was created"
}

# A lone --help or --version is a question, answered on standard output;
# with other arguments it is an argument like any other.
case_help_and_version() {
  run --version
  expect_status 0
  expect_stdout "$banner"
  run --help
  expect_status 0
  expect_stdout "$banner$usage"
  run --help x
  expect_status 1
  expect_stdout "$banner$usage"
}

case_four_arguments() {
  three_opcodes
  run boot.list boot.h boot extra
  expect_status 1
  expect_stdout "$banner$usage"
  expect_no_file boot.h
}

case_missing_input_touches_no_output() {
  printf 'keep me\n' >boot.h
  cp boot.h before
  run missing.list boot.h boot
  expect_status 1
  expect_stdout "${banner}Opening input file [missing.list]..."$'\n'"Input file [missing.list] open failed"$'\n'
  compare boot.h boot.h before
  run missing.list new.h boot
  expect_no_file new.h
}

case_input_is_a_directory() {
  mkdir listings
  run listings boot.h boot
  expect_status 1
  expect_stdout "${banner}Opening input file [listings]..."$'\n'"Input file [listings] open failed"$'\n'
  expect_no_file boot.h
}

case_output_in_missing_directory() {
  three_opcodes
  run boot.list nodir/boot.h boot
  expect_status 1
  expect_stdout "$(opening boot.list nodir/boot.h)"$'\n'"Output file [nodir/boot.h] open failed"$'\n'
}

case_three_opcodes() {
  three_opcodes
  printf 'old contents that are longer than the new header will be ......\n%.0s' {1..10} >boot.h
  run boot.list boot.h boot.h
  expect_status 0
  expect_stdout "$(opening boot.list boot.h)"$'\n'"3 opcodes found in input file."$'\n'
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
  expect_stdout "$(opening one.list one.h)"$'\n'"1 opcodes found in input file."$'\n'
  expect_text_file one.h "$(head_of a)
$(element ffffffff ff)
$tail_text"
}

case_no_opcodes_is_an_error_but_keeps_the_header() {
  printf ' .1 0a1b2c3d4e\n.x 0a1b2c3d4e\n..1 0a1b2c3d4e\n' >none.list
  run none.list none.h .x
  expect_status 1
  expect_stdout "$(opening none.list none.h)"$'\n'$'\nERROR! 0 opcodes found in input file.\n'
  expect_text_file none.h "const int [] = {
$tail_text"
}

case_empty_listing() {
  : >empty.list
  run empty.list empty.h ops
  expect_status 1
  expect_stdout "$(opening empty.list empty.h)"$'\n'$'\nERROR! 0 opcodes found in input file.\n'
  expect_text_file empty.h "$(head_of ops)
$tail_text"
}

# CR LF and a lone LF are newlines, a lone CR an ordinary character, 0x1A
# the end.
case_listing_read_as_text() {
  printf '.1 0a1b2c3d4e\r\n.2 0a1b2c3d4f\r.3 1111111111\r\n\r.4 1111111111\n.5 2222222222\r\n\x1a.6 3333333333\n' >text.list
  run text.list text.h ops
  expect_status 0
  expect_stdout "$(opening text.list text.h)"$'\n'"3 opcodes found in input file."$'\n'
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
  expect_stdout "$(opening long.list long.h)"$'\n'"2 opcodes found in input file."$'\n'
  expect_text_file long.h "$(head_of ops)
$(element 1b2c3d4e 0a)
$(element eeddccbb ff)
$tail_text"
}

# Each malformed field is reported where editors look for it, every line is
# still counted, and the header, which would build with wrong values, goes.
case_malformed_fields_fail_the_run() {
  mkdir src
  printf '; header\n.1 0a1b2c3d4e\n.2 0a1b\r\n.3\n.4 aabbccddee\n.5 12zz3456QQ ld\n.6 \t0a1b2c3d4e\n.7 zz\n' >src/bad.list
  printf 'old header\n' >bad.h
  run src/bad.list bad.h ops
  expect_status 1
  expect_stdout "$(opening src/bad.list bad.h)
src/bad.list:3: incomplete opcode field
src/bad.list:4: incomplete opcode field
src/bad.list:6: opcode field is not hexadecimal
src/bad.list:7: opcode field is not hexadecimal
src/bad.list:8: incomplete opcode field
7 opcodes found in input file."$'\n'
  expect_no_file bad.h
}

# NUL bytes and binary junk around the fields are characters like any
# other; within a field they are not hexadecimal.
case_junk_and_nul_bytes_are_ordinary_characters() {
  printf '\x00\xff.1 0a1b2c3d4e\n.1\x00 0a1b2c3d4e \x00\xfe\n\x80\n.9\xfe   AbCdEf0123\xff\xfe\n' >junk.list
  run junk.list junk.h ops
  expect_status 0
  expect_stdout "$(opening junk.list junk.h)"$'\n'"2 opcodes found in input file."$'\n'
  expect_text_file junk.h "$(head_of ops)
$(element 1b2c3d4e 0a)
$(element CdEf0123 Ab)
$tail_text"

  printf '.1 0a\x001b2c3d4e\n.2 \xff\xfe\xfd\xfc\xfb\xfa\xf9\xf8\xf7\xf6\n' >junk.list
  run junk.list junk.h ops
  expect_status 1
  expect_stdout "$(opening junk.list junk.h)
junk.list:1: opcode field is not hexadecimal
junk.list:2: opcode field is not hexadecimal
2 opcodes found in input file."$'\n'
  expect_no_file junk.h
}

case_listing_from_a_fifo() {
  posix_only mkfifo
  mkfifo fifo.list
  three_opcodes
  cat boot.list >fifo.list &
  run fifo.list fifo.h boot
  expect_status 0
  expect_stdout "$(opening fifo.list fifo.h)"$'\n'"3 opcodes found in input file."$'\n'
}

# Over 4 GiB of NUL bytes (a sparse file), then one opcode line.
case_huge_listing() {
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

same_file_case() {
  three_opcodes
  cp boot.list before
  run boot.list "$1" boot
  expect_status 1
  expect_stdout "$(opening boot.list "$1")"$'\n'"Output file [$1] is the input file"$'\n'
  compare boot.list boot.list before
}

case_output_is_the_input_by_path() { same_file_case boot.list; }
case_output_is_the_input_by_hard_link() { three_opcodes; ln boot.list hard.list; same_file_case hard.list; }
case_output_is_the_input_by_symbolic_link() { three_opcodes; ln -s boot.list soft.list; same_file_case soft.list; }

case_full_device_reports_write_failure() {
  posix_only /dev/full
  three_opcodes
  run boot.list /dev/full boot
  expect_status 1
  expect_stdout "$(opening boot.list /dev/full)"$'\n'"Output file [/dev/full] write failed"$'\n'
  [[ -c /dev/full ]] || fail "/dev/full is gone"
}

case_file_size_limit_removes_incomplete_header() {
  posix_only ulimit
  for i in $(seq 1 2000); do printf '.%d 0a1b2c3d4e\n' "$i"; done >big.list
  status=$( (ulimit -f 8; "${emulator[@]}" "$program" big.list big.h big >stdout; echo $?) )
  expect_status 1
  expect_stdout "$(opening big.list big.h)"$'\n'"Output file [big.h] write failed"$'\n'
  expect_no_file big.h
}

case_read_error_removes_header() {
  posix_only /proc/self/mem
  [[ -r /proc/self/mem ]] || skip "no /proc/self/mem to fail a read"
  run /proc/self/mem mem.h mem
  expect_status 1
  expect_stdout "$(opening /proc/self/mem mem.h)"$'\n'"Input file [/proc/self/mem] read failed"$'\n'
  expect_no_file mem.h
}

# A failed run removes only the file it opened, and never through a link:
# the link stays, and so does the cut-off file it leads to.
case_failure_keeps_symbolic_link() {
  posix_only /proc/self/mem
  [[ -r /proc/self/mem ]] || skip "no /proc/self/mem to fail a read"
  mkdir real
  ln -s real/target.h link.h
  ln -s /dev/null null.h
  for out in link.h null.h; do
    run /proc/self/mem $out mem
    expect_status 1
    expect_stdout "$(opening /proc/self/mem $out)"$'\n'"Input file [/proc/self/mem] read failed"$'\n'
    [[ -L $out ]] || fail "$out was removed"
  done
  [[ -f real/target.h ]] || fail "the link's target was removed"
  [[ -c /dev/null ]] || fail "/dev/null is gone"
}

# Until the header is complete and closed, each of these signals removes it
# and ends the run by that same signal (on Windows: Ctrl-C).
case_interrupt_removes_incomplete_header() {
  local sig
  for sig in $(interrupts); do
    rm -f out.h
    start_on_fifo out.h ops
    printf '.1 0a1b2c3d4e\n' >&3
    wait_for out.h
    interrupt $sig
    expect_status "$(signal_status $sig)"
    expect_no_file out.h
  done
}

# A signal removes nothing but the file the run opened: not a file that
# took its place, not a link.
case_interrupt_leaves_what_is_not_ours() {
  posix_only "kill"
  start_on_fifo out.h ops
  wait_for out.h
  printf 'a file of the user\n' >other.h
  mv other.h out.h
  interrupt TERM
  expect_status "$(signal_status TERM)"
  expect_text_file out.h $'a file of the user\n'

  mkdir real
  ln -s real/target.h link.h
  start_on_fifo link.h ops
  wait_for real/target.h
  interrupt INT
  expect_status "$(signal_status INT)"
  [[ -L link.h ]] || fail "link.h was removed"
}

# A console pipe that closes while malformed fields are still being
# reported: SIGPIPE, and the header goes.
case_closed_console_pipe_removes_header() {
  posix_only "SIGPIPE"
  for i in $(seq 1 500); do printf '.%d 0a1b\n' "$i"; done >short.list
  # standard output is a pipe whose reader is already gone
  perl -e 'pipe(my $r, my $w) or die; close $r; open(STDOUT, ">&", $w) or die; exec @ARGV' \
    "${emulator[@]}" "$program" short.list short.h ops
  status=$?
  expect_status "$(signal_status PIPE)"
  expect_no_file short.h
}

# The same FIFO as listing and header would make the tool its own writer,
# waiting for ever: it is refused, and nothing is touched, whether a writer
# is there or not.
case_output_is_the_input_fifo() {
  posix_only mkfifo
  mkfifo ff
  three_opcodes
  for writer in yes no; do
    [[ $writer == yes ]] && { cat boot.list >ff & }
    timeout 60 "${emulator[@]}" "$program" ff ff ops >stdout 2>stderr </dev/null
    status=$?
    expect_status 1
    expect_stdout "$(opening ff ff)"$'\n'"Output file [ff] is the input file"$'\n'
    [[ -p ff ]] || fail "the FIFO is gone"
    kill %1 2>/dev/null
    wait
  done
}

# Short of memory: the old header is untouched, or the run is complete.
case_memory_limits_never_empty_the_header() {
  posix_only ulimit
  for i in $(seq 1 3000); do printf '.%d 0a1b2c3d4e\n' "$i"; done >big.list
  for i in $(seq 1 3000); do printf '\t\t0x1b2c3d4e,\n\t\t0x0a,\n'; done >elements
  { head_of big; cat elements; printf '%s' "$tail_text"; } >expected.h
  memory_scan big.h expected.h big.list big.h big
}

# Names outside ASCII, which Windows must take from the wide command line:
# the header, and the refusal to write over the listing.
case_names_outside_ascii() {
  export LC_ALL=C.UTF-8  # Wine maps the names through the locale
  local name
  three_opcodes
  for name in 'a€b.list' 'boot–v2.list' 'データ.list'; do
    cp boot.list "$name"
    run "$name" "$name.h" ops
    expect_status 0
    expect_stdout "$(opening "$name" "$name.h")"$'\n'"3 opcodes found in input file."$'\n'
    expect_text_file "$name.h" "$(head_of ops)
$(element 1b2c3d4e 0a)
$(element b2c3d4e5 a1)
$(element 0b0C0d0E 0A)
$tail_text"
    run "$name" "$name" ops
    expect_status 1
    expect_stdout "$(opening "$name" "$name")"$'\n'"Output file [$name] is the input file"$'\n'
    compare "$name" "$name" boot.list
  done
}

finish
