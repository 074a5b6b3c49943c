/* Procedures of the shared database that the point of sale calls.
   Bodies are wrapped in SET TERM, as isql needs. */

CREATE EXCEPTION BRAK_TOWARU 'Brak towaru na magazynie';
CREATE EXCEPTION NIEZNANY_TOWAR 'Nie odnaleziono kartoteki towaru';
CREATE EXCEPTION NIEZNANY_TYP_DOK 'Nieznany typ dokumentu magazynowego';
COMMIT;

SET TERM ^ ;

/* The goods a document row holds in stock now: the row's own goods, or for a
   related row its goods times the quantity of the line it belongs to. A row
   that no longer exists, or a service line, holds nothing. For "L" the id is
   the patient basket row, and all its related rows count. */
CREATE PROCEDURE MAGAZYN_WIERSZ (TYP_DOK CHAR(1), ID_DOK_POZ INTEGER)
RETURNS (ID_MAG INTEGER, ILOSC NUMERIC(15,4))
AS
BEGIN
  IF (TYP_DOK = 'S') THEN
    FOR SELECT K.ID_MAG, K.ILOSC FROM PXD_KOSZYK K
        WHERE K.ID = :ID_DOK_POZ AND K.TYP = 'M'
        INTO :ID_MAG, :ILOSC DO SUSPEND;
  ELSE IF (TYP_DOK = 'T') THEN
    FOR SELECT P.ID_MAG, P.ILOSC * K.ILOSC FROM PXD_KOSZYK_POW P
        JOIN PXD_KOSZYK K ON K.ID = P.ID_PXD_KOSZYK
        WHERE P.ID = :ID_DOK_POZ
        INTO :ID_MAG, :ILOSC DO SUSPEND;
  ELSE IF (TYP_DOK = 'W') THEN
    FOR SELECT W.ID_MAG, W.ILOSC FROM WZ_POZ W
        WHERE W.ID = :ID_DOK_POZ AND W.TYP = 'M'
        INTO :ID_MAG, :ILOSC DO SUSPEND;
  ELSE IF (TYP_DOK = 'V') THEN
    FOR SELECT P.ID_MAG, P.ILOSC * W.ILOSC FROM WZ_POZ_POW P
        JOIN WZ_POZ W ON W.ID = P.ID_WZ_POZ
        WHERE P.ID = :ID_DOK_POZ
        INTO :ID_MAG, :ILOSC DO SUSPEND;
  ELSE IF (TYP_DOK = 'K') THEN
    FOR SELECT K.ID_MAG, K.ILOSC FROM KURACJUSZE_KOSZYK K
        WHERE K.ID = :ID_DOK_POZ AND K.TYP = 'M'
        INTO :ID_MAG, :ILOSC DO SUSPEND;
  ELSE IF (TYP_DOK = 'L') THEN
    /* The move to a patient links related stock under the parent row's id. */
    FOR SELECT P.ID_MAG, P.ILOSC * K.ILOSC FROM KURACJUSZE_KOSZYK_POW P
        JOIN KURACJUSZE_KOSZYK K ON K.ID = P.ID_KURACJUSZE_KOSZYK
        WHERE K.ID = :ID_DOK_POZ
        INTO :ID_MAG, :ILOSC DO SUSPEND;
  ELSE IF (TYP_DOK = 'D') THEN
    FOR SELECT D.ID_MAG, D.ILOSC FROM DET_POZ D
        WHERE D.ID = :ID_DOK_POZ AND D.TYP = 'M'
        INTO :ID_MAG, :ILOSC DO SUSPEND;
  ELSE IF (TYP_DOK = 'H') THEN
    FOR SELECT P.ID_MAG, P.ILOSC * D.ILOSC FROM DET_POZ_POW P
        JOIN DET_POZ D ON D.ID = P.ID_DET_POZ
        WHERE P.ID = :ID_DOK_POZ
        INTO :ID_MAG, :ILOSC DO SUSPEND;
END^

/* Books the stock of one document row: gives back what its links held, then
   takes what the row holds now and links it to the row. An item whose stock
   is kept may not go below zero. Any exception undoes the whole call. */
CREATE PROCEDURE MAGAZYN_MODYFIKACJA (TYP_DOK CHAR(1), ID_DOK_POZ INTEGER, ID_IDENTF INTEGER)
AS
  DECLARE ID_MAG INTEGER;
  DECLARE ILE NUMERIC(15,4);
  DECLARE STAN NUMERIC(15,4);
  DECLARE KONTROLA CHAR(1);
  DECLARE NAZWA VARCHAR(130);
