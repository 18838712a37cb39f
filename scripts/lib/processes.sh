# Reading the process table without tripping over its changes: a process can end between the
# listing of /proc and the reading of its files, and that is no error. Sourced by scripts/run
# (and its test); every function answers with status 0 under `set -euo pipefail`.

# child_pids <pid>: the processes whose parent is <pid>, one a line; nothing when there are none
# or <pid> is not running.
child_pids() {
  local stat line rest ppid
  for stat in /proc/[0-9]*/stat; do
    # Gone since the listing: passed over. The command name (in parentheses) may hold spaces
    # and parentheses itself; the fields after its last ") " are the state, then the parent.
    { IFS= read -r line <"$stat"; } 2>/dev/null || continue
    rest=${line##*) }
    read -r _ ppid _ <<<"$rest" || continue
    if [ "$ppid" = "$1" ]; then
      rest=${stat#/proc/}
      printf '%s\n' "${rest%/stat}"
    fi
  done
  return 0
}
