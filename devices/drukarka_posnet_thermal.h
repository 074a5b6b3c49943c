#pragma once
#include "devices/lacze_thermal.h"
#include "devices/protokol_thermal.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <optional>

namespace devices {

// Driver of printers speaking the THERMAL protocol (kinds 0 and 2, and unknown kinds):
// fiscal receipts, the cash drawer, status, identification, VAT rates, reports and clock.
// It prints no confirmations.
class TDrukarkaFiskalnaPosnetT : public TDrukarkaFiskalnaThermal {
 public:
  bool DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                     const TNaglowekParagonu& nagParagonu) override;
  bool SynchronizujCzas(const QDateTime& czas) override;
  bool RaportMiesieczny(const QDate& data, QChar tylko_podsumowanie) override;
  bool RaportZmianowy(QChar zerujacy, const QString& zmiana) override;
  bool OtworzKasetke() override;

 protected:
  // NiedoslanyPrzekazany: the send failed after some of it reached the link.
  enum class TWynikRozkazu { Wykonany, Odrzucony, BrakOdpowiedzi, BlednaOdpowiedz, NiedoslanyPrzekazany };
  // Sends one command and reads its error report. Every failure but a missing or
  // unfinished or unreadable report, or a send cut short, is shown here; those are left to
  // the caller.
  TWynikRozkazu Rozkaz(const QString& komunikat, const QString& rozkaz);
  // Sends one command and reads its error report; false after the message unless code 0.
  bool WykonajRozkaz(const QString& komunikat, const QString& rozkaz) override;
  // The closing command; a lost report is settled by asking the printer.
  bool ZamknijParagon(const TNaglowekParagonu& nagParagonu);
};

// The pieces of the THERMAL protocol as data: texts inside commands, frames, replies. The
// framing and the texts are the family's, shared with the other drivers that speak it.
namespace thermal {

using protokol_thermal::data;
using protokol_thermal::data_czas;
using protokol_thermal::ilosc;
using protokol_thermal::kwota;
using protokol_thermal::ramka;
// The payload followed by its two-character checksum (the transport's checksum hook).
inline QByteArray dodaj_sume(const QByteArray& dane) { return protokol_thermal::z_suma(dane); }

// The error code of an error report, found by its frame start wherever stray bytes before
// it put it; -1 when the reply is not a readable one.
int kod_bledu(const QString& odp);
// The text of an error code; empty for an unknown code.
QString OpisBledu(int kod);

// The command of receipt line i (0-based).
QString rozkaz_linii(int i, const TPozycjaParagonu& p);
// The closing command of a receipt.
QString rozkaz_zamkniecia(const TNaglowekParagonu& n);

}  // namespace thermal
}  // namespace devices
