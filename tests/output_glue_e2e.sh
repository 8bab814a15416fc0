# End-to-end cases for each tool's glue: how its main reports each failure
# kind that the platform library gives it, and that it discards or closes
# the output after it. Run against both tools; what differs between them
# (arguments, data, messages) is in e2e_lib.sh's table.
#
#   failure kind              case
#   the output is the input   output_is_the_input_by_any_path,
#                             same_character_device_both_ways
#   it can't tell             without_sys_a_copy_in_place_cant_tell
#   a write fails             full_device_reports_write_failure,
#                             file_size_limit_leaves_the_output_as_it_was
#   a read fails              read_error_leaves_the_output_as_it_was
#   close() fails             full_disk_under_a_copy_in_place_keeps_the_old_file
#   out of memory             memory_limits_never_touch_the_output
#   the console               closed_standard_descriptors,
#                             output_named_after_a_descriptor,
#                             null_device_for_output_and_console
#   the command line          names_outside_ascii
#   a name the reason shows   control_characters_in_a_name_are_quoted
#   text or binary output     folder_refusing_new_files_on_windows
#   --compare                 compare_leaves_an_output_whose_bytes_would_not_change,
#                             compare_writes_a_pipe_or_a_device_as_usual
# (An output that can't be opened is in each tool's own script.)
. "$(dirname "$0")/e2e_lib.sh"

case_output_is_the_input_by_any_path() {
  make_input in 10
  cp in before.in
  ln in hard
  ln -s in soft 2>/dev/null
  local out names=(in hard soft)
  $windows && names+=('in::$DATA')  # NTFS's name for the file's own data
  for out in "${names[@]}"; do
    [[ -e $out || $out == *::* ]] || continue  # Wine can't make symbolic links
    run_tool in "$out"
    expect_status 1
    said is_input in "$out"
    compare in in before.in
  done
  expect_no_file 'in::$DATA'
}

# A character device is one device by whichever node names it: the same one
# as input and output is refused before a byte is read; /dev/zero, which
# never ends, would keep a main that read it first running for good. The
# null device holds no bytes: it is no input to refuse. The nodes are the
# case's own, in its folder.
case_same_character_device_both_ways() {  # labels: root
  not_on_windows "Windows has no device nodes (mknod)"
  local why
  why=$(mknod zero c 1 5 2>&1) || skip "no device node can be made here: $why"
  why=$(head -c 1 zero 2>&1 >/dev/null) || skip "a device node can't be opened here: $why"
  { mknod zero2 c 1 5 && mknod null c 1 3 && mknod null2 c 1 3; } || { fail "mknod"; return; }
  local pair in out
  for pair in "zero zero2" "zero2 zero" "zero zero"; do
    read -r in out <<<"$pair"
    run_bounded "$in" "$out"
    expect_status 1
    said is_input "$in" "$out"
  done
  for pair in "null null2" "null null"; do
    read -r in out <<<"$pair"
    run_bounded "$in" "$out"
    [[ $(cat stdout stderr) != *"is the input file"* ]] || fail "$in to $out: refused as the input"
    if $empty_input_kept; then
      expect_status 1  # the empty input, not the output
    else
      expect_status 0
      expect_stderr ""
    fi
  done
}

# run_bounded IN OUT: run_tool, waiting for the run to end no longer than
# a step may take.
run_bounded() {
  "${tool[@]}" "$1" "$2" "${tool_extra[@]}" >stdout 2>stderr </dev/null &
  wait_for $! "running on $1 to $2" stdout stderr
}

case_full_device_reports_write_failure() {
  not_on_windows "Windows has no /dev/full to fail a write"
  make_input in 1000
  run_tool in /dev/full
  expect_status 1
  said write_failed in /dev/full "$(words ENOSPC)"
  [[ -c /dev/full ]] || fail "/dev/full is gone"
}

