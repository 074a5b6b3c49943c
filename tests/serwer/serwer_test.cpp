// Several workstations, each a process with its own folders and settings, on one Firebird
// server that the test starts: a table's bill held by one is refused to another, and four
// saving at once leave unique numbers, exact stock and no basket row both sold and left.
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "tests/serwer/Stanowisko.h"
#include "tests/support/FirebirdServer.h"
#include "tests/support/TestDatabase.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QThread>

#include <map>
#include <memory>

using namespace platform::db;
using testenv::Stanowisko;

namespace {

// Sales each workstation makes. With four workstations the test expects 4 × 250 = 1000 documents
// in all, split between receipts and goods issues.
constexpr int kSprzedazy = 250;

// Each test starts its own server with the demo database. It also keeps one SYSDBA connection,
// through which the test sets data up and checks it, separately from the workstation processes.
class Serwer : public ::testing::Test {
 protected:
  void SetUp() override {
    bool skip = false;
    // An empty reason means the server started. A reason with skip set skips the test; a reason
    // without it fails the test.
    const QString why = serwer.startWithDemoDatabase(QStringLiteral("OSTRELIA.FDB"), testenv::sourceDir() + "/scripts/create-db", skip);
    if (skip) GTEST_SKIP() << "Firebird server test skipped: " << why.toStdString();
    ASSERT_TRUE(why.isEmpty()) << why.toStdString();
    ConnectionParameters p;
    p.database = baza();
    p.user = QStringLiteral("SYSDBA");
    p.password = serwer.password();
    p.charset = QStringLiteral("UTF8");
    admin = std::make_unique<Connection>(p);
    admin->open();
  }
  void TearDown() override { admin.reset(); }

  QString baza() const { return serwer.database(QStringLiteral("OSTRELIA.FDB")); }
  // Every workstation gets a folder of its own, made from its name, but points at the same
  // database with the same password.
  std::unique_ptr<Stanowisko> stanowisko(const QString& nazwa) const {
    return std::make_unique<Stanowisko>(testenv::makeFolder(nazwa), baza(), QStringLiteral(OSTRELIA_STANOWISKO),
                                        serwer.password());
  }
  void wykonaj(const QString& sql) { testenv::executeCommitted(*admin, sql); }
  // Going by its use below, rows come back joined by '|' and columns by ';'. A query with no rows
  // gives "".
  std::string zobacz(const QString& sql) { return testenv::committedRows(*admin, sql); }
  Variant jeden(const QString& sql) { return testenv::firstValue(*admin, sql); }

