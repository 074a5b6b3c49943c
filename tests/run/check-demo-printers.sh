#!/usr/bin/env bash
# The demo's print server is its owner's alone: started by root and by an ordinary account
# (whose PATH has no sbin folder), another account can neither change a queue nor read one,
# the backend writes as the owner, and only into the folder the server was given, whatever
# address the owner gives a queue. Needs root to act as the other accounts; skipped without.
#   check-demo-printers.sh
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root to act as other accounts"; exit 0; fi
[ -x /usr/sbin/cupsd ] || { echo "skipped: no cupsd"; exit 0; }
T=$(mktemp -d /tmp/check-demo-printers.XXXXXX)
chmod 755 "$T"
server_pid=""
stop_server() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  server_pid=""
}
trap 'stop_server; rm -rf "$T"' EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { if eval "$2"; then pass "$1"; else fail "$1"; fi; }

ordinary_path=/usr/local/bin:/usr/bin:/bin
# Runs a command as the account of that uid, with an ordinary account's environment.
as() {
  local uid=$1
  shift
  setpriv --reuid="$uid" --regid="$(id -g "$uid")" --clear-groups \
    env -i PATH="$ordinary_path" HOME="$T" TMPDIR=/tmp LANG=C "$@"
}

# Starts the server as the account of that uid on the folder, with that account's PATH (root's
# has the sbin folders); sets $server (its CUPS_SERVER).
start_server() {
  local uid=$1 folder=$2 line="" path=$ordinary_path
  [ "$uid" -eq 0 ] && path=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
  mkdir -p "$folder" && chown "$uid" "$folder"
  exec 3< <(exec setpriv --reuid="$uid" --regid="$(id -g "$uid")" --clear-groups \
    env -i PATH="$path" HOME="$T" TMPDIR=/tmp LANG=C "$root/scripts/demo-printers" "$folder" 2>"$T/server-$uid.err")
  server_pid=$!
  IFS= read -r -t 30 line <&3
  exec 3<&-
  server=${line#CUPS_SERVER=}
  [ "$server" != "$line" ] || { cat "$T/server-$uid.err" >&2; server=""; }
}

# Waits for a PDF of the queue in the folder; its name.
printed() {
  local f
  for _ in $(seq 100); do
    f=$(ls "$1"/*"$2"*.pdf 2>/dev/null | head -n 1)
    [ -n "$f" ] && { echo "$f"; return 0; }
    sleep 0.1
  done
  return 1
}

other=$(id -u daemon)  # an account that is neither the owner nor root
nobody=$(id -u nobody)

for owner in 0 "$nobody"; do
  name=$(id -un "$owner")
  out="$T/out-$name"
  start_server "$owner" "$out"
  check "$name: the server starts with the account's PATH" '[ -n "$server" ]'
  [ -n "$server" ] || continue
  check "$name: it listens on no network port" '[ "${server#/}" != "$server" ]'

  # Another account may not redirect the report queue, nor see the queues.
  as "$other" /usr/sbin/lpadmin -h "$server" -p RAPORTY -v "pdfy:$T/stolen" >"$T/admin.txt" 2>&1
  admin=$?
  check "$name: another account cannot change a queue" '[ "$admin" -ne 0 ]'
  as "$other" lpstat -h "$server" -v >"$T/lpstat.txt" 2>&1
  check "$name: another account cannot read the queues" '! grep -q RAPORTY "$T/lpstat.txt"'

  # The owner prints; the backend writes as the owner, into the folder.
  printf 'Raport dzienny\n' | as "$owner" lp -h "$server" -d RAPORTY >/dev/null
  f=$(printed "$out" RAPORTY)
  check "$name: the report is a PDF file in the folder" '[ -n "$f" ]'
  check "$name: written by the owner, readable by the owner alone" \
    '[ "$(stat -c %u "$f")" = "$owner" ] && [ "$(stat -c %a "$f")" = 600 ]'

  # Even the owner's own address for a queue does not move where the backend writes.
  mkdir -p "$T/elsewhere-$name" && chown "$owner" "$T/elsewhere-$name"
  as "$owner" /usr/sbin/lpadmin -h "$server" -p KUCHNIA -v "pdfy:$T/elsewhere-$name" >/dev/null 2>&1
  printf 'ZAMÓWIENIE 1\n' | as "$owner" lp -h "$server" -d KUCHNIA >/dev/null
  check "$name: the backend writes into the server's folder only" \
    '[ -n "$(printed "$out" KUCHNIA)" ] && [ -z "$(ls -A "$T/elsewhere-$name")" ]'
  stop_server
done

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
