# The fixtures of the end-to-end cases (sourced by e2e_lib.sh): helpers
# that make files, folders, users' runs, mounts and devices, the probes of
# the privileges a case needs, and the runs a case starts on a FIFO and
# ends by a signal.
# shellcheck disable=SC2154 # the runner's and the table's, sourced with it

# A folder for sparse files of several GiB: memory-backed where there is
# one, so that reading their holes costs no disk.
huge_dir() {
  if [[ -d /dev/shm && -w /dev/shm ]]; then
    mktemp -d /dev/shm/e2e-huge.XXXXXX
  else
    mkdir -p huge && echo "$PWD/huge"
  fi
}


# backing_key FILE: FILE as a loop device names what it reads: its inode
# and device.
backing_key() { stat -L -c '%i %Hd:%Ld' "$1"; }

# detach_loop DEVICE KEY: detaches the loop device DEVICE while it still
# reads the file of KEY (backing_key): one that a case made and someone
# else took since is left alone.
detach_loop() {
  local inode device
  read -r inode device < <(losetup -n -O BACK-INO,BACK-MAJ:MIN "$1" 2>/dev/null)
  [[ "$inode $device" == "$2" ]] && losetup -d "$1"
}

# lock_key FILE: FILE as the kernel's table of locks names it, whatever
# its device: ":INODE". The table's device is its file system's, which
# only the mount table tells (not always the file's own: overlays, btrfs),
# and a chroot or a container sees no mount table of its root. The case's
# own file, made in its scratch folder, is the only one of that inode
# that it locks.
lock_key() { printf ':%d' "$(stat -c %i "$1")"; }

# lock_seen KEY held|waiting: true if the table of locks shows a lock held
# on KEY, or a run waiting for one.
lock_seen() {
  if [[ $2 == waiting ]]; then
    grep -q -- "-> .*:[0-9a-f]*$1 " /proc/locks
  else
    grep -v -- '->' /proc/locks | grep -q ":[0-9a-f]*$1 "
  fi
}
lock_seen_or_ended() { lock_seen "$1" "$2" || ended "$3"; }

# wait_for_lock FILE held|waiting STEP PID [FILE...]: waits, within the
# limit, until the table shows that of FILE; else (or once the run PID has
# ended) the case ends at STEP (see step_failed).
wait_for_lock() {
  local key
  need_proc
  key=$(lock_key "$1")
  within lock_seen_or_ended "$key" "$2" "$4"
  lock_seen "$key" "$2" || step_failed "${@:3}"
}

# Starts the program in the background on the listing or input in.fifo
# (made here), followed by ARGS, as a foreground run would have it: a plain
# background job of a script ignores SIGINT. The case writes to the FIFO
# through descriptor 3. Sets pid.
start_on_fifo() {
  [[ -p in.fifo ]] || mkfifo in.fifo
  set -m
  "${emulator[@]}" "$program" in.fifo "$@" >stdout.raw 2>stderr.raw </dev/null &
  pid=$!
  set +m
  open_fifo 3 in.fifo "opening in.fifo to write" "$pid" stdout.raw stderr.raw
}

# Sends signal SIG to the run that start_on_fifo began and waits for it to
# end, 60 s at most; sets status.
interrupt() {
  kill -s "$1" "$pid" || { fail "could not send SIG$1"; kill -s KILL "$pid"; }
  wait_for "$pid" "waiting for the run to end on SIG$1" stdout.raw stderr.raw
  exec 3>&-
}

# The signals that clean up, as the manual lists them for users
# (man/safety.man.in, between its "signals:" markers), and the status such
# a run ends with: the shell's 128 + the signal's number. Wine turns SIGINT
# into Ctrl-C, the only one that Windows has, and passes on the low byte of
# its status, STATUS_CONTROL_C_EXIT (0xC000013A). Bash calls SIGPOLL SIGIO;
# of the real-time signals, the first and the last stand for all.
manual_signals() {
  local marker='^\.\\" signals:'
  sed -n "/$marker $1/,/$marker/p" "$sources/man/safety.man.in" |
    grep -v '^\.' | grep -o 'SIG[A-Z0-9]*' |
    sed 's/^SIG//; s/^POLL$/IO/' | tr '\n' ' '
}
ending_signals() {
  if $windows; then echo INT; else manual_signals ending; fi
}
crash_signals() {
  $windows || manual_signals crash
}
signal_status() {
  if $windows; then echo $((0xC000013A & 0xFF)); else echo $((128 + $(kill -l "$1"))); fi
}

