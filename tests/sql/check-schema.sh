#!/usr/bin/env bash
# Checks the shared database made by scripts/create-db, with isql-fb only:
# the script's own behaviour, the objects the program relies on, every
# procedure, stock booking, the view of document locks and the demo data.
#   check-schema.sh [create|objects|procedures|stock|locks|demo]...
set -uo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
create_db="$root/scripts/create-db"
T=$(mktemp -d "${TMPDIR:-/tmp}/check-schema.XXXXXX")
trap 'rm -rf "$T"' EXIT
export FIREBIRD_LOCK=${FIREBIRD_LOCK:-$T/lock}
mkdir -p "$FIREBIRD_LOCK"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
pass() { echo "ok: $*"; }

# Runs SQL from stdin on database $1; prints the rows without headings,
# surrounding blanks and empty lines.
sql() {
  { echo "SET HEADING OFF;"; cat; } |
    isql-fb -q -bail -ch UTF8 -user SYSDBA "$1" 2>&1 |
    sed -e 's/^[[:space:]]*//' -e 's/[[:space:]]*$//' -e '/^$/d' -e '/^Rolling back work\.$/d'
}

# expect NAME ACTUAL EXPECTED
expect() {
  if [ "$2" == "$3" ]; then pass "$1"; else
    fail "$1"; diff <(echo "$3") <(echo "$2") | sed 's/^/    /' >&2
  fi
}

# The databases the sections share, made on first use; CHECK_SCHEMA_DB names an existing
# one to check instead of a new plain one.
db="${CHECK_SCHEMA_DB:-$T/plain.fdb}"
demo="$T/demo.fdb"
need() {
  [ -e "$1" ] && return 0
  "$create_db" "$1" "${@:2}" >"$T/out" 2>&1 || { fail "create-db $*"; cat "$T/out" >&2; exit 1; }
}

