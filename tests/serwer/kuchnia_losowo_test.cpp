// The kitchen rule over random sequences of what waiters, tablets, managers and print
// servers do: three workstations, each a process of its own on one Firebird server, two of
// them printing through one print server and the third through another, each killed at any
// call to its print server or while a question waits. The test keeps its own model of each
// table's dishes (portions ordered, portions the kitchen was asked for), changed by what each
// step means and never read from the program's tables, and compares it after every step with
// what the print servers printed: a portion not struck out on a ticket that printed never
// exceeds what was ordered; a repeat ("PONOWNY WYDRUK") exists only after a person said the
// kitchen did not get that ticket and shows the ticket as it was; no question is asked again
// once answered; a queue holding the program's ticket gets no other ticket. At the end, with
// the servers back and the waiters pressing KUCHNIA only where a message named a table, every
// portion asked for reached the kitchen.
//
// Seeded: a failure prints its seed and steps; OSTRELIA_KUCHNIA_ZIARNO=<seed> runs that
// sequence again, OSTRELIA_KUCHNIA_KROKI=<n> sets its length, OSTRELIA_KUCHNIA_SEKWENCJE=<n>
// the number of sequences.
#include "platform/db/Connection.h"
#include "tests/serwer/Stanowisko.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/PrivateCups.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"
#include "tests/support/ZadaniaKolejki.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QThread>

#include <cups/cups.h>

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <random>
#include <set>

using testenv::ZadanieCups;

namespace {

const QStringList kDrukarki{QStringLiteral("kuchnia"), QStringLiteral("bar")};
const std::vector<int> kProdukty{5, 6, 7};
constexpr int kStolikow = 3;

int z_env(const char* nazwa, int domyslna) {
  bool ok = false;
  const int v = qEnvironmentVariable(nazwa).toInt(&ok);
  return ok ? v : domyslna;
}

// A print server of its own with the two kitchen printers; the tickets its workstations
// sent are written down in its folder, by job.
struct SerwerWydrukow {
  SerwerWydrukow(const QString& nazwa, const QString& rolka) : folder(testenv::makeFolder(nazwa)), rolka(rolka) {
    // Job numbers start again with each server: no ticket of an earlier one may be read.
    for (const QString& f : QDir(folder).entryList(QDir::Files)) QFile::remove(folder + QLatin1Char('/') + f);
    port = cups.server().section(QLatin1Char(':'), 1).toInt();
    http = httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_IF_REQUESTED, 1, 30000, nullptr);
    for (const QString& d : kDrukarki) {
      kolejka[d] = d;
      cups.addFileQueue(d, d, rolka);
    }
  }
  ~SerwerWydrukow() {
    if (http) httpClose(http);
  }
  std::vector<ZadanieCups> zadania() { return testenv::zadania_kolejki(nullptr, http); }
  // Until every job has ended, with a bound.
  void poczekaj_na_koniec() {
    for (int i = 0; i < 400; ++i) {
      const auto j = zadania();
      if (std::all_of(j.begin(), j.end(), [](const ZadanieCups& x) { return x.stan >= IPP_JSTATE_CANCELED; })) break;
      QThread::msleep(25);
    }
  }
  void zwolnij_wstrzymane() {
    for (const ZadanieCups& j : zadania())
      if (j.stan == IPP_JSTATE_HELD) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/lp"), {"-h", cups.server(), "-i", QString::number(j.id), "-H", "resume"});
        p.waitForFinished(30000);
      }
  }
  void wstrzymuj(const QString& drukarka, bool wl) {
    cups.lpadmin({"-p", kolejka[drukarka], "-o", QStringLiteral("job-hold-until-default=%1").arg(wl ? "indefinite" : "no-hold")});
  }
  testenv::PrivateCups cups;
  QString folder;
  QString rolka;
  int port = 0;
  http_t* http = nullptr;
  std::map<QString, QString> kolejka;  // printer → the queue its name leads to now
  int zamiany = 0;
};

// A workstation's process and what of its output was read.
struct Stacja {
  QString id;
  SerwerWydrukow* serwer = nullptr;
  std::unique_ptr<testenv::Stanowisko> proces;
  qsizetype przeczytane = 0;
  bool zabij_przy_pytaniu = false;
  bool zabij_po_odpowiedzi = false;
};

// What the model knows of one dish: its portions on each table, the most the kitchen may
// have cooked (the most it had with what was paid, deleted or taken off before), the
// portions some request asked the kitchen for, and whether part of it left the bill.
struct Danie {
  std::map<int, int> stoliki;
  int produkt = 0;
  int szczyt = 0;
  int usuniete = 0;
  void ustal_szczyt() { szczyt = std::max(szczyt, ilosc() + usuniete); }
  int zadane = 0;
  bool ubylo = false;
  int ilosc() const {
    int n = 0;
    for (const auto& [s, q] : stoliki) n += q;
    return n;
  }
};

