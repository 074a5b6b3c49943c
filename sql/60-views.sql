/* Locks held at this moment, also those of other transactions that have not
   committed: the lock variables of the active transactions (see UNIKATY_AI).
   The name after the document's id may hold "|" itself; the workstation may
   not. */
CREATE VIEW UNIKATY_AKTYWNE (UNIKAT, ID_DOK, MAC, OPERATOR)
AS
SELECT SUBSTRING(V.NAZWA FROM POSITION('|' IN V.NAZWA) + 1),
       CAST(LEFT(V.NAZWA, POSITION('|' IN V.NAZWA) - 1) AS INTEGER),
       NULLIF(LEFT(V.WARTOSC, POSITION('|' IN V.WARTOSC) - 1), ''),
       CAST(NULLIF(SUBSTRING(V.WARTOSC FROM POSITION('|' IN V.WARTOSC) + 1), '') AS INTEGER)
FROM (SELECT SUBSTRING(C.MON$VARIABLE_NAME FROM 9) AS NAZWA, C.MON$VARIABLE_VALUE AS WARTOSC
      FROM MON$CONTEXT_VARIABLES C
      WHERE C.MON$TRANSACTION_ID IS NOT NULL AND C.MON$VARIABLE_NAME STARTING WITH 'UNIKATY|') V;

COMMIT;
