/* Baskets of tables, patients and pool accounts, the journal of dropped
   lines, patients and their rooms. Columns copied from a basket row into
   another table keep the same domain there; the baskets keep the types the
   program declares for their lines (quantity, price and discount with two
   decimals). */

/* One row per open line of a table's basket. STOLIK: 1 to 245 a restaurant
   table, negative a workstation's counter basket. */
CREATE TABLE PXD_KOSZYK (
  ID                   INTEGER NOT NULL PRIMARY KEY,
  ID_SPRZEDAZY         VARCHAR(4) NOT NULL,
  STOLIK               SMALLINT NOT NULL,
  ILOSC                D_ILOSC_KOSZYKA,
  J_M                  D_JM,
  CENA                 D_KWOTA_KOSZYKA,
  VAT_SPRZ             SMALLINT,
  VAT_SPRZ_OPIS        D_VAT_OPIS,
  RABAT                D_PROCENT_KOSZYKA DEFAULT 0,
  PKWIU                VARCHAR(30),
  NUMER                D_NUMER,
  NAZWA                D_NAZWA,
  KONTO_KSIEGOWE       D_KONTO,
  KONTO_VATU           D_KONTO,
  ID_MAG               INTEGER,
  TYP                  D_FLAGA,
  MODYFIKACJA_CENY     D_FLAGA,
  CENA_ZAK_WARZONA     D_CENA4_KOSZYKA,
  DATA_WPISU           TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  KOMPUTER             D_KOMPUTER,
  /* the operator's name as the login gives it, uncut */
  OPERATOR             VARCHAR(50),
  K_MAGAZYNOWE         D_KONTO,
  K_ROZLICZENIA_ZAKUPU D_KONTO,
  ID_GRUPOWANIA        INTEGER,
  WYDRUK_NR            INTEGER,
  SERIA                D_SERIA,
  WYDRUK               D_FLAGA DEFAULT 'N',
  KOLEJNOSC            D_FLAGA DEFAULT '1',
  FIRMA                INTEGER,
  WYDRUK_OPIS          VARCHAR(500),
  PODRACHUNEK          D_FLAGA
);
CREATE INDEX PXD_KOSZYK_STOLIK ON PXD_KOSZYK (ID_SPRZEDAZY, STOLIK);

CREATE TABLE PXD_KOSZYK_POW (
  ID                   INTEGER NOT NULL PRIMARY KEY,
  ID_PXD_KOSZYK        INTEGER NOT NULL REFERENCES PXD_KOSZYK (ID) ON DELETE CASCADE,
  ID_MAG               INTEGER NOT NULL,
  ILOSC                D_ILOSC,
  CENA_SPRZ_NETTO      D_KWOTA,
  CENA_ZAK_WARZONA     D_CENA4,
  VAT_SPRZ             D_PROCENT,
  VAT_SPRZ_OPIS        D_VAT_OPIS NOT NULL,
  K_MAGAZYNOWE         D_KONTO,
  K_ROZLICZENIA_ZAKUPU D_KONTO
);

/* A kitchen order ticket, recorded and committed before its job is sent to the print
   server; the job's title carries "bon " + ID, so a workstation started again settles it
   from the server's job list. STAN: "P" recorded, its lines not marked (the job may or may
   not have reached the server); "S" taken by the server, its lines marked, the job
   followed; "K" printed; "A" ended unprinted, its lines put back as they were read.
   NR: the order number its new lines get (0: none). ZADANIE: the job's id once known. */
CREATE TABLE PXD_BONY_KUCHNI (
  ID            INTEGER NOT NULL PRIMARY KEY,
  ID_SPRZEDAZY  VARCHAR(4) NOT NULL,
  STOLIK        SMALLINT NOT NULL,
  BONOWNIK      VARCHAR(130) NOT NULL,
  KOLEJKA       VARCHAR(130),
  KOMPUTER      D_KOMPUTER NOT NULL,
  NR            INTEGER DEFAULT 0 NOT NULL,
  ZADANIE       INTEGER,
  STAN          D_FLAGA DEFAULT 'P' NOT NULL,
  NAZWA_STOLIKA VARCHAR(100),
  DATA_WPISU    TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);
