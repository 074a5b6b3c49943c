/*
 * Builds and prints a kitchen order ticket for one table and printer. Tk_posiflex_w reads the
 * basket lines with sql_pozycji and wczytaj_pozycje, or takes saved rows for a repeat. uklad lays
 * them out as a roll-width report grouped by course, order number and line. drukuj renders the
 * report, records it in the print history, sends it, and then rings the printer's bell with raw
 * bytes. The band callbacks in uklad share the kelnerzy_ list and a row counter, both reset in
 * beforeReport. drukuj_bon_kuchenny maps a TWydruk request onto the fields, sending the extra copy
 * straight to drukuj and everything else through wyslij_bon, which marks lines as sent.
 */
#include "sales/bill/printouts/koszyk_posiflex.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_historia.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/report/Output.h"
#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/kuchnia_rejestr.h"
#include "sales/bill/printouts/stolik_wydruk.h"
#include "sales/bill/printouts/stolik_wydruk_posiflex.h"
#include "sales/dialogs/drukowanie_.h"

#include <algorithm>
#include <exception>

using namespace platform::report;
using platform::db::Variant;

namespace {

// Takes italic before alignment, unlike the argument order of Style::points.
Style styl(double pt, bool bold = false, bool italic = false, Qt::Alignment align = Qt::AlignLeft | Qt::AlignTop) {
  return Style::points(pt, bold, align, italic);
}

Style przekreslony(Style s, bool tak) {
  s.font.strikeOut = tak;
  return s;
}

// An empty value gives an empty string rather than 0, so a line never sent shows no number.
QString nr_zamowienia(const Variant& v) { return v.isEmpty() ? QString() : QString::number(v.toInt()); }

}  // namespace

// Pages and times below zero count as zero, and copies below one count as one. For example, 2
// pages, 1 copy and 3 times give six copies of the five-byte pulse (30 bytes). Zero times gives an
// empty array, which drukuj skips.
QByteArray bajty_dzwonka(int strony, int kopie, int ile_razy) {
  static const QByteArray kImpuls("\x1b\x70\x00\xff\xff", 5);
  const int razy = std::max(0, strony) * std::max(1, kopie) * std::max(0, ile_razy);
  return kImpuls.repeated(razy);
}

Tk_posiflex_w::Tk_posiflex_w() = default;

QString Tk_posiflex_w::sql_pozycji() const {
  // Joins each basket line to its add-ons and counts the active linked components of a service.
  // Grouping by the first 13 columns keeps one row per line and add-on, carrying the component
  // count and the highest component id.
  QString sql = QStringLiteral(
      "select K.KOLEJNOSC, K.WYDRUK_NR, K.ID, K.ILOSC, K.NAZWA, K.OPERATOR, P.ID as JEST_POW,\r\n"
      "M.NAZWA as NAZWA_POW, M.ID as ID_MAG, P.ILOSC as ILOSC_POW, M.JM, K.WYDRUK_OPIS,\r\n"
      "K.DO_WYSLANIA, cast(count(U.ID_MAGAZYNU) as D_BIGINT) as ILE_POW, max(U.ID_MAGAZYNU) as ID_MAG_POW\r\n"
      "from (select K0.*, ") + sql_do_wyslania(QStringLiteral("K0")) + QStringLiteral(" as DO_WYSLANIA from PXD_KOSZYK K0) K\r\n"
      "left join PXD_KOSZYK_POW P on P.ID_PXD_KOSZYK = K.ID\r\n"
      "left join MAGAZYN M on M.ID = P.ID_MAG\r\n"
      "left join USLUGI_POWIAZANE U on K.TYP = 'U' and U.ID_USLUGI = K.ID_MAG and U.WYLACZONA = 'N'\r\n"
      "where STOLIK = :STOLIK\r\n"
      "and ID_SPRZEDAZY = :BAR\r\n");
  // The extra copy takes the table's lines for every printer. Otherwise only lines whose item or
  // service prints on wybranaDrukarka are read.
  if (!kopiaDodatkowa)
    sql += QStringLiteral(
        "and coalesce((select M1.BONOWNIK from MAGAZYN M1 where M1.ID = K.ID_MAG and K.TYP = 'M'),\r\n"
        "(select U1.BONOWNIK from USLUGI U1 where U1.ID = K.ID_MAG and K.TYP = 'U')) = :BONOWNIK\r\n");
  switch (jakie) {
    case Wybrane:
      // lista_id is pasted in as SQL; drukuj checks it with warunek_z_identyfikatorow before
      // anything is read.
      sql += QStringLiteral("and ") + lista_id.trimmed() + QStringLiteral("\r\n");
      break;
    case Nowe:
      sql += QStringLiteral("and K.DO_WYSLANIA > 0\r\n");
      break;
    case Wszystkie:
      // The course comes from rows other programs write too: bound, never pasted.
      if (!kolejnosc.trimmed().isEmpty()) sql += QStringLiteral("and K.KOLEJNOSC = cast(:KOLEJNOSC as varchar(500))\r\n");
      break;
  }
  sql += QStringLiteral("group by 1,2,3,4,5,6,7,8,9,10,11,12,13\r\n");
  // Within a course, a normal ticket lists lines without a number first and then the newest
  // numbers. The extra copy puts the lines without a number last.
  sql += kopiaDodatkowa ? QStringLiteral("order by K.KOLEJNOSC, K.WYDRUK_NR desc nulls last, K.ID, P.ID")
                        : QStringLiteral("order by K.KOLEJNOSC, K.WYDRUK_NR desc nulls first, K.ID, P.ID");
  return sql;
}