case_file_size_limit_leaves_the_output_as_it_was() {
  not_on_windows "Windows has no file-size limit (ulimit -f)"
  make_input in 20000
  local earlier
  for earlier in none some; do
    earlier_output out "$earlier"
    status=$( (ulimit -f 100; run_tool in out; echo $status) )
    expect_status 1
    said write_failed in out "$(words EFBIG)"
    expect_as_before out "$earlier"
    expect_only_files in $([[ $earlier == some ]] && echo out)
  done
}

case_read_error_leaves_the_output_as_it_was() {
  not_on_windows "Windows has no /proc/self/mem to fail a read"
  [[ -r /proc/self/mem ]] || skip "no /proc/self/mem to fail a read"
  local earlier
  for earlier in none some; do
    earlier_output out "$earlier"
    run_tool /proc/self/mem out
    expect_status 1
    said read_failed /proc/self/mem out "$(words EIO)"
    expect_as_before out "$earlier"
  done
}

# Copied over in place on a disk too full for the new output, the old file
# is left as it was: the room is made sure of before it is written.
case_full_disk_under_a_copy_in_place_keeps_the_old_file() {  # labels: root
  need_sys
  nobody_needed
  mkdir small
  mount -t tmpfs -o size=1m tmpfs small 2>/dev/null || skip "no tmpfs mount here"
  at_exit umount "$PWD/small"
  make_input in 20000
  open_to_nobody in
  read_only_folder small/ro out
  head -c 900000 /dev/zero >small/filler 2>/dev/null
  run_tool -u 65534 in small/ro/out
  expect_status 1
  said write_failed in small/ro/out "$(words ENOSPC)"
  compare "small/ro/out (kept)" small/ro/out before.out
}

# Short of memory: the old output is untouched, or the run is complete.
case_memory_limits_never_touch_the_output() {  # labels: slow
  not_on_windows "Wine can't start under an address-space limit (ulimit -v)"
  make_input in 3000
  make_expected in expected.bin
  memory_scan out expected.bin in out "${tool_extra[@]}"
}

# Closed standard descriptors are no place for the output: the run's files
# never take their numbers, so no console text lands in the output, which
# is complete (or, on a failure, as it was). In place too.
case_closed_standard_descriptors() {
  not_on_windows "Windows has no closed standard descriptors (<&- >&-)"
  make_input in 1000
  make_expected in expected.bin
  local earlier
  for earlier in none some; do
    earlier_output out "$earlier"
    "${tool[@]}" in out "${tool_extra[@]}" <&- >&- 2>&-
    status=$?
    expect_status "$console_status"
    compare "out (from $earlier)" out expected.bin
    earlier_output out "$earlier"
    "${tool[@]}" /proc/self/mem out "${tool_extra[@]}" <&- >&- 2>&-
    status=$?
    expect_status 1
    expect_as_before out "$earlier"
    expect_only_files in $([[ $earlier == some ]] && echo out)
    # A closed standard input named as the input is no empty file.
    "${tool[@]}" /dev/stdin out "${tool_extra[@]}" <&- >&- 2>&-
    status=$?
    expect_status 1
    expect_as_before out "$earlier"
    expect_only_files in $([[ $earlier == some ]] && echo out)
  done

  runs_as_nobody || return 0
  open_to_nobody in
  read_only_folder ro out
  "${tool_as_nobody[@]}" in ro/out "${tool_extra[@]}" <&- >&- 2>&-
  status=$?
  expect_status "$console_status"
  compare "ro/out (in place)" ro/out expected.bin
}