CREATE INDEX PXD_BONY_KUCHNI_STAN ON PXD_BONY_KUCHNI (ID_SPRZEDAZY, STAN);

/* The basket lines a ticket prints. NOWA: "T" the line had no order number when read.
   WYDRUK: the print request the ticket answers ("Z", "W" or "T"), null for none. No key
   to PXD_KOSZYK: a line may be paid and gone before its ticket is settled. */
CREATE TABLE PXD_BONY_KUCHNI_POZ (
  ID_BONU       INTEGER NOT NULL REFERENCES PXD_BONY_KUCHNI (ID) ON DELETE CASCADE,
  ID_KOSZYKA    INTEGER NOT NULL,
  NOWA          D_FLAGA DEFAULT 'N' NOT NULL,
  WYDRUK        D_FLAGA,
  PRIMARY KEY (ID_BONU, ID_KOSZYKA)
);

/* What each ticket told the kitchen of each basket line: ILOSC the portions it printed,
   WCZESNIEJSZA "T" when the line was shown struck out as an earlier order (it told nothing
   new). What a line still has to send is its quantity less what the tickets that did not
   end unprinted told; a line split or moved takes its rows with it. */
CREATE TABLE PXD_BONY_KUCHNI_ILOSCI (
  ID_BONU       INTEGER NOT NULL REFERENCES PXD_BONY_KUCHNI (ID) ON DELETE CASCADE,
  ID_KOSZYKA    INTEGER NOT NULL,
  ILOSC         D_ILOSC NOT NULL,
  WCZESNIEJSZA  D_FLAGA DEFAULT 'N' NOT NULL,
  PRIMARY KEY (ID_BONU, ID_KOSZYKA)
);
CREATE INDEX PXD_BONY_KUCHNI_ILOSCI_KOSZ ON PXD_BONY_KUCHNI_ILOSCI (ID_KOSZYKA);

/* What a ticket printed, so a repeat prints it again as it was: WIERSZE the printed rows
   (JSON: columns and rows), SERWER the print server that took its job (empty: unknown). */
CREATE TABLE PXD_BONY_KUCHNI_WYDRUK (
  ID_BONU       INTEGER NOT NULL PRIMARY KEY REFERENCES PXD_BONY_KUCHNI (ID) ON DELETE CASCADE,
  SERWER        VARCHAR(200),
  WIERSZE       BLOB SUB_TYPE TEXT
);

/* A person's answer whether the kitchen got a ticket whose fate the print server could not
   tell: any workstation acts on it, none asks again. ZADANIE: the job asked about (0: the
   server never named one); a repeat is a new job, asked about anew should it be lost too.
   ODPOWIEDZ: "T" the kitchen got it, "N" it did not (the job is cancelled where the server
   still knows it and the ticket goes again under the repeat heading). */
CREATE TABLE PXD_BONY_KUCHNI_ODP (
  ID_BONU       INTEGER NOT NULL REFERENCES PXD_BONY_KUCHNI (ID) ON DELETE CASCADE,
  ZADANIE       INTEGER DEFAULT 0 NOT NULL,
  ODPOWIEDZ     D_FLAGA NOT NULL,
  KOMPUTER      D_KOMPUTER,
  DATA_WPISU    TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (ID_BONU, ZADANIE)
);

/* The receipt header a card payment is taken for on a bill, written and committed
   before the terminal is asked and deleted by the commit of that receipt: money the
   terminal took is found again on the next try, after a restart too. */
CREATE TABLE PXD_KOSZYK_KARTA (
  ID_SPRZEDAZY         VARCHAR(4) NOT NULL,
  STOLIK               SMALLINT NOT NULL,
  ID_NAG               INTEGER NOT NULL,
  PRIMARY KEY (ID_SPRZEDAZY, STOLIK)
);

/* The basket lines a reservation of PXD_KOSZYK_KARTA was taken for: while the terminal
   holds money for them, they leave their table only on that receipt. No key to
   PXD_KOSZYK: a line removed elsewhere must show as gone, not block the removal. */
CREATE TABLE PXD_KOSZYK_KARTA_POZ (
  ID_NAG               INTEGER NOT NULL,
  ID_PXD_KOSZYK        INTEGER NOT NULL,
  PRIMARY KEY (ID_NAG, ID_PXD_KOSZYK)
);