# ---------------------------------------------------------------- create-db
section_create() {
if "$create_db" "$db" >"$T/out" 2>&1; then pass "create-db makes a database"; else
  fail "create-db without demo"; cat "$T/out" >&2; exit 1; fi
if "$create_db" "$demo" --demo >"$T/out" 2>&1; then pass "create-db --demo makes a database"; else
  fail "create-db --demo"; cat "$T/out" >&2; exit 1; fi

before=$(stat -c '%s %Y' "$db")
if "$create_db" "$db" >"$T/out" 2>&1; then fail "an existing database was overwritten"
else
  grep -q "already exists" "$T/out" && [ "$(stat -c '%s %Y' "$db")" == "$before" ] &&
    pass "an existing file is refused and left as it was" || fail "refusal of an existing file"
fi

# A script with an SQL error fails and leaves no half-made database behind.
mkdir "$T/broken"
cp "$root"/sql/*.sql "$T/broken/"
printf 'CREATE TABLE ZLA (ID INTEGER NOT NULL PRIMARY KEY);\nINSERT INTO NIEMA_TAKIEJ VALUES (1);\nCOMMIT;\n' >"$T/broken/80-broken.sql"
if OSTRELIA_SQL_DIR="$T/broken" "$create_db" "$T/broken.fdb" >"$T/out" 2>&1; then
  fail "an SQL error was reported as success"
else
  if grep -q "NIEMA_TAKIEJ" "$T/out" && [ ! -e "$T/broken.fdb" ]; then
    pass "an SQL error fails the script, names the error and keeps no file"
  else fail "SQL error handling"; cat "$T/out" >&2; fi
fi
}

# ------------------------------------------------------------------ objects
section_objects() {
need "$db"
tables="BASEN_KOSZYK BASEN_KOSZYK_POW BASEN_MINUTOWY BASEN_RFID BUF_LOG DET_ANUL
DET_NAG DET_NAG_PL DET_NIP DET_POZ DET_POZ_POW FIRMA FK_FORMY_PL FK_NAG FK_NAG_PL
FK_POZ FK_REJETRY FK_ZALICZKI HISTORIA KARNETY_KOREKTY_PLATNOSCI KARNET_DOLADOANIA
KARNET_DOLADOANIA_PL KARNET_KOREKTA KARNET_KWOTOWY KARNET_PLATNOSCI KARTA_POTW_ZAPL
KASA KLIENCI KOMPUTERY_OPIS KS_NAG KURACJUSZE KURACJUSZE_KOSZYK KURACJUSZE_KOSZYK_POW
MAGAZYN MAGAZYNY_SPIS MAGAZYN_IDENTF_DOK MAGAZYN_TMP NOTY_KS_NAG OBIEKTY OPERATORZY
OPERATORZY_LOGOWANIA OPERATORZY_PRAWA PLATNOSCI_KONTA POKOJE POMOCNICZA PRAWA
PXD_KOSZYK PXD_KOSZYK_POW PXD_KOSZYK_KARTA PXD_KOSZYK_KARTA_POZ KARTA_PROBY PXD_SPADY TYP_POBYTU UNIKATY USLUGI
USLUGI_POWIAZANE WYD_HIS WYD_HIS_DRUKARKA WYD_HIS_PARAM WZ_NAG WZ_POZ WZ_POZ_POW"
procedures="BUF_DET BUF_KASA BUF_WZ MAGAZYN_MODYFIKACJA MAGAZYN_TMP_CZYSC MAGAZYN_WIERSZ
UNIKATY_CZYSC ZWROC_KONTO_PLATNOSCI"
generators="BASEN_KOSZYK_ID_GEN DET_NAG_ID_GEN DET_POZ_ID_GEN KASA_ID_GEN
KURACJUSZE_KOSZYK_ID_GEN KURACJUSZE_KOSZYK_POW_ID_GEN PXD_KOSZYK_ID_GEN PXD_WYDRUK
WZ_NAG_ID_GEN WZ_POZ_ID_GEN WZ_POZ_POW_ID_GEN"
domains="D_BIGINT D_INTEGER D_KWOTA ILOSC_4_0"

names() { tr -s ' \n' '\n\n' <<<"$1" | sed '/^$/d' | sort; }
missing() { comm -23 <(names "$1") <(echo "$2" | sort); }

have=$(sql "$db" <<<"select trim(RDB\$RELATION_NAME) from RDB\$RELATIONS where RDB\$SYSTEM_FLAG = 0 and RDB\$VIEW_BLR is null;")
expect "every table exists" "$(missing "$tables" "$have")" ""
have=$(sql "$db" <<<"select trim(RDB\$RELATION_NAME) from RDB\$RELATIONS where RDB\$VIEW_BLR is not null and RDB\$SYSTEM_FLAG = 0;")
expect "the view UNIKATY_AKTYWNE exists" "$have" "UNIKATY_AKTYWNE"
have=$(sql "$db" <<<"select trim(RDB\$PROCEDURE_NAME) from RDB\$PROCEDURES where coalesce(RDB\$SYSTEM_FLAG, 0) = 0;")
expect "every procedure exists" "$(missing "$procedures" "$have")" ""
have=$(sql "$db" <<<"select trim(RDB\$GENERATOR_NAME) from RDB\$GENERATORS where coalesce(RDB\$SYSTEM_FLAG, 0) = 0;")
expect "every generator exists" "$(missing "$generators" "$have")" ""
have=$(sql "$db" <<<"select trim(RDB\$FIELD_NAME) from RDB\$FIELDS where RDB\$FIELD_NAME not starting with 'RDB\$';")
expect "the domains used in casts exist" "$(missing "$domains" "$have")" ""
have=$(sql "$db" <<<"select trim(RDB\$CHARACTER_SET_NAME) from RDB\$DATABASE;")
expect "default character set is WIN1250" "$have" "WIN1250"

# A column copied from one table to another has the same type in both.
have=$(sql "$db" <<'EOF'
select trim(A.RDB$RELATION_NAME) || '.' || trim(A.RDB$FIELD_NAME) || ' <> ' ||
       trim(B.RDB$RELATION_NAME)
from RDB$RELATION_FIELDS A
join RDB$FIELDS FA on FA.RDB$FIELD_NAME = A.RDB$FIELD_SOURCE
join RDB$RELATION_FIELDS B on B.RDB$FIELD_NAME = A.RDB$FIELD_NAME
join RDB$FIELDS FB on FB.RDB$FIELD_NAME = B.RDB$FIELD_SOURCE
where A.RDB$RELATION_NAME = 'PXD_KOSZYK'
  and B.RDB$RELATION_NAME in ('KURACJUSZE_KOSZYK', 'BASEN_KOSZYK')
  and A.RDB$FIELD_NAME not in ('ID', 'OPERATOR', 'DATA_WPISU')
  and (FA.RDB$FIELD_TYPE <> FB.RDB$FIELD_TYPE or FA.RDB$FIELD_SCALE <> FB.RDB$FIELD_SCALE
       or coalesce(FA.RDB$CHARACTER_LENGTH, 0) <> coalesce(FB.RDB$CHARACTER_LENGTH, 0)
       or coalesce(FA.RDB$FIELD_PRECISION, 0) <> coalesce(FB.RDB$FIELD_PRECISION, 0))
union all
select trim(A.RDB$RELATION_NAME) || '.' || trim(A.RDB$FIELD_NAME) || ' <> ' ||
       trim(B.RDB$RELATION_NAME)
from RDB$RELATION_FIELDS A
join RDB$FIELDS FA on FA.RDB$FIELD_NAME = A.RDB$FIELD_SOURCE
join RDB$RELATION_FIELDS B on B.RDB$FIELD_NAME = A.RDB$FIELD_NAME
join RDB$FIELDS FB on FB.RDB$FIELD_NAME = B.RDB$FIELD_SOURCE
where A.RDB$RELATION_NAME = 'PXD_KOSZYK_POW'
  and B.RDB$RELATION_NAME in ('WZ_POZ_POW', 'KURACJUSZE_KOSZYK_POW', 'DET_POZ_POW', 'BASEN_KOSZYK_POW')
  and A.RDB$FIELD_NAME <> 'ID'
  and (FA.RDB$FIELD_TYPE <> FB.RDB$FIELD_TYPE or FA.RDB$FIELD_SCALE <> FB.RDB$FIELD_SCALE
       or coalesce(FA.RDB$CHARACTER_LENGTH, 0) <> coalesce(FB.RDB$CHARACTER_LENGTH, 0)
       or coalesce(FA.RDB$FIELD_PRECISION, 0) <> coalesce(FB.RDB$FIELD_PRECISION, 0));
EOF
)
expect "copied basket columns keep their types" "$have" ""

# Every statement the program sends prepares against the schema: its tables
# and columns exist and no column is ambiguous.
{
  echo "SET PLANONLY ON;"
  grep -v -e '^/\*' -e '^   ' -e '^[[:space:]]*$' "$here/statements.sql" |
    sed -E 's/:[A-Z_][A-Z0-9_]*/?/g'
} >"$T/prepare.sql"
count=$(grep -c ';$' "$T/prepare.sql")
out=$(isql-fb -q -ch UTF8 -user SYSDBA "$db" -i "$T/prepare.sql" 2>&1)
if grep -q 'Statement failed' <<<"$out"; then
  fail "statements of the program that do not prepare:"
  grep -A6 'Statement failed' <<<"$out" | sed 's/^/    /' >&2
  grep -o 'line [0-9]*' <<<"$out" | while read -r _ n; do sed -n "${n}p" "$T/prepare.sql" | cut -c1-200 | sed 's/^/    at: /' >&2; done
