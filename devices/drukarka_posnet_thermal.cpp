#include "devices/drukarka_posnet_thermal.h"

namespace devices {

bool TDrukarkaFiskalnaPosnetT::DrukujParagon(const std::vector<TPozycjaParagonu>&, const TNaglowekParagonu&) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetT::RaportDobowy(const QDate&) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetT::SynchronizujCzas(const QDateTime&) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetT::RaportOkresowy(const QDate&, const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetT::RaportMiesieczny(const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetT::RaportZmianowy(QChar, const QString&) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetT::OtworzKasetke() { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetT::SprawdzStatus() { return Niedostepna(); }

}  // namespace devices
