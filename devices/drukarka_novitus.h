#pragma once
#include <QStringList>

#include "devices/lacze_thermal.h"

namespace devices {

namespace novitus {
struct Model;
}

// Driver of Novitus printers (kind 6), on the THERMAL framing: fiscal receipts with advance
// deductions and one command per payment form, the four non-fiscal confirmations, the cash
// drawer, status, identification, VAT rates, reports and clock. What the family shares is
// TDrukarkaFiskalnaThermal's.
class TDrukarkaFiskalnaNovitus : public TDrukarkaFiskalnaThermal {
 public:
  bool DrukujParagon(const std::vector<TPozycjaParagonu>& pozycjeParagonu,
                     const TNaglowekParagonu& nagParagonu) override;
  bool SynchronizujCzas(const QDateTime& czas) override;
  bool RaportMiesieczny(const QDate& data, QChar tylko_podsumowanie) override;
  bool RaportZmianowy(QChar zerujacy, const QString& zmiana) override;
  bool OtworzKasetke() override;
  bool Potwierdzenie(RowCursor& w, const QString& oper, const QString& kuracjusz, const QString& pokoj,
                     const QString& bar, const QString& nazwa, const QString& cena, const QString& ilosc,
                     const QString& jm, const QString& zaznaczony) override;
  bool PotwierdzeniePosilki(const QString& oper, const QString& posilek, const QString& dieta, const QString& data,
                            const QString& godzina, const QString& bc) override;
  bool PotwierdzenieWZ(const QString& oper, int id_wz) override;
  bool PotwierdzenieKomercja(const QString& oper, const QString& pacjent, const QString& zabieg, const QString& data,
                             const QString& godzina) override;

 protected:
  bool WykonajRozkaz(const QString& komunikat, const QString& rozkaz) override;

 private:
  // WykonajRozkaz; for the receipt's closing (zamkniecie) a lost reply is settled by asking the printer.
  bool Rozkaz(const QString& komunikat, const QString& rozkaz, bool bezCRC, bool zamkniecie);
  bool WyslijParagon(const std::vector<TPozycjaParagonu>& pozycje, const TNaglowekParagonu& n, const novitus::Model& m);
  // Cancels the open receipt without waiting for the answer.
  void AnulujParagon();
  // Sends the commands of a printout in turn; any failure closes the printout unread.
  bool DrukujWydruk(const QStringList& rozkazy);
  void ZamknijWydrukBezOdpowiedzi();
};

// The Novitus commands and replies as data.
namespace novitus {

// How a printer model takes a receipt.
struct Model {
  int tryb_zaliczek;  // the advance settlement mode
  int dlugosc_nazwy;  // characters of an item name
  bool operator==(const Model&) const = default;
};
// The model of a device identification, in any letter case.
Model model(const QString& wersja);

// The text of an error code; empty for an unknown code.
QString OpisBledu(int kod);

// The receipt number as sent: the first "-" removed, 23 characters.
QString numer_paragonu(const QString& nr);
QString rozkaz_nip(const QString& nip);
// Regular line at position i (0-based) of the whole receipt.
QString rozkaz_linii(int i, const TPozycjaParagonu& p, int dlugosc_nazwy);
// An advance deduction; suma is what the regular lines less the advances come to with this one.
QString rozkaz_zaliczki(const TPozycjaParagonu& p, int dlugosc_nazwy, qint64 suma);
// One command per payment form of at least 1 grosz, in the printer's order.
QStringList rozkazy_platnosci(const TNaglowekParagonu& n);
QString rozkaz_zamkniecia(const TNaglowekParagonu& n, const QString& op);

// Printout commands: one text line, one barcode.
QString linia_wydruku(const QString& tekst);
QString kod_kreskowy(const QString& kod);

// Amounts of a confirmation: currency with two decimals in the program's formats.
QString waluta(double kwota, const FormatyProgramu& f);
// A quantity with up to four decimals without trailing zeros in the program's formats.
QString ilosc_tekst(double ilosc, const FormatyProgramu& f);

// One row of a room confirmation.
struct WierszPotwierdzenia {
  QString nazwa;
  QString ilosc;  // as the dataset gives it
  QString jm;
  double cena = 0;
  double wartosc = 0;
};
QStringList wydruk_potwierdzenia(const QString& oper, const QString& kuracjusz, const QString& pokoj,
                                 const QString& bar, const QList<WierszPotwierdzenia>& wiersze,
                                 const FormatyProgramu& f);
QStringList wydruk_posilku(const QString& oper, const QString& posilek, const QString& dieta, const QString& data,
                           const QString& godzina, const QString& bc);

struct PozycjaWZ {
  QString nazwa;
  double ilosc = 0;
  QString jm;
};
QStringList wydruk_wz(const QString& oper, const QString& nr_caly, const QString& opis, const QList<PozycjaWZ>& pozycje,
                      const FormatyProgramu& f);
QStringList wydruk_komercji(const QString& pacjent, const QString& zabieg, const QString& data, const QString& godzina);

}  // namespace novitus
}  // namespace devices