// One ticket the print server took, as it was printed.
struct Wydruk {
  int bon = 0;
  bool powtorka = false;
  std::vector<std::tuple<QString, double, bool>> linie;  // dish, portions, struck out
  std::map<QString, int> nowe;                           // portions not struck out
  QStringList ulamki;                                    // dishes shown with part of a portion
};

Wydruk czytaj_wydruk(const QString& plik) {
  QFile f(plik);
  Wydruk w;
  if (!f.open(QIODevice::ReadOnly)) return w;
  static const QRegularExpression tytul(QStringLiteral("\\(bon B1/(\\d+)\\)$"));
  static const QRegularExpression linia(QStringLiteral("^(~?)(\\d+(?:[.,]\\d+)?) x +(~?)(Danie \\d+)$"));
  const QStringList l = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
  w.bon = tytul.match(l.value(0)).captured(1).toInt();
  for (const QString& t : l.mid(1)) {
    if (t.contains(QLatin1String("PONOWNY WYDRUK"))) w.powtorka = true;
    const auto m = linia.match(t.trimmed());
    if (!m.hasMatch()) continue;
    const bool skreslona = !m.captured(1).isEmpty() || !m.captured(3).isEmpty();
    const double porcje = m.captured(2).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    if (porcje != std::floor(porcje)) w.ulamki << m.captured(4);
    w.linie.emplace_back(m.captured(4), porcje, skreslona);
    if (!skreslona) w.nowe[m.captured(4)] += int(std::lround(porcje));
  }
  std::sort(w.linie.begin(), w.linie.end());
  return w;
}

class KuchniaLosowo : public ::testing::Test {
 protected:
  void SetUp() override {
    bool skip = false;
    const QString why = firebird.startWithDemoDatabase(QStringLiteral("OSTRELIA.FDB"), testenv::sourceDir() + "/scripts/create-db", skip);
    if (skip) GTEST_SKIP() << "Firebird server test skipped: " << why.toStdString();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    platform::db::ConnectionParameters p;
    p.database = firebird.database(QStringLiteral("OSTRELIA.FDB"));
    p.user = QStringLiteral("SYSDBA");
    p.password = firebird.password();
    p.charset = QStringLiteral("UTF8");
    admin = std::make_unique<platform::db::Connection>(p);
    admin->open();
  }

  void sekwencja(unsigned ziarno, int kroki);

  void wykonaj(const QString& sql) { testenv::executeCommitted(*admin, sql); }
  QString wiersze(const QString& sql) { return QString::fromStdString(testenv::committedRows(*admin, sql)); }

  testenv::FirebirdServer firebird;
  std::unique_ptr<platform::db::Connection> admin;
};

