#pragma once
#include "devices/drukarka_elzab.h"
#include "devices/drukarki_fiskalne.h"

#include <QByteArray>
#include <optional>

namespace devices {

// Driver of printers speaking the Elzab STX protocol (kind 4): numbered text commands in
// STX ... ETX frames with a CRC-16/ARC checksum. Receipts, the daily, periodic and monthly
// reports, and the status; the clock, the shift report and the drawer are not offered.
class TDrukarkaFiskalnaElzabSTX : public TDrukarkaFiskalna {
 public:
  qint32 _commandID = 0;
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

 private:
  // The number of the next command, as text; the counter moves on.
  QString NastepnyID();
  // koniec: the receipt's ending, which the printer may have carried out when no answer came.
  bool Rozkaz(const QString& blad, const QString& komenda, bool czekaj, bool koniec = false);
  bool WyslijParagon(const std::vector<TPozycjaParagonu>& pozycje, const TNaglowekParagonu& n);
  // Reads the reply to command n; a late reply to an earlier command (the unread cancel)
  // is passed over.
  bool OdczytajOdpowiedz(int n, QByteArray& odp);
  // Sends the cancel; its reply is not awaited.
  void Anuluj();
  // The printer's text of an error number, asked with a command of its own.
  QString TekstBledu(int numer, const QByteArray& odpowiedz);
};

// The pieces of the protocol as data: command texts, frames and the reading of replies.
namespace elzab_stx {

constexpr char FS = 0x1C;
constexpr char GS = 0x1D;
constexpr char RS = 0x1E;

// The payload followed by its four hexadecimal checksum digits (the transport's hook).
QByteArray DodajCRC(const QByteArray& dane);
// STX, number, FS, command, checksum, ETX in the device code page.
QByteArray ramka(int numer, const QString& komenda);

// Grosze with a comma: 1234 "12,34", -5 "-0,05".
QString kwota(qint32 grosze);
// Up to four decimals with a comma: 1.5 "1,5", 2 "2".
QString ilosc(long double ilosc);

QString rozkaz_otwarcia();  // "LOR"
QString rozkaz_nip(const QString& nip);
QString rozkaz_stopki(const QString& nr);
QString rozkaz_linii(const TPozycjaParagonu& p);
// k: the number of this payment among those sent, from 1.
QString rozkaz_platnosci(int k, elzab::FormaPlatnosci forma, qint32 kwota);
QString rozkaz_zakonczenia(qint32 total);
QString rozkaz_anulowania();
QString rozkaz_raportu_dobowego();
QString rozkaz_raportu_miesiecznego(const QDate& data, QChar tylko_podsumowanie);
QString rozkaz_raportu_okresowego(const QDate& dt1, const QDate& dt2, QChar tylko_podsumowanie);
QString rozkaz_statusu();  // "YSR"
QString rozkaz_tekstu_bledu(int numer);

// The error number of the reply to command numer: 0 is success. Empty when the reply is
// not a whole, intact answer to that very command, or its error field is not a number.
std::optional<int> numer_bledu(const QByteArray& odp, int numer);
// True when the reply is a whole, intact answer to a command before numer.
bool odpowiedz_wczesniejsza(const QByteArray& odp, int numer);
// The error text of the reply to command numer asking for error blad; empty when the
// reply is not that answer.
std::optional<QString> tekst_bledu(const QByteArray& odp, int numer, int blad);
// The message for a status reply to command numer; empty when the printer is ready.
QString opis_statusu(const QByteArray& odp, int numer);

}  // namespace elzab_stx
}  // namespace devices
