#pragma once
// The kitchen order ticket: what a table ordered from one kitchen printer, by course, with
// the lines sent in earlier orders struck out and the waiters at the end, on an 80 mm page
// within the width its printer prints. The printer's bell is rung after the ticket.

#include "common/helpers/typy.h"
#include "platform/report/Report.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace platform::db {
class Attachment;
}

class Tk_posiflex_w {
 public:
  enum TJakie { Wszystkie = 0, Wybrane = 1, Nowe = 2 };
  static constexpr int kNrWydruku = 30004;

  Tk_posiflex_w();

  QString wybranaDrukarka;
  int wybranyStolik = 0;
  TJakie jakie = Wszystkie;
  QString lista_id;   // a condition built from line ids only (lista_in_int)
  QString kolejnosc;  // one course as a serving call; empty otherwise
  int nr_nowe = 0;
  // Draws the order number when nr_nowe is 0 and the lines read hold one never sent; drukuj
  // then leaves it in nr_nowe, for the marking.
  std::function<int()> numer_nowych;
  bool pomijaj_skladowe = false;
  bool kopiaDodatkowa = false;
  bool wieleZamowien = false;  // set by drukuj

  QString stolik;  // the table's name in the page header
  QString opis;
  QString powtorka;  // the heading of a ticket sent again under its number
  QString tytul;   // the print job's title
  int kopie = 1;
  // The database read; empty: the data module's connection.
  std::shared_ptr<platform::db::Attachment> baza;
  // Called once the lines are read and laid out, before anything is sent: wiersze are the
  // rows the ticket prints; it may give the job another title. A text returned is why
  // nothing may be sent (drukuj then answers false with it).
  std::function<QString(const platform::report::RowSet& wiersze, QString& tytul_zadania)> przed_wyslaniem;
  // Rows a ticket printed before: set, the ticket prints exactly these (a repeat).
  std::optional<platform::report::RowSet> zapisane;

  // One ticket for the fields as set. False when it did not print (blad() says why); a
  // ticket without lines prints nothing, rings nothing and answers true. Tells nobody.
  bool drukuj();
  const QString& blad() const { return blad_; }
  // The pages of the last ticket, for the bell.
  int strony() const { return strony_; }
  // The basket lines the last ticket printed (empty when it did not print): the lines to
  // mark as sent, whatever was added since.
  const std::vector<int>& wydrukowane() const { return wydrukowane_; }
  // The print server's id of the last ticket's job; 0 when none was sent.
  int zadanie() const { return zadanie_; }

  // The ticket's layout over its lines (public for the page tests).
  std::shared_ptr<platform::report::Report> uklad(const platform::report::RowSet& pozycje);
  // The lines as the basket holds them, before what was sent of them is taken into account.
  platform::report::RowSet wczytaj_pozycje();
  QString sql_pozycji() const;

 private:
  QStringList kelnerzy_;
  QString blad_;
  int strony_ = 0;
  std::vector<int> wydrukowane_;
  int zadanie_ = 0;
};

// The bell's bytes for a ticket: ESC p 0 255 255 pages × copies × times over; none for 0.
QByteArray bajty_dzwonka(int strony, int kopie, int ile_razy);

// The bill screen's kitchen ticket from a print request: drukarka = the kitchen printer,
// kolory(1) = the table, kolory(2) = which lines (Tk_posiflex_w::TJakie), kolory(3) = the
// new order number, pytanie = the ticked lines' condition, tlo = the course of a serving
// call, exp = components left out, duplex = the extra copy of the whole table,
// exp_gdzie = the table's name, podpis_wydruku = the description, kopi = copies.
// A new order number is drawn when the lines read need one and kolory(3) is 0. The ticket
// is recorded before it is sent and its lines are marked as sent once the print server took
// it (the extra copy marks nothing). False (the operator told, naming the printer) when it
// did not print; a ticket printed whose lines could not be marked is told too. wydrukowane
// gets the lines printed and nr the order number they carry. With powiedz false nobody is
// told: the text is left in komunikat for the caller to show once it holds no lock.
struct TBonKuchenny {
  std::vector<int> wydrukowane;
  int nr = 0;
  QString komunikat;
};
bool drukuj_bon_kuchenny(const TWydruk& td, TBonKuchenny* wynik = nullptr, bool powiedz = true);
