# End-to-end cases for what both tools do with their files alike: the input
# reached again by another route, signals, limits, links, folders that can't
# take a rename, odd names. Each case runs against either program; what
# differs between them (arguments, data, messages) is in the table below.
. "$(dirname "$0")/e2e_lib.sh"

# ---------------------------------------------------------------------------
# The table: each tool's arguments, data and messages.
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

run_tool() { run "$@" "${tool_extra[@]}"; }

# The program as the cases start it by hand, and as nobody, where they set
# its descriptors or put it in the background themselves: made again when
# open_to_nobody copies the program.
name_the_tool() {
  tool=("${emulator[@]}" "$program")
  tool_as_nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups -- "${tool[@]}")
}
name_the_tool

case $(basename "$program" .exe) in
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
    console_status=0
    said_into() { false; }
    ;;
  *)
    echo "no table for $program"
    exit 2
    ;;
esac

# feed: the table's input into the run that start_on_fifo began.
feed() { write_within "writing into in.fifo" "$pid" stdout.raw stderr.raw -- feed_input; }

# Leaves OUT holding old text, remembered in before.out; "none": no OUT.
earlier_output() {
  rm -f "$1"
  [[ $2 == none ]] && return
  printf 'the earlier output\n' >"$1"
  cp "$1" before.out
}

# OUT is as earlier_output left it.
expect_as_before() {
  if [[ $2 == none ]]; then
    expect_no_file "$1"
  else
    compare "$1 (kept)" "$1" before.out
  fi
}


# ---------------------------------------------------------------------------
# The input, reached again.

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

# The same FIFO as input and output would make the tool its own writer,
# waiting for ever: it is refused, and nothing is touched, whether a writer
# is there or not.
case_output_is_the_input_fifo() {
  not_on_windows "Windows has no FIFOs (mkfifo)"
  mkfifo ff
  make_input in 10
  for writer in yes no; do
    [[ $writer == yes ]] && { cat in >ff & }
    timeout "$step_seconds" "${tool[@]}" ff ff "${tool_extra[@]}" >stdout 2>stderr </dev/null
    status=$?
    expect_status 1
    said is_input ff ff
    [[ -p ff ]] || fail "the FIFO is gone"
    kill -s KILL %1 2>/dev/null  # SIGKILL: no trap of the case runs in it
    wait
  done
}

