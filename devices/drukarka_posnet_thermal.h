#pragma once
#include "devices/drukarki_fiskalne.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>

namespace devices {

// Driver of printers speaking the THERMAL protocol (kinds 0 and 2, and unknown kinds):
// fiscal receipts, the cash drawer, status, identification, VAT rates, reports and clock.
// It prints no confirmations.
class TDrukarkaFiskalnaPosnetT : public TDrukarkaFiskalna {
 public:
  bool Polacz() override;
  bool DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                     const TNaglowekParagonu& nagParagonu) override;
  bool RaportDobowy(const QDate& data) override;
  bool SynchronizujCzas(const QDateTime& czas) override;
  bool RaportOkresowy(const QDate& dt1, const QDate& dt2, QChar tylko_podsumowanie) override;
  bool RaportMiesieczny(const QDate& data, QChar tylko_podsumowanie) override;
  bool RaportZmianowy(QChar zerujacy, const QString& zmiana) override;
  bool OtworzKasetke() override;
  bool SprawdzStatus() override;
  bool OdczytStawekVat(TdrukarkaStawkiVAT& stawki) override;

  // Reply limits, ms.
  static constexpr quint32 kLimitOdpowiedzi = 10000;
  static constexpr quint32 kLimitRaportuDobowego = 20000;
  static constexpr quint32 kLimitRaportow = 30000;

 protected:
  QString OdczytajWersje() override;
  // Sends one command and reads its error report; false after the message unless code 0.
  bool WykonajRozkaz(const QString& komunikat, const QString& rozkaz);
  // A command sent with a longer reply limit, set back afterwards whatever happens.
  bool WykonajRozkazDlugi(const QString& komunikat, const QString& rozkaz, quint32 limit);
};

// The pieces of the THERMAL protocol as data: texts inside commands, frames, replies.
namespace thermal {

// ESC "P" payload [checksum] ESC "\" in the device code page.
QByteArray ramka(const QString& rozkaz, bool zSuma = true);
// The payload followed by its two-character checksum (the transport's checksum hook).
QByteArray dodaj_sume(const QByteArray& dane);

// Grosze as złote with two decimals and ".": 1234 "12.34", 5 "0.05", -5 "-0.05".
QString kwota(qint64 grosze);
// Up to four decimals without trailing zeros: 1 "1", 0.5 "0.5", 1.23456 "1.2346".
QString ilosc(long double ilosc);
// 5 February 2024: "24;2;5"; with 9:07:03 "24;2;5;9;7;3".
QString data(const QDate& d);
QString data_czas(const QDateTime& t);

// The error code of an error report; -1 when the reply is not a readable one.
int kod_bledu(const QString& odp);
// The text of an error code; empty for an unknown code.
QString OpisBledu(int kod);

// The command of receipt line i (0-based).
QString rozkaz_linii(int i, const TPozycjaParagonu& p);
// The printer letter of a line, upper case; empty when it is not one the printer has (A to G).
QString litera_drukarki(const QString& Vat);
// The closing command of a receipt.
QString rozkaz_zamkniecia(const TNaglowekParagonu& n);

}  // namespace thermal
}  // namespace devices
