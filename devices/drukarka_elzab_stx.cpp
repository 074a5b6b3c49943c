#include "devices/drukarka_elzab_stx.h"

namespace devices {

bool TDrukarkaFiskalnaElzabSTX::DrukujParagon(const std::vector<TPozycjaParagonu>&, const TNaglowekParagonu&) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabSTX::RaportDobowy(const QDate&) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabSTX::SynchronizujCzas(const QDateTime&) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabSTX::RaportOkresowy(const QDate&, const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabSTX::RaportMiesieczny(const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabSTX::RaportZmianowy(QChar, const QString&) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabSTX::OtworzKasetke() { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabSTX::SprawdzStatus() { return Niedostepna(); }

}  // namespace devices
