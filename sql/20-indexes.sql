/* Indexes for years of sales. Every numbering query takes the last number
   through an index that ends in NR, descending, so it reads one key however
   many documents the series holds; the reports find a day through an index
   on the date they filter by.
   The month stands before the year: an index in the order of the history's
   "order by ROK desc, MIESIAC desc, NR desc" would tempt the optimizer to
   walk every receipt of the series in that order instead of finding the day. */

CREATE DESCENDING INDEX DET_NAG_NR ON DET_NAG (FIRMA, SERIA, MIESIAC, ROK, NR);
CREATE DESCENDING INDEX KASA_NR ON KASA (TYP, SERIA, ROK, FIRMA, NR);
CREATE DESCENDING INDEX WZ_NAG_NR ON WZ_NAG (FIRMA, SERIA, MIESIAC, ROK, NR);

CREATE INDEX DET_ANUL_DATA ON DET_ANUL (DATA_ANULACJI);
CREATE INDEX KASA_DATA ON KASA (DATA);
CREATE INDEX FK_NAG_DATA_WPISU ON FK_NAG (DATA_WPISU);
CREATE INDEX FK_NAG_DATA_WYSTAWIENIA ON FK_NAG (DATA_WYSTAWIENIA);
CREATE INDEX KS_NAG_DATA ON KS_NAG (DATA);
CREATE INDEX KS_NAG_DATA_WPISU ON KS_NAG (DATA_WPISU);
CREATE INDEX NOTY_KS_NAG_DATA ON NOTY_KS_NAG (DATA_WYSTAWIENIA);
CREATE INDEX KARNET_DOLADOANIA_DATA ON KARNET_DOLADOANIA (DATA);
CREATE INDEX KARNETY_KOREKTY_PL_DATA ON KARNETY_KOREKTY_PLATNOSCI (DATA_SPRZEDAZY);
CREATE INDEX KURACJUSZE_KOSZYK_DATA ON KURACJUSZE_KOSZYK (DATA_WPISU);

COMMIT;
