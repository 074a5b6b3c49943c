// The bill screen's DW and KUCHNIA buttons: the table's issue document (printed, or confirmed
// on the fiscal printer, logged, perhaps charged to a patient) and the kitchen order tickets,
// one per kitchen printer, chosen in Tdok_wyd; the serve ticket of a course.

#include "sales/bill/rachunek_wydruki.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_koszyk.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "platform/core/Cp1250.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "platform/report/PrintBackend.h"
#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/dokument_wydania.h"
#include "sales/bill/printouts/glowne_kuchnia.h"
#include "sales/bill/printouts/koszyk_posiflex.h"
#include "sales/bill/printouts/stolik_wydruk.h"
#include "sales/bill/printouts/stolik_wydruk_posiflex.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/dialogs/pola_liczbowe.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSpinBox>
#include <QTableView>
#include <QToolButton>

using platform::db::Query;
using platform::db::Statement;
using platform::db::Variant;

namespace {

QString tekst(const TRachunek_dane& d, int w, const char* pole) { return d.pole(w, QString::fromLatin1(pole)).toString(); }
// Something of the line is still to reach the kitchen: never sent, or its quantity raised since.
bool niewydrukowana(const TRachunek_dane& d, int w) { return d.pole(w, QStringLiteral("DO_WYSLANIA")).toDouble() > 0; }

// The kitchen printers named by the lines of the course (any course when empty), ticked or
// all, not yet printed or all: in line order, each once.
QStringList drukarki_pozycji(const TRachunek_dane& dane, bool tylko_zaznaczone, bool tylko_nowe, const QString& kolejnosc) {
  QStringList drukarki;
  for (int w = 0; w < dane.liczba_pozycji(); ++w) {
    if (!kolejnosc.isEmpty() && tekst(dane, w, "KOLEJNOSC") != kolejnosc) continue;
    if (tylko_zaznaczone && !dane.zaznaczona(w)) continue;
    if (tylko_nowe && !niewydrukowana(dane, w)) continue;
    const QString p = tekst(dane, w, "BONOWNIK");
    if (!p.isEmpty() && !drukarki.contains(p)) drukarki << p;
  }
  return drukarki;
}

}  // namespace

std::optional<QStringList> zainstalowane_drukarki() {
  const auto backend = platform::report::printBackend();
  QStringList nazwy;
  for (const auto& p : backend->printers()) nazwy << p.name;
  if (nazwy.isEmpty() && backend->serverSilent()) return std::nullopt;
  return nazwy;
}

QStringList zbierz_drukarki(const std::optional<QStringList>& zainstalowane, const TRachunek_dane& dane,
                            bool tylko_zaznaczone, bool tylko_nowe, const QString& kolejnosc) {
  QStringList drukarki;
  if (!zainstalowane) return drukarki;
  for (const QString& p : drukarki_pozycji(dane, tylko_zaznaczone, tylko_nowe, kolejnosc))
    if (zainstalowane->contains(p)) drukarki << p;
  return drukarki;
}

QStringList brakujace_drukarki(const std::optional<QStringList>& zainstalowane, const TRachunek_dane& dane,
                               bool tylko_zaznaczone, bool tylko_nowe, const QString& kolejnosc) {
  QStringList drukarki;
  for (const QString& p : drukarki_pozycji(dane, tylko_zaznaczone, tylko_nowe, kolejnosc))
    if (!zainstalowane || !zainstalowane->contains(p)) drukarki << p;
  return drukarki;
}

QString komunikat_brakujacych_drukarek(const std::optional<QStringList>& zainstalowane, const QStringList& drukarki,
                                       const QString& co) {
  if (drukarki.isEmpty()) return QString();
  if (!zainstalowane) return platform::report::silentPrintServerMessage();
  QStringList nazwy;
  for (const QString& p : drukarki) nazwy << QStringLiteral("„%1”").arg(p);
  return (drukarki.size() == 1 ? QStringLiteral("Nie wydrukowano: %1 na drukarce %2. Tej drukarki nie ma na tym komputerze.")
                               : QStringLiteral("Nie wydrukowano: %1 na drukarkach %2. Tych drukarek nie ma na tym komputerze."))
      .arg(co, nazwy.join(QStringLiteral(", ")));
}