else
  pass "all $((count - 1)) statements of the program prepare"
fi
}

# --------------------------------------------------- each procedure runs once
section_procedures() {
need "$db"
need "$demo" --demo
have=$(sql "$db" <<'EOF'
execute procedure BUF_DET(11, 1);
execute procedure BUF_KASA(12);
execute procedure BUF_WZ(13);
execute procedure MAGAZYN_TMP_CZYSC;
execute procedure UNIKATY_CZYSC;
commit;
select PROC || ' ' || ID_DOK || ' ' || coalesce(MNOZNIK, '-') from BUF_LOG order by ID;
select 'konto ' || coalesce(KONTO, 'null') from ZWROC_KONTO_PLATNOSCI('P', 1, 'G');
EOF
)
expect "buffer procedures record their calls; the account procedure answers one row" "$have" \
"BUF_DET 11 1
BUF_KASA 12 -
BUF_WZ 13 -
konto null"

have=$(sql "$demo" <<'EOF'
select 'G ' || KONTO from ZWROC_KONTO_PLATNOSCI('P', 1, 'G');
select 'K ' || KONTO from ZWROC_KONTO_PLATNOSCI('P', 1, 'K');
EOF
)
expect "payment accounts come from the account table" "$have" "G 100
K 145"

# Keys and times of entry come from the database when an insert passes them
# empty, as the program's inserts do; a key given is kept.
have=$(sql "$db" <<'EOF'
insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, DATA_WPISU) values (null, 'BAR', 1, null);
insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK) values (500, 'BAR', 1);
select count(*) || ' ' || count(DATA_WPISU) || ' ' || max(ID) from PXD_KOSZYK;
insert into PXD_SPADY (CENA, DATA_WPISU, ILOSC, NAZWA) values (1, null, 1, 'x') returning iif(ID > 0 and DATA_WPISU is not null, 'spadek ok', 'spadek bez klucza');
insert into WZ_NAG (DATA_WPISU, NR) values (null, -1) returning iif(ID > 0 and DATA_WPISU is not null, 'wz ok', 'wz bez klucza');
insert into WYD_HIS (NR_WYD) values (30000) returning 'wyd_his ' || ID;
rollback;
EOF
)
expect "keys and times of entry filled in by the database" "$have" "2 2 500
spadek ok
wz ok
wyd_his 1"
}

