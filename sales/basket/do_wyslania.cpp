#include "sales/basket/do_wyslania.h"

QString sql_do_wyslania(const QString& alias) {
  // A ticket that ended unprinted told nothing, yet its row shows the ledger kept the line.
  // A line numbered that no ticket told as new (by a program that keeps no ledger, or shown
  // struck out since) told all it holds.
  return QStringLiteral(
             "(%1.ILOSC - coalesce((select sum(iif(B.STAN <> 'A', L.ILOSC, 0))\r\n"
             "  from PXD_BONY_KUCHNI_ILOSCI L join PXD_BONY_KUCHNI B on B.ID = L.ID_BONU\r\n"
             "  where L.ID_KOSZYKA = %1.ID and L.WCZESNIEJSZA = 'N'),\r\n"
             "  iif(%1.WYDRUK_NR is null, 0, %1.ILOSC)))")
      .arg(alias);
}
