SET TERM ^ ;

/* Names every lock taken in a context variable of the transaction that holds
   it: MON$CONTEXT_VARIABLES shows it to others at once and it ends with the
   transaction, so the register costs no write and never goes stale.
   "UNIKATY|<document>|<name>" = "<workstation>|<operator>". */

CREATE TRIGGER UNIKATY_AI FOR UNIKATY
ACTIVE AFTER INSERT POSITION 0
AS
  DECLARE ZBEDNE INTEGER;
BEGIN
  ZBEDNE = RDB$SET_CONTEXT('USER_TRANSACTION', 'UNIKATY|' || NEW.ID_DOK || '|' || NEW.UNIKAT,
                           COALESCE(NEW.MAC, '') || '|' || COALESCE(NEW.OPERATOR, ''));
END^

SET TERM ; ^

COMMIT;