RowSet Tk_posiflex_w::wczytaj_pozycje() {
  // The caller's attachment wins; otherwise DM1's connection is used when it is connected. With
  // neither, DbError is thrown, and drukuj turns it into blad_.
  std::shared_ptr<platform::db::Attachment> a = baza;
  if (!a && DM1 && DM1->polaczony()) a = DM1->IBBaza.attachment();
  if (!a) throw platform::db::DbError(QStringLiteral("Brak połączenia z bazą danych."));
  platform::db::Connection polaczenie(a);
  platform::db::Transaction tr(polaczenie,
                               platform::db::TransactionOptions().read().readCommitted().recVersion().nowait());
  tr.start();
  platform::db::Query ibq(tr);
  ibq.setSql(sql_pozycji());
  ibq.setParam(QStringLiteral("BAR"), Variant(bar));
  ibq.setParam(QStringLiteral("STOLIK"), Variant(wybranyStolik));
  if (!kopiaDodatkowa) ibq.setParam(QStringLiteral("BONOWNIK"), Variant(wybranaDrukarka));
  // The course is bound only for Wszystkie, matching the condition sql_pozycji adds.
  if (jakie == Wszystkie && !kolejnosc.trimmed().isEmpty()) ibq.setParam(QStringLiteral("KOLEJNOSC"), Variant(kolejnosc.trimmed()));
  ibq.open();
  RowSet wiersze = RowSet::fromQuery(ibq);
  ibq.close();
  try {
    tr.commit();
  } catch (const std::exception&) {
    // Only read: what was read stands.
  }
  return wiersze;
}