# ------------------------------------------------------------ stock booking
section_stock() {
stock="$T/stock.fdb"
"$create_db" "$stock" >/dev/null || { fail "create-db for the stock test"; exit 1; }
sql "$stock" >/dev/null <<'EOF'
insert into MAGAZYNY_SPIS (ID, NAZWA, TYP) values (1, 'Bar', 'M');
insert into MAGAZYN (ID, MAGAZYN, NAZWA, VAT_SPRZ, ILOSC, KONTROLA_STANU) values (1, 1, 'Cola', '23', 10, 'T');
insert into MAGAZYN (ID, MAGAZYN, NAZWA, VAT_SPRZ, ILOSC, KONTROLA_STANU) values (2, 1, 'Mleko', '5', 5, 'T');
insert into MAGAZYN (ID, MAGAZYN, NAZWA, VAT_SPRZ, ILOSC, KONTROLA_STANU) values (3, 1, 'Borowina', '8', 0, 'N');
insert into WZ_NAG (ID, NR) values (1, 1);
insert into KURACJUSZE (ID, NAZWISKO, IMIE) values (1, 'Nowak', 'Jan');
insert into DET_NAG (ID, FIRMA, ROK, MIESIAC, SERIA) values (1, 1, 2026, 1, 'PA');
commit;
EOF

# Each case: type, row id, goods id, stock expected once booked, the rows
# to insert, the statement that removes the row again. A related row books
# itself times its line's quantity; on a patient basket the related rows are
# booked together under their parent row ("L" with the parent's id).
cases=(
"S|1|1|7.0000|insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (1, 'BAR', 1, 3, 'M', 1);|delete from PXD_KOSZYK where ID = 1;"
"T|1|2|4.5000|insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (2, 'BAR', 1, 2, 'U', 7); insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (1, 2, 2, 0.25, '5');|delete from PXD_KOSZYK where ID = 2;"
"W|1|1|8.0000|insert into WZ_POZ (ID, ID_NAG, TYP, ID_MAG, ILOSC) values (1, 1, 'M', 1, 2);|delete from WZ_POZ where ID = 1;"
"V|1|2|3.5000|insert into WZ_POZ (ID, ID_NAG, TYP, ID_MAG, ILOSC) values (2, 1, 'U', 7, 3); insert into WZ_POZ_POW (ID, ID_WZ_POZ, ID_MAG, ILOSC) values (1, 2, 2, 0.5);|delete from WZ_POZ where ID = 2;"
"K|1|1|9.0000|insert into KURACJUSZE_KOSZYK (ID, ID_KURACJUSZA, TYP, ID_MAG, ILOSC) values (1, 1, 'M', 1, 1);|delete from KURACJUSZE_KOSZYK where ID = 1;"
"L|2|2|3.5000|insert into KURACJUSZE_KOSZYK (ID, ID_KURACJUSZA, TYP, ID_MAG, ILOSC) values (2, 1, 'U', 7, 2); insert into KURACJUSZE_KOSZYK_POW (ID, ID_KURACJUSZE_KOSZYK, ID_MAG, ILOSC) values (3, 2, 2, 0.25); insert into KURACJUSZE_KOSZYK_POW (ID, ID_KURACJUSZE_KOSZYK, ID_MAG, ILOSC) values (4, 2, 2, 0.5);|delete from KURACJUSZE_KOSZYK where ID = 2;"
"D|1|1|6.0000|insert into DET_POZ (ID, ID_NAG, TYP, ID_MAG, ILOSC) values (1, 1, 'M', 1, 4);|delete from DET_POZ where ID = 1;"
"H|1|2|4.0000|insert into DET_POZ (ID, ID_NAG, TYP, ID_MAG, ILOSC) values (2, 1, 'U', 7, 1); insert into DET_POZ_POW (ID, ID_DET_POZ, ID_MAG, ILOSC) values (1, 2, 2, 1);|delete from DET_POZ where ID = 2;"
)
for c in "${cases[@]}"; do
  IFS='|' read -r typ id mag booked setup remove <<<"$c"
  start=$(sql "$stock" <<<"select ILOSC from MAGAZYN where ID = $mag;")
  have=$(sql "$stock" <<EOF
$setup
execute procedure MAGAZYN_MODYFIKACJA('$typ', $id, -1);
commit;
select ILOSC from MAGAZYN where ID = $mag;
select count(*) || ' ' || sum(ILOSC) from MAGAZYN_IDENTF_DOK where TYP_DOK = '$typ' and ID_DOK_POZ = $id;
$remove
execute procedure MAGAZYN_MODYFIKACJA('$typ', $id, -1);
commit;
select ILOSC from MAGAZYN where ID = $mag;
select count(*) from MAGAZYN_IDENTF_DOK where TYP_DOK = '$typ' and ID_DOK_POZ = $id;
EOF
)
  link=$(awk -v b="$booked" -v s="$start" 'BEGIN { printf "%.4f", s - b }')
  expect "type $typ books its row's stock and releases it when the row is gone" "$have" \
"$booked
1 $link
$start
0"
done

# Related goods moved to a patient, as the basket move does it: their links go
# from ("T", related row) to ("L", the new parent row). Their stock is taken
# once, stays taken while they are on the patient's basket however often the
# parent is booked again, and comes back only when the parent row goes.
have=$(sql "$stock" <<'EOF'
insert into MAGAZYN (ID, MAGAZYN, NAZWA, VAT_SPRZ, ILOSC, KONTROLA_STANU) values (4, 1, 'Olejek', '23', 100, 'T');
insert into MAGAZYN (ID, MAGAZYN, NAZWA, VAT_SPRZ, ILOSC, KONTROLA_STANU) values (5, 1, 'Ręcznik', '23', 100, 'T');
insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (30, 'BAR', 1, 2, 'U', 7);
insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (31, 30, 4, 1, '23');
insert into PXD_KOSZYK_POW (ID, ID_PXD_KOSZYK, ID_MAG, ILOSC, VAT_SPRZ_OPIS) values (32, 30, 5, 1, '23');
execute procedure MAGAZYN_MODYFIKACJA('T', 31, -1);
execute procedure MAGAZYN_MODYFIKACJA('T', 32, -1);
insert into KURACJUSZE_KOSZYK (ID, ID_KURACJUSZA, TYP, ID_MAG, ILOSC) values (40, 1, 'U', 7, 2);
insert into KURACJUSZE_KOSZYK_POW (ID, ID_KURACJUSZE_KOSZYK, ID_MAG, ILOSC) values (41, 40, 4, 1);
insert into KURACJUSZE_KOSZYK_POW (ID, ID_KURACJUSZE_KOSZYK, ID_MAG, ILOSC) values (42, 40, 5, 1);
update MAGAZYN_IDENTF_DOK set TYP_DOK = 'L', ID_DOK_POZ = 40 where ID_DOK_POZ = 31 and TYP_DOK = 'T';
update MAGAZYN_IDENTF_DOK set TYP_DOK = 'L', ID_DOK_POZ = 40 where ID_DOK_POZ = 32 and TYP_DOK = 'T';
delete from PXD_KOSZYK_POW where ID_PXD_KOSZYK = 30;
delete from PXD_KOSZYK where ID = 30;
commit;
select 'moved ' || A.ILOSC || ' ' || B.ILOSC from MAGAZYN A join MAGAZYN B on B.ID = 5 where A.ID = 4;
select 'links ' || count(*) || ' ' || sum(ILOSC) from MAGAZYN_IDENTF_DOK where TYP_DOK = 'L' and ID_DOK_POZ = 40;
execute procedure MAGAZYN_MODYFIKACJA('L', 40, -1);
execute procedure MAGAZYN_MODYFIKACJA('L', 40, -1);
commit;
select 'rebooked ' || A.ILOSC || ' ' || B.ILOSC from MAGAZYN A join MAGAZYN B on B.ID = 5 where A.ID = 4;
select 'links ' || count(*) || ' ' || sum(ILOSC) from MAGAZYN_IDENTF_DOK where TYP_DOK = 'L' and ID_DOK_POZ = 40;
delete from KURACJUSZE_KOSZYK where ID = 40;
execute procedure MAGAZYN_MODYFIKACJA('L', 40, -1);
commit;
select 'gone ' || A.ILOSC || ' ' || B.ILOSC from MAGAZYN A join MAGAZYN B on B.ID = 5 where A.ID = 4;
select 'links ' || count(*) from MAGAZYN_IDENTF_DOK where TYP_DOK = 'L' and ID_DOK_POZ = 40;
EOF
)
expect "related goods on a patient's basket stay booked once under their parent row" "$have" "moved 98.0000 98.0000
links 2 4.0000
rebooked 98.0000 98.0000
links 2 4.0000
gone 100.0000 100.0000
links 0"

# Booking again after a quantity change moves only the difference; a service
# line holds no stock; an item whose stock is not kept may go below zero.
have=$(sql "$stock" <<'EOF'
insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (10, 'BAR', 1, 2, 'M', 1);
execute procedure MAGAZYN_MODYFIKACJA('S', 10, -1);
update PXD_KOSZYK set ILOSC = 5 where ID = 10;
execute procedure MAGAZYN_MODYFIKACJA('S', 10, -1);
select ILOSC from MAGAZYN where ID = 1;
insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (11, 'BAR', 1, 1, 'U', 1);
execute procedure MAGAZYN_MODYFIKACJA('S', 11, -1);
select count(*) from MAGAZYN_IDENTF_DOK where ID_DOK_POZ = 11;
insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (12, 'BAR', 1, 3, 'M', 3);
execute procedure MAGAZYN_MODYFIKACJA('S', 12, -1);
select ILOSC from MAGAZYN where ID = 3;
rollback;
EOF
)
expect "re-booking, service lines and stock that is not kept" "$have" "5.0000
0
-3.0000"

# A shortage of a kept item is refused with BRAK_TOWARU and changes nothing.
have=$(sql "$stock" <<'EOF'
insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (20, 'BAR', 1, 4, 'M', 2);
execute procedure MAGAZYN_MODYFIKACJA('S', 20, -1);
update PXD_KOSZYK set ILOSC = 6 where ID = 20;
set term ^;
execute block returns (WYNIK varchar(30)) as
begin
  WYNIK = 'booked';
  begin
    execute procedure MAGAZYN_MODYFIKACJA('S', 20, -1);
    when exception BRAK_TOWARU do WYNIK = 'BRAK_TOWARU';
  end
  suspend;
end^
set term ;^
select ILOSC from MAGAZYN where ID = 2;
select count(*) || ' ' || sum(ILOSC) from MAGAZYN_IDENTF_DOK where TYP_DOK = 'S' and ID_DOK_POZ = 20;
rollback;
EOF
)
expect "a shortage raises BRAK_TOWARU and keeps the earlier booking" "$have" "BRAK_TOWARU
1.0000
1 4.0000"

out=$( { echo "insert into PXD_KOSZYK (ID, ID_SPRZEDAZY, STOLIK, ILOSC, TYP, ID_MAG) values (21, 'BAR', 1, 50, 'M', 1);"
         echo "execute procedure MAGAZYN_MODYFIKACJA('S', 21, -1);"; } |
       isql-fb -q -ch UTF8 -user SYSDBA "$stock" 2>&1)
if grep -q "Brak towaru na magazynie: Cola" <<<"$out"; then
  pass "the shortage message names the goods"
else fail "shortage message"; echo "$out" >&2; fi

out=$(echo "execute procedure MAGAZYN_MODYFIKACJA('X', 1, -1);" |
      isql-fb -q -ch UTF8 -user SYSDBA "$stock" 2>&1)
grep -q "NIEZNANY_TYP_DOK" <<<"$out" && pass "an unknown document type is refused" ||
  { fail "unknown document type"; echo "$out" >&2; }
}

