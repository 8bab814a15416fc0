# End-to-end cases for symbolic links and sticky folders: the file a link
# leads to is replaced, the link stays, and a link of another user in a
# sticky folder is not followed. They test the platform library alone, so
# they run against one tool.
. "$(dirname "$0")/e2e_lib.sh"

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

# kernel_follows_any_link: fs.protected_symlinks off until the case ends,
# so that only the tools' own rule can refuse a link; skips where it can't.
kernel_follows_any_link() {
  local was
  was=$(sysctl -n fs.protected_symlinks 2>/dev/null) || skip "no fs.protected_symlinks to set"
  sysctl -q -w fs.protected_symlinks=0 2>/dev/null || skip "fs.protected_symlinks can't be set here"
  at_exit sysctl -q -w "fs.protected_symlinks=$was"
}

# A link that another user made in a sticky folder open to all is not
# followed, whatever it leads to, even where the kernel would follow it.
case_link_of_another_user_in_a_sticky_folder() {  # labels: root
  not_on_windows "Wine can't make symbolic links"
  need_chown  # for links of another user
  kernel_follows_any_link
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
  # The input's path is walked by the same rule: no secret is read through
  # such a link.
  ln -s "$PWD/secret" shared/secret
  chown -h 65534:65534 shared/secret
  run_tool shared/secret out
  expect_status 1
  [[ $(tail -n 1 stderr) == "$(explains shared/secret "a link in a sticky folder that another user owns")" ]] ||
    fail "the input's link: $(cat stderr)"
  expect_no_file out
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

# Links on the way to the output, in one walk: another user's link in a
# sticky folder is not followed even where it leads to one of the run's
# own descriptors, while a link directly under the root (a merged /bin, an
# image-based system's /home) is followed, as / is no sticky folder.
case_links_on_the_way_to_a_descriptor_or_the_root() {  # labels: root
  not_on_windows "Wine can't make symbolic links"
  need_chown  # for links of another user
  kernel_follows_any_link
  local root_link=/opgrab-wordflip-test.$$
  ln -s "$PWD" "$root_link" || skip "no link can be made under /"
  at_exit rm -f "$root_link"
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
  rows="shared/lproc/fd/1 refused
shared/lfd/1 refused
shared/lfd/5 refused
shared/ldev/stdout refused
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
    if [[ $outcome != written ]]; then
      expect_status 1
      said open_failed in "$out" "a link in a sticky folder that another user owns"
      [[ ! -s stdout.raw ]] || fail "written through $out to standard output"
      [[ ! -s five ]] || fail "written through $out to descriptor 5"
    else
      expect_status 0
      compare "out (through $out)" out expected.bin
    fi
  done <<<"$rows"
}

finish