std::shared_ptr<Report> Tk_posiflex_w::uklad(const RowSet& pozycje) {
  // wieleZamowien becomes true when any row's WYDRUK_NR differs from the first row's, with empty
  // counting as 0. For example, numbers 7, 7 and empty give true. No rows leave it false.
  const int kNr = pozycje.column(QStringLiteral("WYDRUK_NR"));
  wieleZamowien = false;
  for (const auto& w : pozycje.rows) {
    const int pierwszy = pozycje.rows.front()[kNr].isEmpty() ? 0 : pozycje.rows.front()[kNr].toInt();
    if ((w[kNr].isEmpty() ? 0 : w[kNr].toInt()) != pierwszy) wieleZamowien = true;
  }

  auto r = std::make_shared<Report>();
  r->title = tytul;
  const double kolumna = strona_rolki(*r, wybranaDrukarka, 10, 10);
  // A narrow roll (58 mm) takes the headings a size smaller, so a long order number fits.
  const bool waska = kolumna < 60;
  r->copies = std::max(1, kopie);
  // With no rows, no page is produced, and drukuj treats that as nothing to print.
  r->printIfEmpty = false;
  r->rows = pozycje;

  const bool kopia = kopiaDodatkowa;
  const bool wydanie = !kolejnosc.trimmed().isEmpty();
  const int nowe = nr_nowe;
  const bool wiele = wieleZamowien;
  // An earlier order is struck out; a repeat prints its rows as they were, struck out too.
  auto skreslona = [kopia, wydanie](const BandContext& c) {
    return !kopia && !wydanie && c.value(QStringLiteral("WCZESNIEJSZA")).toString() == QLatin1String("T");
  };

  // The page header sees no row: it takes the order number of the row laid out last.
  auto biezacy = std::make_shared<int>(0);
  // Resets on every generation, so a layout generated again starts with no waiters and at row 0.
  r->beforeReport = [this, biezacy] {
    kelnerzy_.clear();
    *biezacy = 0;
  };
  Band& naglowek = r->addBand(BandKind::PageHeader, 18);
  naglowek.elements.push_back(Element::sysData({0, 0, kolumna, 4}, Element::SysKind::DateTime, styl(8)));
  // The heading is chosen in this order: copy, serving call, a drawn new number, several orders
  // (shown without a number), and otherwise the number of the row the line band saw last. For
  // example, nr_nowe 12 gives ZAMÓWIENIE 12 whatever numbers the rows carry.
  naglowek.elements.push_back(Element::computed(
      {0, 5, kolumna, 6},
      [kopia, wydanie, nowe, wiele, biezacy](const BandContext& c) {
        if (kopia) return QStringLiteral("KOPIA ZAMÓWIENIA");
        if (wydanie) return QStringLiteral("WYDANIE");
        if (nowe > 0) return QStringLiteral("ZAMÓWIENIE ") + QString::number(nowe);
        if (wiele) return QStringLiteral("ZAMÓWIENIE");
        BandContext wiersz = c;
        // biezacy is set by the line band's beforePrint, so a later page shows the number of the
        // last line laid out. It is checked against the row count before use.
        if (c.rows && *biezacy < c.rows->size()) wiersz.row = *biezacy;
        return QStringLiteral("ZAMÓWIENIE ") + nr_zamowienia(wiersz.value(QStringLiteral("WYDRUK_NR")));
      },
      styl(waska ? 10 : 12, true)));
  Element nazwa_stolika = Element::label({0, 12, kolumna, 5}, stolik, styl(10, false, true, Qt::AlignRight | Qt::AlignTop));
  nazwa_stolika.wrap = nazwa_stolika.stretch = true;
  naglowek.elements.push_back(nazwa_stolika);

  if (!powtorka.trimmed().isEmpty()) {
    // Plain, so the kitchen tells a repeat from a new order.
    Band& b = r->addBand(BandKind::PageHeader, 6);
    Element e = Element::label({0, 0.5, kolumna, 5}, powtorka, styl(waska ? 9 : 10, true));
    e.wrap = e.stretch = true;
    b.elements.push_back(e);
  }
  if (!opis.trimmed().isEmpty()) {
    Band& b = r->addBand(BandKind::PageHeader, 5);
    Element e = Element::label({0, 0, kolumna, 5}, opis, styl(9, false, true));
    e.wrap = e.stretch = true;
    b.elements.push_back(e);
  }

  Style podkreslony = styl(waska ? 10 : 11, true);
  podkreslony.font.underline = true;
  // Group headers nest as course, then order number, then line id, in the order the bands are
  // added.
  Band& danie = r->addBand(BandKind::GroupHeader, 7);
  danie.groupField = QStringLiteral("KOLEJNOSC");
  danie.elements.push_back(Element::data({0, 1, kolumna, 5.5}, QStringLiteral("KOLEJNOSC"), podkreslony));

  Band& zamowienie = r->addBand(BandKind::GroupHeader, 6);
  zamowienie.groupField = QStringLiteral("WYDRUK_NR");
  // Order sub-headings print only when the rows carry more than one order number.
  zamowienie.beforePrint = [wiele](const BandContext&) { return wiele; };
  zamowienie.elements.push_back(Element::computed(
      {0, 0.5, kolumna, 5},
      [kopia, nowe](const BandContext& c) {
        const Variant nr = c.value(QStringLiteral("WYDRUK_NR"));
        if (!nr.isEmpty()) return QStringLiteral("ZAMÓWIENIE ") + nr_zamowienia(nr);
        // A line without a number shows nr_nowe, the number the ticket is headed with. The extra
        // copy shows BEZ DRUKOWANIA instead.
        if (kopia) return QStringLiteral("BEZ DRUKOWANIA");
        return QStringLiteral("ZAMÓWIENIE ") + QString::number(nowe);
      },
      podkreslony));

  // Each line, its note and its components come twice, normal and struck out; the line's
  // order number picks one.
  for (const bool przekreslenie : {false, true}) {
    auto pasuje = [skreslona, przekreslenie](const BandContext& c) { return skreslona(c) == przekreslenie; };
    Band& linia = r->addBand(BandKind::GroupHeader, 5);
    linia.groupField = QStringLiteral("ID");
    // Runs for both variants of every line, so biezacy follows each line. Only the matching
    // variant prints and adds its waiter to kelnerzy_, each waiter once.
    linia.beforePrint = [this, pasuje, biezacy](const BandContext& c) {
      *biezacy = c.row;
      if (!pasuje(c)) return false;
      const QString kelner = c.value(QStringLiteral("OPERATOR")).toString();
      if (!kelnerzy_.contains(kelner)) kelnerzy_ << kelner;
      return true;
    };
    linia.elements.push_back(Element::computed(
        {0, 0, 14, 5}, [](const BandContext& c) { return format_ogolny(c.value(QStringLiteral("ILOSC")).toDouble()) + QStringLiteral(" x "); },
        styl(10, true, false, Qt::AlignRight | Qt::AlignTop)));
    Element nazwa = Element::data({15, 0, kolumna - 15, 5}, QStringLiteral("NAZWA"), przekreslony(styl(10, true), przekreslenie));
    nazwa.wrap = nazwa.stretch = true;
    linia.elements.push_back(nazwa);

    Band& uwaga = r->addBand(BandKind::GroupHeader, 4.5);
    uwaga.groupField = QStringLiteral("ID");
    // The note prints only with its line's matching variant, and only when it is not blank.
    uwaga.beforePrint = [pasuje](const BandContext& c) {
      return pasuje(c) && !c.value(QStringLiteral("WYDRUK_OPIS")).toString().trimmed().isEmpty();
    };
    Element u = Element::data({15, 0, kolumna - 15, 4.5}, QStringLiteral("WYDRUK_OPIS"), przekreslony(styl(9, false, true), przekreslenie));
    u.wrap = u.stretch = true;
    uwaga.elements.push_back(u);
  }
  const bool pomijaj = pomijaj_skladowe;
  for (const bool przekreslenie : {false, true}) {
    Band& skladnik = r->addBand(BandKind::Detail, 4.5);
    // Component rows print under the matching variant only, and drukuj_skladnik decides for each
    // row using pomijaj_skladowe.
    skladnik.beforePrint = [skreslona, przekreslenie, pomijaj](const BandContext& c) {
      return skreslona(c) == przekreslenie && drukuj_skladnik(c, pomijaj);
    };
    Element s = Element::computed({18, 0, kolumna - 18, 4.5}, tekst_skladnika, przekreslony(styl(9), przekreslenie));
    s.wrap = s.stretch = true;
    skladnik.elements.push_back(s);
  }

  Band& suma = r->addBand(BandKind::Summary, 6);
  Element k = Element::computed(
      {0, 1, kolumna, 4.5},
      [this](const BandContext&) {
        // The waiters are printed one per line, and the list is cleared after it is read.
        const QString t = kelnerzy_.join('\n');
        kelnerzy_.clear();
        return t;
      },
      styl(9, false, true, Qt::AlignRight | Qt::AlignTop));
  k.wrap = k.stretch = true;
  suma.elements.push_back(k);
  return r;
}

