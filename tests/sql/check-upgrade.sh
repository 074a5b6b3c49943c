#!/usr/bin/env bash
# Checks scripts/upgrade-db on databases made by earlier versions: the sql folder at each
# earlier commit that changed it (when run in a clone) and a database lacking every object
# added since the first version. Each, brought up to date, holds every object of a new
# database as that one has it (tables and columns it had before stay), a second run changes
# nothing, and the program's statements prepare on it. Also that scripts/run brings the
# demo database it starts on up to date.
#   check-upgrade.sh
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
T=$(mktemp -d "${TMPDIR:-/tmp}/check-upgrade.XXXXXX")
trap 'rm -rf "$T"' EXIT
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-$T/lock}
mkdir -p "$FIREBIRD_LOCK"

# Failures are counted in a file: the upgrades run side by side in subshells.
fail() { echo "FAIL: $*" >&2; echo "$*" >>"$T/failed"; }
pass() { echo "ok: $*"; }
expect() {
  if [ "$2" == "$3" ]; then pass "$1"; else
    fail "$1"; diff <(echo "$3") <(echo "$2") | sed 's/^/    /' >&2
  fi
}

# The whole schema of a database as isql extracts it, without its file name.
schema() { isql-fb -x -user SYSDBA "$1" 2>&1 | grep -v 'CREATE DATABASE'; }

