# End-to-end cases for wordflip: output bytes, standard error, exit status.
. "$(dirname "$0")/e2e_lib.sh"

usage=$'usage: wordflip infile outfile\n'

# The output as it must be, worked out apart from the program: drop 32
# bytes, then reverse each whole little-endian word.
model() { perl -0777 -ne 'print pack("N*", unpack("V*", substr($_, 32)))' "$1"; }

expect_silent_success() {
  expect_status 0
  expect_stdout ""
  expect_stderr ""
}

case_wrong_number_of_arguments() {
  head -c 40 /dev/zero >in.bin
  for args in "in.bin" "in.bin out.bin extra"; do
    run $args
    expect_status 1
    expect_stdout ""
    expect_stderr "$usage"
  done
  expect_no_file out.bin
}

# A lone --help or --version is a question, answered on standard output.
case_help_and_version() {
  run --help
  expect_status 0
  expect_stdout "$usage"
  expect_stderr ""
  run --version
  expect_status 0
  expect_stdout $'wordflip version 1.0\n'
  expect_stderr ""
  run --version x
  expect_status 1
  expect_stdout ""
  expect_stderr "Can't open '--version'"$'\n'
}

case_missing_input_touches_no_output() {
  printf 'keep' >out.bin
  run missing.bin out.bin
  expect_status 1
  expect_stderr "Can't open 'missing.bin'"$'\n'
  printf 'keep' >expected.bin
  compare out.bin out.bin expected.bin
}

case_input_is_a_directory() {
  mkdir in.d
  run in.d out.bin
  expect_status 1
  expect_stderr "Can't open 'in.d'"$'\n'
  expect_no_file out.bin
}

case_output_cannot_be_opened() {
  head -c 40 /dev/zero >in.bin
  run in.bin nodir/out.bin
  expect_status 1
  expect_stderr "Can't open 'nodir/out.bin'"$'\n'
}

case_header_only_inputs_give_empty_output() {
  for n in 0 1 31 32 33 35; do
    head -c "$n" /dev/urandom >in.bin
    printf 'old contents' >out.bin
    run in.bin out.bin
    expect_silent_success
    [[ -f out.bin && ! -s out.bin ]] || fail "$n bytes: output not empty"
  done
}

case_words_are_reversed_and_the_remainder_dropped() {
  head -c 32 /dev/urandom >header
  for r in 0 1 2 3; do
    { cat header; printf '\x11\x22\x33\x44\x55\x66\x77\x88'; head -c "$r" /dev/zero; } >in.bin
    run in.bin out.bin
    expect_silent_success
    printf '\x44\x33\x22\x11\x88\x77\x66\x55' >expected.bin
    compare "out.bin ($r trailing)" out.bin expected.bin
  done
}

# Every byte value passes through, line ends and 0x1A included, and the
# header never does.
case_any_bytes_match_the_model() {
  for n in 36 4099 131072 131105 1000003; do
    head -c "$n" /dev/urandom >in.bin
    run in.bin out.bin
    expect_silent_success
    model in.bin >expected.bin
    compare "out.bin ($n bytes)" out.bin expected.bin
  done
  { head -c 32 /dev/zero; printf '\n\r\x1a\x00\r\n\x1a\n'; } >in.bin
  run in.bin out.bin
  printf '\x00\x1a\r\n\n\x1a\n\r' >expected.bin
  compare "out.bin (text bytes)" out.bin expected.bin
}

case_pipe_input_skips_the_header_by_reading() {
  posix_only /dev/stdin
  head -c 1000 /dev/urandom >in.bin
  model in.bin >expected.bin
  cat in.bin | "${emulator[@]}" "$program" /dev/stdin out.bin >stdout 2>stderr
  status=$?
  expect_silent_success
  compare out.bin out.bin expected.bin

  mkfifo fifo
  cat in.bin >fifo &
  "${emulator[@]}" "$program" fifo fifo.out >stdout 2>stderr
  status=$?
  expect_silent_success
  compare fifo.out fifo.out expected.bin
}

# Over 4 GiB: no size or offset wraps around at 32 bits. Only the output's
# length and its last words are kept: it goes through a pipe, or on Windows
# to a file in memory.
case_huge_input() {
  local dir
  dir=$(huge_dir)
  truncate -s $((4 * 1024 * 1024 * 1024 + 1)) "$dir/huge.bin"
  printf '\x11\x22\x33\x44\x55\x66\x77\x88\x99\xaa' >>"$dir/huge.bin"
  local out=/dev/stdout
  $windows && out=$dir/out.bin
  "${emulator[@]}" "$program" "$dir/huge.bin" "$out" 2>stderr.raw | summarize >summary
  status=${PIPESTATUS[0]}
  $windows && summarize <"$out" >summary
  rm -rf "$dir"
  expect_status 0
  fold_console stderr.raw >stderr
  expect_stderr ""
  printf '%d 3322110077665544\n' $((4 * 1024 * 1024 * 1024 - 24)) >expected.summary
  compare "length and last words" summary expected.summary
}

# Prints the length of standard input and its last 8 bytes in hexadecimal.
summarize() {
  perl -e 'my ($n, $last) = (0, "");
           while (read(STDIN, my $b, 1 << 20)) { $n += length $b; $last = substr($last . $b, -8) }
           printf "%d %s\n", $n, unpack("H*", $last)'
}

same_file_case() {
  head -c 100 /dev/urandom >in.bin
  cp in.bin before
  run in.bin "$1"
  expect_status 1
  expect_stderr "Can't write '$1': it is the input file"$'\n'
  compare in.bin in.bin before
}