bool Tk_posiflex_w::drukuj() {
  // Results of any earlier call are cleared first, so blad(), strony(), wydrukowane() and
  // zadanie() describe only this call.
  blad_.clear();
  strony_ = 0;
  wydrukowane_.clear();
  zadanie_ = 0;
  // Wybrane needs a valid condition. A blank list answers true with a message, because nothing was
  // chosen. A list rejected by warunek_z_identyfikatorow answers false.
  if (jakie == Wybrane && (lista_id.trimmed().isEmpty() || !warunek_z_identyfikatorow(lista_id))) {
    blad_ = QStringLiteral("Nieprawidłowy wybór pozycji rachunku.");
    return lista_id.trimmed().isEmpty();  // nothing chosen: nothing to print
  }
  Document dokument;
  std::vector<int> linie;
  RowSet pozycje;
  try {
    // Saved rows print exactly as saved. Freshly read rows for a normal ticket (neither the copy
    // nor a serving call) go through wiersze_do_wyslania first.
    if (zapisane) {
      pozycje = *zapisane;
    } else {
      pozycje = wczytaj_pozycje();
      if (!kopiaDodatkowa && kolejnosc.trimmed().isEmpty()) wiersze_do_wyslania(pozycje);
    }
    const int kNr = pozycje.column(QStringLiteral("WYDRUK_NR"));
    // The lines to mark are taken from the same rows the layout prints.
    linie = linie_wierszy(pozycje);
    const bool nowe = std::any_of(pozycje.rows.begin(), pozycje.rows.end(), [kNr](const auto& w) { return w[kNr].isEmpty(); });
    // A line added after the caller looked still gets the number it is printed under.
    if (nowe && nr_nowe <= 0 && numer_nowych && !kopiaDodatkowa && kolejnosc.trimmed().isEmpty()) nr_nowe = numer_nowych();
    dokument = generate(uklad(pozycje));
  } catch (const std::exception& e) {
    blad_ = QString::fromUtf8(e.what());
    return false;
  }
  // No pages means success with nothing recorded, sent, rung or marked.
  if (dokument.pageCount() == 0) return true;
  QString tytul_zadania = tytul;
  // The hook sees the final rows and may rename the job. Any text it returns stops the ticket
  // before it is recorded.
  if (przed_wyslaniem) {
    const QString nie = przed_wyslaniem(pozycje, tytul_zadania);
    if (!nie.isEmpty()) {
      blad_ = nie;
      return false;
    }
  }

  // The ticket is recorded in the print history before it is sent, with its condition and course
  // stored in the request's fields.
  TWydruk td;
  td.drukarka = wybranaDrukarka;
  td.pytanie = lista_id;
  td.tlo = kolejnosc;
  td.kopi = std::max(1, kopie);
  dodaj_historie_wydruku(td, kNrWydruku, QLatin1Char('@'), -1, -1);

  PrintJob zlecenie;
  zlecenie.printer = wybranaDrukarka.trimmed();
  zlecenie.copies = std::max(1, kopie);
  zlecenie.title = tytul_zadania;
  zlecenie.scaling = false;
  Outcome wynik;
  // A throw while printing becomes a failed outcome. The history record stays, and wydrukowane_
  // stays empty, so nothing gets marked.
  try {
    wynik = drukuj_w_oknie(dokument, zlecenie);
  } catch (const std::exception& e) {
    wynik = {false, QString::fromUtf8(e.what()), 0};
  }
  if (!wynik.ok) {
    blad_ = wynik.error;
    return false;
  }
  // Pages, job id and printed lines are set only after the job went out.
  strony_ = dokument.pageCount();
  zadanie_ = wynik.jobId;
  wydrukowane_ = std::move(linie);
  // A rendered job cannot carry raw bytes between its pages: the pulses follow the ticket.
  const QByteArray dzwonek = bajty_dzwonka(strony_, zlecenie.copies, ilosc_dzwonkow_kuchnia);
  if (!dzwonek.isEmpty()) {
    const Outcome d = sendRawToPrinter(zlecenie.printer, dzwonek, tytul + QStringLiteral(" - dzwonek"));
    if (!d.ok) blad_ = QStringLiteral("Dzwonek nie zadziałał: ") + d.error;  // the ticket itself is out
  }
  if (DM1) DM1->graj_dzwiek(QStringLiteral("gpzd/dd-wyd.wav"));
  return true;
}