/* A card payment request whose result is not known: written and committed before the
   request goes to the terminal, deleted once its answer is recorded in KARTA_POTW_ZAPL.
   A row left (a lost or unreadable answer, a crash) means the card may have been charged:
   every later attempt for the document asks first. RODZAJ and ID_POW as in KARTA_POTW_ZAPL. */
CREATE TABLE KARTA_PROBY (
  ID                   INTEGER NOT NULL PRIMARY KEY,
  RODZAJ               D_FLAGA NOT NULL,
  ID_POW               INTEGER NOT NULL,
  KWOTA                D_KWOTA NOT NULL,
  TERMINAL             VARCHAR(80),
  KOMP                 D_KOMPUTER,
  OPERATOR             INTEGER,
  DATA                 TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL
);
CREATE INDEX KARTA_PROBY_DOK ON KARTA_PROBY (RODZAJ, ID_POW);

/* Lines removed from or reduced on a bill. ED_US: "E" reduced, "U" deleted. */
CREATE TABLE PXD_SPADY (
  ID            INTEGER NOT NULL PRIMARY KEY,
  CENA          D_KWOTA,
  DATA_ORGINALU TIMESTAMP,
  DATA_WPISU    TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL,
  ILOSC         D_ILOSC,
  NAZWA         D_NAZWA,
  OPERATOR      VARCHAR(50),
  PRZYCZYNA     VARCHAR(100),
  STOLIK        SMALLINT,
  WYDRUK_NR     INTEGER,
  ED_US         D_FLAGA,
  BAR           VARCHAR(4)
);

/* buildings; ID -1 stands for walk-in patients */
CREATE TABLE OBIEKTY (
  ID            INTEGER NOT NULL PRIMARY KEY,
  NAZWA         VARCHAR(50),
  SKROT         VARCHAR(10)
);

CREATE TABLE POKOJE (
  ID            INTEGER NOT NULL PRIMARY KEY,
  NUMER         VARCHAR(10) NOT NULL,
  OBIEKT        INTEGER REFERENCES OBIEKTY (ID)
);

CREATE TABLE TYP_POBYTU (
  ID            INTEGER NOT NULL PRIMARY KEY,
  NAZWA         VARCHAR(50),
  FIRMA         INTEGER
);

CREATE TABLE KURACJUSZE (
  ID             INTEGER NOT NULL PRIMARY KEY,
  NAZWISKO       VARCHAR(30) NOT NULL,
  IMIE           VARCHAR(30) NOT NULL,
  NAZWISKO_IMIE  VARCHAR(61) COMPUTED BY (NAZWISKO || ' ' || IMIE),
  OD_            DATE,
  DATA_WYJAZDU   DATE,
  ID_POKOJU1     INTEGER REFERENCES POKOJE (ID) ON DELETE SET NULL,
  TYP_POBYTU     INTEGER REFERENCES TYP_POBYTU (ID),
  KLUCZ_RFID     VARCHAR(30),
  OCENA          SMALLINT,
  /* "N" current, "A" archived */
  ARCHIWALNY     D_FLAGA DEFAULT 'N' NOT NULL,
  BLOKUJ_KOSZYK  D_FLAGA DEFAULT 'N' NOT NULL,
  LIMIT_KOSZYKA  D_KWOTA DEFAULT 0 NOT NULL,
  ZDJECIE        BLOB SUB_TYPE 0
);