void KuchniaLosowo::sekwencja(unsigned ziarno, int kroki) {
  std::mt19937 los(ziarno);
  auto z = [&](int n) { return int(std::uniform_int_distribution<int>(0, n - 1)(los)); };
  const QString rolka = testenv::fixture("cups/rolka-80mm.ppd");
  std::vector<std::unique_ptr<SerwerWydrukow>> serwery;
  for (const char* n : {"serwer-a", "serwer-b"}) serwery.push_back(std::make_unique<SerwerWydrukow>(QString::fromLatin1(n), rolka));
  for (const auto& s : serwery) ASSERT_TRUE(s->cups.running()) << qPrintable(s->cups.log());
  for (const char* t : {"delete from PXD_BONY_KUCHNI", "delete from PXD_KOSZYK"}) wykonaj(QString::fromLatin1(t));
  for (size_t i = 0; i < kProdukty.size(); ++i)
    wykonaj(QStringLiteral("update MAGAZYN set BONOWNIK = '%1' where ID = %2").arg(kDrukarki[int(i % 2)]).arg(kProdukty[i]));
  std::map<int, QString> drukarka_produktu;
  for (size_t i = 0; i < kProdukty.size(); ++i) drukarka_produktu[kProdukty[i]] = kDrukarki[int(i % 2)];

  QStringList dziennik;
  std::vector<std::string> naruszenia;
  auto narusz = [&](const std::string& n) {
    if (std::find(naruszenia.begin(), naruszenia.end(), n) == naruszenia.end()) naruszenia.push_back(n);
  };

  // What every print server did: each job's last state, and the tickets seen printed.
  std::map<std::pair<int, int>, int> stan;          // (server, job) → state, completed once seen so
  std::map<std::pair<int, int>, Wydruk> wydruki;    // tickets the servers took
  auto obejrzyj = [&] {
    for (int s = 0; s < int(serwery.size()); ++s) {
      std::map<QString, int> wstrzymane;
      for (const ZadanieCups& j : serwery[size_t(s)]->zadania()) {
        const std::pair<int, int> k{s, j.id};
        if (!wydruki.count(k)) {
          const QString plik = QStringLiteral("%1/%2.txt").arg(serwery[size_t(s)]->folder).arg(j.id);
          if (QFile::exists(plik)) wydruki[k] = czytaj_wydruk(plik);
        }
        if (stan[k] != IPP_JSTATE_COMPLETED) stan[k] = j.stan;
        if (j.stan == IPP_JSTATE_HELD && wydruki.count(k) && ++wstrzymane[j.kolejka] > 1)
          narusz("a ticket sent to a queue holding the program's own ticket: " + j.kolejka.toStdString());
      }
    }
  };
  auto dotarl = [&](int bon) {
    for (const auto& [k, w] : wydruki)
      if (w.bon == bon && stan[k] == IPP_JSTATE_COMPLETED) return true;
    return false;
  };
  auto zadan_bonu = [&](int bon) {
    int n = 0;
    for (const auto& [k, w] : wydruki) n += w.bon == bon;
    return n;
  };

  // The model.
  std::map<QString, Danie> model;
  int dan = 0;
  std::map<int, int> odpowiedzi;  // ticket → answers given
  std::set<int> tak, nie;
  std::set<int> ponow;            // tables the waiters were told of: KUCHNIA is pressed there again
  std::map<QString, bool> cisza;  // workstation → its print server silent

  auto sprawdz = [&](const QString& kiedy) {
    obejrzyj();
    std::map<QString, int> bez;
    for (const auto& [k, w] : wydruki) {
      if (stan[k] != IPP_JSTATE_COMPLETED) continue;
      for (const QString& d : w.ulamki)
        narusz("ticket " + std::to_string(w.bon) + " shows part of a portion of " + d.toStdString() + " (" + kiedy.toStdString() + ")");
      if (!w.powtorka) {
        for (const auto& [d, q] : w.nowe) bez[d] += q;
        continue;
      }
      if (!nie.count(w.bon)) narusz("a repeat of ticket " + std::to_string(w.bon) + " nobody asked for (" + kiedy.toStdString() + ")");
      for (const auto& [k2, pierwszy] : wydruki)
        if (pierwszy.bon == w.bon && !pierwszy.powtorka) {
          if (pierwszy.linie != w.linie)
            narusz("the repeat of ticket " + std::to_string(w.bon) + " is not the ticket as it was (" + kiedy.toStdString() + ")");
          break;
        }
    }
    for (const auto& [d, q] : bez)
      if (q > model[d].szczyt)
        narusz(d.toStdString() + " reached the kitchen twice (" + std::to_string(q) + " vs " + std::to_string(model[d].szczyt) +
               ", " + kiedy.toStdString() + ")");
  };

  // The person at a till: kitchen questions answered from what the kitchen printed, others "yes".
  static const QRegularExpression numer_bonu(QStringLiteral("bon B1/(\\d+)"));
  static const QRegularExpression stolik_w(QStringLiteral("stolik[a-z]* (\\d+)"));
  std::function<void(Stacja&)> uruchom;
  // Plays the person until the workstation says koniec; false when it died meanwhile (it is
  // started again).
  std::function<bool(Stacja&, const QString&, QStringList*)> rozmowa = [&](Stacja& s, const QString& koniec, QStringList* komunikaty) {
    QElapsedTimer czas;
    czas.start();
    while (czas.elapsed() < 180000) {
      const QStringList l = s.proces->linie();
      while (s.przeczytane < l.size()) {
        const QString x = l[s.przeczytane++];
        if (x == koniec) return true;
        if (x == QLatin1String("umieram")) {
          dziennik << QStringLiteral("zmarl");
          s.proces->zabij();
          uruchom(s);
          return false;
        }
        if (x.startsWith(QLatin1String("pytanie "))) {
          const auto m = numer_bonu.match(x);
          if (!m.hasMatch()) {
            s.proces->napisz(QStringLiteral("tak"));
            continue;
          }
          const int bon = m.captured(1).toInt();
          // A job sent just before the question counts as sent since the last answer.
          obejrzyj();
          bool tutaj = false, gdzie_indziej = false;
          for (const auto& [k, w] : wydruki)
            if (w.bon == bon) (serwery[size_t(k.first)].get() == s.serwer ? tutaj : gdzie_indziej) = true;
          if (gdzie_indziej && !tutaj)
            narusz("workstation " + s.id.toStdString() + " asked about ticket " + std::to_string(bon) +
                   " whose job another print server took");
          if (tak.count(bon)) narusz("asked again about ticket " + std::to_string(bon) + " after a yes");
          else if (odpowiedzi[bon] > zadan_bonu(bon)) narusz("asked again about ticket " + std::to_string(bon) + " with nothing sent since");
          if (std::exchange(s.zabij_przy_pytaniu, false)) {
            dziennik << QStringLiteral("zabity-przy-pytaniu");
            s.proces->zabij();
            uruchom(s);
            return false;
          }
          const bool d = dotarl(bon);
          ++odpowiedzi[bon];
          (d ? tak : nie).insert(bon);
          const QString odpowiedz = QString::fromLatin1(d ? "tak" : "nie") + (std::exchange(s.zabij_po_odpowiedzi, false) ? "!" : "");
          dziennik << QStringLiteral("%1:%2").arg(odpowiedz).arg(bon);
          s.proces->napisz(odpowiedz);
        } else if (x.startsWith(QLatin1String("komunikat "))) {
          if (komunikaty) *komunikaty << x.mid(10);
          dziennik << QLatin1Char('"') + x.mid(10, 100) + QLatin1Char('"');
          auto it = stolik_w.globalMatch(x);
          while (it.hasNext()) ponow.insert(it.next().captured(1).toInt());
        } else if (x.startsWith(QLatin1String("blad")) || x.startsWith(QLatin1String("niewykonane"))) {
          if (komunikaty) *komunikaty << x;
        }
      }
      if (!s.proces->dziala()) {
        dziennik << QStringLiteral("zmarl");
        uruchom(s);
        return false;
      }
      QThread::msleep(2);
    }
    narusz("workstation " + s.id.toStdString() + " did not answer: " + s.proces->opis());
    s.proces->zabij();
    uruchom(s);
    return false;
  };
  uruchom = [&](Stacja& s) {
    s.przeczytane = 0;
    s.zabij_przy_pytaniu = false;
    s.zabij_po_odpowiedzi = false;
    if (!s.proces->uruchom({s.id, QStringLiteral("B1"), QStringLiteral("kuchnia"), s.serwer->folder})) {
      narusz("workstation " + s.id.toStdString() + " did not start");
      return;
    }
    rozmowa(s, QStringLiteral("gotowy"), nullptr);
  };

  std::vector<Stacja> stacje(3);
  for (int i = 0; i < 3; ++i) {
    Stacja& s = stacje[size_t(i)];
    s.id = QStringLiteral("BAR-0%1").arg(i + 1);
    s.serwer = serwery[size_t(i / 2)].get();
    s.proces = std::make_unique<testenv::Stanowisko>(testenv::makeFolder(s.id), firebird.database(QStringLiteral("OSTRELIA.FDB")),
                                                     QStringLiteral(OSTRELIA_STANOWISKO), firebird.password());
    s.proces->zmienna(QStringLiteral("CUPS_SERVER"), s.serwer->cups.server());
    uruchom(s);
  }
  auto polecenie = [&](Stacja& s, const QString& p, QStringList* komunikaty = nullptr) {
    dziennik << s.id + QLatin1Char('>') + p;
    s.proces->napisz(p);
    return rozmowa(s, QStringLiteral("gotowe"), komunikaty);
  };
  // KUCHNIA on a table; the kitchen was asked for the portions zadane names once the press
  // went through: lines of a press that failed wait unrequested, and the waiter there presses
  // KUCHNIA again later.
  auto kuchnia = [&](Stacja& s, int stolik, const QString& jak, const QString& zaznaczone, const std::function<void()>& zadane) {
    // Nobody presses KUCHNIA on an empty bill.
    if (wiersze(QStringLiteral("select count(*) from PXD_KOSZYK where STOLIK = %1").arg(stolik)) == QLatin1String("0")) return;
    QStringList k;
    const bool zyje = polecenie(s, QStringLiteral("kuchnia %1 %2 %3").arg(stolik).arg(jak, zaznaczone), &k);
    if (!zyje || std::any_of(k.begin(), k.end(), [](const QString& t) { return !t.startsWith(QLatin1String("Wydrukowano")); }))
      ponow.insert(stolik);
    else if (zadane)
      zadane();
  };
  // The basket's lines as the bill shows them: id, table, dish, portions.
  struct Linia {
    int id, stolik, ilosc;
    QString danie;
  };
  auto linie = [&](const QString& warunek) {
    std::vector<Linia> w;
    for (const QString& r : wiersze(QStringLiteral("select ID, STOLIK, NAZWA, cast(ILOSC as integer) from PXD_KOSZYK where ") +
                                    warunek + QStringLiteral(" order by ID"))
                                .split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
      const QStringList p = r.split(QLatin1Char(';'));
      if (p.size() == 4 && p[0] != QLatin1String("null")) w.push_back({p[0].toInt(), p[1].toInt(), p[3].toInt(), p[2]});
    }
    return w;
  };
  auto losowa = [&](const QString& warunek) -> std::optional<Linia> {
    const std::vector<Linia> l = linie(warunek);
    if (l.empty()) return std::nullopt;
    return l[size_t(z(int(l.size())))];
  };
  // A request on a table asks the kitchen for every portion of each dish there.
  auto zadaj = [&](int stolik, const std::set<QString>& tylko) {
    for (auto& [d, danie] : model)
      if ((tylko.empty() || tylko.count(d)) && danie.stoliki.count(stolik))
        danie.zadane = std::max(danie.zadane, danie.stoliki[stolik]);
  };

  auto nowe_danie = [&](int stolik, const QString& tryb, int produkt, int ilosc) {
    const QString nazwa = QStringLiteral("Danie %1").arg(++dan);
    Danie& d = model[nazwa];
    d.produkt = produkt;
    d.stoliki[stolik] = ilosc;
    d.szczyt = ilosc;
    if (tryb != QLatin1String("N")) d.zadane = ilosc;
    dziennik << QStringLiteral("%1 %2x%3@%4").arg(tryb, nazwa).arg(ilosc).arg(stolik);
    wykonaj(QStringLiteral("insert into PXD_KOSZYK (ID_SPRZEDAZY, STOLIK, NAZWA, ILOSC, CENA, TYP, ID_MAG, KOLEJNOSC, WYDRUK, "
                           "OPERATOR) values ('B1', %1, '%2', %3, 10, 'M', %4, '1', '%5', 'Anna')")
                .arg(stolik)
                .arg(nazwa)
                .arg(ilosc)
                .arg(produkt)
                .arg(tryb));
    return wiersze(QStringLiteral("select max(ID) from PXD_KOSZYK")).toInt();
  };
  auto przenies = [&](Stacja& s, const Linia& l, int stolik) {
    QStringList k;
    dziennik << l.danie;
    if (!polecenie(s, QStringLiteral("przenies %1 %2 %3").arg(l.stolik).arg(l.id).arg(stolik), &k) || !k.isEmpty()) return;
    Danie& d = model[l.danie];
    d.stoliki[l.stolik] -= l.ilosc;
    if (d.stoliki[l.stolik] == 0) d.stoliki.erase(l.stolik);
    d.stoliki[stolik] += l.ilosc;
  };
  // The manager gives a dish another printer.
  auto nowa_drukarka = [&](int produkt, const QString& drukarka) {
    dziennik << QStringLiteral("%1=%2").arg(produkt).arg(drukarka);
    wykonaj(QStringLiteral("update MAGAZYN set BONOWNIK = '%1' where ID = %2").arg(drukarka).arg(produkt));
    drukarka_produktu[produkt] = drukarka;
  };
  auto po_terminie = [&] { wykonaj("update PXD_BONY_KUCHNI set DATA_WPISU = dateadd(-1 hour to current_timestamp)"); };
  // The queue goes with the jobs it holds and comes back under the same name.
  auto stracona_kolejka = [&](SerwerWydrukow& w, const QString& drukarka) {
    obejrzyj();
    w.cups.lpadmin({"-x", w.kolejka[drukarka]});
    w.cups.addFileQueue(w.kolejka[drukarka], drukarka, w.rolka);
    dziennik << QStringLiteral("stracona %1").arg(w.kolejka[drukarka]);
  };
  // The server forgets the jobs it printed.
  auto wyczysc_historie = [&](int ktory) {
    SerwerWydrukow& w = *serwery[size_t(ktory)];
    obejrzyj();
    for (const ZadanieCups& j : w.zadania())
      if (stan[{ktory, j.id}] == IPP_JSTATE_COMPLETED) cupsCancelJob2(w.http, nullptr, j.id, 1);
    dziennik << QStringLiteral("historia");
  };
  auto cisza_na = [&](Stacja& s, bool wl) {
    cisza[s.id] = wl;
    polecenie(s, QStringLiteral("cisza %1").arg(wl ? 1 : 0));
  };

  // Single steps, and chains that lead where the rule has broken before: a held job, a job the
  // server lost and a person's answer, a repeat of a ticket with earlier orders struck out, a
  // part split off a ticket still open.
  std::vector<double> wagi(22, 1.0);
  for (int c : {3, 9, 12, 16, 21}) wagi[size_t(c)] = 1.5;
  for (double w : {2.5, 2.5, 2.0, 2.5}) wagi.push_back(w);
  std::discrete_distribution<int> rodzaj(wagi.begin(), wagi.end());

  for (int krok = 0; krok < kroki; ++krok) {
    Stacja& s = stacje[size_t(z(3))];
    const int stolik = 1 + z(kStolikow);
    const int co = rodzaj(los);
    dziennik << QStringLiteral("#%1:%2").arg(krok).arg(co);
    switch (co) {
      case 0:
      case 1:
      case 2: {  // a dish: from a tablet with its request, or by the waiter for KUCHNIA
        const int ilosc = 1 + z(3);
        const QString tryb = co == 2 ? QStringLiteral("N") : QStringList{"T", "W", "Z"}[z(3)];
        nowe_danie(stolik, tryb, kProdukty[size_t(z(int(kProdukty.size())))], ilosc);
        break;
      }
      case 3: {  // a tablet raises a line's quantity and asks for the new portions
        const auto l = losowa(QStringLiteral("1 = 1"));
        if (!l) break;
        const int wiecej = 1 + z(2);
        Danie& d = model[l->danie];
        d.stoliki[l->stolik] += wiecej;
        d.ustal_szczyt();
        d.zadane += wiecej;
        dziennik << QStringLiteral("T+%1 %2").arg(wiecej).arg(l->danie);
        wykonaj(QStringLiteral("update PXD_KOSZYK set ILOSC = ILOSC + %1, WYDRUK = 'T' where ID = %2").arg(wiecej).arg(l->id));
        break;
      }
      case 4:
      case 5: {  // the waiter changes a line's quantity on the bill
        const auto l = losowa(co == 4 ? QStringLiteral("1 = 1") : QStringLiteral("ILOSC > 1"));
        if (!l) break;
        const int nowa = co == 4 ? l->ilosc + 1 + z(2) : 1 + z(l->ilosc - 1);
        QStringList k;
        dziennik << l->danie;
        if (!polecenie(s, QStringLiteral("ilosc %1 %2 %3").arg(l->stolik).arg(l->id).arg(nowa), &k) || !k.isEmpty()) break;
        Danie& d = model[l->danie];
        // Portions taken off after the kitchen had them were cooked all the same.
        d.usuniete += std::max(0, l->ilosc - nowa);
        d.stoliki[l->stolik] += nowa - l->ilosc;
        d.ustal_szczyt();
        d.zadane = std::min(d.zadane, d.ilosc());
        break;
      }
      case 6:
      case 7:
        polecenie(s, QStringLiteral("auto"));
        break;
      case 8:
        kuchnia(s, stolik, QStringLiteral("nowe"), {}, [&] { zadaj(stolik, {}); });
        break;
      case 9:
        kuchnia(s, stolik, QStringLiteral("wszystkie"), {}, [&] { zadaj(stolik, {}); });
        break;
      case 10: {  // ticked lines: a dish counts when all of it on the table is ticked
        const std::vector<Linia> l = linie(QStringLiteral("STOLIK = %1").arg(stolik));
        if (l.empty()) break;
        QStringList idy;
        std::map<QString, int> zaznaczone;
        for (const Linia& x : l)
          if (z(2)) {
            idy << QString::number(x.id);
            zaznaczone[x.danie] += x.ilosc;
          }
        if (idy.isEmpty()) break;
        kuchnia(s, stolik, QStringLiteral("wybrane"), idy.join(QLatin1Char(',')), [&] {
          for (const auto& [d, q] : zaznaczone)
            if (q >= model[d].stoliki[stolik]) zadaj(stolik, {d});
        });
        break;
      }
      case 11:
        polecenie(s, QStringLiteral("sledz"));
        break;
      case 12: {  // one portion split off a line: the table keeps the dish
        const auto l = losowa(QStringLiteral("ILOSC > 1"));
        if (!l) break;
        dziennik << l->danie;
        polecenie(s, QStringLiteral("rozdziel %1 %2").arg(l->stolik).arg(l->id));
        break;
      }
      case 13: {  // a line moved to another table
        const auto l = losowa(QStringLiteral("STOLIK <> %1").arg(stolik));
        if (l) przenies(s, *l, stolik);
        break;
      }
      case 14:
      case 15: {  // paid on another till in one commit, or deleted on the bill
        const auto l = losowa(QStringLiteral("1 = 1"));
        if (!l) break;
        dziennik << l->danie;
        QStringList k;
        if (co == 14) wykonaj(QStringLiteral("delete from PXD_KOSZYK where ID = %1").arg(l->id));
        else if (!polecenie(s, QStringLiteral("usun %1 %2").arg(l->stolik).arg(l->id), &k) || !k.isEmpty()) break;
        Danie& d = model[l->danie];
        d.ubylo = true;
        d.usuniete += l->ilosc;
        d.stoliki[l->stolik] -= l->ilosc;
        if (d.stoliki[l->stolik] == 0) d.stoliki.erase(l->stolik);
        break;
      }
      case 16: {  // the manager gives a dish another printer
        const int produkt = kProdukty[size_t(z(int(kProdukty.size())))];
        const QString drukarka = kDrukarki[z(2)];
        nowa_drukarka(produkt, drukarka);
        break;
      }
      case 17: {  // a workstation killed: now, at a call to its print server, while it asks or once answered
        const int jak = z(4);
        if (jak == 0) {
          dziennik << QStringLiteral("zabity");
          s.proces->zabij();
          uruchom(s);
        } else if (jak == 1) {
          polecenie(s, QStringLiteral("umrzyj %1 %2").arg(1 + z(6)).arg(z(2) ? "po" : "przed"));
          if (z(2)) {
            polecenie(s, QStringLiteral("auto"));
          } else {
            kuchnia(s, stolik, QStringLiteral("nowe"), {}, [&] { zadaj(stolik, {}); });
          }
          if (s.proces->dziala()) polecenie(s, QStringLiteral("umrzyj 0 przed"));
        } else if (jak == 2) {
          s.zabij_przy_pytaniu = true;
        } else {
          s.zabij_po_odpowiedzi = true;
        }
        break;
      }
      case 18: {  // a queue stopped or started, made to hold every job or not, its held jobs released
        SerwerWydrukow& w = *serwery[size_t(z(2))];
        const QString drukarka = kDrukarki[z(2)];
        obejrzyj();
        const int jak = z(4);
        if (jak < 2) w.cups.command(jak ? QStringLiteral("cupsdisable") : QStringLiteral("cupsenable"), {w.kolejka[drukarka]});
        else w.wstrzymuj(drukarka, jak == 2);
        if (z(2)) w.zwolnij_wstrzymane();
        dziennik << QStringLiteral("kolejka %1 %2").arg(drukarka).arg(jak);
        break;
      }
      case 19: {  // a queue removed and put back, or replaced by another the printer's name leads to
        SerwerWydrukow& w = *serwery[size_t(z(2))];
        const QString drukarka = kDrukarki[z(2)];
        obejrzyj();
        w.cups.lpadmin({"-x", w.kolejka[drukarka]});
        w.kolejka[drukarka] = z(2) ? drukarka : QStringLiteral("%1-%2").arg(drukarka).arg(++w.zamiany);
        w.cups.addFileQueue(w.kolejka[drukarka], drukarka, w.rolka);
        dziennik << w.kolejka[drukarka];
        break;
      }
      case 20: {  // the print server falls silent for a workstation, or answers again; or its history is purged
        if (z(2)) {
          const bool wl = !cisza[s.id];
          cisza[s.id] = wl;
          polecenie(s, QStringLiteral("cisza %1").arg(wl ? 1 : 0));
        } else {
          wyczysc_historie(z(2));
        }
        break;
      }
      case 21:  // past the bound: tickets nobody can settle are asked about
        po_terminie();
        break;
      case 22: {  // a ticket held in its queue; maybe a "no" while the server is silent; the queue then takes jobs again
        const int produkt = kProdukty[size_t(z(int(kProdukty.size())))];
        const QString drukarka = drukarka_produktu[produkt];
        SerwerWydrukow& w = *s.serwer;
        w.wstrzymuj(drukarka, true);
        nowe_danie(stolik, QStringLiteral("T"), produkt, 1 + z(2));
        polecenie(s, QStringLiteral("auto"));
        const bool nie = z(3);
        if (!nie) w.wstrzymuj(drukarka, false);
        if (nie) {
          cisza_na(s, true);
          po_terminie();
          polecenie(s, QStringLiteral("sledz"));
          cisza_na(s, false);
        }
        polecenie(s, QStringLiteral("sledz"));
        polecenie(s, QStringLiteral("auto"));
        w.wstrzymuj(drukarka, false);
        obejrzyj();
        w.zwolnij_wstrzymane();
        polecenie(s, QStringLiteral("sledz"));
        break;
      }
      case 23: {  // all lines with an earlier order struck out; the job lost; the dishes maybe given another printer; a "no"
        const int produkt = kProdukty[size_t(z(int(kProdukty.size())))];
        const QString drukarka = drukarka_produktu[produkt];
        SerwerWydrukow& w = *s.serwer;
        nowe_danie(stolik, QStringLiteral("T"), produkt, 1 + z(2));
        polecenie(s, QStringLiteral("auto"));
        obejrzyj();
        w.wstrzymuj(drukarka, true);
        nowe_danie(stolik, QStringLiteral("W"), produkt, 1 + z(2));
        polecenie(s, QStringLiteral("auto"));
        if (z(2)) nowa_drukarka(produkt, kDrukarki[drukarka == kDrukarki[0] ? 1 : 0]);
        stracona_kolejka(w, drukarka);
        po_terminie();
        polecenie(s, QStringLiteral("sledz"));
        polecenie(s, QStringLiteral("sledz"));
        break;
      }
      case 24: {  // a job printed and forgotten, or lost with its queue; the till that heard the answer dies, another settles
        Stacja& a = stacje[size_t(z(2))];
        Stacja& b = stacje[&a == &stacje[0] ? 1 : 0];
        const int produkt = kProdukty[size_t(z(int(kProdukty.size())))];
        const QString drukarka = drukarka_produktu[produkt];
        SerwerWydrukow& w = *a.serwer;
        const int ktory = a.serwer == serwery[0].get() ? 0 : 1;
        nowe_danie(stolik, QStringLiteral("T"), produkt, 1 + z(2));
        if (z(2)) {
          polecenie(a, QStringLiteral("auto"));
          w.poczekaj_na_koniec();
          wyczysc_historie(ktory);
        } else {
          w.wstrzymuj(drukarka, true);
          polecenie(a, QStringLiteral("auto"));
          stracona_kolejka(w, drukarka);
        }
        po_terminie();
        a.zabij_po_odpowiedzi = true;
        polecenie(a, QStringLiteral("sledz"));
        polecenie(b, QStringLiteral("sledz"));
        polecenie(a, QStringLiteral("sledz"));
        break;
      }
      case 25: {  // a portion split off a line whose ticket is still open, moved to another table; the job cancelled
        const int produkt = kProdukty[size_t(z(int(kProdukty.size())))];
        const QString drukarka = drukarka_produktu[produkt];
        SerwerWydrukow& w = *s.serwer;
        const int ilosc = 2 + z(2);
        const int id = nowe_danie(stolik, QStringLiteral("T"), produkt, ilosc);
        w.wstrzymuj(drukarka, true);
        polecenie(s, QStringLiteral("auto"));
        polecenie(stacje[size_t(z(3))], QStringLiteral("rozdziel %1 %2").arg(stolik).arg(id));
        const auto czesc = losowa(QStringLiteral("ID > %1").arg(id));
        if (czesc && czesc->stolik == stolik) przenies(stacje[size_t(z(3))], *czesc, 1 + (stolik + z(kStolikow - 1)) % kStolikow);
        obejrzyj();
        for (const ZadanieCups& j : w.zadania())
          if (j.stan < IPP_JSTATE_CANCELED) cupsCancelJob2(w.http, nullptr, j.id, 0);
        dziennik << QStringLiteral("anulowane");
        w.wstrzymuj(drukarka, false);
        w.zwolnij_wstrzymane();
        polecenie(s, QStringLiteral("sledz"));
        polecenie(s, QStringLiteral("auto"));
        break;
      }
    }
    sprawdz(QStringLiteral("step %1").arg(krok));
    if (!naruszenia.empty()) break;
  }

  // The servers back and printing; every question answered; KUCHNIA pressed again where a
  // waiter was told of a table.
  if (naruszenia.empty()) {
    for (Stacja& s : stacje) polecenie(s, QStringLiteral("cisza 0"));
    for (int runda = 0; runda < 5; ++runda) {
      for (const auto& w : serwery) {
        for (const QString& d : kDrukarki) {
          // A printer whose queue was replaced under another name is set up again under its own.
          if (w->kolejka[d] != d) {
            w->kolejka[d] = d;
            w->cups.addFileQueue(d, d, w->rolka);
          }
          w->cups.command(QStringLiteral("cupsenable"), {w->kolejka[d]});
          w->wstrzymuj(d, false);
        }
        w->zwolnij_wstrzymane();
        w->poczekaj_na_koniec();
      }
      obejrzyj();
      wykonaj("update PXD_BONY_KUCHNI set DATA_WPISU = dateadd(-1 hour to current_timestamp)");
      for (Stacja& s : stacje) polecenie(s, QStringLiteral("sledz"));
      polecenie(stacje[size_t(runda % 3)], QStringLiteral("auto"));
      const std::set<int> stoliki = std::exchange(ponow, {});
      for (int t : stoliki) kuchnia(stacje[size_t(runda % 3)], t, QStringLiteral("nowe"), {}, {});
    }
    sprawdz(QStringLiteral("the end"));
    std::map<QString, int> doszlo;
    for (const auto& [k, w] : wydruki)
      if (stan[k] == IPP_JSTATE_COMPLETED)
        for (const auto& [d, q] : w.nowe) doszlo[d] += q;
    for (const auto& [d, danie] : model)
      if (!danie.ubylo && doszlo[d] < danie.zadane)
        narusz(d.toStdString() + " never reached the kitchen (" + std::to_string(doszlo[d]) + " of " + std::to_string(danie.zadane) +
               " asked for)");
  }

  if (!naruszenia.empty()) {
    QStringList zadania;
    for (const auto& [k, w] : wydruki) {
      QStringList l;
      for (const auto& [d, q, s] : w.linie) l << QStringLiteral("%1%2x%3").arg(s ? "~" : "").arg(q).arg(d);
      zadania << QStringLiteral("%1/%2 bon %3%4 stan %5: %6")
                     .arg(k.first)
                     .arg(k.second)
                     .arg(w.bon)
                     .arg(w.powtorka ? " powtórka" : "")
                     .arg(stan[k])
                     .arg(l.join(QLatin1Char(' ')));
    }
    const QString slad = QStringLiteral("OSTRELIA_KUCHNIA_ZIARNO=%1 OSTRELIA_KUCHNIA_KROKI=%2\nsteps: ").arg(ziarno).arg(kroki) +
                         dziennik.join(QLatin1Char(' ')) + QStringLiteral("\nbasket: ") +
                         wiersze("select ID, STOLIK, NAZWA, ILOSC, WYDRUK, WYDRUK_NR from PXD_KOSZYK order by ID") +
                         QStringLiteral("\ntickets: ") + wiersze("select ID, STOLIK, KOLEJKA, ZADANIE, STAN from PXD_BONY_KUCHNI order by ID") +
                         QStringLiteral("\nprinted: ") + zadania.join(QStringLiteral("\n  "));
    for (const std::string& n : naruszenia) ADD_FAILURE() << n << "\n" << qPrintable(slad);
  }
  for (Stacja& s : stacje) s.proces->zabij();
}

}  // namespace

TEST_F(KuchniaLosowo, EveryPortionReachesTheKitchenOnceWhateverHappensBetween) {
  const bool dane = qEnvironmentVariableIsSet("OSTRELIA_KUCHNIA_ZIARNO");
  // Short sequences find as much as long ones, and more of them start from more states.
  const int sekwencje = dane ? 1 : z_env("OSTRELIA_KUCHNIA_SEKWENCJE", 14);
  std::random_device zrodlo;
  for (int n = 0; n < sekwencje; ++n) {
    const unsigned ziarno = dane ? unsigned(z_env("OSTRELIA_KUCHNIA_ZIARNO", 0)) : zrodlo();
    SCOPED_TRACE("OSTRELIA_KUCHNIA_ZIARNO=" + std::to_string(ziarno));
    sekwencja(ziarno, z_env("OSTRELIA_KUCHNIA_KROKI", 30));
    if (HasFailure()) break;
  }
}