bool sa_niewydrukowane(const TRachunek_dane& dane, const QString& drukarka, bool kazda) {
  for (int w = 0; w < dane.liczba_pozycji(); ++w) {
    if (!niewydrukowana(dane, w)) continue;
    const QString p = tekst(dane, w, "BONOWNIK");
    if (kazda || (drukarka.isEmpty() ? !p.isEmpty() : p == drukarka)) return true;
  }
  return false;
}

namespace {

// The issue document on the A4 or the narrow printer, of the lines the condition selects;
// false when it did not print.
bool drukuj_dokument_wydania(const Tdok_wyd& okno, const QString& stopka) {
  TWydruk td;
  if (DM1) td.handle_db = DM1->IBBaza.attachment();
  td.drukarka = okno.drukarka->currentText();
  td.kopi = okno.kopi->value();
  td.podglad = okno.podglad->isChecked();
  td.pytanie = okno.Edit1->text();
  td.tlo = bar;
  td.kolory(1) = biezacy_stolik;
  td.tytul = stopka;
  td.podpis_wydruku = stopka_wydruku;
  td.exp = okno.PomSkladowe->isChecked();
  WaitWindowScope czekaj(7);
  // Each layout tells the operator itself when it did not print.
  if (okno.model->currentIndex() == 1) return Tstolik_wyd_posiflex().drukuj(td);
  return Tstolik_wyd().drukuj(td);
}

// The document prices each line as the bill does: after its discount.
QString cena_wydania() { return cena_pozycji_sql(QStringLiteral("PXD_KOSZYK")); }

// The table's lines grouped by name, price and unit, in a transaction of their own.
std::unique_ptr<Query> pozycje_wydania(const QString& kolumny, const QString& grupowanie, const QString& warunek) {
  auto q = utworz_zapytanie(0);
  QStringList sql{QStringLiteral("select ") + kolumny, QStringLiteral("from PXD_KOSZYK"),
                  QStringLiteral("where ID_SPRZEDAZY = :ID_SPRZEDAZY and"), QStringLiteral("      STOLIK = :STOLIK")};
  if (!warunek.isEmpty()) sql << QStringLiteral("and ") + warunek;
  sql << QStringLiteral("group by ") + grupowanie << QStringLiteral("order by 1");
  q->setSql(sql.join(QStringLiteral("\r\n")));
  q->setParam(QStringLiteral("STOLIK"), Variant(biezacy_stolik));
  q->setParam(QStringLiteral("ID_SPRZEDAZY"), Variant(bar));
  q->open();
  return q;
}

// The confirmation's walk over the grouped rows.
class WierszeWydania : public devices::RowCursor {
 public:
  explicit WierszeWydania(Query& q) : q_(q) {}
  void first() override { q_.first(); }
  bool eof() const override { return q_.eof(); }
  void next() override { q_.next(); }
  QVariant field(const QString& name) const override {
    const Variant v = q_.fieldByName(name);
    switch (v.type()) {
      case Variant::Type::Integer:
      case Variant::Type::Currency:
      case Variant::Type::Double: return v.toDouble();
      case Variant::Type::Unassigned:
      case Variant::Type::Null: return {};
      default: return v.toString();
    }
  }