  testenv::FirebirdServer serwer;
  std::unique_ptr<Connection> admin;
};

TEST_F(Serwer, TableBillHeldByOneWorkstationIsRefusedToAnother) {
  // This description is the name the refusal below gives for the workstation holding table 7.
  wykonaj("insert into KOMPUTERY_OPIS (MAC, OPIS) values ('STANOWISKO-1', 'Kasa przy basenie')");
  auto p1 = stanowisko(QStringLiteral("kasa1"));
  auto p2 = stanowisko(QStringLiteral("kasa2"));
  Stanowisko& pierwsze = *p1;
  Stanowisko& drugie = *p2;
  // The holder keeps table 7's bill until this file exists. It is created further down to release
  // it.
  const QString zwolnij = pierwsze.plik(QStringLiteral("zwolnij"));

  ASSERT_TRUE(pierwsze.uruchom({"STANOWISKO-1", "BAR1", "trzymaj", "7", zwolnij}));
  // Waiting for "trzymam" makes sure the lock is taken before the second workstation tries.
  // Without it the two would race.
  ASSERT_TRUE(pierwsze.czekaj_na("trzymam")) << pierwsze.opis();

  ASSERT_TRUE(drugie.uruchom({"STANOWISKO-2", "BAR1", "probuj", "7"}));
  // The probing process exits 0 whether it was refused or not; only its printed lines tell which.
  EXPECT_EQ(drugie.zakoncz(), 0) << drugie.opis();
  EXPECT_EQ(drugie.zaczynajace("odmowa"),
            QStringList{"odmowa Sprzedaż na stolik odbywa się na Kasa przy basenie | przez: Kowalska Anna !"})
      << drugie.opis();
  EXPECT_TRUE(drugie.zaczynajace("otwarty").isEmpty());

  // Only that table is held.
  ASSERT_TRUE(drugie.uruchom({"STANOWISKO-2", "BAR1", "probuj", "8"}));
  EXPECT_EQ(drugie.zakoncz(), 0) << drugie.opis();
  EXPECT_EQ(drugie.zaczynajace("otwarty").size(), 1) << drugie.opis();

  // Creating the release file lets the holder close its bill and print "zwolniony".
  QFile(zwolnij).open(QIODevice::WriteOnly);
  ASSERT_EQ(pierwsze.zakoncz(), 0) << pierwsze.opis();
  EXPECT_EQ(pierwsze.zaczynajace("zwolniony").size(), 1) << pierwsze.opis();

  ASSERT_TRUE(drugie.uruchom({"STANOWISKO-2", "BAR1", "probuj", "7"}));
  EXPECT_EQ(drugie.zakoncz(), 0) << drugie.opis();
  EXPECT_EQ(drugie.zaczynajace("otwarty").size(), 1) << drugie.opis();
  EXPECT_TRUE(drugie.zaczynajace("odmowa").isEmpty()) << drugie.opis();
}

// What one saver's sales take from stock, as its sale pattern adds them: a good of
// warehouse 1 (1 to 5) once or twice, good 11 once, and every third sale an espresso whose
// coffee (101, 0.008 kg) is booked with it.
std::map<int, double> zuzycie_sprzedawcy() {
  // Traced over 250 sales: goods 1 to 5 each come up 50 times, half with quantity 1 and half with
  // 2, so 75 each. Good 11 takes 250. The multiples of 3 below 250 number 84, so good 101 loses 84
  // × 0.008 = 0.672.
  std::map<int, double> z;
  for (int n = 0; n < kSprzedazy; ++n) {
    z[1 + n % 5] += 1 + n % 2;
    if (n % 3 == 0) z[101] += 0.008;
    z[11] += 1;
  }
  return z;
}

TEST_F(Serwer, FourSaversKeepNumbersStockAndBasketsRight) {
  // Stock to spare, checked against shortage.
  wykonaj("update MAGAZYN set ILOSC = 10000, KONTROLA_STANU = 'T' where ID in (1, 2, 3, 4, 5, 11, 101)");
  std::map<int, double> przed;
  for (const QString& w : QString::fromStdString(zobacz("select ID, ILOSC from MAGAZYN order by ID")).split('|'))
    przed[w.section(';', 0, 0).toInt()] = w.section(';', 1, 1).toDouble();

  std::vector<std::unique_ptr<Stanowisko>> kasy;
  // All four processes wait on this one file. It is created only after every one has said
  // "gotowy", so the sales start together.
  const QString start = testenv::root() + "/start";
  for (int k = 1; k <= 4; ++k) {
    kasy.push_back(stanowisko(QStringLiteral("kasa%1").arg(k)));
    ASSERT_TRUE(kasy.back()->uruchom({QStringLiteral("STANOWISKO-%1").arg(k), QStringLiteral("K%1").arg(k), "sprzedaj",
                                      QString::number(kSprzedazy), start}));
  }
  for (auto& k : kasy) ASSERT_TRUE(k->czekaj_na("gotowy")) << k->opis();
  QFile(start).open(QIODevice::WriteOnly);

  int paragonow = 0, wz = 0, gotowkowych = 0;
  qint64 pozycji_paragonow = 0, pozycji_wz = 0;
  QSet<QString> sprzedane;
  for (auto& k : kasy) {
    // The second field of "koniec" is the count of successful sales and must be the full 250.
    EXPECT_EQ(k->zakoncz(240), 0) << k->opis();
    EXPECT_EQ(k->zaczynajace("koniec").value(0).section(' ', 1, 1), QString::number(kSprzedazy)) << k->opis();
    EXPECT_TRUE(k->zaczynajace("komunikat").isEmpty()) << k->zaczynajace("komunikat").mid(0, 10).join('\n').toStdString();
    int n = 0;
    // A process prints documents in sale order, so once all sales succeed n is the sale index.
    // Then n % 5 == 3 is a card payment and n % 5 == 4 a goods issue.
    for (const QString& l : k->linie()) {
      if (l.startsWith("paragon ")) {
        ++paragonow;
        pozycji_paragonow += l.section(' ', 2, 2).toInt();
        // The pattern's fourth of every five sales goes by card, the fifth to a goods issue.
        if (n % 5 != 3) ++gotowkowych;
        ++n;
      } else if (l.startsWith("wz ")) {
        ++wz;
        pozycji_wz += l.section(' ', 2, 2).toInt();
        ++n;
      } else if (l.startsWith("pozycja ")) {
        // Basket row ids are gathered across all four processes. Seeing one twice means two sales
        // took the same row.
        EXPECT_FALSE(sprzedane.contains(l.mid(8))) << "basket row sold twice: " << l.toStdString();
        sprzedane.insert(l.mid(8));
      }
    }
  }
  // The later counts compare against these totals, so a lost document stops the test here.
  ASSERT_EQ(paragonow + wz, 4 * kSprzedazy);

  // Every number once per series, from 1 without a gap.
  EXPECT_EQ(zobacz("select count(*) from DET_NAG"), std::to_string(paragonow));
  // The query returns only a series whose numbers are not exactly 1 to count. For example, 1, 2, 4
  // gives max 4 ≠ 3. An empty result means every series is gapless and has no duplicates.
  EXPECT_EQ(zobacz("select FIRMA, SERIA, ROK, MIESIAC from DET_NAG group by 1, 2, 3, 4 "
                   "having count(*) <> count(distinct NR) or min(NR) <> 1 or max(NR) <> count(*)"),
            "");
  // Only cash payments add a cash-in document; card sales, the fourth of every five, do not.
  EXPECT_EQ(zobacz("select count(*) from KASA where TYP = 'KP'"), std::to_string(gotowkowych));
  EXPECT_EQ(zobacz("select TYP, SERIA, ROK, FIRMA from KASA group by 1, 2, 3, 4 "
                   "having count(*) <> count(distinct NR) or min(NR) <> 1 or max(NR) <> count(*)"),
            "");
  EXPECT_EQ(zobacz("select count(*) from WZ_NAG"), std::to_string(wz));
  EXPECT_EQ(zobacz("select FIRMA, SERIA, ROK, MIESIAC from WZ_NAG group by 1, 2, 3, 4 "
                   "having count(*) <> count(distinct NR) or min(NR) <> 1 or max(NR) <> count(*)"),
            "");
  EXPECT_EQ(zobacz("select count(*) from DET_POZ"), std::to_string(pozycji_paragonow));
  EXPECT_EQ(zobacz("select count(*) from WZ_POZ"), std::to_string(pozycji_wz));

  // Every stock figure: its start less what the four sold, and less what the documents hold.
  std::map<int, double> zuzycie;
  // For example, good 1 loses 4 × 75 = 300, so 10000 must drop to 9700.
  for (const auto& [id, ile] : zuzycie_sprzedawcy()) zuzycie[id] = 4 * ile;
  // Each row is ID;ILOSC;the quantity all four position tables hold for that good.
  for (const QString& w : QString::fromStdString(
           zobacz("select M.ID, M.ILOSC, "
                  "(select coalesce(sum(P.ILOSC), 0) from DET_POZ P where P.TYP = 'M' and P.ID_MAG = M.ID) + "
                  "(select coalesce(sum(P.ILOSC), 0) from DET_POZ_POW P where P.ID_MAG = M.ID) + "
                  "(select coalesce(sum(P.ILOSC), 0) from WZ_POZ P where P.TYP = 'M' and P.ID_MAG = M.ID) + "
                  "(select coalesce(sum(P.ILOSC), 0) from WZ_POZ_POW P where P.ID_MAG = M.ID) "
                  "from MAGAZYN M order by M.ID"))
                              .split('|')) {
    const int id = w.section(';', 0, 0).toInt();
    const double stan = w.section(';', 1, 1).toDouble();
    const double w_dokumentach = w.section(';', 2, 2).toDouble();
    // The tolerance covers the fractional coffee sums, such as 4 × 0.672.
    EXPECT_NEAR(stan, przed[id] - zuzycie[id], 1e-6) << "good " << id;
    EXPECT_NEAR(stan, przed[id] - w_dokumentach, 1e-6) << "good " << id;
  }

  // No basket row both sold and left: the baskets, their related rows and stock links are gone.
  EXPECT_EQ(qint64(sprzedane.size()), pozycji_paragonow + pozycji_wz);
  // After every sale, the baskets, their related rows and their stock links must be gone.
  EXPECT_EQ(zobacz("select count(*) from PXD_KOSZYK"), "0");
  EXPECT_EQ(zobacz("select count(*) from PXD_KOSZYK_POW"), "0");
  EXPECT_EQ(zobacz("select count(*) from MAGAZYN_IDENTF_DOK where TYP_DOK in ('S', 'T')"), "0");
}

}  // namespace
