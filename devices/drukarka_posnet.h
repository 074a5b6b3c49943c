#pragma once
#include "devices/drukarki_fiskalne.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

namespace devices {

// One command as data: the caller's error prefix, the name and its parameters (field name
// and value together, "pr850").
struct TRozkazPosnet {
  QString blad;
  QString komenda;
  QStringList parametry;
  bool operator==(const TRozkazPosnet&) const = default;
};

// Driver of printers speaking the POSNET protocol (kinds 3 and 5, the latter "online"):
// receipts, reports, clock, drawer, status, identification, VAT rates and the
// confirmations printed as the printer's form 42.
class TDrukarkaFiskalnaPosnetP : public TDrukarkaFiskalna {
 public:
  // Set for kind 5: advances go to the printer unmerged and invoices carry their payments.
  bool online = false;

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
  bool Potwierdzenie(RowCursor& w, const QString& oper, const QString& kuracjusz, const QString& pokoj,
                     const QString& bar, const QString& nazwa, const QString& cena, const QString& ilosc,
                     const QString& jm, const QString& zaznaczony) override;
  bool PotwierdzeniePosilki(const QString& oper, const QString& posilek, const QString& dieta, const QString& data,
                            const QString& godzina, const QString& bc) override;
  bool PotwierdzenieWZ(const QString& oper, int id_wz) override;
  bool PotwierdzenieKomercja(const QString& oper, const QString& pacjent, const QString& zabieg, const QString& data,
                             const QString& godzina) override;
  bool OdczytStawekVat(TdrukarkaStawkiVAT& stawki) override;

 protected:
  QString OdczytajWersje() override;

 private:
  // Good: the reply answers the command. Pokazana: the failure was shown. Zla: a reply
  // that answers nothing, not shown yet. Asked to be quiet (cicho), a missing reply is Brak
  // and the printer's error reply Odmowa, neither shown; a failure to send is still shown.
  enum class Wymiana { Dobra, Pokazana, Zla, Brak, Odmowa };
  Wymiana Wymien(QByteArray& odp, const QString& blad, const QString& komenda, const QStringList& parametry,
                 bool cicho = false);
  QString komunikat_braku_odpowiedzi(const QString& poczatek, const QByteArray& odp) const;
  // One command and its reply; false after its one message.
  bool Rozkaz(QString& odp, const QString& blad, const QString& komenda, const QStringList& parametry);
  bool Rozkaz(const QString& blad, const QString& komenda, const QStringList& parametry);
  bool Rozkaz(const QString& blad, const QString& komenda, const QString& parametr = QString());
  // The commands in turn until one fails.
  bool Wykonaj(const QList<TRozkazPosnet>& rozkazy);
  // The receipt's commands; an ending whose reply is lost is settled by the footer line
  // that follows it, which the printer takes only after the ending.
  bool WykonajParagon(const QList<TRozkazPosnet>& rozkazy);
  // The footer commands from od on, sent after a successful ending: true whatever they do,
  // a failure told as the footer's.
  bool Stopka(const QList<TRozkazPosnet>& stopka, qsizetype od);
  // What the operator is told of a refused, unreadable or lost answer.
  QString OpisWymiany(Wymiana w, const TRozkazPosnet& r, const QByteArray& odp) const;
};

// The pieces of the POSNET protocol as data: payloads, frames, replies and the commands of
// each printout.
namespace posnet {

// The payload followed by "#" and its CRC as four upper-case hex digits (the transport's hook).
QByteArray DodajCRC(const QByteArray& dane);
// The name, a TAB, then each non-empty parameter followed by a TAB.
QString tresc(const QString& komenda, const QStringList& parametry);
// STX, payload, "#", CRC, ETX in the device code page.
QByteArray ramka(const QString& komenda, const QStringList& parametry = {});

// What a reply says.
struct Odpowiedz {
  enum class Rodzaj { Dobra, Blad, Zla };
  Rodzaj rodzaj = Rodzaj::Zla;
  int numer = 0;       // of an error reply; -1 when its number is not one
  QStringList pola;    // of a good reply, after the name
};
// A whole reply frame to the command: STX name TAB fields "#" CRC ETX with a matching CRC
// is good; one carrying "?" is an error whatever else it holds; anything else is bad.
Odpowiedz czytaj_odpowiedz(const QByteArray& odp, const QString& komenda);

// The Polish text of a printer error number; empty for a number the table lacks.
QString OpisBleduPosnet(int numer);

// One "v" field of the VAT-rate reply: "vA23.00" gives 'A' and 23. False when not one.
bool OdczytajStawke(const QString& pole, QChar& litera, double& stawka);

// "0.####" with the given decimal separator: 2 "2", 0.5 "0,5", 1.23456 "1,2346".
QString ilosc(long double wartosc, QChar separator);
// Currency with two decimals, thousands grouped: "8,50 zł", "1 234,50 zł".
QString waluta(long double wartosc, const FormatyProgramu& f);

// The index of a printer letter (A 0 … G 6; empty counts as A); -1 for any other.
int indeks_litery(const QString& Vat);

// The commands of a receipt whose lines have their letters checked, after the queue is cleared.
QList<TRozkazPosnet> rozkazy_paragonu(const std::vector<TPozycjaParagonu>& pozycje, const TNaglowekParagonu& nag,
                                      bool online, QChar separator);

// Form 42 confirmations, each starting with the queue cleared.
QList<TRozkazPosnet> rozkazy_potwierdzenia(RowCursor& w, const QString& oper, const QString& kuracjusz,
                                           const QString& pokoj, const QString& bar, const QString& nazwa,
                                           const QString& cena, const QString& ilosc, const QString& jm,
                                           const QString& zaznaczony, const FormatyProgramu& f);
QList<TRozkazPosnet> rozkazy_posilku(const QString& oper, const QString& posilek, const QString& dieta,
                                     const QString& data, const QString& godzina, const QString& bc);
struct TPozycjaWZ {
  QString nazwa;
  long double ilosc = 0;
  QString jm;
};
QList<TRozkazPosnet> rozkazy_wz(const QString& oper, const QString& nr_caly, const QString& opis,
                                const std::vector<TPozycjaWZ>& pozycje, QChar separator);
// The operator is not printed on this one.
QList<TRozkazPosnet> rozkazy_komercji(const QString& pacjent, const QString& zabieg, const QString& data,
                                      const QString& godzina);

}  // namespace posnet
}  // namespace devices