bool drukuj_bon_kuchenny(const TWydruk& td, TBonKuchenny* wynik, bool powiedz) {
  Tk_posiflex_w k;
  k.baza = td.handle_db;
  k.wybranaDrukarka = td.drukarka;
  k.wybranyStolik = td.kolory(1);
  // kolory(2) is clamped to 0..2 before the cast, so 5 becomes Nowe and -1 becomes Wszystkie.
  k.jakie = static_cast<Tk_posiflex_w::TJakie>(std::clamp(td.kolory(2), 0, 2));
  k.nr_nowe = td.kolory(3);
  // Without DM1, numer_nowych stays empty, and drukuj draws no number.
  if (DM1) k.numer_nowych = [] { return DM1->zwroc_nr_bonu(); };
  k.lista_id = td.pytanie;
  k.kolejnosc = td.tlo;
  k.pomijaj_skladowe = td.exp;
  k.kopiaDodatkowa = td.duplex;
  k.stolik = td.exp_gdzie;
  k.opis = td.podpis_wydruku;
  k.tytul = td.duplex ? QStringLiteral("Kopia zamówienia") : QStringLiteral("Zamówienie na kuchnię");
  k.kopie = std::max(1, td.kopi);
  bool ok = false;
  QString blad;
  if (td.duplex) {
    // The extra copy answers no request and marks nothing.
    ok = k.drukuj();
    blad = k.blad();
    // The copy's result takes the lines printed and nr_nowe, which drukuj may have filled.
    if (wynik) *wynik = {k.wydrukowane(), k.nr_nowe, {}};
  } else {
    std::shared_ptr<platform::db::Attachment> a = td.handle_db;
    if (!a && DM1 && DM1->polaczony()) a = DM1->IBBaza.attachment();
    if (a) {
      platform::db::Connection polaczenie(a);
      // wyslij_bon is given a null mode and no request ids, unlike the auto-print run.
      const TWysylkaBonu bon = wyslij_bon(polaczenie, bar, k, QChar(), {});
      ok = bon.wyslany;
      blad = bon.blad;
      if (wynik) *wynik = {bon.linie, bon.nr, {}};
    } else {
      blad = QStringLiteral("Brak połączenia z bazą danych.");
      if (wynik) *wynik = {};
    }
  }
  // A message is built on failure, and also when a printed ticket still left an error, such as a
  // bell failure. It then says the ticket printed and adds the reason.
  if (!ok || !blad.isEmpty()) {
    const QString drukarka = td.drukarka.trimmed().isEmpty() ? QStringLiteral("domyślnej drukarce")
                                                             : QStringLiteral("drukarce „%1”").arg(td.drukarka.trimmed());
    const QString tekst = (ok ? QStringLiteral("Zamówienie na kuchnię wydrukowano na %1.").arg(drukarka)
                              : QStringLiteral("Nie wydrukowano: zamówienie na kuchnię na %1.").arg(drukarka)) +
                          QStringLiteral("\n") + blad;
    if (wynik) wynik->komunikat = tekst;
    // With powiedz false, the text only goes to wynik->komunikat.
    if (powiedz) zadaj_pytanie(false, tekst, 14, false);
  }
  return ok;
}
