#include "devices/drukarka_posnet.h"

namespace devices {

bool TDrukarkaFiskalnaPosnetP::DrukujParagon(const std::vector<TPozycjaParagonu>&, const TNaglowekParagonu&) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetP::RaportDobowy(const QDate&) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetP::SynchronizujCzas(const QDateTime&) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetP::RaportOkresowy(const QDate&, const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetP::RaportMiesieczny(const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetP::RaportZmianowy(QChar, const QString&) { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetP::OtworzKasetke() { return Niedostepna(); }
bool TDrukarkaFiskalnaPosnetP::SprawdzStatus() { return Niedostepna(); }

}  // namespace devices