# Loop devices, partitions, and a file system on a disk: an output that
# shares any of the input's bytes is refused, whichever route names it.
case_output_is_the_input_disk() {  # labels: slow root
  not_on_windows "Windows has no loop devices (losetup)"
  [[ $(id -u) == 0 ]] || skip "loop devices and mounts need root"
  # An MBR with one partition from sector 2048 to the end.
  head -c $((16 * 1024 * 1024)) /dev/zero >disk.img
  perl -e 'print "\0" x 446, pack("C8VV", 0, 0, 0, 0, 0x83, 0, 0, 0, 2048, 30720),
           "\0" x 48, "\x55\xaa"' | dd of=disk.img conv=notrunc status=none
  # An opcode line ahead of the partition, so that either tool has an
  # output to make of the whole disk.
  printf '\n.1 0a1b2c3d4e\n' | dd of=disk.img bs=1 seek=1024 conv=notrunc status=none
  local disk stacked
  disk=$(losetup --find --show --partscan disk.img 2>/dev/null) || skip "no loop device to make here"
  at_exit "losetup -d $disk"
  stacked=$(losetup --find --show "$disk") || { fail "no second loop device"; return; }
  at_exit "losetup -d $stacked"
  # shellcheck disable=SC2046 # the major and minor number, apart
  mknod node b $(stat -c '0x%t 0x%T' "$disk")
  local part=${disk}p1
  # The kernel lists the partition as soon as the device is made; its node
  # may come a moment later, and never where nothing makes nodes.
  if [[ -e /sys/class/block/${disk##*/}p1 ]]; then within test -b "$part" || :; fi
  cp disk.img before.img
  local pairs=("$disk $disk" "$disk node" "disk.img $disk"
               "disk.img $stacked" "$stacked $disk")
  [[ -b $part ]] && pairs+=("$part $disk" "$disk $part" "$part $stacked")
  [[ -b $part ]] || echo "note: no partition node appeared; partition pairs left out"
  local pair in out
  for pair in "${pairs[@]}"; do
    read -r in out <<<"$pair"
    run_tool "$in" "$out"
    expect_status 1
    said is_input "$in" "$out"
  done
  # Copied over in place, not replaced by a rename, disk.img would be
  # written under the loop devices: refused once the output is complete.
  pin disk.img
  for in in "$disk" "$stacked"; do
    run_tool "$in" disk.img
    expect_status 1
    said write_failed "$in" disk.img "it is the input file"
  done
  cmp -s disk.img before.img || fail "disk.img changed"

  # A file on a file system that a disk holds: that disk, and every disk
  # under it, is refused; a file beside it is written.
  local fs_disk=$disk
  [[ -b $part ]] && fs_disk=$part
  if mkfs.ext4 -q "$fs_disk" 2>/dev/null && mkdir fs && mount "$fs_disk" fs 2>/dev/null; then
    at_exit 'umount "$work/fs"'
    make_input fs/in 10
    for out in "$fs_disk" "$disk" "$stacked"; do
      run_tool fs/in "$out"
      expect_status 1
      said is_input fs/in "$out"
    done
    make_expected fs/in expected.bin
    run_tool fs/in fs/out
    expect_status 0
    compare fs/out fs/out expected.bin
  else
    echo "note: no file system could be made and mounted; those pairs left out"
  fi
}

# Through an overlay mount, the input's file in the upper folder is the same
# file under another device: the run either refuses it or completes, and
# never leaves it cut off.
case_output_is_the_input_through_an_overlay() {  # labels: root
  not_on_windows "Windows has no overlay mounts"
  [[ $(id -u) == 0 ]] || skip "mounts need root"
  mkdir lower upper work merged
  make_input upper/in 1000
  make_input upper/in2 1000
  mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work merged 2>/dev/null ||
    skip "no overlay mount here"
  at_exit 'umount "$work/merged"'
  cp upper/in before.in
  make_expected before.in expected.bin
  # Replaced whole like any output, unless the overlay shows the input as
  # that very file (same device and inode), as older kernels do.
  local apart=true
  [[ $(stat -c %d:%i merged/in) == "$(stat -c %d:%i upper/in)" ]] && apart=false
  run_tool merged/in upper/in
  if $apart; then
    expect_status 0
    compare "upper/in (complete)" upper/in expected.bin
  else
    expect_status 1
    said is_input merged/in upper/in
    compare "upper/in (refused)" upper/in before.in
  fi

  # Where the upper folder can't take a rename, the file would be written
  # in place, emptied before it is read: it is refused. (A second file: the
  # first was replaced behind the overlay's back.)
  command -v setpriv >/dev/null || return 0
  cp upper/in2 before.in
  open_to_nobody
  chown 65534:65534 upper/in2
  chmod 555 upper
  run_tool -u 65534 merged/in2 upper/in2
  expect_status 1
  said open_failed merged/in2 upper/in2 "can't tell whether it is the input file: the input is read through an overlay"
  compare "upper/in2 (in place)" upper/in2 before.in

  # Read through the overlay, the input is still apart from another file,
  # which is written in place.
  mkdir ro
  printf 'the earlier output\n' >ro/out
  chown 65534:65534 ro/out
  chmod 555 ro
  make_expected before.in expected.bin
  run_tool -u 65534 merged/in2 ro/out
  expect_status 0
  compare "ro/out (in place)" ro/out expected.bin
}

# An overlay whose lower layer is on tmpfs and upper on ext4: a file from
# below shows a device number other than its folder's. Nothing is guessed
# from that: it is replaced by a rename, so a signal leaves it whole.
case_overlay_of_tmpfs_and_ext4() {  # labels: slow root
  not_on_windows "Windows has no overlay mounts"
  [[ $(id -u) == 0 ]] || skip "mounts need root"
  mkdir lower upper merged
  lower='' upper='' merged=''
  trap 'undo_mounts' EXIT
  # shellcheck disable=SC2317  # run by the trap above
  undo_mounts() {
    [[ -n $merged ]] && umount "$merged"
    [[ -n $upper ]] && umount "$upper"
    [[ -n $lower ]] && umount "$lower"
    cd / && rm -rf "$work"
  }
  mount -t tmpfs tmpfs lower 2>/dev/null || skip "no tmpfs mount here"
  lower=$work/lower
  head -c $((32 * 1024 * 1024)) /dev/zero >upper.img
  { mkfs.ext4 -q upper.img 2>/dev/null && mount -o loop upper.img upper 2>/dev/null; } ||
    skip "no ext4 file system could be made and mounted"
  upper=$work/upper
  mkdir upper/data upper/work
  printf 'the earlier output\n' >lower/out
  cp lower/out before.out
  mount -t overlay overlay -o lowerdir=lower,upperdir=upper/data,workdir=upper/work merged 2>/dev/null ||
    skip "no overlay mount here"
  merged=$work/merged
  ulimit -c 0
  start_on_fifo merged/out "${tool_extra[@]}"
  feed
  interrupt TERM
  expect_status 143
  compare "merged/out (kept)" merged/out before.out
  [[ $(ls -A merged) == out ]] || fail "left in merged: $(ls -A merged)"
  make_input in 10
  make_expected in expected.bin
  run_tool in merged/out
  expect_status 0
  compare merged/out merged/out expected.bin
  compare "lower/out (below, kept)" lower/out before.out
}

# ---------------------------------------------------------------------------
# Failures: the output is as it was, and nothing is left beside it.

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

# Through a symbolic link the file it leads to is replaced, beside itself;
# the link stays a link, and a failure leaves both as they were.
case_symbolic_link_output() {
  not_on_windows "Wine can't make symbolic links"
  make_input in 10
  make_expected in expected.bin
  mkdir real
  ln -s real/target link
  run_tool in link
  expect_status 0
  [[ -L link ]] || fail "link is no longer a link"
  compare real/target real/target expected.bin
  ls -A real | grep -qvx target && fail "left in real: $(ls -A real)"

  printf 'the earlier output\n' >real/target
  cp real/target before.out
  make_input in 20000
  status=$( (ulimit -f 100; run_tool in link; echo $status) )
  expect_status 1
  [[ -L link ]] || fail "link is no longer a link"
  compare "real/target (kept)" real/target before.out
  ls -A real | grep -qvx target && fail "left in real: $(ls -A real)"

  # A link that leads nowhere yet: its file is made where it leads, and
  # only by a run that completes.
  ln -s real/new dangling
  status=$( (ulimit -f 100; run_tool in dangling; echo $status) )
  expect_status 1
  [[ ! -e real/new ]] || fail "a failed run made real/new"
  make_input in 10
  make_expected in expected.bin
  run_tool in dangling
  expect_status 0
  compare real/new real/new expected.bin
  [[ -L dangling ]] || fail "dangling is no longer a link"

  [[ -r /proc/self/mem ]] || return 0
  ln -s /dev/null null
  run_tool /proc/self/mem null
  expect_status 1
  [[ -L null && -c /dev/null ]] || fail "null or /dev/null was removed"
}

# Replaced whole: another hard link keeps the old text; the mode, the
# owner and the group stay.
case_replaced_output_keeps_its_mode_owner_and_other_links() {
  not_on_windows "Windows files have no POSIX mode or owner"
  make_input in 10
  make_expected in expected.bin
  printf 'old\n' >out
  ln out other
  chmod 640 out
  if [[ $(id -u) == 0 ]]; then chown 65534:65534 out; fi
  local before
  before=$(stat -c '%a %u %g' out)
  run_tool in out
  expect_status 0
  compare out out expected.bin
  [[ $(stat -c '%a %u %g' out) == "$before" ]] || fail "out is now $(stat -c '%a %u %g' out), was $before"
  printf 'old\n' >expected.other
  compare other other expected.other
}

# ---------------------------------------------------------------------------
# Signals.

# interrupted_as_before SIG EARLIER: ends the run started on the FIFO by
# SIG, which must leave out as earlier_output EARLIER made it, and nothing
# beside it.
interrupted_as_before() {
  interrupt "$1"
  expect_status "$(signal_status "$1")"
  expect_as_before out "$2"
  expect_only_files $([[ $2 == some ]] && echo out)
}

# Every signal that ends a process, and those of a crash, while the run is
# writing: the output is as it was, nothing is left beside it, and the run
# ends by that signal. On Windows: Ctrl-C.
case_signals_leave_the_output_as_it_was() {  # labels: slow
  local sig earlier
  ulimit -c 0  # SIGQUIT and a crash would leave a core file
  for sig in $(ending_signals) $(crash_signals); do
    for earlier in none some; do
      earlier_output out "$earlier"
      start_on_fifo out "${tool_extra[@]}"
      feed
      interrupted_as_before "$sig" "$earlier"
    done
  done
}

# SIGKILL can't be caught: the output is still the old file, or none, and
# on Linux the new file had no name to leave behind. (Under Wine it ends
# the process as TerminateProcess does, which may leave NAME.partial.)
case_kill_leaves_the_output_as_it_was() {
  local earlier
  for earlier in none some; do
    earlier_output out "$earlier"
    start_on_fifo out "${tool_extra[@]}"
    feed
    interrupt KILL
    expect_status 137
    expect_as_before out "$earlier"
    if ! $windows; then
      expect_only_files $([[ $earlier == some ]] && echo out)
    fi
  done
}

# A signal ignored when the run starts (nohup) stays ignored.
case_ignored_hangup_stays_ignored() {
  not_on_windows "Windows has no SIGHUP to ignore (nohup)"
  [[ -p in.fifo ]] || mkfifo in.fifo
  (trap '' HUP; exec "${tool[@]}" in.fifo out "${tool_extra[@]}" \
     >stdout.raw 2>stderr.raw </dev/null) &
  pid=$!
  open_fifo 3 in.fifo "opening in.fifo to write" "$pid" stdout.raw stderr.raw
  feed
  kill -s HUP "$pid"
  feed
  exec 3>&-
  wait_for "$pid" "waiting for the run to end" stdout.raw stderr.raw
  [[ $status == 0 ]] || fail "exit status $status, expected 0"
  [[ -s out ]] || fail "out was not written"
}

# ---------------------------------------------------------------------------
# Folders where the output can't be replaced by a rename: the complete
# output is copied over the old file, which a failure before that leaves
# as it was. Run as nobody. A read-only folder takes no new file, so the
# output is made in the temporary folder; a sticky folder lets the new
# file be made, only not renamed over another user's file.

in_place_case() {
  local folder=$1
  make_input in 20000
  make_expected in expected.bin
  open_to_nobody in

  # Success: the output is rewritten where it is, and nothing is left of a
  # longer old file.
  head -c 1000000 /dev/zero >"$folder/out"  # longer than either tool's output
  run_tool -u 65534 in "$folder/out"
  expect_status 0
  compare "$folder/out" "$folder/out" expected.bin
  compare "other (its other link)" other expected.bin

  # A failure before the copy leaves it as it was, under its other link
  # too: a file-size limit, a malformed input, no temporary folder.
  printf 'the earlier output\n' >before.out
  cp before.out "$folder/out"
  status=$( (ulimit -f 100; run_tool -u 65534 in "$folder/out"; echo $status) )
  expect_status 1
  said write_failed in "$folder/out" "$(words EFBIG)"
  compare "$folder/out (kept)" "$folder/out" before.out
  : >empty
  open_to_nobody empty
  run_tool -u 65534 empty "$folder/out"
  [[ $status == 0 && $tool_name == wordflip ]] || expect_status 1
  [[ $tool_name == wordflip ]] || compare "$folder/out (no opcodes)" "$folder/out" before.out
  cp before.out "$folder/out"
  if [[ $folder == ro ]]; then
    TMPDIR=$PWD/none run_tool -u 65534 in "$folder/out"
    expect_status 1
    said open_failed in "$folder/out" "$PWD/none: $(words ENOENT)"
    compare "$folder/out (no temporary folder)" "$folder/out" before.out
  fi
  [[ $(ls -A "$folder") == out ]] || fail "left in $folder: $(ls -A "$folder")"
}

# open_to_nobody [FILE...]: lets nobody into the case's folder, to read
# FILE and run a copy of the program (its build folder may be closed to
# others).
open_to_nobody() {
  if [[ $program != "$work/tool" ]]; then
    cp "$program" "$work/tool" && chmod 755 "$work/tool" "$work"
    program=$work/tool
    name_the_tool
  fi
  (($# == 0)) || chmod a+r "$@"
}

nobody_needed() {
  not_on_windows "Wine can't run a program as another user (setpriv)"
  [[ $(id -u) == 0 ]] || skip "runs as nobody need root to start them"
  command -v setpriv >/dev/null || skip "no setpriv to run as nobody"
}

case_read_only_folder_is_written_in_place() {  # labels: root
  nobody_needed
  mkdir ro
  printf 'old\n' >ro/out
  chown 65534:65534 ro/out
  ln ro/out other
  chmod 555 ro
  in_place_case ro
}

case_sticky_folder_of_another_user_is_written_in_place() {  # labels: root
  nobody_needed
  mkdir sticky
  chmod 1777 sticky
  printf 'old\n' >sticky/out
  chmod 666 sticky/out  # root's, writable by all, removable by root only
  ln sticky/out other
  in_place_case sticky
}

# Windows, where no new file can be made beside the output (under Wine, as
# root: an immutable folder): the output goes to a private copy in the
# temporary folder, and over the old file only when complete. A run
# interrupted before that leaves the old file as it was; a complete one
# leaves exactly its own bytes, however much longer the old file was.
case_folder_refusing_new_files_on_windows() {  # labels: root
  $windows || skip "on Linux the cases run as nobody in a folder of root's"
  [[ $(id -u) == 0 ]] || skip "an immutable folder (chattr +i) needs root"
  command -v chattr >/dev/null || skip "no chattr to make a folder immutable"
  mkdir ro
  printf 'the earlier output, longer than the new one: %08000d\n' 0 >ro/out
  cp ro/out before.out
  at_exit 'chattr -i "$work/ro" 2>/dev/null'
  chattr +i ro 2>/dev/null || skip "this file system has no immutable folders"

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

# ---------------------------------------------------------------------------

# Standard input that is a socket, as some build tools and runtimes hand
# their children, can't be opened by name: it is read all the same.
case_input_from_a_socket_on_standard_input() {
  not_on_windows "Windows has no /dev/stdin"
  make_input in 1000
  make_expected in expected.bin
  local name
  for name in /dev/stdin /dev/fd/0 /proc/self/fd/0; do
    rm -f out
    perl -MSocket -e '
      socketpair(my $r, my $w, AF_UNIX, SOCK_STREAM, PF_UNSPEC) or die "socketpair: $!";
      my $pid = fork // die "fork: $!";
      if (!$pid) { close $w; open(STDIN, "<&", $r) or die; exec @ARGV or die "exec: $!" }
      close $r;
      open(my $in, "<", "in") or die; binmode $in; local $/;
      print $w scalar <$in>; close $w;
      waitpid($pid, 0); exit($? >> 8)' \
      "${tool[@]}" "$name" out "${tool_extra[@]}" >stdout 2>stderr
    status=$?
    expect_status 0
    compare "out ($name)" out expected.bin
  done
}

# Run by its owner, not root, a replaced output keeps its set-user-ID and
# set-group-ID bits: they are set after the last write, which clears them.
case_set_id_bits_kept_without_root() {  # labels: root
  nobody_needed
  make_input in 10
  make_expected in expected.bin
  open_to_nobody in
  mkdir mine && chown 65534:65534 mine
  printf 'old\n' >mine/out
  chown 65534:65534 mine/out
  chmod 6755 mine/out
  run_tool -u 65534 in mine/out
  expect_status 0
  compare mine/out mine/out expected.bin
  [[ $(stat -c %a mine/out) == 6755 ]] || fail "mine/out has mode $(stat -c %a mine/out), not 6755"
}

# A folder so deep that its path is longer than PATH_MAX: the output is
# still replaced whole, never written in place.
case_output_deeper_than_path_max() {
  not_on_windows "Windows paths that long need the long-path setting"
  make_input in 20000
  local deep=$PWD name
  name=$(printf 'd%.0s' {1..200})
  for ((i = 0; i < 22; i++)); do { mkdir "$name" && cd "$name"; } || { fail "mkdir"; return; }; done
  printf 'the earlier output\n' >out
  cp out "$work/before.out"
  status=$( (ulimit -f 100; "${tool[@]}" "$work/in" out "${tool_extra[@]}" \
             >/dev/null 2>&1 </dev/null; echo $?) )
  expect_status 1
  compare "out (kept)" out "$work/before.out"
  [[ $(ls -A) == out ]] || fail "left beside out: $(ls -A)"
  cd "$deep" || return
}

# Short of memory: the old output is untouched, or the run is complete.
case_memory_limits_never_touch_the_output() {  # labels: slow
  not_on_windows "Wine can't start under an address-space limit (ulimit -v)"
  make_input in 3000
  make_expected in expected.bin
  memory_scan out expected.bin in out "${tool_extra[@]}"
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

# ---------------------------------------------------------------------------
# The file behind a loop device, known by the kernel's numbers for it: not
# by a name since removed, nor left unchecked when no descriptor is left to
# ask with. The image must keep its bytes.

# whole_sectors FILE: pads FILE to whole sectors with newlines, so that a
# loop device on it reads all of it and nothing else.
whole_sectors() {
  local size
  size=$(stat -c %s "$1")
  head -c $(((512 - size % 512) % 512)) /dev/zero | tr '\0' '\n' >>"$1"
}

# pin FILE: mounts FILE on itself until the case ends, so that no rename
# can replace it: it is written in place, copied over.
pin() {
  mount --bind "$1" "$1" 2>/dev/null || skip "no bind mount here"
  at_exit "umount $PWD/$1 2>/dev/null"
}

# loop_on FILE: sets loop to a new loop device on FILE, undone when the case
# ends, or skips the case.
loop_on() {
  not_on_windows "Windows has no loop devices (losetup)"
  [[ $(id -u) == 0 ]] || skip "loop devices need root"
  command -v losetup >/dev/null || skip "no losetup to make a loop device"
  loop=$(losetup --find --show "$1" 2>/dev/null) || skip "no loop device to make here"
  at_exit "losetup -d $loop"
}

# The file behind a loop device is refused where it would be written in
# place; replaced by a rename, it is a new file, and the loop device keeps
# reading the old one.
case_loop_device_whose_file_lost_its_first_name() {  # labels: slow root
  make_input img 1000
  whole_sectors img
  cp img before.img
  ln img img2
  loop_on img
  rm img  # /sys now shows the file as "img (deleted)"
  pin img2
  run_tool img2 "$loop"
  expect_status 1
  said is_input img2 "$loop"
  run_tool "$loop" img2
  expect_status 1
  said write_failed "$loop" img2 "it is the input file"
  compare "img2 (copied over in place)" img2 before.img
  umount img2
  make_expected before.img expected.bin
  run_tool "$loop" img2
  expect_status 0
  compare "img2 (replaced)" img2 expected.bin
  cmp -s "$loop" before.img || fail "$loop no longer reads the old file"
}

# With 5 descriptors only the input and the output can be opened; up to 12,
# some of the look-ups under /sys and /proc still fail: a look-up that
# fails refuses the run, and never lets it write. A run that needs no
# look-up (its output is replaced by a rename) is not refused for them.
case_loop_device_checked_with_few_descriptors() {  # labels: slow root
  make_input img 1000
  whole_sectors img
  cp img before.img
  loop_on img
  make_expected img expected.bin
  local n pair in out least
  # From the fewest that a run between two plain files needs (a sanitizer
  # takes some of its own).
  cp img plain
  for ((least = 5; least < 12; least++)); do
    status=$( (ulimit -n $least; run_tool plain plain.out; echo $status) )
    [[ $status == 0 ]] && break
  done
  for ((n = least; n <= 12; n++)); do
    status=$( (ulimit -n $n; run_tool "$loop" other; echo $status) )
    [[ $status == 0 ]] || fail "ulimit -n $n, $loop to other: exit status $status, expected 0"
    compare "other (ulimit -n $n)" other expected.bin
  done
  pin img
  for ((n = 5; n <= 12; n++)); do
    for pair in "img $loop" "$loop img"; do
      read -r in out <<<"$pair"
      status=$( (ulimit -n $n; run_tool "$in" "$out"; echo $status) )
      [[ $status == 1 ]] || fail "ulimit -n $n, $in to $out: exit status $status, expected 1"
      if ! cmp -s img before.img; then
        fail "ulimit -n $n, $in to $out: img changed"
        cp before.img img
      fi
    done
  done
}

# Run by a user who may not open the loop device, the image under the
# input's file system is known by the name /sys shows: it is refused, and
# a file elsewhere is written.
case_mounted_image_read_by_a_user() {  # labels: slow root
  nobody_needed
  command -v mkfs.ext4 >/dev/null || skip "no mkfs.ext4 to make a file system"
  head -c $((8 * 1024 * 1024)) /dev/zero >fs.img
  mkfs.ext4 -q -F fs.img </dev/null || { fail "mkfs.ext4"; return; }
  loop_on fs.img
  mkdir fs
  mount "$loop" fs 2>/dev/null || skip "no file system could be mounted here"
  at_exit "umount $PWD/fs"
  make_input fs/in 10
  make_expected fs/in expected.bin
  open_to_nobody fs/in
  mkdir mine
  chown 65534:65534 mine fs.img
  local i
  for i in new replaced; do
    run_tool -u 65534 fs/in mine/out
    expect_status 0
    compare "mine/out ($i)" mine/out expected.bin
  done
  local inode
  inode=$(stat -c %i fs.img)
  run_tool -u 65534 fs/in fs.img
  expect_status 1
  said is_input fs/in fs.img
  [[ $(stat -c %i fs.img) == "$inode" ]] || fail "fs.img was replaced"

  # Once the image has lost that name, /sys shows "NAME (deleted)": a file
  # of that very name is not the image, and nothing else tells which it is.
  ln fs.img other.img
  rm fs.img
  printf 'a decoy\n' >"fs.img (deleted)"
  chown 65534:65534 "fs.img (deleted)"
  cp other.img before.img
  run_tool -u 65534 fs/in other.img
  expect_status 1
  said open_failed fs/in other.img \
    "can't tell whether it is the input file: /sys/dev/block/$(stat -c '%t:%T' "$loop" | perl -ne 'printf "%d:%d", map hex, split /:/')/loop/backing_file names no file that is there"
  cmp -s other.img before.img || fail "other.img changed"
}

# Copied over in place on a disk too full for the new output, the old file
# is left as it was: the room is made sure of before it is written.
case_full_disk_under_a_copy_in_place_keeps_the_old_file() {  # labels: root
  nobody_needed
  mkdir small
  mount -t tmpfs -o size=1m tmpfs small 2>/dev/null || skip "no tmpfs mount here"
  at_exit "umount $PWD/small"
  make_input in 20000
  open_to_nobody in
  mkdir small/ro
  printf 'the earlier output\n' >small/ro/out
  cp small/ro/out before.out
  chown 65534:65534 small/ro/out
  chmod 555 small/ro
  head -c 900000 /dev/zero >small/filler 2>/dev/null
  run_tool -u 65534 in small/ro/out
  expect_status 1
  said write_failed in small/ro/out "$(words ENOSPC)"
  compare "small/ro/out (kept)" small/ro/out before.out
}

# Without /sys, as in a bare chroot or container, a run that replaces its
# output needs no look-up at all; only one that copies over the old file in
# place does, and that is refused, saying why.
case_without_sys_only_a_copy_in_place_is_refused() {  # labels: root
  not_on_windows "Windows has no mounts"
  [[ $(id -u) == 0 ]] || skip "mounts need root"
  command -v unshare >/dev/null || skip "no unshare to leave /sys out"
  # shellcheck disable=SC2016 # the inner shell's arguments
  local no_sys=(unshare -m --propagation private -- sh -c \
    'umount -l /sys 2>/dev/null && ! [ -e /sys/dev/block ] || exit 99; exec "$@"' sh)
  mkdir t
  mount -t tmpfs tmpfs t 2>/dev/null || skip "no tmpfs mount here"
  at_exit "umount $PWD/t"
  make_input t/in 10
  make_expected t/in expected.bin
  printf 'the earlier output\n' >out
  local i
  for i in replaced new; do
    "${no_sys[@]}" "${tool[@]}" t/in out "${tool_extra[@]}" >stdout.raw 2>stderr.raw </dev/null
    status=$?
    [[ $status == 99 ]] && skip "/sys can't be left out here"
    expect_status 0
    compare "out ($i)" out expected.bin
    rm -f out
  done
  printf 'the earlier output\n' >out
  cp out before.out
  pin out
  "${no_sys[@]}" "${tool[@]}" t/in out "${tool_extra[@]}" >stdout.raw 2>stderr.raw </dev/null
  status=$?
  fold_console stdout.raw >stdout
  fold_console stderr.raw >stderr
  expect_status 1
  said write_failed t/in out "can't tell whether it is the input file: /sys is not mounted"
  compare "out (kept)" out before.out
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

# A file system whose source names no disk (tmpfs from a file, or from a
# name that is no path) holds no input of a file elsewhere: copied over in
# place, the output is written.
case_input_on_a_file_system_from_an_odd_source() {  # labels: root
  not_on_windows "Windows has no mounts"
  [[ $(id -u) == 0 ]] || skip "mounts need root"
  printf 'a file\n' >source.file
  mkdir t
  make_input in 10
  make_expected in expected.bin
  printf 'the earlier output\n' >out
  pin out
  local source
  for source in "$PWD/source.file" odd-name; do
    mount -t tmpfs "$source" t 2>/dev/null || skip "no tmpfs mount here"
    at_exit "umount $PWD/t 2>/dev/null"
    cp in t/in
    run_tool t/in out
    expect_status 0
    compare "out (from a tmpfs of $source)" out expected.bin
    printf 'the earlier output\n' >out
    umount t
  done

  # A source that can't be looked at (not there: maybe a disk whose node
  # this system lacks) leaves the input's disk unknown: the copy in place
  # is refused, saying why.
  local error
  for source in /no/such/source:ENOENT "$PWD/source.file/x:ENOTDIR"; do
    error=${source##*:} source=${source%:*}
    mount -t tmpfs "$source" t 2>/dev/null || skip "no tmpfs mount here"
    cp in t/in
    cp out before.out
    run_tool t/in out
    expect_status 1
    said write_failed t/in out "can't tell whether it is the input file: $source: $(words "$error")"
    compare "out (from a tmpfs of $source)" out before.out
    umount t
  done
}

# A file system whose device number is no disk's (a btrfs subvolume; here
# a tmpfs) rests on the disk that its mount names: copied over in place,
# the file behind that disk is refused.
case_input_on_a_file_system_mounted_from_a_disk() {  # labels: slow root
  make_input img 10
  whole_sectors img
  cp img before.img
  loop_on img
  pin img
  mkdir t
  mount -t tmpfs "$loop" t 2>/dev/null || skip "no tmpfs mount here"
  at_exit "umount $PWD/t"
  make_input t/in 10
  run_tool t/in img
  expect_status 1
  said write_failed t/in img "it is the input file"
  compare "img (kept)" img before.img
}

# ---------------------------------------------------------------------------
# Descriptors.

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

  [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null || return 0
  open_to_nobody in
  mkdir ro
  printf 'old\n' >ro/out
  chown 65534:65534 ro/out
  chmod 555 ro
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
}

# ---------------------------------------------------------------------------
# Names: the new file's name is short and its own, whatever the output's.

# Names of 250 bytes are replaced by a rename like any other: another link
# keeps the old text; a signal and a full disk leave the output as it was.
case_long_output_names() {
  local name sig=TERM
  $windows && sig=INT
  name=$(printf 'n%.0s' {1..250})
  make_input in 10
  make_expected in expected.bin
  printf 'old\n' >"$name"
  ln "$name" other
  run_tool in "$name"
  expect_status 0
  compare "the long name" "$name" expected.bin
  printf 'old\n' >expected.other
  compare "its other link" other expected.other
  rm other

  ulimit -c 0
  earlier_output "$name" some
  start_on_fifo "$name" "${tool_extra[@]}"
  feed
  interrupt "$sig"
  expect_status "$(signal_status "$sig")"
  expect_as_before "$name" some
  expect_only_files in "$name"

  # One byte more than a folder takes: refused as the output is opened.
  if ! $windows; then
    run_tool in "${name}nnnnnn"
    expect_status 1
    said open_failed in "${name}nnnnnn" "$(words ENAMETOOLONG)"
    expect_only_files in "$name"
  fi

  [[ $(id -u) == 0 ]] && ! $windows || return 0
  mkdir small
  mount -t tmpfs -o size=256k tmpfs small 2>/dev/null || return 0
  trap 'umount "$work/small"; cd / && rm -rf "$work"' EXIT
  printf 'the earlier output\n' >"small/$name"
  cp "small/$name" before.out
  dd if=/dev/zero of=small/filler bs=4k count=56 status=none
  make_input in 20000
  run_tool in "small/$name"
  expect_status 1
  compare "small/$name (kept)" "small/$name" before.out
  [[ $(ls -A small | sort | tr '\n' ' ') == "filler $name " ]] || fail "left in small: $(ls -A small)"
}

# Leftover names of earlier tools and runs are passed over, never used nor
# removed: the output is still replaced by a rename.
case_leftover_temporary_names() {  # labels: slow
  make_input in 10
  make_expected in expected.bin
  printf 'old\n' >out
  $windows || ln out other
  printf 'a leftover\n' >out.partial
  for ((i = 2; i <= 100; i++)); do cp out.partial "out.partial-$i"; done
  for ((i = 0; i < 100; i++)); do cp out.partial ".partial-$i"; done
  local names
  names=$(ls -A | grep -vxE 'std(out|err)(\.raw)?|expected\..*' | sort)
  run_tool in out
  expect_status 0
  compare out out expected.bin
  if ! $windows; then
    printf 'old\n' >expected.other
    compare other other expected.other
  fi
  [[ $(ls -A | grep -vxE 'std(out|err)(\.raw)?|expected\..*' | sort) == "$names" ]] ||
    fail "the names changed: $(ls -A | tr '\n' ' ')"
}

# A chain of links that leads nowhere: the file is made at its end only by
# a run that completes. A chain that can't be followed makes nothing.
case_dangling_chain_of_links() {
  not_on_windows "Wine can't make symbolic links"
  make_input in 20000
  make_expected in expected.bin
  mkdir there
  ln -s a out
  ln -s there/b a
  status=$( (ulimit -f 100; run_tool in out; echo $status) )
  expect_status 1
  expect_no_file there/b
  ulimit -c 0
  start_on_fifo out "${tool_extra[@]}"
  feed
  interrupt TERM
  expect_status 143
  expect_no_file there/b
  [[ -z $(ls -A there) ]] || fail "left in there: $(ls -A there)"
  run_tool in out
  expect_status 0
  compare there/b there/b expected.bin
  [[ -L out && -L a ]] || fail "the chain is no longer links"

  ln -s loop2 loop1
  ln -s loop1 loop2
  run_tool in loop1
  expect_status 1
  [[ -L loop1 && -L loop2 ]] || fail "the loop was changed"
  # 40 links are followed, as the kernel follows them; a 41st is not.
  local i
  for ((i = 0; i < 40; i++)); do ln -s "deep$((i + 1))" "deep$i"; done
  run_tool in deep0
  expect_status 0
  compare "deep40 (after 40 links)" deep40 expected.bin
  for ((i = 0; i < 41; i++)); do ln -s "deeper$((i + 1))" "deeper$i"; done
  run_tool in deeper0
  expect_status 1
  said open_failed in deeper0 "too many levels of symbolic links"
  expect_no_file deeper41
}

# refused_through NAME HOW: a run writing NAME is refused and touches none
# of the secret, the FIFO, or a file the link would make. Bounded: followed
# to the FIFO, it would wait for a reader.
refused_through() {
  timeout 20 "${tool[@]}" in "$1" "${tool_extra[@]}" >/dev/null 2>&1 </dev/null
  status=$?
  expect_status 1
  compare "secret (through $2)" secret before.secret
  [[ -p pipe ]] || fail "the FIFO is gone (through $2)"
  expect_no_file made-by-the-link
}

# A link that another user made in a sticky folder open to all is not
# followed, whatever it leads to, even where the kernel would follow it.
case_link_of_another_user_in_a_sticky_folder() {  # labels: root
  not_on_windows "Wine can't make symbolic links"
  [[ $(id -u) == 0 ]] || skip "links of another user need root to make"
  local was
  was=$(sysctl -n fs.protected_symlinks 2>/dev/null) || skip "no fs.protected_symlinks to set"
  sysctl -q -w fs.protected_symlinks=0 2>/dev/null || skip "fs.protected_symlinks can't be set here"
  at_exit "sysctl -q -w fs.protected_symlinks=$was"
  make_input in 10
  mkdir shared
  chmod 1777 shared
  printf 'a secret\n' >secret
  cp secret before.secret
  mkfifo pipe
  local target
  for target in "$PWD/secret" "$PWD/pipe" "$PWD/made-by-the-link"; do
    rm -f shared/link
    ln -s "$target" shared/link
    chown -h 65534:65534 shared/link
    refused_through shared/link "a link to $target"
  done
  run_tool in shared/link
  said open_failed in shared/link "a link in a sticky folder that another user owns"
  # A link to a folder is not followed either: on the way to the secret,
  # the FIFO, or a name that would be made.
  ln -s "$PWD" shared/folder
  chown -h 65534:65534 shared/folder
  for target in secret pipe made-by-the-link; do
    refused_through "shared/folder/$target" "a folder link to $target"
  done
  run_tool in shared/folder/secret
  said open_failed in shared/folder/secret "a link in a sticky folder that another user owns"
  # Nor one to the run's own standard output.
  ln -s /dev/stdout shared/console
  chown -h 65534:65534 shared/console
  "${tool[@]}" in shared/console "${tool_extra[@]}" >console 2>/dev/null </dev/null
  status=$?
  expect_status 1
  [[ $tool_name != wordflip || ! -s console ]] || fail "the output went to the console"
  # The same link, made by the folder's owner, is followed.
  chown -h 0:0 shared/link
  run_tool in shared/link
  expect_status 0
  [[ -f made-by-the-link ]] || fail "the owner's link was not followed"

  # Followed too: nobody's link where nobody owns the folder, or runs the
  # tool, or where the sticky folder is not open to all.
  command -v setpriv >/dev/null || return 0
  open_to_nobody in
  local owner mode user
  while read -r owner mode user; do
    rm -f shared/link shared/made
    chown "$owner" shared
    chmod "$mode" shared
    ln -s "$PWD/shared/made" shared/link
    chown -h 65534:65534 shared/link
    run_tool -u "$user" in shared/link
    expect_status 0
    [[ -f shared/made ]] || fail "nobody's link in a folder of $owner, mode $mode, run by $user, was not followed"
  done <<'TABLE'
65534 1777 0
0 1775 0
0 1777 65534
TABLE
}

# Runs at once on one output all succeed, and it is one of their outputs,
# whole: the last to be put in place.
case_runs_at_once_replace_one_output() {
  local r pids=()
  for ((r = 1; r <= 6; r++)); do
    make_input "in$r" $((2000 + r))
    make_expected "in$r" "expected$r"
  done
  printf 'the earlier output\n' >out
  for ((r = 1; r <= 6; r++)); do
    "${tool[@]}" "in$r" out "${tool_extra[@]}" >/dev/null 2>"stderr$r" </dev/null &
    pids+=($!)
  done
  for ((r = 1; r <= 6; r++)); do
    wait_for "${pids[r - 1]}" "waiting for run $r" "stderr$r"
    [[ $status == 0 ]] || fail "run $r: exit status $status: $(cat "stderr$r")"
  done
  local whole=false
  for ((r = 1; r <= 6; r++)); do cmp -s out "expected$r" && whole=true; done
  $whole || fail "out is none of the runs' outputs"
  expect_only_files expected{1..6} in{1..6} out stderr{1..6}
}

# A file of another owner, replaced by a user who can't give the new file
# that owner, does not pass on its set-ID bits to the user's file.
case_set_id_bits_dropped_with_the_owner() {  # labels: root
  nobody_needed
  make_input in 10
  make_expected in expected.bin
  open_to_nobody in
  mkdir theirs && chown 65534:65534 theirs
  printf 'old\n' >theirs/out
  chmod 6777 theirs/out
  run_tool -u 65534 in theirs/out
  expect_status 0
  compare theirs/out theirs/out expected.bin
  [[ $(stat -c '%a %u' theirs/out) == "777 65534" ]] ||
    fail "theirs/out is $(stat -c '%a %u' theirs/out), not 777 65534"

  # The owner can't be kept, but the group can, by a member of it: the
  # set-ID bits still go with the owner.
  printf 'old\n' >theirs/out
  chown 0:100 theirs/out
  chmod 6775 theirs/out
  setpriv --reuid=65534 --regid=65534 --groups=100 -- "${tool[@]}" in theirs/out \
    "${tool_extra[@]}" >/dev/null 2>stderr </dev/null
  status=$?
  expect_status 0
  [[ $(stat -c '%a %u %g' theirs/out) == "775 65534 100" ]] ||
    fail "theirs/out is $(stat -c '%a %u %g' theirs/out), not 775 65534 100"

  # The owner is kept, but not the group, by a user outside it: they go
  # with the group.
  printf 'old\n' >theirs/out
  chown 65534:100 theirs/out
  chmod 6775 theirs/out
  run_tool -u 65534 in theirs/out
  expect_status 0
  [[ $(stat -c '%a %u %g' theirs/out) == "775 65534 65534" ]] ||
    fail "theirs/out is $(stat -c '%a %u %g' theirs/out), not 775 65534 65534"
}

# named_new_file_seen: true once a new file is named beside out; sets temp.
named_new_file_seen() {
  temp=$(ls -A | grep '^\.partial-' | head -1)
  [[ -n $temp ]]
}

# Without unnamed files the new file has a name while it is written: it is
# readable by its owner alone, gets its final mode when complete, and a
# signal removes it. (This fails if the signal handler does not clean up.)
case_named_new_file_is_private_and_never_left() {  # labels: slow
  not_on_windows "Windows has no LD_PRELOAD"
  [[ -n ${OPGRAB_WORDFLIP_NO_UNNAMED_FILES:-} ]] || skip "no library to hide unnamed files (a dynamically linked Linux build for this host only)"
  grep -qa __asan_init "$program" && skip "a preloaded library can't come before AddressSanitizer"
  local shim=$OPGRAB_WORDFLIP_NO_UNNAMED_FILES sig earlier temp n=0 kinds=(none some)
  umask 022
  ulimit -c 0
  # Every signal the manual lists, over no earlier output or one, by turns.
  for sig in $(ending_signals) $(crash_signals); do
    earlier=${kinds[n++ % 2]}
    earlier_output out "$earlier"
    LD_PRELOAD=$shim start_on_fifo out "${tool_extra[@]}"
    feed
    if ! within named_new_file_seen; then
      fail "no named new file beside out"
    else
      [[ $(stat -c %a "$temp") == 600 ]] || fail "$temp has mode $(stat -c %a "$temp")"
    fi
    interrupted_as_before "$sig" "$earlier"
  done
  make_input in 10
  make_expected in expected.bin
  rm -f out
  LD_PRELOAD=$shim run_tool in out
  expect_status 0
  compare out out expected.bin
  [[ $(stat -c %a out) == 644 ]] || fail "a new out has mode $(stat -c %a out), not 644"
  chmod 640 out
  LD_PRELOAD=$shim run_tool in out
  [[ $(stat -c %a out) == 640 ]] || fail "a replaced out has mode $(stat -c %a out), not 640"

  # Written in place, the private copy has a name in the temporary folder
  # only for a moment: nothing is left there.
  [[ $(id -u) == 0 ]] && command -v setpriv >/dev/null || return 0
  open_to_nobody in
  cp "$shim" shim.so && chmod 755 shim.so  # the build folder may be closed to nobody
  mkdir ro tmp
  chmod 1777 tmp
  printf 'old\n' >ro/out
  chown 65534:65534 ro/out
  chmod 555 ro
  TMPDIR=$PWD/tmp LD_PRELOAD=$PWD/shim.so run_tool -u 65534 in ro/out
  expect_status 0
  compare "ro/out (in place)" ro/out expected.bin
  [[ -z $(ls -A tmp) ]] || fail "left in the temporary folder: $(ls -A tmp)"
}

# In place, a signal (the crash signals too) before the copy leaves the
# output as it was, and a second run waits for the first rather than
# mixing.
case_in_place_signals_and_runs_at_once() {  # labels: slow root
  nobody_needed
  open_to_nobody
  mkdir ro
  ln -s /dev/null ro/placeholder  # not the output: stays
  printf 'the earlier output\n' >ro/out
  chown 65534:65534 ro/out
  ln ro/out other
  chmod 555 ro
  mkfifo in.fifo b.fifo
  chmod 666 in.fifo b.fifo
  ulimit -c 0
  local sig
  for sig in TERM $(crash_signals); do
    printf 'the earlier output\n' >ro/out
    set -m
    "${tool_as_nobody[@]}" in.fifo ro/out "${tool_extra[@]}" >stdout.raw 2>stderr.raw </dev/null &
    pid=$!
    set +m
    open_fifo 3 in.fifo "SIG$sig: opening in.fifo to write" "$pid" stdout.raw stderr.raw
    feed
    interrupt "$sig"
    expect_status "$(signal_status "$sig")"
    printf 'the earlier output\n' >before.out
    compare "ro/out (SIG$sig)" ro/out before.out
  done

  local first
  first_run_holding_the_lock
  make_expected b.in expected.bin
  "${tool_as_nobody[@]}" b.fifo ro/out "${tool_extra[@]}" >/dev/null 2>&1 </dev/null 4>&- &
  local second=$!
  cat b.in >b.fifo &
  local writer=$!
  wait_for_lock ro/out waiting "the second run, waiting for the lock" "$second"
  write_within "writing the rest into in.fifo" "$first" first.console -- rest_of_a
  exec 4>&-
  wait_for "$first" "the first run, waiting for it to end" first.console
  ((status == 0)) || fail "the first run failed"
  wait_for "$second" "the second run, waiting for the lock and its end"
  ((status == 0)) || fail "the second run failed"
  compare "ro/out (the later run, whole)" ro/out expected.bin
  wait_for "$writer" "writing into b.fifo"
}

# first_run_holding_the_lock: a.in and b.in, readable by nobody, and a run
# as nobody that writes ro/out in place from in.fifo, fed the first 1000
# bytes of a.in: it holds the output's lock. Its pid is set in first; the
# rest of a.in is for descriptor 4, through rest_of_a.
first_run_holding_the_lock() {
  make_input a.in 3000
  make_input b.in 3000
  chmod a+r a.in b.in
  "${tool_as_nobody[@]}" in.fifo ro/out "${tool_extra[@]}" >first.console 2>&1 </dev/null &
  first=$!
  open_fifo 4 in.fifo "the first run, opening in.fifo to write" "$first" first.console
  write_within "the first run, writing into in.fifo" "$first" first.console -- head_of_a
  wait_for_lock ro/out held "the first run, taking the lock" "$first" first.console
}
head_of_a() { head -c 1000 a.in >&4; }
rest_of_a() { tail -c +1001 a.in >&4; }

# A run whose rename is refused copies over the old file once it holds the
# lock; another run may hold that for long, and a signal meanwhile still
# ends it at once, leaving the file as it was and no new file beside it.
case_run_waiting_for_the_lock_can_be_interrupted() {  # labels: root
  nobody_needed
  open_to_nobody
  mkdir ro sticky
  printf 'the earlier output\n' >ro/out
  chmod 666 ro/out  # root's, writable by all, removable by root only
  ln ro/out sticky/out
  chmod 555 ro
  chmod 1777 sticky
  mkfifo in.fifo
  chmod 666 in.fifo
  local first
  first_run_holding_the_lock
  make_expected a.in expected.bin
  set -m
  "${tool_as_nobody[@]}" b.in sticky/out "${tool_extra[@]}" >/dev/null 2>&1 </dev/null 4>&- &
  pid=$!
  set +m
  wait_for_lock ro/out waiting "the second run, waiting for the lock" "$pid"
  kill -s TERM "$pid"
  # It ends while the first run still holds the lock.
  wait_for "$pid" "the second run, waiting for it to end on SIGTERM"
  expect_status "$(signal_status TERM)"
  write_within "writing the rest into in.fifo" "$first" first.console -- rest_of_a
  exec 4>&-
  [[ $(ls -A sticky) == out ]] || fail "left in sticky: $(ls -A sticky)"
  wait_for "$first" "the first run, waiting for it to end" first.console
  ((status == 0)) || fail "the first run failed"
  compare "sticky/out (the first run's)" sticky/out expected.bin
}

# --- new cases: disks and mounts ---

# The mount table writes a blank in a source as \040: read back as the
# path it is, a disk node named with a blank is the disk under the input's
# file system, and the file behind that disk is refused.
case_input_on_a_file_system_mounted_from_a_node_with_a_blank() {  # labels: slow root
  command -v mknod >/dev/null || skip "no mknod to make a disk node"
  make_input img 10
  whole_sectors img
  cp img before.img
  loop_on img
  pin img
  mkdir "x y" t
  # shellcheck disable=SC2046  # the node's two numbers, as two words
  mknod "x y/disk" b $(stat -c '0x%t 0x%T' "$loop") || { fail "mknod"; return; }
  mount -t tmpfs "$PWD/x y/disk" t 2>/dev/null || skip "no tmpfs mount here"
  at_exit "umount $PWD/t"
  make_input t/in 10
  run_tool t/in img
  expect_status 1
  said write_failed t/in img "it is the input file"
  compare "img (kept)" img before.img
}

# Where the check for an overlay can't ask the system (its fstatfs fails,
# made to by strace), the run says the error met, not an overlay that is
# not there. Two tmpfs files of one inode number, an output in a folder
# that takes no new file: written in place, unless that check fails.
case_overlay_check_that_fails_says_why() {  # labels: root
  nobody_needed
  not_emulated "strace would make the emulator's own calls fail"
  command -v strace >/dev/null || skip "no strace to make fstatfs fail"
  mkdir a b
  mount -t tmpfs tmpfs a 2>/dev/null || skip "no tmpfs mount here"
  at_exit "umount $PWD/a"
  mount -t tmpfs tmpfs b 2>/dev/null || skip "no tmpfs mount here"
  at_exit "umount $PWD/b"
  make_input a/in 10
  make_expected a/in expected.bin
  printf 'the earlier output\n' >b/out
  [[ $(stat -c %i a/in) == "$(stat -c %i b/out)" ]] || skip "tmpfs gives its first files no shared inode number here"
  cp b/out before.out
  chown 65534:65534 b/out
  chmod 555 b
  open_to_nobody a/in
  strace -f -qq -o /dev/null -e trace=%fstatfs -e inject=%fstatfs:error=ENOLINK \
    "${tool_as_nobody[@]}" a/in b/out "${tool_extra[@]}" >stdout.raw 2>stderr.raw </dev/null
  status=$?
  fold_console stdout.raw >stdout
  fold_console stderr.raw >stderr
  expect_status 1
  said open_failed a/in b/out "can't tell whether it is the input file: fstatfs: $(words ENOLINK)"
  compare "b/out (kept)" b/out before.out
  run_tool -u 65534 a/in b/out
  expect_status 0
  compare "b/out (in place)" b/out expected.bin
}

# --- new cases: windows ---

# A read-only input named as the output, by any spelling of its name, is
# refused as the input, not as a file that may not be written.
case_read_only_input_named_as_the_output() {
  make_input in 10
  chmod a-w in
  cp in before.in
  local out names=(in)
  $windows && names+=(IN)  # one file, whatever the case of its name
  for out in "${names[@]}"; do
    run_tool in "$out"
    expect_status 1
    said is_input in "$out"
    compare in in before.in
  done
}

# --- new cases: links ---

# Links on the way to the output, in one walk: another user's link in a
# sticky folder is not followed even where it leads to one of the run's
# own descriptors, while a link directly under the root (a merged /bin, an
# image-based system's /home) is followed, as / is no sticky folder.
case_links_on_the_way_to_a_descriptor_or_the_root() {  # labels: root
  not_on_windows "Wine can't make symbolic links"
  [[ $(id -u) == 0 ]] || skip "links of another user, and under /, need root to make"
  local was
  was=$(sysctl -n fs.protected_symlinks 2>/dev/null) || skip "no fs.protected_symlinks to set"
  sysctl -q -w fs.protected_symlinks=0 2>/dev/null || skip "fs.protected_symlinks can't be set here"
  at_exit "sysctl -q -w fs.protected_symlinks=$was"
  local root_link=/opgrab-wordflip-test.$$
  ln -s "$PWD" "$root_link" || skip "no link can be made under /"
  at_exit "rm -f $root_link"
  make_input in 10
  make_expected in expected.bin
  mkdir shared
  chmod 1777 shared
  local name target
  for name in lproc:/proc/self lfd:/proc/self/fd ldev:/dev; do
    target=${name#*:}
    name=shared/${name%%:*}
    ln -s "$target" "$name"
    chown -h 65534:65534 "$name"
  done
  local out outcome rows
  # console: the run's standard output, which opgrab refuses before it
  # looks for the output, as it would hold the console text too.
  rows="shared/lproc/fd/1 console
shared/lfd/1 console
shared/lfd/5 refused
shared/ldev/stdout console
$root_link/out written"
  # An emulator's root of its own (qemu -L) has a /usr where .. leads
  # elsewhere: the merged /bin is walked natively only.
  [[ -L /bin ]] && ! $emulated && rows+=$'\n'"/bin/../..$PWD/out written"
  while read -r out outcome; do
    rm -f out five
    "${tool[@]}" in "$out" "${tool_extra[@]}" >stdout.raw 2>stderr.raw 5>five </dev/null
    status=$?
    fold_console stdout.raw >stdout
    fold_console stderr.raw >stderr
    if [[ $outcome == console && $tool_name == opgrab ]]; then
      expect_status 1
      expect_stdout "$(opgrab_opening in "$out")"$'\n'"Output file [$out] is the standard output"$'\n'
      expect_stderr "$(explains "$out" "it is the standard output")"$'\n'
    elif [[ $outcome != written ]]; then
      expect_status 1
      said open_failed in "$out" "a link in a sticky folder that another user owns"
      [[ ! -s stdout.raw || $tool_name == opgrab ]] || fail "written through $out to standard output"
      [[ ! -s five ]] || fail "written through $out to descriptor 5"
    else
      expect_status 0
      compare "out (through $out)" out expected.bin
    fi
  done <<<"$rows"
}

# A folder path of PATH_MAX bytes is refused as the system would refuse
# it, nothing made; one byte shorter, it is walked and written.
case_folder_path_of_path_max_bytes() {
  not_on_windows "Windows paths that long need the long-path setting"
  make_input in 10
  make_expected in expected.bin
  mkdir d dd
  local dots
  dots=$(printf '/.%.0s' {1..2047})  # 4094 bytes
  run_tool in "d$dots/out"
  expect_status 0
  compare "d/out (a folder path of 4095 bytes)" d/out expected.bin
  run_tool in "dd$dots/out"
  expect_status 1
  said open_failed in "dd$dots/out" "$(words ENAMETOOLONG)"
  [[ -z $(ls -A dd) ]] || fail "made in dd: $(ls -A dd)"
}

# Without /sys, a folder that takes no new file would have the output
# written in place, for which the input's disk must be known: the run is
# refused as one that could not tell, not as one that found the input.
case_without_sys_a_copy_in_place_cant_tell() {  # labels: root
  nobody_needed
  command -v unshare >/dev/null || skip "no unshare to leave /sys out"
  # shellcheck disable=SC2016 # the inner shell's arguments
  local no_sys=(unshare -m --propagation private -- sh -c \
    'umount -l /sys 2>/dev/null && ! [ -e /sys/dev/block ] || exit 99; exec "$@"' sh)
  mkdir t ro
  mount -t tmpfs tmpfs t 2>/dev/null || skip "no tmpfs mount here"
  at_exit "umount $PWD/t"
  make_input t/in 10
  open_to_nobody t/in
  printf 'the earlier output\n' >ro/out
  cp ro/out before.out
  chmod 666 ro/out
  chmod 555 ro
  "${no_sys[@]}" "${tool_as_nobody[@]}" t/in ro/out "${tool_extra[@]}" >stdout.raw 2>stderr.raw </dev/null
  status=$?
  [[ $status == 99 ]] && skip "/sys can't be left out here"
  fold_console stdout.raw >stdout
  fold_console stderr.raw >stderr
  expect_status 1
  said open_failed t/in ro/out "can't tell whether it is the input file: /sys is not mounted"
  compare "ro/out (kept)" ro/out before.out
}

finish
