#!/usr/bin/env bash
# Checks what scripts/run starts around the point of sale on the demo: a print server of its
# own with the queues KUCHNIA and RAPORTY writing each job as a PDF file into the data folder
# (none when the machine has those queues), and with --terminal=KIND that card-terminal
# simulator as the workstation's terminal; all of it ends with the program. The program is a
# stand-in that writes down what it finds and prints a kitchen ticket.
#   check-run.sh [--ordinary-account] OSTRELIA_SIM
# --ordinary-account runs it all as an ordinary account (nobody, with a PATH without the
# sbin folders), as a user of the demo does; run as root for it, else it is skipped.
set -uo pipefail
if [ "${1:-}" = --ordinary-account ]; then
  shift
  if [ "$(id -u)" -ne 0 ]; then echo "skipped: needs root to act as an ordinary account"; exit 0; fi
  exec setpriv --reuid="$(id -u nobody)" --regid="$(id -g nobody)" --clear-groups \
    env -i PATH=/usr/local/bin:/usr/bin:/bin HOME=/nonexistent TMPDIR=/tmp LANG=C.UTF-8 "$0" "$@"
fi

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
sim=${1:?usage: check-run.sh OSTRELIA_SIM}
T=$(mktemp -d "${TMPDIR:-/tmp}/check-run.XXXXXX")
chmod 755 "$T"
machine_pid=""
cleanup() {
  [ -n "$machine_pid" ] && kill "$machine_pid" 2>/dev/null && wait "$machine_pid" 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
check() { if eval "$2"; then pass "$1"; else fail "$1"; fi; }

# A build folder holding the stand-in and the real simulator program.
build="$T/build"
mkdir -p "$build/sales" "$build/tests/sim/tool"
ln -s "$sim" "$build/tests/sim/tool/ostrelia-sim"
cat >"$build/sales/OstreliaPXD" <<'STAND_IN'
#!/usr/bin/env bash
[ "${1:-}" = --przywolaj ] && exit 1  # no copy runs yet
[ "${1:-}" = --sprawdz-ekran ] && exit 0  # the display answers
if [ -n "${FAIL_START:-}" ]; then echo "OstreliaPXD: Brak połączenia z bazą danych." >&2; exit 1; fi
{
  echo "CUPS_SERVER=${CUPS_SERVER:-}"
  echo "DEMO=${OSTRELIA_STANOWISKO_DEMO:-}"
  lpstat -p KUCHNIA -p RAPORTY
  printf 'ZAMÓWIENIE 1\n1 x Sernik\n' | lp -d KUCHNIA -t "Zamówienie na kuchnię"
  printf 'Sprzedaż dzienna\n' | lp -d RAPORTY -t "Raport dzienny"
  for _ in $(seq 100); do
    ls "$WYDRUKI"/*KUCHNIA*.pdf "$WYDRUKI"/*RAPORTY*.pdf >/dev/null 2>&1 && break
    sleep 0.1
  done
  grep "^TerminalKartPlatniczych" "$BRIMAL_USER_REGISTRY"
} >"$RUN_OUT" 2>&1
STAND_IN
chmod 755 "$build/sales/OstreliaPXD"

export BUILD_DIR="$build" BRIMAL_LOCK_DIR="$T/lock" XDG_RUNTIME_DIR="$T"
export QT_QPA_PLATFORM=offscreen

# ---- a machine without the demo's queues: the run's own print server and the PEP terminal
export OSTRELIA_DATA_DIR="$T/data" BRIMAL_USER_REGISTRY="$T/registry.ini" RUN_OUT="$T/out.txt" WYDRUKI="$T/data/wydruki"
export CUPS_SERVER=127.0.0.1:1  # the machine's print server: none
mkdir -p "$T/tmp" && chmod 755 "$T/tmp"
export TMPDIR="$T/tmp"  # where the print server keeps its state
"$root/scripts/run" --terminal=PEP >"$T/run.log" 2>&1
status=$?
cat "$T/run.log"
check "run ends with the program's status" '[ "$status" -eq 0 ]'
check "the program prints to the run's own print server" 'grep -q "^CUPS_SERVER=/.*/cupsd.sock$" "$T/out.txt"'
check "the workstation is set up for the demo database" 'grep -q "^DEMO=1$" "$T/out.txt"'
check "both queues take jobs" 'grep -q "printer KUCHNIA" "$T/out.txt" && grep -q "printer RAPORTY" "$T/out.txt"'
check "the kitchen ticket and the report are PDF files of their own in the data folder" \
  'ls "$T"/data/wydruki/*KUCHNIA*.pdf "$T"/data/wydruki/*RAPORTY*.pdf >/dev/null 2>&1'
check "the PEP terminal is the workstation's terminal while the program runs" \
  'grep -q "^TerminalKartPlatniczychProtokol=PEP$" "$T/out.txt" && grep -q "^TerminalKartPlatniczychDane=TERM0001$" "$T/out.txt"'
sleep 2
check "the simulators end with the program" '! pgrep -f "$T/(data|build)" >/dev/null'
check "the print server ends with the program and leaves nothing" '[ -z "$(ls -A "$T/tmp")" ]'
check "the workstation's terminal comes back" '! grep -q "^TerminalKartPlatniczychProtokol=PEP" "$T/registry.ini"'

# ---- a machine with the queues: nothing of the run's own
mkdir -p "$T/machine"
exec 3< <(exec "$root/scripts/demo-printers" "$T/machine")
machine_pid=$!
IFS= read -r -t 20 line <&3
export CUPS_SERVER=${line#CUPS_SERVER=}
export OSTRELIA_DATA_DIR="$T/data2" RUN_OUT="$T/out2.txt" WYDRUKI="$T/machine"
"$root/scripts/run" >"$T/run2.log" 2>&1
check "the machine's print server serves" 'grep -q "^CUPS_SERVER=$CUPS_SERVER$" "$T/out2.txt"'
check "the ticket went to the machine's queue, none to the data folder" \
  'ls "$T"/machine/*KUCHNIA*.pdf >/dev/null 2>&1 && ! ls "$T"/data2/wydruki/*.pdf >/dev/null 2>&1'

# ---- a start that fails, in a data folder nothing can be made in: the run ends with the
# program's status and says so; the simulator says what it cannot make (no other simulator runs)
touch "$T/data3"
export OSTRELIA_DATA_DIR="$T/data3" RUN_OUT="$T/out3.txt" FAIL_START=1
"$root/scripts/run" >"$T/run3.log" 2>&1
status=$?
cat "$T/run3.log"
check "a failed start ends the run with the program's status" '[ "$status" -eq 1 ]'
check "the run says the program failed, after the program's reason" \
  'grep -q "^OstreliaPXD: Brak połączenia" "$T/run3.log" &&
   [ "$(tail -n 1 "$T/run3.log")" = "run: the point of sale ended with an error (exit code 1)" ]'
check "the simulator says what it cannot make" \
  'grep -q "^ostrelia-sim: cannot make $T/data3/drukarka-THERMAL.lock: " "$T/run3.log" && ! grep -q "another simulator" "$T/run3.log"'

echo "$failures failure(s)"
[ "$failures" -eq 0 ]
