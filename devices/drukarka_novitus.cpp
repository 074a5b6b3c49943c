#include "devices/drukarka_novitus.h"

namespace devices {

bool TDrukarkaFiskalnaNovitus::DrukujParagon(const std::vector<TPozycjaParagonu>&, const TNaglowekParagonu&) { return Niedostepna(); }
bool TDrukarkaFiskalnaNovitus::RaportDobowy(const QDate&) { return Niedostepna(); }
bool TDrukarkaFiskalnaNovitus::SynchronizujCzas(const QDateTime&) { return Niedostepna(); }
bool TDrukarkaFiskalnaNovitus::RaportOkresowy(const QDate&, const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaNovitus::RaportMiesieczny(const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaNovitus::RaportZmianowy(QChar, const QString&) { return Niedostepna(); }
bool TDrukarkaFiskalnaNovitus::OtworzKasetke() { return Niedostepna(); }
bool TDrukarkaFiskalnaNovitus::SprawdzStatus() { return Niedostepna(); }

}  // namespace devices
