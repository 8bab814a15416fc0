# The library of the end-to-end cases: every tests/*_e2e.sh script starts
# by sourcing this file, which runs one case of it against a built program
# and compares exact bytes.
#
#   bash SCRIPT CASE PROGRAM [EMULATOR...]
#
# Each case is a function case_NAME in SCRIPT, anywhere in it. It runs in
# a scratch directory of its own. Exit status 0: passed, 77: skipped, else
# failed. The library is in three parts:
#
#   e2e_runner.sh    the arguments, the scratch folder, the journal of
#                    what to undo and the sweep of killed cases, the time
#                    limit, within and the waits, running and comparing,
#                    and the call of the case
#   e2e_fixtures.sh  helpers that make files, folders, mounts and devices,
#                    run as nobody, and probe the privileges a case needs
#   e2e_tools.sh     the table of what differs between opgrab and wordflip

# shellcheck source=e2e_runner.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_runner.sh"
# shellcheck source=e2e_fixtures.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_fixtures.sh"
# shellcheck source=e2e_tools.sh
. "$(dirname "${BASH_SOURCE[0]}")/e2e_tools.sh"
# The runner reads the whole script, and so this file again, before it
# runs the case; a case that fails or skips ends the shell itself.
[[ -n ${e2e_script_read-} ]] || { run_case && exit 0; }
