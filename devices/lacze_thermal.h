#pragma once
// The steps of a conversation every THERMAL-family printer shares, over the byte link.

#include <QString>

#include "devices/komunikacja.h"

namespace devices::protokol_thermal {

// The family's link: 2 s per character, frames ESC "P" ... ESC "\" with their checksum.
void ustaw_lacze(TTransmisja& t);
// Asks for the status byte (DLE); empty when the printer is ready, else what the operator is told.
QString sprawdz_status(TTransmisja* t);
// Fresh from power-on the printer reports no errors at all, so the replies read after it
// would never come: the error mode is set first, its own reply waited for only as long as
// one byte; then the identification, and the cancel of a receipt an earlier failure left open.
void przygotuj_po_polaczeniu(TTransmisja& t);

}  // namespace devices::protokol_thermal
