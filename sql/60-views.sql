/* Locks held at this moment, also those of other transactions that have not
   committed: the registered locks whose transaction is still active, or
   began after this transaction's MON$ snapshot. */
CREATE VIEW UNIKATY_AKTYWNE (UNIKAT, ID_DOK, MAC, OPERATOR)
AS
SELECT R.UNIKAT, R.ID_DOK, R.MAC, R.OPERATOR
FROM UNIKATY_REJESTR R
WHERE EXISTS (SELECT 1 FROM MON$TRANSACTIONS T WHERE T.MON$TRANSACTION_ID = R.TR_ID)
   OR R.TR_ID >= (SELECT D.MON$NEXT_TRANSACTION FROM MON$DATABASE D);

COMMIT;