# memory_scan OUTPUT EXPECTED ARGS...: runs the program under address-space
# limits from just below the lowest at which it starts (no status 126 or
# more) up to 2 MiB above. At every limit the old OUTPUT must be untouched
# (status 1), or the run must have succeeded with OUTPUT exactly EXPECTED.
# A run that fails says it is out of memory, in the system's words, of the
# input ARGS names first (or of nothing, before it names one); some limit
# must fail it there.
memory_scan() {
  local output=$1 expected=$2 low kb said_of_input=false
  local of_input of_nothing
  of_input=$(printf '%s: %s: %s' "$tool_name" "$3" "$(words ENOMEM)")
  of_nothing=$(printf '%s: %s' "$tool_name" "$(words ENOMEM)")
  shift 2
  if grep -qa __asan_init "$program"; then
    skip "address-space limits don't apply under AddressSanitizer"
  fi
  not_emulated "qemu-user can't show address-space limits (ulimit -v): its own 128 MiB code cache and the program share one address space"
  printf 'precious old output\n' >old
  for ((low = 1024; low < 65536; low += 256)); do
    (ulimit -v $low; "$program") >/dev/null 2>&1 </dev/null
    (($? < 126)) && break
  done
  for ((kb = low - 256; kb <= low + 2048; kb += 16)); do
    cp old "$output"
    (ulimit -v $kb; "$program" "$@") >stdout 2>stderr </dev/null
    status=$?
    # Below the lowest start the program may not start at all: the loader
    # gives up (127), or a statically linked program dies by SIGSEGV in its
    # C library's start-up, before main.
    ((kb < low && status == 128 + 11)) && status=127
    case $status in
      0) cmp -s "$output" "$expected" || fail "$kb KiB: succeeded with a wrong output" ;;
      1 | 127) cmp -s "$output" old || fail "$kb KiB: status $status, old output touched" ;;
      *) fail "$kb KiB: status $status" ;;
    esac
    if ((status == 1)); then
      said_out_of_memory "$kb KiB" "$of_input" "$of_nothing"
      [[ $(tail -n 1 stderr) == "$of_input" ]] && said_of_input=true
    fi
  done
  $said_of_input || fail "no limit failed the run after it opened its input"
}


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

# The privileges a case needs, each checked by the smallest real
# operation, in the case's own .case/ folder (which no case lists), never
# by the user id: root in an unprivileged container lacks some, and a run
# as an ordinary user lacks others. Each need_ helper skips the case,
# in the system's own words, where the privilege is missing.

# need_chown: a file can be given to nobody, a user other than the one
# who runs the case.
need_chown() {
  not_on_windows "Windows files have no POSIX owner"
  [[ $(id -u) != 65534 ]] || skip "the case runs as nobody, the other user that it needs"
  local why
  why=$(cd "$work" && : >.case/owned && chown 65534:65534 .case/owned 2>&1) ||
    skip "can't give a file to nobody here: $why"
}

# need_sys: the system tells of its disks (/sys), without which no file is
# written in place where its disk could be the input's: a build chroot may
# have none.
need_sys() {
  $windows && return 0
  local why
  why=$(ls -d /sys/block 2>&1) || skip "the disks under a file can't be told here: $why"
}

# can_chown: true where need_chown would not skip.
can_chown() { (need_chown) >/dev/null; }

# need_mknod [b]: a device node can be made (a block one with b).
need_mknod() {
  not_on_windows "Windows has no device nodes (mknod)"
  command -v mknod >/dev/null || skip "no mknod to make a device node"
  local why node=(c 1 3)  # the null device's numbers
  [[ ${1-} == b ]] && node=(b 7 0)  # the first loop device's, never opened
  why=$(cd "$work" && mknod .case/node "${node[@]}" 2>&1) ||
    skip "can't make a device node here: $why"
  rm -f "$work/.case/node"
}

