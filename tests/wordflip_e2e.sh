# End-to-end cases for wordflip: output bytes, standard error, exit status.
. "$(dirname "$0")/e2e_lib.sh"

usage=$'usage: wordflip infile outfile\n'

expect_silent_success() {
  expect_status 0
  expect_stdout ""
  expect_stderr ""
}

case_wrong_number_of_arguments() {
  local given args
  head -c 40 /dev/zero >in.bin
  while read -r given args; do
    # shellcheck disable=SC2086  # a row's arguments, split
    run $args
    expect_status 1
    expect_stdout ""
    expect_stderr "${usage}wordflip: 2 arguments needed, $given given"$'\n'
  done <<'END'
0
1 in.bin
3 in.bin out.bin extra
END
  expect_no_file out.bin
}

# A lone --help or --version is a question, answered on standard output.
case_help_and_version() {
  run --help
  expect_status 0
  local options="  -q or --quiet before infile: accepted and ignored, as wordflip prints nothing unless it fails"$'\n'
  options+="  -C or --compare before infile: leave outfile as it is where its bytes would not change"$'\n'
  expect_stdout "$usage$options"
  expect_stderr ""
  run --version
  expect_status 0
  expect_stdout "wordflip ${OPGRAB_WORDFLIP_FULL_VERSION:?set by ctest}"$'\n'
  expect_stderr ""
  run --version x
  expect_status 1
  expect_stdout ""
  expect_stderr "Can't open '--version'"$'\n'"$(explains --version "$(words ENOENT)")"$'\n'
}

# --quiet is taken and ignored: wordflip says nothing on success anyway, and
# a failure or a question says what it says without the option.
case_quiet_is_accepted_and_ignored() {
  local option args
  head -c 44 /dev/urandom >in.bin
  wordflip_model in.bin >expected.bin
  for option in -q --quiet; do
    run "$option" in.bin out.bin
    expect_silent_success
    compare "out.bin ($option)" out.bin expected.bin
    rm out.bin
    while read -ra args; do
      run "${args[@]}"
      mv stdout plain.out
      mv stderr plain.err
      printf '%s' "$status" >plain.status
      run "$option" "${args[@]}"
      compare "stdout of: $option ${args[*]}" stdout plain.out
      compare "stderr of: $option ${args[*]}" stderr plain.err
      compare "status of: $option ${args[*]}" <(printf '%s' "$status") plain.status
    done <<'END'

in.bin
in.bin out.bin extra
missing.bin out.bin
in.bin nodir/out.bin
--help
--version
END
  done
  expect_no_file out.bin
}

# Every failure ends with a line on standard error that says why.
case_every_failure_ends_with_its_reason() {
  local args rows
  head -c 40 /dev/zero >in.bin
  rows=$'\nin.bin\n-q in.bin\nin.bin out.bin extra\n--version x
missing.bin out.bin\nin.bin in.bin\nin.bin nodir/out.bin'
  $windows || rows+=$'\nin.bin /dev/full'
  while read -ra args; do
    ends_with_reason "${args[@]}"
  done <<<"$rows"
  expect_no_file out.bin
}

# An answer that can't be written fails the run.
case_answer_to_a_console_that_cannot_be_written() {
  not_on_windows "Windows has no /dev/full to fail a write"
  for question in --help --version; do
    "${emulator[@]}" "$program" "$question" >/dev/full 2>stderr </dev/null
    status=$?
    expect_status 1
    expect_stderr "$(explains "standard output" "$(words ENOSPC)")"$'\n'
  done
}

case_missing_input_touches_no_output() {
  printf 'keep' >out.bin
  run missing.bin out.bin
  expect_status 1
  expect_stderr "Can't open 'missing.bin'"$'\n'"$(explains missing.bin "$(words ENOENT)")"$'\n'
  printf 'keep' >expected.bin
  compare out.bin out.bin expected.bin
}

case_input_is_a_directory() {
  mkdir in.d
  run in.d out.bin
  expect_status 1
  expect_stderr "Can't open 'in.d'"$'\n'"$(explains in.d "$(words EISDIR)")"$'\n'
  expect_no_file out.bin
}

