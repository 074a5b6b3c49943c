#pragma once
#include <QString>

// A small schema of the layer's tests: one table with a column of every kind the program uses.
inline QString dbTestSchema() {
  return QStringLiteral(R"(
create table towary (
  id integer not null primary key,
  nazwa varchar(30) not null,
  opis varchar(30),
  cena numeric(15,2),
  ilosc numeric(15,4),
  waga double precision,
  data_d date,
  czas time,
  stempel timestamp,
  kod char(4),
  notatka blob sub_type text,
  dane blob sub_type binary,
  surowe varchar(10) character set octets,
  krotki varchar(5)
);
create sequence towary_gen;
create procedure podwoj (a integer, s varchar(20)) returns (b integer, t varchar(40)) as
begin
  b = a * 2;
  t = s || ' ąę';
end;
create procedure licz_do (n integer) returns (i integer) as
begin
  i = 1;
  while (i <= n) do
  begin
    suspend;
    i = i + 1;
  end
end;
)");
}