# need_mount: a file system can be mounted (a tmpfs), and unmounted.
need_mount() {
  not_on_windows "Windows has no mounts"
  local why
  mkdir -p "$work/.case/mount"
  why=$(mount -t tmpfs tmpfs "$work/.case/mount" 2>&1) || skip "can't mount here: $why"
  at_exit quietly umount "$work/.case/mount"
  why=$(umount "$work/.case/mount" 2>&1) || skip "can't unmount here: $why"
}

# own_mount_namespace: skips the case, saying why, where it can have no
# mount namespace of its own to unmount in (a chroot whose root is no
# mount point, a container or a user without the privilege).
own_mount_namespace() {
  not_on_windows "Windows has no mounts"
  command -v unshare >/dev/null || skip "no unshare for a mount namespace of the case's own"
  local why
  why=$(unshare -m --propagation private true 2>&1) ||
    skip "no mount namespace of its own here: $why"
}

# without_sys: no_sys becomes a command that runs its arguments with /sys
# left out, or ends with status 99 where it can't be. Skips where the case
# can have no mount namespace of its own (a chroot whose root is no mount
# point, a container without the privilege).
without_sys() {
  own_mount_namespace
  # shellcheck disable=SC2016,SC2034 # the inner shell's arguments; the caller's local
  no_sys=(unshare -m --propagation private -- sh -c \
    'umount -l /sys 2>/dev/null && ! [ -e /sys/dev/block ] || exit 99; exec "$@"' sh)
}

# nobody_needed: skips the case, saying why, where it can't give files to
# nobody and run the program as nobody.
nobody_needed() {
  not_on_windows "Wine can't run a program as another user (setpriv)"
  command -v setpriv >/dev/null || skip "no setpriv to run as nobody"
  need_chown
  local why
  why=$(setpriv --reuid=65534 --regid=65534 --clear-groups -- true 2>&1) ||
    skip "can't run as nobody here: $why"
  # Its private copies go to the temporary folder, as they would for any
  # user: one closed to others is no place for them.
  setpriv --reuid=65534 --regid=65534 --clear-groups -- test -w "$tmp_root" -a -x "$tmp_root" ||
    skip "nobody can't write the temporary folder, $tmp_root"
}

# runs_as_nobody: true where nobody_needed would not skip, for a case
# whose last part runs as nobody.
runs_as_nobody() { (nobody_needed) >/dev/null; }

# nobody_runs PID: true once the process PID, started through setpriv, runs
# its program as nobody, whose own /proc entries are then nobody's to read.
nobody_runs() { [[ $(stat -c %u "/proc/$1" 2>/dev/null) == 65534 ]]; }

# read_only_folder FOLDER FILE [theirs]: FOLDER (made if missing), which
# nobody can't write, holding FILE: the earlier output unless FILE is
# there already, kept in before.out; nobody's own, or with "theirs"
# root's, writable by all. No rename by nobody can replace FILE there: a
# run as nobody copies its output over it in place.
read_only_folder() {
  mkdir -p "$1"
  [[ -e $1/$2 ]] || printf 'the earlier output\n' >"$1/$2"
  cp "$1/$2" before.out
  if [[ ${3-} == theirs ]]; then
    chmod 666 "$1/$2"
  else
    chown 65534:65534 "$1/$2"
  fi
  chmod 555 "$1"
}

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
  local why
  why=$(mount --bind "$1" "$1" 2>&1) || skip "no bind mount here: $why"
  at_exit quietly umount "$PWD/$1"
}

# need_losetup: skips the case, saying why, where it has no losetup to
# make loop devices with (it tries, where it makes one).
need_losetup() {
  not_on_windows "Windows has no loop devices (losetup)"
  command -v losetup >/dev/null || skip "no losetup to make a loop device"
}

# loop_on FILE: sets loop to a new loop device on FILE, undone when the case
# ends, or skips the case.
loop_on() {
  need_losetup
  loop=$(losetup --find --show "$1" 2>&1) || skip "no loop device to make here: $loop"
  at_exit detach_loop "$loop" "$(backing_key "$1")"
}
