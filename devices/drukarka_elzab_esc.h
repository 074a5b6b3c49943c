#pragma once
#include "devices/drukarka_elzab.h"
#include "devices/drukarki_fiskalne.h"

#include <QByteArray>

namespace devices {

// Driver of printers speaking the Elzab escape-sequence protocol (kind 1): receipts, the
// daily report and the status. Commands are ESC and raw bytes; replies are single bytes.
// The clock, the other reports and the drawer are not offered by this protocol.
class TDrukarkaFiskalnaElzabESC : public TDrukarkaFiskalna {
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

 private:
  // What a command waits for: nothing, any one byte, or ACK.
  enum Tryb : quint8 { BezOdpowiedzi = 0, DowolnyBajt = 1, TylkoACK = 2 };

  // koniec: the receipt's ending, which the printer may have carried out when no answer came.
  bool Rozkaz(const QString& blad, const QByteArray& bajty, Tryb tryb, bool koniec = false);
  bool DrukujLinie(const TPozycjaParagonu& p, int n);
  bool ZakonczParagon(const TNaglowekParagonu& n);
};

// The pieces of the protocol as data: the bytes after ESC of every command.
namespace elzab_esc {

constexpr char kACK = 0x06;
constexpr char kNAK = 0x15;

// Signed grosze, four bytes, least significant first.
QByteArray KwotaBajty(qint32 kwota);
// The printer's code of a VAT letter; Z is G; 0x00 for anything outside A to G.
quint8 KodStawkiVat(const QString& litera);
// The quantity in ten-thousandths with its trailing zeros taken off: four bytes, then the
// count of decimals left (2.5: 25 and 1).
QByteArray ilosc(long double ilosc);
// A text field of exactly n characters in the device code page.
QByteArray pole(const QString& tekst, int n);

QByteArray rozkaz_czyszczenia();            // "#"
QByteArray rozkaz_otwarcia();               // "!"
QByteArray rozkaz_linii(const TPozycjaParagonu& p);
QByteArray rozkaz_statusu_linii();          // "P"
QByteArray rozkaz_podsumowania(qint32 total);
QByteArray rozkaz_nip(const QString& nip);
QByteArray rozkaz_informacji(const QString& nr);
QByteArray rozkaz_platnosci(elzab::FormaPlatnosci forma, qint32 kwota);
QByteArray rozkaz_zakonczenia();            // "$"
QByteArray rozkaz_raportu_dobowego();       // "%"
QByteArray rozkaz_statusu();                // 0x95

// The message for a status byte; empty when the printer is ready.
QString opis_statusu(quint8 status);

}  // namespace elzab_esc
}  // namespace devices