# An output named after one of the run's own descriptors is written
# through it, where the caller opened it: appended to a log, between the
# shell's own writes. opgrab refuses its own standard output, file or pipe.
case_output_named_after_a_descriptor() {
  not_on_windows "Windows has no /dev/stdout"
  need_proc  # the run's own number, as the shell that becomes it knows it
  make_input in 10
  make_expected in expected.bin
  local name
  ln -s "$(printf '../%.0s' {1..40})proc/self/fd/1" rel.link  # from any depth
  for name in /dev/stdout /dev/fd/1 /proc/self/fd/1 /dev/fd/../fd/1 /proc/self/fd/./1 rel.link; do
    printf 'earlier lines\n' >app.log
    cp app.log expected.log
    "${tool[@]}" in "$name" "${tool_extra[@]}" >>app.log 2>stderr </dev/null
    status=$?
    if said_into expected.log in "$name"; then
      expect_status 1
    else
      expect_status 0
      cat expected.bin >>expected.log
    fi
    compare "app.log ($name)" app.log expected.log

    { echo H; "${tool[@]}" in "$name" "${tool_extra[@]}" </dev/null; echo T; } >c.bin 2>stderr
    rm -f expected.middle
    said_into expected.middle in "$name" || cp expected.bin expected.middle
    { echo H; cat expected.middle; echo T; } >expected.c
    compare "c.bin ($name)" c.bin expected.c
  done

  # The folder of the run's one thread, by its number, which the run has
  # once the shell that knows it becomes the program.
  local template
  for template in /proc/%d/task/%d/fd/1 /proc/self/task/%d/fd/1%.0s /proc/thread-self/fd/1%.0s%.0s; do
    printf 'earlier lines\n' >app.log
    cp app.log expected.log
    # shellcheck disable=SC2016 # expanded by the inner shell, whose $$ the program takes
    EXTRA="${tool_extra[*]}" sh -c 'o=$(printf "$0" $$ $$); in=$1; shift; exec "$@" "$in" "$o" $EXTRA' \
      "$template" in "${tool[@]}" >>app.log 2>stderr </dev/null
    status=$?
    # shellcheck disable=SC2059 # the template is the format
    if said_into expected.log in "$(printf "$template" 0 0)"; then
      expect_status 1
      # What opgrab says names the run's own number: compared without it.
      sed -i 's/\[\/proc\/[0-9]*\//[\/proc\/N\//; s/task\/[0-9]*\//task\/N\//' app.log expected.log
      sed -i 's/\[\/proc\/0\//[\/proc\/N\//; s/task\/0\//task\/N\//' expected.log
    else
      expect_status 0
      cat expected.bin >>expected.log
    fi
    compare "app.log ($template)" app.log expected.log
  done

  # Through a pipe: opgrab refuses it; wordflip writes into it.
  "${tool[@]}" in /dev/stdout "${tool_extra[@]}" </dev/null 2>stderr | cat >piped
  status=${PIPESTATUS[0]}
  rm -f expected.piped
  if said_into expected.piped in /dev/stdout; then
    expect_status 1
  else
    expect_status 0
    cp expected.bin expected.piped
  fi
  compare piped piped expected.piped

  # wordflip's standard error, appended, like its standard output.
  if ! said_into /dev/null in /dev/stderr; then
    printf 'earlier lines\n' >err.log
    { cat err.log; cat expected.bin; } >expected.err.log
    "${tool[@]}" in /dev/stderr 2>>err.log </dev/null >/dev/null
    status=$?
    expect_status 0
    compare err.log err.log expected.err.log
  fi

  # One open for reading only is no output: refused as it is opened, the
  # file it reads untouched, even by an empty output.
  printf 'read only\n' >ro.txt
  cp ro.txt expected.ro
  : >empty
  local input
  for input in in empty; do
    run_tool "$input" /dev/fd/5 5<ro.txt
    expect_status 1
    said open_failed "$input" /dev/fd/5 "$(words EBADF)"
    compare "ro.txt (from $input)" ro.txt expected.ro
  done
}

# The output's console, and the output, both /dev/null: nothing mixes.
case_null_device_for_output_and_console() {
  not_on_windows "Windows has no /dev/null"
  make_input in 10
  "${tool[@]}" in /dev/null "${tool_extra[@]}" >/dev/null 2>stderr </dev/null
  status=$?
  expect_status 0
  expect_stderr ""
}