CREATE TABLE KURACJUSZE_KOSZYK (
  ID                   INTEGER NOT NULL PRIMARY KEY,
  ID_KURACJUSZA        INTEGER NOT NULL REFERENCES KURACJUSZE (ID) ON DELETE CASCADE,
  CENA                 D_KWOTA_KOSZYKA,
  CENA_ZAK_WARZONA     D_CENA4_KOSZYKA,
  DATA_WPISU           TIMESTAMP DEFAULT CURRENT_TIMESTAMP,
  ID_GRUPOWANIA        INTEGER,
  ID_MAG               INTEGER,
  ILOSC                D_ILOSC_KOSZYKA,
  J_M                  D_JM,
  K_MAGAZYNOWE         D_KONTO,
  K_ROZLICZENIA_ZAKUPU D_KONTO,
  KOMPUTER             D_KOMPUTER,
  KONTO_KSIEGOWE       D_KONTO,
  KONTO_VATU           D_KONTO,
  MODYFIKACJA_CENY     D_FLAGA,
  NAZWA                D_NAZWA,
  NUMER                D_NUMER,
  OPERATOR             D_OPERATOR,
  PKWIU                VARCHAR(30),
  RABAT                D_PROCENT_KOSZYKA DEFAULT 0,
  SERIA                D_SERIA,
  TYP                  D_FLAGA,
  VAT_SPRZ             SMALLINT,
  VAT_SPRZ_OPIS        D_VAT_OPIS,
  ZAZNACZONY           D_FLAGA DEFAULT 'N'
);
CREATE INDEX KURACJUSZE_KOSZYK_KUR ON KURACJUSZE_KOSZYK (ID_KURACJUSZA);

CREATE TABLE KURACJUSZE_KOSZYK_POW (
  ID                   INTEGER NOT NULL PRIMARY KEY,
  ID_KURACJUSZE_KOSZYK INTEGER NOT NULL REFERENCES KURACJUSZE_KOSZYK (ID) ON DELETE CASCADE,
  CENA_SPRZ_NETTO      D_KWOTA,
  CENA_ZAK_WARZONA     D_CENA4,
  ID_MAG               INTEGER NOT NULL,
  ILOSC                D_ILOSC,
  K_MAGAZYNOWE         D_KONTO,
  K_ROZLICZENIA_ZAKUPU D_KONTO,
  VAT_SPRZ             D_PROCENT,
  VAT_SPRZ_OPIS        D_VAT_OPIS
);

/* open pool accounts by their token number */
CREATE TABLE BASEN_MINUTOWY (
  ID            INTEGER NOT NULL PRIMARY KEY,
  KLUCZ         VARCHAR(11) NOT NULL,
  ST            TIMESTAMP DEFAULT CURRENT_TIMESTAMP NOT NULL
);

/* wristband card codes and their token numbers */
CREATE TABLE BASEN_RFID (
  RFID          VARCHAR(30) NOT NULL PRIMARY KEY,
  ZETON         VARCHAR(11) NOT NULL
);

CREATE TABLE BASEN_KOSZYK (
  ID                   INTEGER NOT NULL PRIMARY KEY,
  ID_BASEN             INTEGER NOT NULL REFERENCES BASEN_MINUTOWY (ID) ON DELETE CASCADE,
  ILOSC                D_ILOSC_KOSZYKA,
  J_M                  D_JM,
  CENA                 D_KWOTA_KOSZYKA,
  VAT_SPRZ_OPIS        D_VAT_OPIS,
  RABAT                D_PROCENT_KOSZYKA DEFAULT 0,
  PKWIU                VARCHAR(30),
  NUMER                D_NUMER,
  NAZWA                D_NAZWA,
  KONTO_KSIEGOWE       D_KONTO,
  KONTO_VATU           D_KONTO,
  ID_MAG               INTEGER,
  TYP                  D_FLAGA,
  MODYFIKACJA_CENY     D_FLAGA,
  CENA_ZAK_WARZONA     D_CENA4_KOSZYKA,
  K_MAGAZYNOWE         D_KONTO,
  K_ROZLICZENIA_ZAKUPU D_KONTO,
  ID_GRUPOWANIA        INTEGER,
  DATA_WPISU           TIMESTAMP DEFAULT CURRENT_TIMESTAMP
);

CREATE TABLE BASEN_KOSZYK_POW (
  ID                   INTEGER NOT NULL PRIMARY KEY,
  ID_BASEN_KOSZYK      INTEGER NOT NULL REFERENCES BASEN_KOSZYK (ID) ON DELETE CASCADE,
  ID_MAG               INTEGER NOT NULL,
  CENA_SPRZ_NETTO      D_KWOTA,
  VAT_SPRZ_OPIS        D_VAT_OPIS,
  VAT_SPRZ             D_PROCENT,
  ILOSC                D_ILOSC,
  K_MAGAZYNOWE         D_KONTO,
  K_ROZLICZENIA_ZAKUPU D_KONTO,
  CENA_ZAK_WARZONA     D_CENA4
);

COMMIT;