case_output_cannot_be_opened() {
  head -c 40 /dev/zero >in.bin
  run in.bin nodir/out.bin
  expect_status 1
  expect_stderr "Can't open 'nodir/out.bin'"$'\n'"$(explains nodir/out.bin "$(words ENOENT "Path not found")")"$'\n'
  run in.bin ''
  expect_status 1
  expect_stderr "Can't open ''"$'\n'"$(explains '' "$(words ENOENT "Path not found")")"$'\n'
  $windows && return
  # A name that ends in a folder's: the reason is what is really there.
  mkdir folder
  local row name why
  for row in 'in.bin/ ENOTDIR' 'in.bin/. ENOTDIR' 'nodir/ ENOENT' 'nodir/.. ENOENT' \
             'folder/ EISDIR' 'folder/.. EISDIR' '. EISDIR'; do
    read -r name why <<<"$row"
    run in.bin "$name"
    expect_status 1
    expect_stderr "Can't open '$name'"$'\n'"$(explains "$name" "$(words "$why")")"$'\n'
  done
  # Longer than PATH_MAX, as the system takes no such path.
  name=$(printf 'folder/..%.0s/' {1..500})out.bin
  run in.bin "$name"
  expect_status 1
  expect_stderr "Can't open '$name'"$'\n'"$(explains "$name" "$(words ENAMETOOLONG)")"$'\n'
  expect_no_file out.bin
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
    wordflip_model in.bin >expected.bin
    compare "out.bin ($n bytes)" out.bin expected.bin
  done
  { head -c 32 /dev/zero; printf '\n\r\x1a\x00\r\n\x1a\n'; } >in.bin
  run in.bin out.bin
  printf '\x00\x1a\r\n\n\x1a\n\r' >expected.bin
  compare "out.bin (text bytes)" out.bin expected.bin
}

case_pipe_input_skips_the_header_by_reading() {
  not_on_windows "Windows has no /dev/stdin"
  head -c 1000 /dev/urandom >in.bin
  wordflip_model in.bin >expected.bin
  # shellcheck disable=SC2002  # a pipe, not the file, is the input here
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
case_huge_input() {  # labels: slow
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


# Files past 4 GiB on every host, 32-bit ones included: an input of
# 4 GiB + 36 bytes (sparse) replaces an old output of 3 GiB. Marked words
# sit on either side of the 2 GiB and 4 GiB marks of the output, where a
# 32-bit offset or size would wrap; the last is the last word, past 4 GiB.
case_input_and_output_past_4_gib() {  # labels: slow
  local free_kib need_kib=$((4 * 1024 * 1024 + 1024))
  huge=$(huge_dir)
  # Gone however the case ends: 4 GiB, in memory where it can be.
  at_exit rm -rf "$huge"
  free_kib=$(df -Pk "$huge" | awk 'NR == 2 { print $4 }')
  if ((free_kib < need_kib)); then
    skip "the output of 4 GiB needs $((need_kib / 1024)) MiB free in $huge, it has $((free_kib / 1024)) MiB"
  fi
  truncate -s $((4 * 1024 * 1024 * 1024 + 36)) "$huge/in.bin"
  # The header, marked too, and the words, each at its output offset + 32.
  perl -e 'open(my $f, "+<", $ARGV[0]) or die "$ARGV[0]: $!";
           print $f "H" x 32;
           for ([0x7ffffffc, "\x01\x02\x03\x04"], [0x80000000, "\x05\x06\x07\x08"],
                [0xfffffffc, "\x09\x0a\x0b\x0c"], [0x100000000, "\x0d\x0e\x0f\x10"]) {
             seek($f, 32 + $_->[0], 0) or die; print $f $_->[1];
           }
           close($f) or die' "$huge/in.bin"
  truncate -s 3G "$huge/out.bin"
  run "$huge/in.bin" "$huge/out.bin"
  expect_status 0
  expect_stderr ""
  # The length, then each marked word with its neighbours, from the start
  # and from 8 bytes before each mark.
  perl -e 'my $file = $ARGV[0]; open(my $f, "<", $file) or die "$file: $!";
           printf "%d\n", -s $file;
           for my $at (0, 0x7ffffff8, 0xfffffff8) {
             seek($f, $at, 0) or die; read($f, my $b, 16); printf "%s\n", unpack("H*", $b);
           }' "$huge/out.bin" >words
  printf '%s\n' $((4 * 1024 * 1024 * 1024 + 4)) 00000000000000000000000000000000 \
    00000000040302010807060500000000 000000000c0b0a09100f0e0d >expected.words
  compare "length and marked words" words expected.words
}

# Files dated past 2038, where a 32-bit time_t ends, open on every host:
# the input and the old output it replaces.
case_files_dated_past_2038() {
  printf '%032d\x11\x22\x33\x44' 0 >in.bin
  printf 'old' >out.bin
  touch -d '2040-02-29 12:00:00 UTC' in.bin out.bin
  run in.bin out.bin
  expect_silent_success
  printf '\x44\x33\x22\x11' >expected.bin
  compare out.bin out.bin expected.bin
}

finish
