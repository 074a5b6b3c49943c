/*
 * Inserts receipts and invoices with their lines, payments and NIP through zwroc_sql, and writes
 * the printer's VAT letters to the per-user registry. paragon and faktura insert a header, take
 * its returned ID, then add lines and payments under that ID. rozlicza links an invoice to an
 * advance invoice. The Baza fixture clears the printer section, creates the shared database, sets
 * it as the main database with ustaw_baze_glowna and writes the letters before a test uses these
 * helpers. Its TearDown unsets the main database.
 */
#pragma once
// Sales documents written into the test's own shared database, as the sale and invoice
// programs leave them, and the printer letters of company 1.
#include "common/data/bazy_operacje.h"
#include "common/helpers/funkcje.h"
#include "platform/settings/Registry.h"
#include "tests/support/TestDatabase.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace dokumenty {

struct Linia {
  QString nazwa;
  double cena;
  QString vat;
  // A line defaults to quantity 1, no discount and unit "szt.".
  double ilosc = 1;
  double rabat = 0;
  QString jm = QStringLiteral("szt.");
};

struct Platnosc {
  QString rodzaj;  // G, K, R, P or another
  double kwota;
};

// Amounts are passed as Currency rather than double.
inline platform::db::Variant kwota(double v) { return platform::Currency::fromDouble(v); }

inline int wstaw(const QString& sql, const QString& nazwy, const platform::db::Variants& wartosci) {
  const platform::db::Variant id = zwroc_sql(sql, nazwy, wartosci);
  // EXPECT rather than ASSERT: a failed insert is recorded with its SQL, and the test continues
  // with whatever ID came back.
  EXPECT_TRUE(ostatni_blad_sql().isEmpty()) << ostatni_blad_sql().toStdString() << "\n" << sql.toStdString();
  return id.toInt();
}

inline void linie(const QString& tabela, int id_nag, const std::vector<Linia>& l) {
  for (const Linia& p : l)
    wstaw("insert into " + tabela + " (ID_NAG, NAZWA, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, RABAT, ILOSC, J_M) "
          "values (:ID_NAG, :NAZWA, :CENA, :VAT, :RABAT, :ILOSC, :JM) returning ID",
          "ID_NAG;NAZWA;CENA;VAT;RABAT;ILOSC;JM",
          {id_nag, p.nazwa, kwota(p.cena), p.vat, kwota(p.rabat), platform::Currency::fromDouble(p.ilosc), p.jm});
}

inline void platnosci(const QString& tabela, int id_nag, const std::vector<Platnosc>& pl) {
  for (const Platnosc& p : pl)
    wstaw("insert into " + tabela + " (ID_NAG, RODZAJ, KWOTA) values (:ID_NAG, :RODZAJ, :KWOTA) returning ID_NAG",
          "ID_NAG;RODZAJ;KWOTA", {id_nag, p.rodzaj, kwota(p.kwota)});
}

// A receipt numbered nr/KP/2/2024 of company 1.
inline int paragon(int nr, const std::vector<Linia>& l, const std::vector<Platnosc>& pl, const QString& nip = {}) {
  // Company 1, year 2024, month 2 and series KP are fixed, and only the number varies.
  const int id = wstaw("insert into DET_NAG (FIRMA, NR, ROK, MIESIAC, SERIA) values (1, :NR, 2024, 2, 'KP') returning ID",
                       "NR", {nr});
  linie("DET_POZ", id, l);
  platnosci("DET_NAG_PL", id, pl);
  // A DET_NIP row is added only when a NIP is given.
  if (!nip.isEmpty())
    wstaw("insert into DET_NIP (ID_DET_NAG, NIP) values (:ID, :NIP) returning ID_DET_NAG", "ID;NIP", {id, nip});
  return id;
}

// An invoice numbered nr/seria/2/2024 of company 1.
inline int faktura(int nr, const QString& seria, const std::vector<Linia>& l, const std::vector<Platnosc>& pl,
                   const QString& nip = {}) {
  const int id = wstaw("insert into FK_NAG (FIRMA, NR, ROK, MIESIAC, SERIA, PLATNIK_NIP) "
                       "values (1, :NR, 2024, 2, :SERIA, :NIP) returning ID",
                       "NR;SERIA;NIP", {nr, seria, nip.isEmpty() ? platform::db::Variant::null() : platform::db::Variant(nip)});
  linie("FK_POZ", id, l);
  platnosci("FK_NAG_PL", id, pl);
  return id;
}

inline void rozlicza(int id_faktury, int id_zaliczki) {
  wstaw("insert into FK_ZALICZKI (ID_FK_NAG, ID_FK_ZAL) values (:N, :Z) returning ID", "N;Z", {id_faktury, id_zaliczki});
}

inline void ustaw(const QString& nazwa, const QString& wartosc, int firma = 1) {
  // The value name is nazwa followed by the company number. For example, ustaw("Stawka23_", "A")
  // writes Stawka23_1 = A.
  zapisz_rej_string(QStringLiteral("Software\\BRIMAL\\Ostrelia\\"), QStringLiteral("DrukarkaFiskalna"),
                    nazwa + QString::number(firma), wartosc);
}

// The letters of a usual THERMAL printer: A 23 %, B 8 %, C 5 %, D 0 %, E exempt, F not subject.
inline void litery() {
  ustaw("Stawka23_", "A");
  ustaw("Stawka8_", "B");
  ustaw("Stawka5_", "C");
  ustaw("StawkaZero_", "D");
  ustaw("StawkaZwolniona_", "E");
  ustaw("StawkaNieObjeta_", "F");
}

// The shared database as the main connection, and a clean printer section.
class Baza : public ::testing::Test {
 protected:
  void SetUp() override {
    // Deleting the section first keeps letters or settings from an earlier test out of this one.
    platform::settings::Registry(platform::settings::Registry::Root::CurrentUser)
        .deleteKey(QStringLiteral("Software\\BRIMAL\\Ostrelia\\DrukarkaFiskalna"));
    db = testenv::createSharedDatabase();
    ustaw_baze_glowna(db.get());
    litery();
  }
  // Runs before db is destroyed, so the main database is unset before its connection goes away.
  void TearDown() override { ustaw_baze_glowna(nullptr); }

  std::unique_ptr<platform::db::Connection> db;
};

}  // namespace dokumenty
