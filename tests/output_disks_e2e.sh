# End-to-end cases for disks and mounts: an output that shares any of the
# input's bytes (through a loop device, a partition, a file system on a
# disk, an overlay) is refused, whichever route names it; the file behind
# a loop device is known by the kernel's numbers for it. The image must
# keep its bytes. They test the platform library alone, so they run
# against one tool.
. "$(dirname "$0")/e2e_lib.sh"

# Loop devices, partitions, and a file system on a disk: an output that
# shares any of the input's bytes is refused, whichever route names it.
case_output_is_the_input_disk() {  # labels: slow root
  need_losetup
  need_mknod b
  # An MBR with one partition from sector 2048 to the end.
  head -c $((16 * 1024 * 1024)) /dev/zero >disk.img
  perl -e 'print "\0" x 446, pack("C8VV", 0, 0, 0, 0, 0x83, 0, 0, 0, 2048, 30720),
           "\0" x 48, "\x55\xaa"' | dd of=disk.img conv=notrunc status=none
  # An opcode line ahead of the partition, so that either tool has an
  # output to make of the whole disk.
  printf '\n.1 0a1b2c3d4e\n' | dd of=disk.img bs=1 seek=1024 conv=notrunc status=none
  local disk stacked
  disk=$(losetup --find --show --partscan disk.img 2>&1) || skip "no loop device to make here: $disk"
  at_exit detach_loop "$disk" "$(backing_key disk.img)"
  stacked=$(losetup --find --show "$disk") || { fail "no second loop device"; return; }
  at_exit detach_loop "$stacked" "$(backing_key "$disk")"
  # shellcheck disable=SC2046 # the major and minor number, apart
  mknod node b $(stat -c '0x%t 0x%T' "$disk") || { fail "mknod"; return; }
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
    at_exit umount "$work/fs"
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

# mount_overlay: lower and upper (with work) seen through merged until the
# case ends; skips where no overlay can be mounted.
mount_overlay() {
  mount -t overlay overlay -o lowerdir=lower,upperdir=upper,workdir=work merged 2>/dev/null ||
    skip "no overlay mount here"
  at_exit umount "$work/merged"
}

# Through an overlay mount, the input's file in the upper folder is the same
# file under another device: the run either refuses it or completes, and
# never leaves it cut off.
case_output_is_the_input_through_an_overlay() {  # labels: root
  need_sys
  not_on_windows "Windows has no overlay mounts"
  need_mount
  mkdir lower upper work merged
  make_input upper/in 1000
  make_input upper/in2 1000
  mount_overlay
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
  runs_as_nobody || return 0
  cp upper/in2 before.in
  open_to_nobody
  read_only_folder upper in2
  run_tool -u 65534 merged/in2 upper/in2
  expect_status 1
  said open_failed merged/in2 upper/in2 "can't tell whether it is the input file: the input is read through an overlay"
  compare "upper/in2 (in place)" upper/in2 before.in

  # Read through the overlay, the input is still apart from another file,
  # which is written in place.
  read_only_folder ro out
  make_expected before.in expected.bin
  run_tool -u 65534 merged/in2 ro/out
  expect_status 0
  compare "ro/out (in place)" ro/out expected.bin
}

# The input's file in a layer below, mounted on itself: the rename is
# refused late, and the copy in place it falls back to is refused as well,
# as it is where the folder is read-only.
case_overlay_input_mounted_on_itself_is_not_written_in_place() {  # labels: root
  not_on_windows "Windows has no overlay mounts"
  need_mount
  mkdir lower upper work merged
  make_input lower/in 100
  make_input upper/in2 100
  mount_overlay
  local layer
  for layer in lower/in upper/in2; do
    cp "$layer" before.in
    pin "$layer"
    run_tool "merged/${layer#*/}" "$layer"
    expect_status 1
    said write_failed "merged/${layer#*/}" "$layer" \
      "can't tell whether it is the input file: the input is read through an overlay"
    compare "$layer (in place)" "$layer" before.in
  done
}

# An overlay whose lower layer is on tmpfs and upper on ext4: a file from
# below shows a device number other than its folder's. Nothing is guessed
# from that: it is replaced by a rename, so a signal leaves it whole.
case_overlay_of_tmpfs_and_ext4() {  # labels: slow root
  not_on_windows "Windows has no overlay mounts"
  need_mount
  mkdir lower upper merged
  mount -t tmpfs tmpfs lower 2>/dev/null || skip "no tmpfs mount here"
  at_exit umount "$work/lower"
  head -c $((32 * 1024 * 1024)) /dev/zero >upper.img
  { mkfs.ext4 -q upper.img 2>/dev/null && mount -o loop upper.img upper 2>/dev/null; } ||
    skip "no ext4 file system could be made and mounted"
  at_exit umount "$work/upper"
  mkdir upper/data upper/work
  printf 'the earlier output\n' >lower/out
  cp lower/out before.out
  mount -t overlay overlay -o lowerdir=lower,upperdir=upper/data,workdir=upper/work merged 2>/dev/null ||
    skip "no overlay mount here"
  at_exit umount "$work/merged"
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
  at_exit umount "$PWD/fs"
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

# Without /sys, as in a bare chroot or container, a run that replaces its
# output needs no look-up at all; only one that copies over the old file in
# place does, and that is refused, saying why.
case_without_sys_only_a_copy_in_place_is_refused() {  # labels: root
  local no_sys
  without_sys
  mkdir t
  mount -t tmpfs tmpfs t 2>/dev/null || skip "no tmpfs mount here"
  at_exit umount "$PWD/t"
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

# A file system whose source names no disk (tmpfs from a file, or from a
# name that is no path) holds no input of a file elsewhere: copied over in
# place, the output is written.
case_input_on_a_file_system_from_an_odd_source() {  # labels: root
  need_sys
  need_mount
  printf 'a file\n' >source.file
  mkdir t
  make_input in 10
  make_expected in expected.bin
  printf 'the earlier output\n' >out
  pin out
  local source
  for source in "$PWD/source.file" odd-name; do
    mount -t tmpfs "$source" t 2>/dev/null || skip "no tmpfs mount here"
    at_exit quietly umount "$PWD/t"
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
  at_exit umount "$PWD/t"
  make_input t/in 10
  run_tool t/in img
  expect_status 1
  said write_failed t/in img "it is the input file"
  compare "img (kept)" img before.img
}

# The mount table writes a blank in a source as \040: read back as the
# path it is, a disk node named with a blank is the disk under the input's
# file system, and the file behind that disk is refused.
case_input_on_a_file_system_mounted_from_a_node_with_a_blank() {  # labels: slow root
  need_mknod b
  make_input img 10
  whole_sectors img
  cp img before.img
  loop_on img
  pin img
  mkdir "x y" t
  # shellcheck disable=SC2046  # the node's two numbers, as two words
  mknod "x y/disk" b $(stat -c '0x%t 0x%T' "$loop") || { fail "mknod"; return; }
  mount -t tmpfs "$PWD/x y/disk" t 2>/dev/null || skip "no tmpfs mount here"
  at_exit umount "$PWD/t"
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
  need_sys
  nobody_needed
  not_emulated "strace would make the emulator's own calls fail"
  command -v strace >/dev/null || skip "no strace to make fstatfs fail"
  mkdir a b
  mount -t tmpfs tmpfs a 2>/dev/null || skip "no tmpfs mount here"
  at_exit umount "$PWD/a"
  mount -t tmpfs tmpfs b 2>/dev/null || skip "no tmpfs mount here"
  at_exit umount "$PWD/b"
  make_input a/in 10
  make_expected a/in expected.bin
  printf 'the earlier output\n' >b/out
  [[ $(stat -c %i a/in) == "$(stat -c %i b/out)" ]] || skip "tmpfs gives its first files no shared inode number here"
  read_only_folder b out
  open_to_nobody a/in
  # LeakSanitizer can't run under ptrace; the other checks still do.
  ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 \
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

finish