 private:
  Query& q_;
};

// The non-fiscal confirmation of the document on the fiscal printer; false (the driver has
// told the operator why) when it did not print.
bool potwierdzenie_wydania(const Tdok_wyd& okno, const QString& warunek) {
  auto q = pozycje_wydania(QStringLiteral("NAZWA, sum(ILOSC) as ILOSC, %1 as CENA, J_M").arg(cena_wydania()),
                           QStringLiteral("1, 3, 4"), warunek);
  WierszeWydania w(*q);
  return devices::DrukujPotwierdzenie(id_firmy, w, pxd_operator.nazwisko, QString(), okno.Edit1->text(), bar,
                                      QStringLiteral("NAZWA"), QStringLiteral("CENA"), QStringLiteral("ILOSC"),
                                      QStringLiteral("J_M"));
}

// One entry of "dw.log" in the data folder: the server's time and the operator, the grouped
// lines, an empty line; appended in the Windows code page with CR LF.
void zapisz_dziennik_wydania(const QString& warunek) {
  auto q = pozycje_wydania(
      QStringLiteral("current_timestamp as KIEDY, NAZWA, sum(ILOSC) as ILOSC, %1 as CENA, J_M").arg(cena_wydania()),
      QStringLiteral("2, 4, 5"), warunek);
  if (q->isEmpty()) return;
  q->first();
  QString wpis = q->fieldByName(QStringLiteral("KIEDY")).toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss")) +
                 QLatin1Char(' ') + pxd_operator.nazwisko + QStringLiteral("\r\n");
  for (; !q->eof(); q->next())
    wpis += pola::format_do_4_miejsc(q->fieldByName(QStringLiteral("ILOSC")).toDouble()) + QLatin1Char('\t') +
            q->fieldByName(QStringLiteral("J_M")).toString() + QStringLiteral("\t x ") +
            pola::format_do_4_miejsc(q->fieldByName(QStringLiteral("CENA")).toDouble()) + QLatin1Char('\t') +
            q->fieldByName(QStringLiteral("NAZWA")).toString() + QStringLiteral("\r\n");
  wpis += QStringLiteral("\r\n");
  QFile plik(katalog_danych + QStringLiteral("dw.log"));
  if (!plik.open(QIODevice::WriteOnly | QIODevice::Append, QFileDevice::ReadOwner | QFileDevice::WriteOwner) || plik.write(platform::cp1250::encodeLossy(wpis)) < 0 ||
      !plik.flush())
    throw std::runtime_error(QStringLiteral("Nie można zapisać dziennika dokumentów wydania %1: %2")
                                 .arg(plik.fileName(), plik.errorString())
                                 .toStdString());
}

// The printed lines go to the patient's basket under the patient's lock, all or none; true
// when they went and the bill screen is to close.
bool przenies_na_kuracjusza(TRachunek_dane& dane, int id_kuracjusza, const QString& warunek) {
  if (!zadaj_pytanie(true, QStringLiteral("Przenieść dane na koszyk !"), 24, true)) return false;
  R_oper op;
  zaloguj_operatora(logowanie_wz_na_kuracjusza, op);
  if (op.nazwisko.isEmpty() || !ma_prawo_miejsca(logowanie_wz_na_kuracjusza, op)) return false;
  TUnikat blokada;
  if (!blokada.Dodaj(QStringLiteral("KUR_SPRZ"), id_kuracjusza, pxd_operator.id, 3)) {
    zadaj_pytanie(false, blokada.Komunikat(QStringLiteral("Sprzedaż dla kuracjusza")), 12, false);
    return false;
  }
  TPrzeniesienieNaPokoj wynik = TPrzeniesienieNaPokoj::blad;
  {
    WaitWindowScope czekaj(7);
    if (DM1) wynik = DM1->przerzuc_stolik_na_pokoj(bar, biezacy_stolik, id_kuracjusza, op.nazwisko, op.fk_prefix, warunek);
  }
  blokada.Zwolnij();
  switch (wynik) {
    case TPrzeniesienieNaPokoj::przeniesiono: return true;
    case TPrzeniesienieNaPokoj::zrezygnowano: return false;
    case TPrzeniesienieNaPokoj::brak_pozycji:
      zadaj_pytanie(false, QStringLiteral("Brak pozycji do przeniesienia na koszyk kuracjusza."), 12, false);
      return false;
    case TPrzeniesienieNaPokoj::blad: break;
  }
  dane.odswiez();
  zadaj_pytanie(false, QStringLiteral("Przeniesienie pozycji na koszyk kuracjusza nie powiodło się. Rachunek pozostał bez zmian."),
                12, false);
  return false;
}

}  // namespace

