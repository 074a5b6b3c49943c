SET TERM ^ ;

/* Index statistics after the data arrived. Indexes made on empty tables keep
   a selectivity of 0 until recomputed, and the optimizer then reads whole
   tables; Firebird never recomputes it by itself (the program does, daily). */
EXECUTE BLOCK AS
  DECLARE INDEKS VARCHAR(63);
BEGIN
  FOR SELECT TRIM(RDB$INDEX_NAME) FROM RDB$INDICES
      WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0 AND COALESCE(RDB$INDEX_INACTIVE, 0) = 0
      INTO :INDEKS DO
    EXECUTE STATEMENT 'SET STATISTICS INDEX "' || REPLACE(INDEKS, '"', '""') || '"';
END^

SET TERM ; ^

/* The program recomputes them a day after this, or sooner when the sales documents
   numbered by then (the count after the time) have doubled. */
UPDATE OR INSERT INTO POMOCNICZA (POLE, P_STRING100)
  VALUES ('STATYSTYKI_INDEKSOW', LEFT(CAST(CURRENT_TIMESTAMP AS VARCHAR(24)), 19) || ' ' ||
          (GEN_ID(DET_NAG_ID_GEN, 0) + GEN_ID(WZ_NAG_ID_GEN, 0) + GEN_ID(KASA_ID_GEN, 0))) MATCHING (POLE);

COMMIT;