# The schema as a sorted list of objects, one a line: each statement of the extract, and a
# table as one line per column or key, so columns added at the end compare as columns.
objects() {
  schema "$1" | awk '
    function flush() { if (cur != "") print cur; cur = "" }
    /^$/ { flush(); table = ""; next }
    /^(CREATE|ALTER|GRANT|SET|COMMIT|\/\*)/ { flush(); table = "" }
    /^CREATE (GLOBAL TEMPORARY )?TABLE / {
      table = $0; sub(/^CREATE (GLOBAL TEMPORARY )?TABLE /, "", table); sub(/[ (].*/, "", table)
      line = $0; sub(/^[^(]*\(/, "", line)
    }
    table != "" {
      if (!/^CREATE/) line = $0
      sub(/^[ \t]+/, "", line); sub(/[,;]?[ \t]*$/, "", line)
      print "TABLE " table ": " line
      next
    }
    { cur = cur (cur == "" ? "" : "|") $0 }
    END { flush() }' | sed 's/^\(CREATE GENERATOR [^ ;]*\) START WITH -\{0,1\}[0-9]*;/\1;/' | sort -u
}

# The lines of $1 (lacking after an upgrade) that are no column kept wider in the objects of
# $2 than the new database has it: the same column, its number of the same scale with more
# digits, the rest alike. Firebird narrows no column, and the rows may not fit.
not_kept_wider() {
  awk -v fresh="$T/fresh.objects" '
    function resolve(t) { return (t in domain) ? domain[t] : t }
    function split_col(line, parts,   rest) {
      # "TABLE T: NAME TYPE rest" into table+name, type, rest
      rest = line; sub(/^TABLE [^:]*: [^ ]* /, "", rest)
      parts["key"] = substr(line, 1, length(line) - length(rest))
      parts["type"] = rest; sub(/ .*/, "", parts["type"])
      if (parts["type"] ~ /\($/ || rest ~ /^[A-Z]+\([0-9]+, [0-9]+\)/) { parts["type"] = rest; sub(/\).*/, ")", parts["type"]) }
      parts["rest"] = substr(rest, length(parts["type"]) + 1)
    }
    function digits(t, which,   n) {
      if (!match(t, /\([0-9]+, [0-9]+\)/)) return -1
      split(substr(t, RSTART + 1, RLENGTH - 2), n, ", ")
      return n[which] + 0
    }
    FILENAME == fresh && /^CREATE DOMAIN / { t = $0; sub(/^CREATE DOMAIN [^ ]* AS /, "", t); sub(/;.*/, "", t); sub(/ DEFAULT .*| NOT NULL.*/, "", t); domain[$3] = t; next }
    FILENAME == fresh { next }
    FILENAME != ARGV[ARGC - 1] && /^TABLE / { split_col($0, p); kept[p["key"]] = $0; next }
    FILENAME == ARGV[ARGC - 1] {
      if ($0 ~ /^TABLE / ) {
        split_col($0, want)
        if (want["key"] in kept) {
          split_col(kept[want["key"]], had)
          a = resolve(want["type"]); b = resolve(had["type"])
          if (a ~ /^(NUMERIC|DECIMAL)/ && b ~ /^(NUMERIC|DECIMAL)/ && digits(a, 2) == digits(b, 2) && digits(b, 1) > digits(a, 1) && want["rest"] == had["rest"]) next
        }
      }
      print
    }' "$T/fresh.objects" "$2" "$1"
}

# Brings the database $1 up to date and compares it with the new one, named $2.
check_upgrade() {
  local db=$1 name=$2 out="$1.out"
  if ! "$root/scripts/upgrade-db" "$db" >"$out" 2>&1; then fail "$name: upgrade-db failed"; cat "$out" >&2; return; fi
  objects "$db" >"$db.objects"
  comm -23 "$T/fresh.objects" "$db.objects" >"$db.differing"
  not_kept_wider "$db.differing" "$db.objects" >"$db.lacking" || { fail "$name: comparing"; return; }
  if [ -s "$db.lacking" ]; then
    fail "$name: objects of a new database missing or different after the upgrade"
    sed 's/^/    /' "$db.lacking" >&2
    return
  fi
  pass "$name: every object as a new database has it"
  # What stays of the earlier version: only what the new one does not have at all.
  comm -13 "$T/fresh.objects" "$db.objects" | sed 's/^/    kept: /' | cut -c1-120
  before=$(stat -c '%s' "$db")
  if "$root/scripts/upgrade-db" "$db" >"$out" 2>&1 && grep -q "up to date" "$out" &&
     [ "$(stat -c '%s' "$db")" == "$before" ] && objects "$db" | cmp -s - "$db.objects"; then
    pass "$name: a second run succeeds and changes nothing"
  else fail "$name: second run"; cat "$out" >&2; fi
}

fresh="$T/fresh.fdb"
"$root/scripts/create-db" "$fresh" --demo >"$T/out" 2>&1 || { cat "$T/out" >&2; echo "FAIL: create-db" >&2; exit 1; }
schema "$fresh" >"$T/fresh.sql"
objects "$fresh" >"$T/fresh.objects"

# A database lacking every object added since the first version, as the first version made it.
all="drop trigger KARTA_PROBY_BI; drop table PXD_BONY_KUCHNI_ODP; drop table PXD_BONY_KUCHNI_ILOSCI; drop table PXD_BONY_KUCHNI_WYDRUK; drop table PXD_BONY_KUCHNI_POZ; drop table PXD_BONY_KUCHNI;"
all+=" drop table PXD_KOSZYK_KARTA_POZ; drop table KARTA_PROBY; drop table PXD_NIEPEWNE_ZAPISY;"
all+=" drop sequence PXD_BONY_KUCHNI_ID_GEN; drop sequence KARTA_PROBY_ID_GEN;"
cp "$fresh" "$T/old1.fdb"
printf '%s\ncommit;\n' "$all" | isql-fb -q -bail -user SYSDBA "$T/old1.fdb" >"$T/out" 2>&1 || { cat "$T/out" >&2; fail "setting up"; }
check_upgrade "$T/old1.fdb" "every object added since the first version" &

# The schema of each earlier commit that changed the sql folder; the same schema twice is
# checked once.
if git -C "$root" rev-parse --git-dir >/dev/null 2>&1; then
  seen=" $(md5sum <"$T/fresh.sql" | cut -d' ' -f1) "
  jobs_running=1
  oldest="$T/old1.fdb"
  for c in $(git -C "$root" log --format=%h -- sql/); do
    mkdir -p "$T/at-$c"
    git -C "$root" archive "$c" sql | tar -x -C "$T/at-$c" || { fail "sql folder at $c"; continue; }
    OSTRELIA_SQL_DIR="$T/at-$c/sql" "$root/scripts/create-db" "$T/at-$c.fdb" >"$T/out" 2>&1 ||
      { fail "schema at $c: create-db failed"; cat "$T/out" >&2; continue; }
    sum=$(schema "$T/at-$c.fdb" | md5sum | cut -d' ' -f1)
    case "$seen" in *" $sum "*) continue ;; esac
    seen+="$sum "
    oldest="$T/at-$c.fdb"
    check_upgrade "$T/at-$c.fdb" "the schema at $c" &
    # A few at a time: each makes its own new schema to compare with.
    jobs_running=$((jobs_running + 1))
    if [ "$jobs_running" -ge 4 ]; then wait -n; jobs_running=$((jobs_running - 1)); fi
  done
else
  echo "not a clone: only the first version's objects are checked"
fi
wait

# The program's statements prepare on the database brought up to date from the oldest schema.
if CHECK_SCHEMA_DB="${oldest:-$T/old1.fdb}" "$here/check-schema.sh" objects >"$T/out" 2>&1; then
  pass "the program's statements prepare on the upgraded database"
else fail "the schema checks on the upgraded database"; cat "$T/out" >&2; fi

# Data already there stays; the new objects work: the trigger gives a key and a time.
q() { { echo "set heading off;"; cat; } | isql-fb -q -user SYSDBA "$1" 2>&1 | sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d'; }
have=$(q "$T/old1.fdb" <<'EOF2'
select 'operators ' || count(*) from OPERATORZY;
insert into KARTA_PROBY (RODZAJ, ID_POW, KWOTA) values ('P', 1, 12.5) returning iif(ID > 0 and DATA is not null, 'keyed', 'no key');
rollback;
EOF2
)
expect "the demo data stays and a card attempt gets its key" "$have" "$(q "$fresh" <<<"select 'operators ' || count(*) from OPERATORZY;")
keyed"

# Neither a missing file nor a sql folder that does not make a schema changes anything.
if "$root/scripts/upgrade-db" "$T/none.fdb" >"$T/out" 2>&1 || [ -e "$T/none.fdb" ]; then
  fail "a missing database"; cat "$T/out" >&2
else grep -q "no database" "$T/out" && pass "a missing database is refused, none is made" || fail "missing database message"; fi
mkdir "$T/sql"
cp "$root"/sql/*.sql "$T/sql/"
sed -i 's/NEXT VALUE FOR KARTA_PROBY_ID_GEN/NEXT VALUE FOR BRAK_TAKIEJ_SEKWENCJI/' "$T/sql/70-triggers-keys.sql"
cp "$fresh" "$T/partial.fdb"
echo "drop trigger KARTA_PROBY_BI; drop table KARTA_PROBY; commit;" | isql-fb -q -user SYSDBA "$T/partial.fdb"
if OSTRELIA_SQL_DIR="$T/sql" "$root/scripts/upgrade-db" "$T/partial.fdb" >"$T/out" 2>&1; then
  fail "a sql folder that makes no schema was not reported"
else
  have=$(q "$T/partial.fdb" <<<"select count(*) from RDB\$RELATIONS where RDB\$RELATION_NAME = 'KARTA_PROBY';")
  grep -q "BRAK_TAKIEJ_SEKWENCJI" "$T/out" && [ "$have" = 0 ] &&
    pass "a sql folder that makes no schema is named with its error and nothing is made" ||
    { fail "broken sql folder"; cat "$T/out" >&2; }
fi

# scripts/run brings the demo database in the data folder up to date before the program
# starts. The machine has its print queues (a stand-in lpstat says so) and no simulator.
build="$T/build"
mkdir -p "$build/sales" "$T/bin" "$T/data"
cp "$root/scripts/upgrade-db" "$root/scripts/create-db" "$build/sales/"
ln -s "$root/sql" "$build/sales/sql"
printf '#!/bin/sh\n[ "$1" = --przywolaj ] && exit 1  # no copy runs yet\nexit 0\n' >"$build/sales/OstreliaPXD"
printf '#!/bin/sh\nexit 0\n' >"$T/bin/lpstat"
chmod 755 "$build/sales/OstreliaPXD" "$T/bin/lpstat"
cp "$fresh" "$T/data/OSTRELIA.FDB"
printf '%s\ncommit;\n' "$all" | isql-fb -q -bail -user SYSDBA "$T/data/OSTRELIA.FDB"
if PATH="$T/bin:$PATH" BUILD_DIR="$build" OSTRELIA_DATA_DIR="$T/data" QT_QPA_PLATFORM=offscreen "$root/scripts/run" >"$T/out" 2>&1 &&
   schema "$T/data/OSTRELIA.FDB" | cmp -s - "$T/fresh.sql"; then
  pass "scripts/run brings the demo database up to date"
else fail "scripts/run on an earlier demo database"; cat "$T/out" >&2; fi

if [ -s "$T/failed" ]; then
  echo "$(wc -l <"$T/failed") check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
