/*
 * Runs the kitchen auto-print for one sales point. A lock named DRK plus the sales point is taken
 * first, and while it is held the earlier tickets are settled through rozlicz_bony. Then the first
 * of the modes Z, W and T that has requests is chosen, and one ticket is printed for each of its
 * (table, printer) groups through Tk_posiflex_w and wyslij_bon. Counts and operator messages are
 * gathered in TWynikDrukowaniaKuchni. The settle-only path and the question flow take the same
 * lock, and a function-local static keeps the last settling error so that it is reported once. If
 * settling fails, drukuj_grupy is never reached.
 */
#include "sales/bill/printouts/glowne_kuchnia.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "platform/db/Connection.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/settings/IniFile.h"
#include "sales/bill/printouts/bon_kuchni.h"
#include "sales/bill/printouts/koszyk_posiflex.h"
#include "sales/bill/printouts/kuchnia_rejestr.h"

#include <QDebug>
#include <QStringList>

#include <exception>
#include <vector>

using platform::db::Variant;

// Splits on commas, drops empty pieces, and drops any piece that is not a whole int after
// trimming. For example, " 5, x,7," gives {5, 7}, which lista_in_int turns into a K.ID condition
// in lists of at most 250. An empty result tells the caller to skip the group rather than build
// SQL from nothing.
QString lista_id_sql(const QString& lista) {
  std::vector<int> ids;
  for (const QString& s : lista.split(',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const int id = s.trimmed().toInt(&ok);
    if (ok) ids.push_back(id);
  }
  return ids.empty() ? QString() : lista_in_int(QStringLiteral("K.ID"), ids, 250);
}

namespace {

// One query per mode: the groups (sales point, table, printer) with requests of that mode,
// and the lines whose request this run reads.
QString zapytanie_trybu(QChar tryb) {
  // Each row is one group. list(K.ID) joins the group's line ids with commas, and max over 'N'/'T'
  // makes SA_NOWE 'T' when any line has DO_WYSLANIA above zero. The printer is the service's
  // BONOWNIK when set, else the stock item's, and lines with an empty printer are left out. The
  // mode character is pasted into the SQL, but it only comes from the fixed set in wczytaj_grupy.
  return QStringLiteral(
             "select K.ID_SPRZEDAZY, K.STOLIK, coalesce(U.BONOWNIK, M.BONOWNIK) as BONOWNIK,\r\n"
             "       list(K.ID) as ZAZNACZONE, max(iif(K.DO_WYSLANIA > 0, 'T', 'N')) as SA_NOWE\r\n"
             "from (select K0.*, ") + sql_do_wyslania(QStringLiteral("K0")) + QStringLiteral(" as DO_WYSLANIA from PXD_KOSZYK K0) K\r\n"
             "left join MAGAZYN M on M.ID = K.ID_MAG and K.TYP = 'M'\r\n"
             "left join USLUGI U on U.ID = K.ID_MAG and K.TYP = 'U'\r\n"
             "where K.ID_SPRZEDAZY = :ID_SPRZEDAZY\r\n"
             "      and coalesce(U.BONOWNIK, M.BONOWNIK) <> ''\r\n"
             "      and K.WYDRUK = '") +
         tryb + QStringLiteral("'\r\ngroup by 1, 2, 3\r\norder by 1, 2, 3");
}

// One row of zapytanie_trybu. zaznaczone is the raw comma-separated id list, parsed later by
// identyfikatory and lista_id_sql.
struct TGrupa {
  int stolik = 0;
  QString drukarka;
  QString zaznaczone;
  bool sa_nowe = false;
};

// The groups of the first mode that has requests.
std::vector<TGrupa> wczytaj_grupy(platform::db::Transaction& tr, const QString& bar, QChar& tryb) {
  platform::db::Query q(tr);
  // Modes are tried in the fixed order Z, W, T, and the first with any row wins; the other modes
  // wait for a later run. tryb is written only when a mode has rows, so it keeps the caller's
  // value (null in a fresh result) when none has.
  for (QChar t : {QChar('Z'), QChar('W'), QChar('T')}) {
    q.setSql(zapytanie_trybu(t));
    q.setParam(QStringLiteral("ID_SPRZEDAZY"), Variant(bar));
    q.open();
    if (q.isEmpty()) {
      q.close();
      continue;
    }
    tryb = t;
    std::vector<TGrupa> grupy;
    for (q.first(); !q.eof(); q.next()) {
      TGrupa g;
      g.stolik = q.fieldByName(QStringLiteral("STOLIK")).toInt();
      g.drukarka = q.fieldByName(QStringLiteral("BONOWNIK")).toString();
      g.zaznaczone = q.fieldByName(QStringLiteral("ZAZNACZONE")).toString();
      g.sa_nowe = q.fieldByName(QStringLiteral("SA_NOWE")).toString() == QLatin1String("T");
      grupy.push_back(g);
    }
    q.close();
    return grupy;
  }
  return {};
}

int nowy_numer(platform::db::Transaction& tr) {
  // DM1's numbering is used when DM1 is set. Otherwise the PXD_WYDRUK generator is bumped by one
  // inside tr, and each call yields the next number.
  if (DM1) return DM1->zwroc_nr_bonu();
  platform::db::Query q(tr);
  q.setSql(QStringLiteral("select GEN_ID(PXD_WYDRUK,1) as NUMER from rdb$database"));
  q.open();
  return q.fieldByName(QStringLiteral("NUMER")).toInt();
}

// The settling error told last by the main window's settlements; empty once they work.
QString& ostatni_blad_rozliczenia() {
  // A function-local static, shared by every call of rozlicz_bony_kuchni in the process.
  static QString blad;
  return blad;
}

// Used only for exceptions thrown out of drukuj_grupy; settling errors get
// komunikat_bledu_rozliczenia instead.
QString komunikat_bledu_wydruku(const std::exception& e) {
  return QStringLiteral("Nie wydrukowano zamówień na kuchnię: błąd bazy danych: %1\nProśby o wydruk czekają. Sprawdź "
                        "połączenie z bazą danych; program spróbuje ponownie za chwilę.")
      .arg(QString::fromUtf8(e.what()));
}

// Every (table, printer) group of the first mode with requests, but those held back.
void drukuj_grupy(platform::db::Connection& IBBaza, const QString& bar, const QString& katalog_danych,
                  const TRozliczenieBonow& rozliczenie, TWynikDrukowaniaKuchni& wynik);

// Parses the same way as lista_id_sql, but returns the ids themselves. They are handed to
// wyslij_bon as the requests this run read.
std::vector<int> identyfikatory(const QString& lista) {
  std::vector<int> ids;
  for (const QString& s : lista.split(',', Qt::SkipEmptyParts)) {
    bool ok = false;
    const int id = s.trimmed().toInt(&ok);
    if (ok) ids.push_back(id);
  }
  return ids;
}

}  // namespace

TWynikDrukowaniaKuchni drukuj_zamowienia_kuchni(platform::db::Connection& IBBaza, const QString& bar,
                                                const QString& katalog_danych) {
  TWynikDrukowaniaKuchni wynik;
  TUnikat blokada(&IBBaza);
  // The TUnikat lives until the function returns, so the whole run is under the lock. If Dodaj
  // fails, another workstation holds it, and the run only reports zablokowane.
  if (!blokada.Dodaj(QStringLiteral("DRK") + bar, 0, 0, 0)) {
    wynik.zablokowane = true;
    return wynik;
  }
  // Tickets of earlier runs first: a line a ticket holds unmarked is printed by nobody else,
  // and while they cannot be settled nothing is printed.
  TRozliczenieBonow rozliczenie;
  // A settling failure returns before any group is read, carrying only the settling message.
  try {
    rozliczenie = rozlicz_bony(IBBaza, bar);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Zamówienia na kuchnię: rozliczenie bonów:" << e.what();
    wynik.bledy << komunikat_bledu_rozliczenia(e);
    return wynik;
  }
  // Settling messages and questions are handed on even if printing then throws.
  wynik.bledy << rozliczenie.komunikaty;
  wynik.pytania = rozliczenie.pytania;
  // The catch keeps the settling results and messages that were already gathered. The transaction
  // in drukuj_grupy is left uncommitted when it throws.
  try {
    drukuj_grupy(IBBaza, bar, katalog_danych, rozliczenie, wynik);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Zamówienia na kuchnię:" << e.what();
    wynik.bledy << komunikat_bledu_wydruku(e);
  }
  return wynik;
}

namespace {

void drukuj_grupy(platform::db::Connection& IBBaza, const QString& bar, const QString& katalog_danych,
                  const TRozliczenieBonow& rozliczenie, TWynikDrukowaniaKuchni& wynik) {
  // Read committed: the ticket sees the lines a tablet added after the run began.
  platform::db::Transaction tr(IBBaza, platform::db::TransactionOptions().readCommitted().recVersion().nowait());
  tr.start();
  // wynik.tryb is filled here, and it steers each group's line selection below.
  const std::vector<TGrupa> grupy = wczytaj_grupy(tr, bar, wynik.tryb);
  const platform::settings::IniFile ini(katalog_danych + QStringLiteral("OstreliaPXDSK.ini"));
  for (const TGrupa& g : grupy) {
    // Groups whose earlier ticket is still unmarked are skipped, so their requests stay for a
    // later run.
    if (rozliczenie.wstrzymany(g.stolik, g.drukarka)) continue;
    const std::vector<int> zadania = identyfikatory(g.zaznaczone);
    // Only mode Z carries an id list. For W and T, the ticket chooses its lines itself, by printer
    // and by DO_WYSLANIA.
    const QString ids = wynik.tryb == 'Z' ? lista_id_sql(g.zaznaczone) : QString();
    // Marked ids that are not numbers are never put into SQL: the group waits.
    if (wynik.tryb == 'Z' && ids.isEmpty()) continue;
    // The table's display name is read from section STOLIK<number> of the data folder's ini. It is
    // used in the page header and in the error text.
    const QString nazwa = ini.readString(QStringLiteral("STOLIK") + QString::number(g.stolik), QStringLiteral("nazwa"));
    Tk_posiflex_w k;
    k.baza = IBBaza.attachment();
    k.wybranyStolik = g.stolik;
    k.wybranaDrukarka = g.drukarka;
    k.stolik = nazwa;
    // A group with unsent lines gets its number before printing. numer_nowych lets drukuj draw one
    // itself if unsent lines appeared after this query. tr outlives every ticket, so the lambda's
    // reference stays valid.
    if (g.sa_nowe) k.nr_nowe = nowy_numer(tr);
    k.numer_nowych = [&tr] { return nowy_numer(tr); };
    if (wynik.tryb == 'T') k.jakie = Tk_posiflex_w::Nowe;
    if (wynik.tryb == 'W') k.jakie = Tk_posiflex_w::Wszystkie;
    if (wynik.tryb == 'Z') {
      k.jakie = Tk_posiflex_w::Wybrane;
      k.lista_id = ids;
    }
    k.tytul = QStringLiteral("Zamówienie na kuchnię");
    k.kopie = 1;
    // wyslyj_bon prints and records the ticket. wyslany says it printed, and oznaczony says its
    // lines were marked as sent.
    const TWysylkaBonu bon = wyslij_bon(IBBaza, bar, k, wynik.tryb, zadania);
    if (!bon.blad.isEmpty())
      qWarning().noquote() << "Zamówienie na kuchnię, stolik" << g.stolik << "drukarka" << g.drukarka << ":" << bon.blad;
    // A failed ticket counts in nieudane, and its message names the table, its display name in
    // parentheses when it has one, and the printer, with the reason on a line of its own.
    if (!bon.wyslany) {
      ++wynik.nieudane;
      wynik.bledy << QStringLiteral("Nie wydrukowano zamówienia na kuchnię: stolik %1%2, drukarka „%3”.")
                         .arg(g.stolik)
                         .arg(nazwa.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(nazwa), g.drukarka) +
                         (bon.blad.isEmpty() ? QString() : QStringLiteral("\n") + bon.blad);
      continue;
    }
    // A ticket that printed but was not marked counts as neither printed nor failed; only its
    // message reaches the operator.
    if (bon.oznaczony)
      ++wynik.wydrukowane;
    else
      wynik.bledy << bon.blad;
  }
  tr.commit();
}

}  // namespace

TRozliczenieBonow rozlicz_bony_kuchni(platform::db::Connection& IBBaza, const QString& bar) {
  TRozliczenieBonow wynik;
  try {
    TUnikat blokada(&IBBaza);
    // When another workstation holds the lock, an empty result comes back with no message, because
    // the holder does the settling.
    if (!blokada.Dodaj(QStringLiteral("DRK") + bar, 0, 0, 0)) return {};
    wynik = rozlicz_bony(IBBaza, bar);
  } catch (const std::exception& e) {
    qWarning().noquote() << "Zamówienia na kuchnię: rozliczenie bonów:" << e.what();
    const QString tekst = komunikat_bledu_rozliczenia(e);
    // Two failures with the same text are reported once. The clear on success lets the same
    // failure be reported again later.
    if (tekst != ostatni_blad_rozliczenia()) wynik.komunikaty << tekst;
    ostatni_blad_rozliczenia() = tekst;
    return wynik;
  }
  ostatni_blad_rozliczenia().clear();
  return wynik;
}

QString komunikat_bledu_rozliczenia(const std::exception& e) {
  return QStringLiteral("Nie można rozliczyć wysłanych zamówień na kuchnię: %1\nDopóki się to nie uda, zamówienia na "
                        "kuchnię tego punktu sprzedaży czekają, aby żadne nie trafiło do kuchni dwa razy. Sprawdź "
                        "połączenie z bazą danych; jeśli baza pochodzi ze starszej wersji programu, uaktualnij ją "
                        "(scripts/upgrade-db).")
      .arg(QString::fromUtf8(e.what()));
}

QStringList zapytaj_o_bony(platform::db::Connection& IBBaza, const QString& bar, const std::vector<TPytanieOBon>& pytania) {
  bool zapytano = false;
  for (const TPytanieOBon& p : pytania) {
    try {
      // Held while the person answers: a workstation (or window) that meets the same
      // question meanwhile leaves it, and one that comes later finds the answer.
      TUnikat pytanie(&IBBaza);
      // Dodaj uses the sales point's question-lock name keyed by p.id. If it fails or
      // bierz_pytanie declines, the question is skipped. The lock lives to the end of the loop
      // body, so it covers both the dialog and the saved answer.
      if (!pytanie.Dodaj(nazwa_blokady_pytania(bar), p.id, 0, 0) || !bierz_pytanie(IBBaza, p)) continue;
      zapisz_odpowiedz(IBBaza, p, zadaj_pytanie(true, p.tresc, 14, false));
      zapytano = true;
    } catch (const std::exception& e) {
      qWarning().noquote() << "Zamówienia na kuchnię: pytanie o bon" << p.id << ":" << e.what();
    }
  }
  // Settling runs again only if at least one answer was saved, and its messages are returned for
  // the caller to show.
  if (!zapytano) return {};
  return rozlicz_bony_kuchni(IBBaza, bar).komunikaty;
}

void powiedz_o_bonach(platform::db::Connection& IBBaza, const QString& bar, const QStringList& komunikaty,
                      const std::vector<TPytanieOBon>& pytania) {
  // The messages given come first, then the questions, then the messages of the settlement that
  // followed the answers.
  for (const QString& k : komunikaty) zadaj_pytanie(false, k, 14, false);
  for (const QString& k : zapytaj_o_bony(IBBaza, bar, pytania)) zadaj_pytanie(false, k, 14, false);
}

// For example, if zgloszone is {A} and the run's errors are {A, B}, the result is {B} and
// zgloszone becomes {A, B}. A later clean run empties zgloszone, so A is told again if it comes
// back.
QStringList nowe_bledy_kuchni(QStringList& zgloszone, const TWynikDrukowaniaKuchni& wynik) {
  QStringList nowe;
  for (const QString& b : wynik.bledy)
    if (!zgloszone.contains(b)) nowe << b;
  // A run held by another workstation learns nothing: what was told stays told.
  if (!wynik.zablokowane) zgloszone = wynik.bledy;
  return nowe;
}
