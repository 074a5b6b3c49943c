SET TERM ^ ;

/* Registers every lock taken, in an autonomous transaction so that other
   transactions see it at once. The insert into UNIKATY has passed its key
   check when this runs, so older entries of the same key are stale. */

CREATE TRIGGER UNIKATY_AI FOR UNIKATY
ACTIVE AFTER INSERT POSITION 0
AS
  DECLARE TR BIGINT;
BEGIN
  TR = CURRENT_TRANSACTION;
  IN AUTONOMOUS TRANSACTION DO
  BEGIN
    BEGIN
      DELETE FROM UNIKATY_REJESTR R WHERE R.UNIKAT = NEW.UNIKAT AND R.ID_DOK = NEW.ID_DOK;
      WHEN ANY DO
      BEGIN
        /* being cleaned up by someone else; the view ignores it anyway */
      END
    END
    INSERT INTO UNIKATY_REJESTR (UNIKAT, ID_DOK, MAC, OPERATOR, TR_ID)
      VALUES (NEW.UNIKAT, NEW.ID_DOK, NEW.MAC, NEW.OPERATOR, :TR);
  END
END^

SET TERM ; ^

COMMIT;
