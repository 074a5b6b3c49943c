/* Warehouses, goods, services and their related goods, and the stock links
   of document rows. */

/* TYP: "M" or "Z" goods warehouse, "U" services warehouse */
CREATE TABLE MAGAZYNY_SPIS (
  ID            INTEGER NOT NULL PRIMARY KEY,
  NAZWA         VARCHAR(50) NOT NULL,
  TYP           D_FLAGA NOT NULL,
  FIRMA         INTEGER,
  REJESTR       D_SERIA,
  K_MAGAZYNOWE  D_KONTO
);

/* Goods, one row per item of a warehouse; ILOSC is the stock on hand. */
CREATE TABLE MAGAZYN (
  ID               INTEGER NOT NULL PRIMARY KEY,
  MAGAZYN          INTEGER NOT NULL,
  NAZWA            D_NAZWA NOT NULL,
  NUMER            D_NUMER,
  GRUPA            D_FLAGA,
  KRESKOWY         VARCHAR(30),
  JM               D_JM,
  CENA_SPRZEDAZY   D_KWOTA DEFAULT 0 NOT NULL,
  CENA_WARZONA     D_CENA4 DEFAULT 0 NOT NULL,
  /* the VAT rate as text: "23", "8", "zw" */
  VAT_SPRZ         D_VAT_OPIS NOT NULL,
  PKWIU            VARCHAR(30),
  KONTO_KSIEGOWE   D_KONTO,
  KONTO_VATU       D_KONTO,
  KONTO_KWS        D_KONTO,
  MODYFIKACJA_CENY D_FLAGA DEFAULT 'N' NOT NULL,
  ID_GRUPOWANIA    INTEGER,
  WYLACZONE        D_FLAGA DEFAULT 'N' NOT NULL,
  MAX_RABAT        D_PROCENT DEFAULT 0 NOT NULL,
  RABAT_KARNET     D_PROCENT,
  ILOSC            D_ILOSC DEFAULT 0 NOT NULL,
  ILOSC_DOM_SPRZ   D_ILOSC DEFAULT 1,
  /* kitchen printer */
  BONOWNIK         VARCHAR(130),
  /* when the weighted purchase price was last recalculated */
  OZCW             TIMESTAMP,
  /* "T": the stock may not go below zero */
  KONTROLA_STANU   D_FLAGA DEFAULT 'T' NOT NULL
);
CREATE INDEX MAGAZYN_MAGAZYN_GRUPA ON MAGAZYN (MAGAZYN, GRUPA);
CREATE INDEX MAGAZYN_KRESKOWY ON MAGAZYN (KRESKOWY);

/* Services; ILOSC is the default quantity of a sale. */
CREATE TABLE USLUGI (
  ID               INTEGER NOT NULL PRIMARY KEY,
  MAGAZYN          INTEGER NOT NULL,
  NAZWA            D_NAZWA NOT NULL,
  NUMER            D_NUMER,
  GRUPA            D_FLAGA,
  JM               D_JM,
  CENA             D_KWOTA DEFAULT 0 NOT NULL,
  VAT_OPIS         D_VAT_OPIS NOT NULL,
  PKWIU            VARCHAR(30),
  KONTO_KSIEGOWE   D_KONTO,
  KONTO_VATU       D_KONTO,
  MODYFIKACJA_CENY D_FLAGA DEFAULT 'N' NOT NULL,
  ID_GRUPOWANIA    INTEGER,
  MAX_RABAT        D_PROCENT DEFAULT 0 NOT NULL,
  RABAT_KARNET     D_PROCENT,
  ILOSC            D_ILOSC DEFAULT 1,
  BONOWNIK         VARCHAR(130)
);
CREATE INDEX USLUGI_MAGAZYN_GRUPA ON USLUGI (MAGAZYN, GRUPA);

/* Goods a service consumes. OPCJE_GRUPA: "N" always taken, "O" optional
   extras, any other character a group to choose from. */
CREATE TABLE USLUGI_POWIAZANE (
  ID            INTEGER NOT NULL PRIMARY KEY,
  ID_USLUGI     INTEGER NOT NULL REFERENCES USLUGI (ID) ON DELETE CASCADE,
  ID_MAGAZYNU   INTEGER NOT NULL REFERENCES MAGAZYN (ID) ON DELETE CASCADE,
  ILOSC         D_ILOSC DEFAULT 1 NOT NULL,
  OPCJE_GRUPA   D_FLAGA DEFAULT 'N' NOT NULL,
  WYLACZONA     D_FLAGA DEFAULT 'N' NOT NULL,
  KOLEJNOSC     SMALLINT DEFAULT 0
);

/* Stock booked for a document row, by (document type, row). Types:
   S/T basket row/related row, W/V goods issue, K/L patient basket,
   D/H receipt. */
CREATE TABLE MAGAZYN_IDENTF_DOK (
  ID            INTEGER NOT NULL PRIMARY KEY,
  TYP_DOK       D_FLAGA NOT NULL,
  ID_DOK_POZ    INTEGER NOT NULL,
  ID_MAG        INTEGER NOT NULL,
  ID_IDENTF     INTEGER,
  ILOSC         D_ILOSC NOT NULL
);
CREATE INDEX MAGAZYN_IDENTF_DOK_POZ ON MAGAZYN_IDENTF_DOK (TYP_DOK, ID_DOK_POZ);

/* Stock changes of this attachment since the last clean-up. */
CREATE GLOBAL TEMPORARY TABLE MAGAZYN_TMP (
  ID_MAG        INTEGER NOT NULL,
  ILOSC         D_ILOSC
) ON COMMIT PRESERVE ROWS;

COMMIT;