# Names outside ASCII, which Windows must take from the wide command line:
# the output, and the refusal to write over the input.
case_names_outside_ascii() {
  export LC_ALL=C.UTF-8  # Wine maps the names through the locale
  local name
  for name in 'x€.in' 'boot–v2.in' 'データ.in'; do
    make_input "$name" 10
    make_expected "$name" expected.bin
    run_tool "$name" "out-$name"
    expect_status 0
    compare "out-$name" "out-$name" expected.bin
    cp "$name" before.in
    run_tool "$name" "$name"
    expect_status 1
    said is_input "$name" "$name"
    compare "$name" "$name" before.in
  done
}

# A name with a newline and an escape sequence, in the reason line, is
# quoted as the shell reads it back: the line stays one, and no control
# character reaches the terminal; a character outside ASCII stays as it is.
# The tools' own texts name it as given. Into a pipe, the same bytes.
case_control_characters_in_a_name_are_quoted() {
  export LC_ALL=C.UTF-8  # Wine maps the names through the locale
  local name=$'no\nsuch \e[31mfile'€ shown back what
  shown="'no'\$'\\n''such '\$'\\033''[31mfile€'"
  eval "back=$shown"
  [[ $back == "$name" ]] || fail "the shell reads $shown back as: $back"
  run_tool "$name" out
  expect_status 1
  case $tool_name in
    opgrab)
      expect_stdout "${opgrab_banner}Opening input file [$name]..."$'\n'"Input file [$name] open failed"$'\n'
      what= ;;
    wordflip) what="Can't open '$name'"$'\n' ;;
  esac
  expect_stderr "$what$(explains "$shown" "$(words ENOENT "Invalid name")")"$'\n'
  "${tool[@]}" "$name" out "${tool_extra[@]}" 2>&1 </dev/null | cat >piped.raw
  fold_console piped.raw >piped
  cat stdout stderr >expected.piped
  compare piped piped expected.piped
  rm piped.raw piped
  expect_only_files
}

# Runs at once in a parallel build share one standard error: each line
# goes out in one write, however many pieces it is put together from, so
# that no line of another run can land inside it.
case_each_line_on_standard_error_is_one_write() {
  not_on_windows "the Windows C runtime has no line buffering: its lines go unbuffered"
  not_emulated "strace would trace the emulator's writes"
  command -v strace >/dev/null || skip "no strace to see the writes"
  local name=$'no\nsuch'
  strace -qq -o trace -e trace=write -e signal=none -s 4096 \
    "${tool[@]}" "$name" out "${tool_extra[@]}" >stdout 2>stderr </dev/null
  status=$?
  expect_status 1
  local writes lines
  writes=$(grep -c '^write(2, ' trace)
  lines=$(wc -l <stderr)
  ((writes == lines)) || fail "$lines lines on standard error in $writes writes: $(cat trace)"
  ! grep '^write(2, ' trace | grep -v '\\n", [0-9]*) *= [0-9]*$' ||
    fail "a write to standard error that ends no line: $(cat trace)"
}

# Windows, where no new file can be made beside the output (under Wine, as
# root: an immutable folder): the output goes to a private copy in the
# temporary folder, and over the old file only when complete. A run
# interrupted before that leaves the old file as it was; a complete one
# leaves exactly its own bytes, however much longer the old file was.
case_folder_refusing_new_files_on_windows() {  # labels: root
  $windows || skip "on Linux the cases run as nobody in a folder of root's"
  command -v chattr >/dev/null || skip "no chattr to make a folder immutable"
  mkdir ro
  printf 'the earlier output, longer than the new one: %08000d\n' 0 >ro/out
  cp ro/out before.out
  at_exit quietly chattr -i "$work/ro"
  local why
  why=$(chattr +i ro 2>&1) || skip "no immutable folder here: $why"

  start_on_fifo ro/out "${tool_extra[@]}"
  feed
  interrupt INT
  expect_status "$(signal_status INT)"
  compare "ro/out (kept)" ro/out before.out

  make_input in 20
  make_expected in expected.bin
  run_tool in ro/out
  expect_status 0
  compare ro/out ro/out expected.bin
  [[ $(ls -A ro) == out ]] || fail "left in ro: $(ls -A ro)"
}

