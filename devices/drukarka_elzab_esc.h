#pragma once
#include "devices/drukarki_fiskalne.h"

namespace devices {

// Driver of printers speaking the Elzab escape-sequence protocol (kind 1). Until its protocol is written every
// printer operation answers as unavailable, so nothing is reported as printed.
class TDrukarkaFiskalnaElzabESC : public TDrukarkaFiskalna {
 public:
  bool DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                     const TNaglowekParagonu& nagParagonu) override;
  bool RaportDobowy(const QDate& data) override;
  bool SynchronizujCzas(const QDateTime& czas) override;
  bool RaportOkresowy(const QDate& dt1, const QDate& dt2, QChar tylko_podsumowanie) override;
  bool RaportMiesieczny(const QDate& data, QChar tylko_podsumowanie) override;
  bool RaportZmianowy(QChar zerujacy, const QString& zmiana) override;
  bool OtworzKasetke() override;
  bool SprawdzStatus() override;
};

}  // namespace devices