void Trachunek_szcz::dwClick() {
  if (!dw->isEnabled()) return;
  ustaw_przyciski(false);
  if (!sprawdz_pozycje_zerowe()) {
    zadaj_pytanie(false, QStringLiteral("Uwaga pozycje zerowe POPRAW !"), 24, false);
    ustaw_przyciski(true);
    return;
  }
  Tdok_wyd okno(dane.ibtran(), this);
  okno.jaki_wydruk = 0;
  bool zamknij = false;
  if (okno.exec() == 1) {
    // The document, its log entry and the patient's charge cover the same lines: the ticked
    // ones, else the current line's sub-bill.
    QString warunek;
    filtr_zaznaczonych(QString(), false, warunek);
    try {
      bool wydrukowano = false;
      if (okno.DrukStand->isChecked()) {
        QString tytul;
        filtr_zaznaczonych(QStringLiteral("K."), false, tytul);
        wydrukowano = drukuj_dokument_wydania(okno, tytul);
      } else if (okno.DrukFisk->isChecked()) {
        wydrukowano = potwierdzenie_wydania(okno, warunek);
      }
      // The log lists the documents that were printed.
      if (wydrukowano) zapisz_dziennik_wydania(warunek);
    } catch (const std::exception& e) {
      pokaz_blad(e);
    }
    try {
      if (okno.id_kuracjusza >= 0) {
        // The lines of warunek: the card check sees what the patient's basket would take.
        if (karta_puszcza(dane.idy_zaznaczonych(false))) zamknij = przenies_na_kuracjusza(dane, okno.id_kuracjusza, warunek);
      }
    } catch (const std::exception& e) {
      pokaz_blad(e);
    }
  }
  ustaw_przyciski(true);
  if (zamknij) done(1);
}

namespace {

TWydruk bon_kuchenny(const Tdok_wyd& okno, const QString& stolik_nazwa, int stolik) {
  TWydruk td;
  if (DM1) td.handle_db = DM1->IBBaza.attachment();
  td.kolory(1) = stolik;
  td.exp = okno.PomSkladowe->isChecked();
  td.exp_gdzie = stolik_nazwa;
  td.podpis_wydruku = okno.Edit1->text();
  td.kopi = okno.kopi->value();
  return td;
}

}  // namespace

