#pragma once
// One working session with a fiscal printer, the same for the fuzz targets (the printer's
// replies from the input) and for the seed recorder (the replies of the simulators).

#include "devices/drukarki_fiskalne.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <memory>

namespace fuzzdrukarki {

enum class Rodzaj { Thermal, Posnet, ElzabEsc, ElzabStx, Novitus };

std::unique_ptr<devices::TDrukarkaFiskalna> sterownik(Rodzaj r);
// The framing, checksum and limits the driver's connect step gives its link.
void ustaw_lacze(devices::TTransmisja& t, Rodzaj r);
// What the driver asks after connecting, then identification, VAT rates, a receipt with
// two payment forms and a tax id, the drawer, a meal confirmation, the daily and shift
// reports and the clock: every reply the printer gives on a working day.
void rozmowa(devices::TDrukarkaFiskalna& d, Rodzaj r);

// The driver's session with the replies given in turn, one per request (none once they
// run out), on the program's clock held still.
void rozmowa_z_odpowiedziami(Rodzaj r, const QList<QByteArray>& odpowiedzi);

}  // namespace fuzzdrukarki