BEGIN
  IF (TYP_DOK IS NULL OR TYP_DOK NOT IN ('S', 'T', 'W', 'V', 'K', 'L', 'D', 'H')) THEN
    EXCEPTION NIEZNANY_TYP_DOK 'Nieznany typ dokumentu magazynowego: ' || coalesce(TYP_DOK, 'NULL');

  FOR SELECT L.ID_MAG, sum(L.ILOSC) FROM MAGAZYN_IDENTF_DOK L
      WHERE L.TYP_DOK = :TYP_DOK AND L.ID_DOK_POZ = :ID_DOK_POZ
      GROUP BY L.ID_MAG
      INTO :ID_MAG, :ILE DO
  BEGIN
    UPDATE MAGAZYN M SET M.ILOSC = M.ILOSC + :ILE WHERE M.ID = :ID_MAG;
    INSERT INTO MAGAZYN_TMP (ID_MAG, ILOSC) VALUES (:ID_MAG, :ILE);
  END
  DELETE FROM MAGAZYN_IDENTF_DOK L
    WHERE L.TYP_DOK = :TYP_DOK AND L.ID_DOK_POZ = :ID_DOK_POZ;

  FOR SELECT W.ID_MAG, sum(W.ILOSC) FROM MAGAZYN_WIERSZ(:TYP_DOK, :ID_DOK_POZ) W
      GROUP BY W.ID_MAG
      INTO :ID_MAG, :ILE DO
  BEGIN
    IF (ILE IS NOT NULL AND ILE <> 0) THEN
    BEGIN
      STAN = NULL;
      UPDATE MAGAZYN M SET M.ILOSC = M.ILOSC - :ILE WHERE M.ID = :ID_MAG
        RETURNING M.ILOSC, M.KONTROLA_STANU, M.NAZWA INTO :STAN, :KONTROLA, :NAZWA;
      IF (ROW_COUNT = 0) THEN
        EXCEPTION NIEZNANY_TOWAR 'Nie odnaleziono kartoteki towaru: ' || ID_MAG;
      IF (KONTROLA = 'T' AND ILE > 0 AND STAN < 0) THEN
        EXCEPTION BRAK_TOWARU 'Brak towaru na magazynie: ' || trim(NAZWA)
          || ' (brakuje ' || (0 - STAN) || ')';
      INSERT INTO MAGAZYN_IDENTF_DOK (TYP_DOK, ID_DOK_POZ, ID_MAG, ID_IDENTF, ILOSC)
        VALUES (:TYP_DOK, :ID_DOK_POZ, :ID_MAG, :ID_IDENTF, :ILE);
      INSERT INTO MAGAZYN_TMP (ID_MAG, ILOSC) VALUES (:ID_MAG, 0 - :ILE);
    END
  END
END^

CREATE PROCEDURE MAGAZYN_TMP_CZYSC
AS
BEGIN
  DELETE FROM MAGAZYN_TMP;
END^

/* Removes lock rows that were committed by mistake (they would block for
   ever); the caller's own locks stay. Others' uncommitted locks are not
   visible here. */
CREATE PROCEDURE UNIKATY_CZYSC
AS
BEGIN
  DELETE FROM UNIKATY U
    WHERE RDB$GET_CONTEXT('USER_TRANSACTION', 'UNIKATY|' || U.ID_DOK || '|' || U.UNIKAT) IS NULL;
  WHEN ANY DO
  BEGIN
    /* a row being released by its holder right now: next time */
  END
END^

CREATE PROCEDURE BUF_DET (ID INTEGER, MNOZNIK INTEGER)
AS
BEGIN
  INSERT INTO BUF_LOG (PROC, ID_DOK, MNOZNIK) VALUES ('BUF_DET', :ID, :MNOZNIK);
END^

CREATE PROCEDURE BUF_KASA (ID INTEGER)
AS
BEGIN
  INSERT INTO BUF_LOG (PROC, ID_DOK) VALUES ('BUF_KASA', :ID);
END^

CREATE PROCEDURE BUF_WZ (ID INTEGER)
AS
BEGIN
  INSERT INTO BUF_LOG (PROC, ID_DOK) VALUES ('BUF_WZ', :ID);
END^

/* Ledger account of a payment: the one set for the document kind, else the
   one for any document ("*"). Always one row, KONTO null when none is set. */
CREATE PROCEDURE ZWROC_KONTO_PLATNOSCI (RODZAJ_DOK CHAR(1), ID_NAG INTEGER, RODZAJ_PL CHAR(1))
RETURNS (KONTO VARCHAR(30))
AS
BEGIN
  KONTO = NULL;
  SELECT FIRST 1 K.KONTO FROM PLATNOSCI_KONTA K
    WHERE K.RODZAJ = :RODZAJ_PL AND K.RODZAJ_DOK IN (:RODZAJ_DOK, '*')
    ORDER BY iif(K.RODZAJ_DOK = '*', 1, 0)
    INTO :KONTO;
  SUSPEND;
END^

SET TERM ; ^

COMMIT;
