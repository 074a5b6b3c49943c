#!/usr/bin/env bash
# Checks scripts/upgrade-db on databases lacking objects added since the first version:
# it adds what is missing, a second run changes nothing, the result is the schema
# create-db makes, and the program's statements prepare on it. Also that scripts/run
# brings the demo database it starts on up to date.
#   check-upgrade.sh
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
T=$(mktemp -d "${TMPDIR:-/tmp}/check-upgrade.XXXXXX")
trap 'rm -rf "$T"' EXIT
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-$T/lock}
mkdir -p "$FIREBIRD_LOCK"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }
expect() {
  if [ "$2" == "$3" ]; then pass "$1"; else
    fail "$1"; diff <(echo "$3") <(echo "$2") | sed 's/^/    /' >&2
  fi
}

# The whole schema of a database as isql extracts it, without its file name.
schema() { isql-fb -x -user SYSDBA "$1" 2>&1 | grep -v 'CREATE DATABASE'; }

fresh="$T/fresh.fdb"
"$root/scripts/create-db" "$fresh" --demo >"$T/out" 2>&1 || { cat "$T/out" >&2; echo "FAIL: create-db" >&2; exit 1; }
schema "$fresh" >"$T/fresh.sql"

# Each case: what a database made earlier lacks, as the statements that take it away.
all="drop trigger KARTA_PROBY_BI; drop table PXD_BONY_KUCHNI_ODP; drop table PXD_BONY_KUCHNI_ILOSCI; drop table PXD_BONY_KUCHNI_WYDRUK; drop table PXD_BONY_KUCHNI_POZ; drop table PXD_BONY_KUCHNI;"
all+=" drop table PXD_KOSZYK_KARTA_POZ; drop table KARTA_PROBY;"
all+=" drop sequence PXD_BONY_KUCHNI_ID_GEN; drop sequence KARTA_PROBY_ID_GEN;"
cases=(
  "every object added since the first version|$all"
  "only the card attempts' sequence and trigger|drop trigger KARTA_PROBY_BI; drop sequence KARTA_PROBY_ID_GEN;"
  "only the kitchen tickets' index and lines|drop index PXD_BONY_KUCHNI_STAN; drop table PXD_BONY_KUCHNI_POZ;"
  "only the answers about kitchen tickets|drop table PXD_BONY_KUCHNI_ODP;"
  "only what kitchen tickets told and printed|drop table PXD_BONY_KUCHNI_ILOSCI; drop table PXD_BONY_KUCHNI_WYDRUK;"
)
n=0
for c in "${cases[@]}"; do
  IFS='|' read -r name drops <<<"$c"
  n=$((n + 1))
  db="$T/old$n.fdb"
  cp "$fresh" "$db"
  printf '%s\ncommit;\n' "$drops" | isql-fb -q -bail -user SYSDBA "$db" >"$T/out" 2>&1 || { cat "$T/out" >&2; fail "$name: setting up"; continue; }
  schema "$db" | cmp -s - "$T/fresh.sql" && { fail "$name: nothing was taken away"; continue; }

  if "$root/scripts/upgrade-db" "$db" >"$T/out" 2>&1; then
    diff -u "$T/fresh.sql" <(schema "$db") >"$T/diff" && pass "$name: added, as create-db makes it" ||
      { fail "$name: the schema differs from a new database's"; cat "$T/out" "$T/diff" >&2; }
  else fail "$name: upgrade-db failed"; cat "$T/out" >&2; continue; fi

  before=$(stat -c '%s' "$db")
  if "$root/scripts/upgrade-db" "$db" >"$T/out" 2>&1 && grep -q "up to date" "$T/out" &&
     [ "$(stat -c '%s' "$db")" == "$before" ] && schema "$db" | cmp -s - "$T/fresh.sql"; then
    pass "$name: a second run succeeds and changes nothing"
  else fail "$name: second run"; cat "$T/out" >&2; fi
done

# The program's statements prepare on the database brought up to date from the first version.
if CHECK_SCHEMA_DB="$T/old1.fdb" "$here/check-schema.sh" objects >"$T/out" 2>&1; then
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

# Neither a missing file nor a statement the sql folder lacks makes anything.
if "$root/scripts/upgrade-db" "$T/none.fdb" >"$T/out" 2>&1 || [ -e "$T/none.fdb" ]; then
  fail "a missing database"; cat "$T/out" >&2
else grep -q "no database" "$T/out" && pass "a missing database is refused, none is made" || fail "missing database message"; fi
mkdir "$T/sql"
cp "$root"/sql/*.sql "$T/sql/"
sed -i '/^CREATE TRIGGER KARTA_PROBY_BI/,/^END^/d' "$T/sql/70-triggers-keys.sql"
cp "$fresh" "$T/partial.fdb"
echo "drop trigger KARTA_PROBY_BI; drop table KARTA_PROBY; commit;" | isql-fb -q -user SYSDBA "$T/partial.fdb"
if OSTRELIA_SQL_DIR="$T/sql" "$root/scripts/upgrade-db" "$T/partial.fdb" >"$T/out" 2>&1; then
  fail "a statement missing from the sql folder was not reported"
else
  have=$(q "$T/partial.fdb" <<<"select count(*) from RDB\$RELATIONS where RDB\$RELATION_NAME = 'KARTA_PROBY';")
  grep -q "TRIGGER KARTA_PROBY_BI" "$T/out" && [ "$have" = 0 ] &&
    pass "a statement missing from the sql folder is named and nothing is made" ||
    { fail "missing statement"; cat "$T/out" >&2; }
fi

# scripts/run brings the demo database in the data folder up to date before the program
# starts. The machine has its print queues (a stand-in lpstat says so) and no simulator.
build="$T/build"
mkdir -p "$build/sales" "$T/bin" "$T/data"
cp "$root/scripts/upgrade-db" "$build/sales/"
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

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