case_output_is_the_input_by_path() { same_file_case in.bin; }
case_output_is_the_input_by_hard_link() { head -c 1 /dev/zero >in.bin; ln in.bin hard.bin; same_file_case hard.bin; }
case_output_is_the_input_by_symbolic_link() { ln -s in.bin soft.bin; same_file_case soft.bin; }

case_full_device_reports_write_failure() {
  posix_only /dev/full
  head -c 100 /dev/urandom >in.bin
  run in.bin /dev/full
  expect_status 1
  expect_stderr "Can't write '/dev/full'"$'\n'
  [[ -c /dev/full ]] || fail "/dev/full is gone"
}

case_file_size_limit_removes_incomplete_output() {
  posix_only ulimit
  head -c 300000 /dev/urandom >in.bin
  status=$( (ulimit -f 100; "${emulator[@]}" "$program" in.bin out.bin >stdout 2>stderr; echo $?) )
  expect_status 1
  expect_stderr "Can't write 'out.bin'"$'\n'
  expect_no_file out.bin
}

case_read_error_removes_incomplete_output() {
  posix_only /proc/self/mem
  [[ -r /proc/self/mem ]] || skip "no /proc/self/mem to fail a read"
  run /proc/self/mem out.bin
  expect_status 1
  expect_stderr "Can't read '/proc/self/mem'"$'\n'
  expect_no_file out.bin
}

# A failed run removes only the file it opened, and never through a link:
# the link stays, and so does the cut-off file it leads to.
case_failure_keeps_symbolic_link() {
  posix_only ulimit
  head -c 300000 /dev/urandom >in.bin
  mkdir real
  ln -s real/target.bin link.bin
  status=$( (ulimit -f 100; "${emulator[@]}" "$program" in.bin link.bin >stdout 2>stderr; echo $?) )
  expect_status 1
  expect_stderr "Can't write 'link.bin'"$'\n'
  [[ -L link.bin ]] || fail "link.bin was removed"
  [[ -f real/target.bin ]] || fail "the link's target was removed"

  [[ -r /proc/self/mem ]] || return 0
  ln -s /dev/null null.bin
  run /proc/self/mem null.bin
  expect_status 1
  expect_stderr "Can't read '/proc/self/mem'"$'\n'
  [[ -L null.bin ]] || fail "null.bin was removed"
}

# Until the output is complete and closed, each of these signals removes it
# and ends the run by that same signal (on Windows: Ctrl-C).
case_interrupt_removes_incomplete_output() {
  local sig
  for sig in $(interrupts); do
    rm -f out.bin
    start_on_fifo out.bin
    head -c 100000 /dev/zero >&3
    wait_for out.bin
    interrupt $sig
    expect_status "$(signal_status $sig)"
    expect_no_file out.bin
  done
}

# A signal removes nothing but the file the run opened.
case_interrupt_leaves_a_replaced_output() {
  posix_only "kill"
  start_on_fifo out.bin
  wait_for out.bin
  printf 'a file of the user' >other.bin
  mv other.bin out.bin
  interrupt TERM
  expect_status "$(signal_status TERM)"
  printf 'a file of the user' >expected.bin
  compare out.bin out.bin expected.bin
}

# The same FIFO as input and output would make the tool its own writer,
# waiting for ever: it is refused, and nothing is touched, whether a writer
# is there or not.
case_output_is_the_input_fifo() {
  posix_only mkfifo
  mkfifo ff
  for writer in yes no; do
    [[ $writer == yes ]] && { head -c 100 /dev/urandom >ff & }
    timeout 60 "${emulator[@]}" "$program" ff ff >stdout 2>stderr </dev/null
    status=$?
    expect_status 1
    expect_stderr "Can't write 'ff': it is the input file"$'\n'
    [[ -p ff ]] || fail "the FIFO is gone"
    kill %1 2>/dev/null
    wait
  done
}

# The same disk as input and output, by any of its device nodes, or a loop
# device and the file behind it, would be overwritten in place.
case_output_is_the_input_disk() {
  posix_only losetup
  head -c 65536 /dev/urandom >disk.img
  cp disk.img before
  dev=$(losetup --find --show disk.img 2>/dev/null) || skip "no loop device to make (losetup needs root)"
  trap 'losetup -d "$dev"; rm -rf "$work"' EXIT
  mknod node b "$(stat -c '0x%t 0x%T' "$dev")" 2>/dev/null || cp -a "$dev" node
  for pair in "$dev $dev" "$dev node" "$dev disk.img" "disk.img $dev"; do
    read -r in out <<<"$pair"
    run "$in" "$out"
    expect_status 1
    expect_stderr "Can't write '$out': it is the input file"$'\n'
  done
  compare disk.img disk.img before
}

# Short of memory: the old output is untouched, or the run is complete.
case_memory_limits_never_empty_the_output() {
  posix_only ulimit
  head -c 300000 /dev/urandom >in.bin
  model in.bin >expected.bin
  memory_scan out.bin expected.bin in.bin out.bin
}

# Names outside ASCII, which Windows must take from the wide command line:
# the copy, and the refusal to write over the input.
case_names_outside_ascii() {
  export LC_ALL=C.UTF-8  # Wine maps the names through the locale
  local name
  for name in 'x€.bin' 'boot–v2.bin' 'データ.bin'; do
    head -c 100 /dev/urandom >"$name"
    model "$name" >expected.bin
    run "$name" "out-$name"
    expect_silent_success
    compare "out-$name" "out-$name" expected.bin
    cp "$name" before
    run "$name" "$name"
    expect_status 1
    expect_stderr "Can't write '$name': it is the input file"$'\n'
    compare "$name" "$name" before
  done
}

finish