# -------------------------------------------------------- document locks
section_locks() {
need "$db"
# The second attachment is opened by EXECUTE STATEMENT ON EXTERNAL; its
# transaction lives as long as this session's own and ends with it.
quoted=${db//\'/\'\'\'\'}
have=$(sql "$db" <<EOF
insert into KOMPUTERY_OPIS (MAC, OPIS) values ('AA-BB-CC', 'Bar przy basenie');
insert into OPERATORZY (ID, NAZWISKO, WAZNOSC_HASLA) values (7, 'Kowalska Anna', current_date);
commit;
set transaction read committed record_version no wait;
set term ^;
execute block as
begin
  execute statement 'insert into UNIKATY (UNIKAT, ID_DOK, MAC, OPERATOR) values (''PXDsp_BAR'', 5, ''AA-BB-CC'', 7)'
    on external '$quoted' as user 'SYSDBA' password 'masterkey';
end^
set term ;^
select 'held ' || UA.MAC || ' ' || UA.OPERATOR from UNIKATY_AKTYWNE UA where UA.UNIKAT = 'PXDsp_BAR' and UA.ID_DOK = 5;
select 'rows seen ' || count(*) from UNIKATY;
select KO.OPIS || ' / ' || O.NAZWISKO from UNIKATY_AKTYWNE UA
  left join KOMPUTERY_OPIS KO on KO.MAC = UA.MAC and trim(KO.OPIS) <> trim(KO.MAC)
  left join OPERATORZY O on O.ID = UA.OPERATOR
  where UA.UNIKAT = 'PXDsp_BAR' and UA.ID_DOK = 5;
set term ^;
execute block returns (WYNIK varchar(30)) as
begin
  WYNIK = 'taken';
  begin
    insert into UNIKATY (UNIKAT, ID_DOK, MAC, OPERATOR) values ('PXDsp_BAR', 5, 'DD-EE', 1);
    when any do WYNIK = 'refused';
  end
  suspend;
end^
set term ;^
select 'listed ' || count(*) from UNIKATY_AKTYWNE where UNIKAT = 'PXDsp_BAR';
rollback;
set transaction read committed record_version no wait;
select 'after release ' || count(*) from UNIKATY_AKTYWNE;
execute procedure UNIKATY_CZYSC;
commit;
select 'after clean-up ' || count(*) from UNIKATY_AKTYWNE;
EOF
)
expect "UNIKATY_AKTYWNE shows another attachment's open lock and forgets it when it ends" "$have" \
"held AA-BB-CC 7
rows seen 0
Bar przy basenie / Kowalska Anna
refused
listed 1
after release 0
after clean-up 0"

# The caller's own lock is listed too, and a lock taken again after a
# release is listed once, with its new holder.
have=$(sql "$db" <<'EOF'
set transaction read committed record_version no wait;
insert into UNIKATY (UNIKAT, ID_DOK, MAC, OPERATOR) values ('MAG_SPIS', 1, 'AA', 1);
select 'own ' || count(*) from UNIKATY_AKTYWNE where UNIKAT = 'MAG_SPIS';
rollback;
set transaction read committed record_version no wait;
insert into UNIKATY (UNIKAT, ID_DOK, MAC, OPERATOR) values ('MAG_SPIS', 1, 'BB', 2);
select 'entries ' || count(*) || ' ' || min(MAC) from UNIKATY_AKTYWNE where UNIKAT = 'MAG_SPIS';
rollback;
EOF
)
expect "own locks are listed; a retaken lock has one entry" "$have" "own 1
entries 1 BB"
}

# -------------------------------------------------------------- demo data
section_demo() {
need "$demo" --demo
have=$(sql "$demo" <<'EOF'
select 'operators ' || count(*) from OPERATORZY where WYLACZONE = 'N' and HASLO is not null;
select 'rights ' || count(*) from OPERATORZY_PRAWA where ID_PRAWA = 149;
select 'groups ' || count(distinct GRUPA) from (select GRUPA from MAGAZYN union all select GRUPA from USLUGI) where GRUPA is not null;
select 'optional ' || count(*) from USLUGI_POWIAZANE where OPCJE_GRUPA = 'O';
select 'patients in rooms ' || count(*) from KURACJUSZE where ID_POKOJU1 is not null and ARCHIWALNY = 'N';
select 'passes ' || count(*) from KARNET_KWOTOWY where AKTYWNY = 'T' and WAZNOSC_DO >= current_date and KWOTA_DO_WYKORZYSTANIA > 0;
select 'pools ' || count(*) from BASEN_MINUTOWY B join BASEN_RFID R on R.ZETON = B.KLUCZ;
select 'next goods id ' || gen_id(MAGAZYN_ID_GEN, 0) from RDB$DATABASE;
select NAZWISKO_IMIE from KURACJUSZE where ID = 6;
EOF
)
expect "demo data" "$have" "operators 4
rights 5
groups 49
optional 2
patients in rooms 6
passes 2
pools 2
next goods id 109
Dąbrowski Marek"

# The demo password hash is DES crypt of the upper-cased password with the
# salt made of its last and first character.
have=$(sql "$demo" <<<"select HASLO from OPERATORZY where ID = 2;")
if command -v /usr/bin/python3 >/dev/null; then
  want=$(/usr/bin/python3 -W ignore -c 'import crypt; print(crypt.crypt("1111", "11"))' 2>/dev/null)
  expect "demo password hash" "$have" "$want"
fi

# A pass debit larger than its balance is refused.
out=$(echo "update KARNET_KWOTOWY set KWOTA_DO_WYKORZYSTANIA = KWOTA_DO_WYKORZYSTANIA - 50.01 where NUMER = 1002;" |
      isql-fb -q -ch UTF8 -user SYSDBA "$demo" 2>&1)
grep -q "KARNET_KWOTOWY_SALDO" <<<"$out" && pass "a pass cannot go below zero" ||
  { fail "pass balance check"; echo "$out" >&2; }
}

# -------------------------------------------------------------------- plans
# On a database holding years of documents, with statistics computed as the
# demo script computes them, every numbering query reads its last number
# through an index ending in NR and the day's reports find the day by index.
section_plans() {
local big="$T/plans.fdb"
need "$big"
gfix -w async -user SYSDBA "$big" >/dev/null 2>&1
sql "$big" >"$T/out" <<'EOF2'
SET TERM ^ ;
EXECUTE BLOCK AS
  DECLARE I INTEGER = 1;
  DECLARE ID INTEGER;
  DECLARE M SMALLINT;
  DECLARE R SMALLINT;
  DECLARE D TIMESTAMP;
BEGIN
  WHILE (I <= 6000) DO BEGIN
    M = MOD(I, 12) + 1;
    R = 2020 + MOD(I / 12, 6);
    D = DATEADD(-I * 97 MINUTE TO TIMESTAMP '2026-01-01 00:00');
    INSERT INTO DET_NAG (FIRMA, NR, ROK, MIESIAC, SERIA, NETTO, VAT, DATA_WPISU)
      VALUES (1 + MOD(:I, 2), :I, :R, :M, 'PA', 10, 2.3, :D) RETURNING ID INTO :ID;
    INSERT INTO DET_NAG_PL (ID_NAG, RODZAJ, KWOTA) VALUES (:ID, 'G', 12.3);
    IF (MOD(I, 3) = 0) THEN
      INSERT INTO KASA (NR, ROK, TYP, KWOTA, ID_TRANZAKCJI, TYP_TRANZAKCJI, SERIA, FIRMA, DATA)
        VALUES (:I, :R, 'KP', 12.3, :ID, 'PD', 'PA', 1, :D);
    IF (MOD(I, 3) = 1) THEN
      INSERT INTO WZ_NAG (FIRMA, NR, ROK, MIESIAC, SERIA) VALUES (1, :I, :R, :M, 'PA');
    IF (MOD(I, 50) = 0) THEN
      INSERT INTO DET_ANUL (ID_NAG, DATA_ANULACJI, ANULOWAL) VALUES (:ID, :D, 1);
    I = I + 1;
  END
END^
SET TERM ; ^
COMMIT;
EOF2
sql "$big" <"$root/sql/99-statistics.sql" >>"$T/out"
[ -s "$T/out" ] && { fail "generating documents"; cat "$T/out" >&2; return; }

# The program's numbering statements as the statement list holds them.
local numbering
numbering=$(grep -i '^select max(NR)' "$here/statements.sql")
[ "$(wc -l <<<"$numbering")" -ge 3 ] || fail "numbering statements not found in statements.sql"
local plans
plans=$( { echo "SET PLANONLY ON;"; sed -E 's/:[A-Za-z_][A-Za-z0-9_]*/?/g' <<<"$numbering"; } | sql "$big")
expect "numbering plans" "$(sort <<<"$plans")" "PLAN (DET_NAG ORDER DET_NAG_NR)
PLAN (KASA ORDER KASA_NR)
PLAN (WZ_NAG ORDER WZ_NAG_NR)"

# The daily report's receipts, its cancelled receipts and its cash documents; the sales
# history's day, which must not walk the series in the order of its numbers.
plans=$(sql "$big" <<'EOF2'
SET PLANONLY ON;
select sum(PL.KWOTA) from DET_NAG N join DET_NAG_PL PL on PL.ID_NAG = N.ID where N.SERIA = ? and N.FIRMA = ? and N.DATA_WPISU >= cast(? as timestamp) and N.DATA_WPISU < cast(? as timestamp);
select N.NR from DET_NAG N join DET_ANUL A on A.ID_NAG = N.ID where A.DATA_ANULACJI >= cast(? as timestamp) and A.DATA_ANULACJI < cast(? as timestamp) and N.SERIA = ? and N.FIRMA = ? order by A.DATA_ANULACJI, N.NR;
select sum(KS.KWOTA) from KASA KS where KS.DATA >= cast(? as timestamp) and KS.DATA < cast(? as timestamp) and KS.SERIA = ? and KS.FIRMA = ?;
select D.ID from DET_NAG D left join DET_ANUL A on A.ID_NAG = D.ID where D.DATA_WPISU between ? and ? and D.SERIA = ? and D.FIRMA = ? order by D.ROK desc, D.MIESIAC desc, D.NR desc;
EOF2
)
# Keys' own index names carry a number that depends on the order of creation.
plans=$(sed -E 's/(RDB[$](PRIMARY|FOREIGN))[0-9]+/\1/g' <<<"$plans")
expect "report plans" "$plans" "PLAN JOIN (N INDEX (DET_NAG_DATA_WPISU), PL INDEX (RDB\$FOREIGN))
PLAN SORT (JOIN (A INDEX (DET_ANUL_DATA), N INDEX (RDB\$PRIMARY)))
PLAN (KS INDEX (KASA_DATA))
PLAN SORT (JOIN (D INDEX (DET_NAG_DATA_WPISU), A INDEX (RDB\$PRIMARY)))"
}

# Sections to run: all by default, or those named on the command line.
for section in "${@:-create objects procedures stock locks demo plans}"; do
  for s in $section; do
    if declare -F "section_$s" >/dev/null; then "section_$s"; else fail "no section $s"; fi
  done
done

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all checks passed"
