#include "devices/drukarka_elzab_esc.h"

namespace devices {

bool TDrukarkaFiskalnaElzabESC::DrukujParagon(const std::vector<TPozycjaParagonu>&, const TNaglowekParagonu&) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabESC::RaportDobowy(const QDate&) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabESC::SynchronizujCzas(const QDateTime&) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabESC::RaportOkresowy(const QDate&, const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabESC::RaportMiesieczny(const QDate&, QChar) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabESC::RaportZmianowy(QChar, const QString&) { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabESC::OtworzKasetke() { return Niedostepna(); }
bool TDrukarkaFiskalnaElzabESC::SprawdzStatus() { return Niedostepna(); }

}  // namespace devices