void Trachunek_szcz::zm_kucniaClick() {
  if (!dane.ma_pozycje()) return;
  ustaw_przyciski(false);
  if (!sprawdz_pozycje_zerowe()) {
    zadaj_pytanie(false, QStringLiteral("Uwaga pozycje zerowe, POPRAW!"), 24, false);
    ustaw_przyciski(true);
    return;
  }
  odswiez_liste();
  Tdok_wyd okno(dane.ibtran(), this);
  okno.jaki_wydruk = 1;
  okno.sa_nowe = sa_niewydrukowane(dane, QString(), false);
  okno.sa_wybrane = dane.zaznaczonych() > 0;
  const int c = okno.exec();
  bool zamowienie = false;
  bool kopia = false;
  // Every path that prints the sales point's kitchen lines (this button on any workstation,
  // the auto-print of any, this one's timer firing while the print window waits) holds one
  // lock from reading the lines to marking them: a line goes out on one ticket. No message
  // or question waits while it is held: they are told once it is released.
  TUnikat blokada;
  const bool kuchnia = c == Tdok_wyd::Nowe || c == Tdok_wyd::Wybrane || c == Tdok_wyd::Wszystkie;
  if (kuchnia) {
    QStringList powiedz;
    // The sales point's earlier tickets are settled first; a printer whose ticket is still
    // unsettled gets nothing more now. A ticket only a person can settle is asked about
    // with the lock released, and settled by the answer before anything is printed.
    TRozliczenieBonow rozliczenie;
    for (int krok = 0; krok < 2; ++krok) {
      if (!blokada.Dodaj(QStringLiteral("DRK") + bar, 0, pxd_operator.id, 30)) {
        for (const QString& k : powiedz) zadaj_pytanie(false, k, 14, false);
        zadaj_pytanie(false, blokada.Komunikat(QStringLiteral("Drukowanie zamówień na kuchnię")), 14, false);
        ustaw_przyciski(true);
        return;
      }
      try {
        if (DM1) rozliczenie = rozlicz_bony(DM1->IBBaza, bar);
      } catch (const std::exception& e) {
        blokada.Zwolnij();
        for (const QString& k : powiedz) zadaj_pytanie(false, k, 14, false);
        zadaj_pytanie(false, komunikat_bledu_rozliczenia(e), 14, false);
        ustaw_przyciski(true);
        return;
      }
      powiedz << rozliczenie.komunikaty;
      if (rozliczenie.pytania.empty() || !DM1 || krok > 0) break;
      blokada.Zwolnij();
      for (const QString& k : powiedz) zadaj_pytanie(false, k, 14, false);
      powiedz = zapytaj_o_bony(DM1->IBBaza, bar, rozliczenie.pytania);
    }
    odswiez_liste();
    const bool wybrane = c == Tdok_wyd::Wybrane;
    // Lines for a printer this computer does not have stay unsent, and the waiter is told.
    // The server is asked once: a silent one is waited for once, and told as silent.
    const auto zainstalowane = zainstalowane_drukarki();
    const QString brak = komunikat_brakujacych_drukarek(
        zainstalowane, brakujace_drukarki(zainstalowane, dane, wybrane, c == Tdok_wyd::Nowe, QString()),
        QStringLiteral("zamówienie na kuchnię"));
    for (const QString& p : zbierz_drukarki(zainstalowane, dane, wybrane, c == Tdok_wyd::Nowe, QString())) {
      if (rozliczenie.wstrzymany(biezacy_stolik, p)) {
        powiedz << rozliczenie.wstrzymanie(biezacy_stolik, p);
        continue;
      }
      TWydruk td = bon_kuchenny(okno, Label4->text(), biezacy_stolik);
      td.drukarka = p;
      td.kolory(3) = sa_niewydrukowane(dane, p, false) && DM1 ? DM1->zwroc_nr_bonu() : 0;
      td.kolory(2) = c == Tdok_wyd::Nowe ? Tk_posiflex_w::Nowe : wybrane ? Tk_posiflex_w::Wybrane : Tk_posiflex_w::Wszystkie;
      if (wybrane) filtr_zaznaczonych(QStringLiteral("K."), true, td.pytanie);
      // A ticket that did not print leaves its lines new, so the next order sends them again;
      // one that printed has marked exactly its lines, a tablet's line added meanwhile included.
      TBonKuchenny bon;
      const bool wydrukowany = drukuj_bon_kuchenny(td, &bon, false);
      if (!bon.komunikat.isEmpty()) powiedz << bon.komunikat;
      if (wydrukowany) zamowienie = true;
    }
    dane.odswiez();
    if (okno.DrukKopia->isChecked()) {
      TWydruk td = bon_kuchenny(okno, Label4->text(), biezacy_stolik);
      td.drukarka = okno.drukarka->currentText();
      td.duplex = true;
      td.kolory(2) = Tk_posiflex_w::Wszystkie;
      TBonKuchenny bon;
      kopia = drukuj_bon_kuchenny(td, &bon, false);
      if (!bon.komunikat.isEmpty()) powiedz << bon.komunikat;
    }
    odswiez_liste();
    blokada.Zwolnij();
    for (const QString& k : powiedz) zadaj_pytanie(false, k, 14, false);
    if (!brak.isEmpty()) zadaj_pytanie(false, brak, 14, false);
  }
  if (zamowienie || kopia)
    zadaj_pytanie(false,
                  QStringLiteral("Wydrukowano ") + (zamowienie ? QStringLiteral("zamówienie ") : QString()) +
                      (zamowienie && kopia ? QStringLiteral("oraz ") : QString()) +
                      (kopia ? QStringLiteral("kopię zamówienia ") : QString()),
                  18, false);
  ustaw_przyciski(true);
}

void Trachunek_szcz::wydaj_kolejnosc() {
  if (!dane.ma_pozycje()) return;
  odswiez_liste();
  const QString kolejnosc = dane.pole(dane.biezaca(), QStringLiteral("KOLEJNOSC")).toString();
  Tk_posiflex_w k;
  if (DM1) k.baza = DM1->IBBaza.attachment();
  k.wybranyStolik = biezacy_stolik;
  const auto zainstalowane = zainstalowane_drukarki();
  for (const QString& p : zbierz_drukarki(zainstalowane, dane, false, false, kolejnosc)) {
    k.jakie = Tk_posiflex_w::Wszystkie;
    k.kolejnosc = kolejnosc;
    k.wybranaDrukarka = p;
    k.stolik = Label4->text();
    k.tytul = QStringLiteral("Wydanie");
    k.kopie = 1;
    if (!k.drukuj() || !k.blad().isEmpty())
      zadaj_pytanie(false, QStringLiteral("Nie wydrukowano: wydanie na drukarce „%1”.").arg(p) + QStringLiteral("\n") + k.blad(), 14,
                    false);
  }
  const QString brak =
      komunikat_brakujacych_drukarek(zainstalowane, brakujace_drukarki(zainstalowane, dane, false, false, kolejnosc),
                                     QStringLiteral("wydanie"));
  if (!brak.isEmpty()) zadaj_pytanie(false, brak, 14, false);
}
