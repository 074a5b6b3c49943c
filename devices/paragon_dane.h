#pragma once
// A fiscal receipt rebuilt from a saved sales document: its lines, payments and buyer's
// tax id, the printer's VAT letters, and the merge of advance lines for printers that
// cannot print advance settlements.

#include "devices/drukarki_fiskalne_typy.h"

#include <vector>

namespace devices {

// Rate kind of a VAT description: 1 margin scheme, 2 not subject, 3 exempt, 4 0 %, 5 3 %,
// 6 5 %, 7 7 %, 8 8 %, 9 22 %, 10 23 %; 0 when none of these.
quint8 RodzajStawkiVat(const QString& opis);

// Reads the document's lines (and, for an invoice "F", the lines of the advance invoices it
// settles) and its header. naglowek comes cleared with the number prefix in nr. False after
// the message when a line's VAT rate has no printer letter: nothing is to be printed then.
// Table names are the caller's fixed choice. Database errors are raised.
bool PobierzDaneParagonu(int firma, QChar rodzaj, int id, const QString& tabela_pozycji,
                         const QString& tabela_naglowka, TNaglowekParagonu& naglowek,
                         std::vector<TPozycjaParagonu>& pozycje);

// Folds advance lines into the ordinary lines of their VAT letter. Mode 2 changes nothing;
// mode 1 only names an advance after the item it settles; mode 0 subtracts it.
void RozliczZaliczkiParagonu(std::vector<TPozycjaParagonu>& pozycje, int tryb);

}  // namespace devices