# Without /sys, a folder that takes no new file would have the output
# written in place, for which the input's disk must be known: the run is
# refused as one that could not tell, not as one that found the input.
case_without_sys_a_copy_in_place_cant_tell() {  # labels: root
  local no_sys
  without_sys
  nobody_needed
  mkdir t
  mount -t tmpfs tmpfs t 2>/dev/null || skip "no tmpfs mount here"
  at_exit umount "$PWD/t"
  make_input t/in 10
  open_to_nobody t/in
  read_only_folder ro out theirs
  "${no_sys[@]}" "${tool_as_nobody[@]}" t/in ro/out "${tool_extra[@]}" >stdout.raw 2>stderr.raw </dev/null
  status=$?
  [[ $status == 99 ]] && skip "/sys can't be left out here"
  fold_console stdout.raw >stdout
  fold_console stderr.raw >stderr
  expect_status 1
  said open_failed t/in ro/out "can't tell whether it is the input file: /sys is not mounted"
  compare "ro/out (kept)" ro/out before.out
}

# --compare, in any order with --quiet: an output whose bytes would not
# change is left as it is (the same file, its time unmoved), with the
# console of any run that succeeds; one that differs anywhere, in its
# length too, or that was not there, is made as without the option.
case_compare_leaves_an_output_whose_bytes_would_not_change() {
  make_input in 10
  make_expected in expected.bin
  run_tool in out
  expect_status 0
  mv stdout expected.console
  cp out expected.same
  perl -0777 -pe 's/\A(.)/chr(ord($1) ^ 1)/se' expected.bin >expected.first
  perl -0777 -pe 's/(.)\z/chr(ord($1) ^ 1)/se' expected.bin >expected.last
  { cat expected.bin; printf x; } >expected.longer
  head -c -1 expected.bin >expected.shorter
  local options old kept before now
  while read -r options old kept; do
    options=${options//,/ }
    rm -f out
    if [[ $old != none ]]; then
      cp "expected.$old" out
      touch -d '2001-02-03 04:05:06' out
    fi
    before=$(stat -c %i:%Y out 2>/dev/null)
    # shellcheck disable=SC2086 # the options, a word each
    run $options in out "${tool_extra[@]}"
    expect_status 0
    compare "out ($options, $old)" out expected.bin
    if [[ $options == *-q* ]]; then
      expect_stdout ""
    else
      compare "stdout ($options, $old)" stdout expected.console
    fi
    expect_stderr ""
    now=$(stat -c %i:%Y out)
    if [[ $kept == kept ]]; then
      [[ $now == "$before" ]] || fail "$options, $old: out replaced ($before, now $now)"
    else
      [[ $now != "$before" ]] || fail "$options, $old: out left as it was"
    fi
    expect_only_files in out
  done <<'END'
-C same kept
--compare same kept
-q,-C same kept
-C,-q same kept
--compare,--quiet same kept
-C none made
-C first replaced
-C last replaced
-C longer replaced
-C shorter replaced
-q same replaced
END
}

# Written as it is, a pipe or a device has no old bytes to compare: it is
# written as without --compare.
case_compare_writes_a_pipe_or_a_device_as_usual() {
  not_on_windows "Windows has no /dev/fd to name a pipe by, nor /dev/full"
  make_input in 10
  make_expected in expected.bin
  "${tool[@]}" -C in /dev/fd/5 "${tool_extra[@]}" 5>&1 >/dev/null 2>stderr </dev/null | cat >piped
  status=${PIPESTATUS[0]}
  expect_status 0
  expect_stderr ""
  compare piped piped expected.bin
  run -C in /dev/full "${tool_extra[@]}"
  expect_status 1
  said write_failed in /dev/full "$(words ENOSPC)"
}

finish
