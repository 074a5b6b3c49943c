/*
 * Adds goods and services to the current sale's basket, each addition in its own transaction. For
 * goods it inserts the basket line. For services it inserts the line together with the linked
 * stock items that apply. It then locks the stores, books the stock and, for a pool account, moves
 * the line into that account's basket before the commit. znajdz_towar finds an item by barcode, or
 * a service by "$U" followed by its number, limited to the groups of this workstation's category
 * buttons. TKodKreskowyGlowne uses it on Enter in a barcode field. paragon_ma_pozycje and
 * odswiez_paragon show on the receipt button whether this workstation's table has lines.
 */
#include "sales/basket/glowne_koszyk.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_magazyn.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "common/helpers/typy.h"
#include "platform/core/Cp1250.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"

#include <QAbstractButton>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <algorithm>
#include <vector>

using namespace platform::db;
using platform::Currency;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

void informuj(const QString& tekst) { zadaj_pytanie(false, tekst, 12, true); }

// The stock procedure writes the shortage with four decimals ("brakuje 1.0000"); the
// operator reads it as quantities are shown elsewhere: "brakuje 1", "brakuje 0,05".
QString czytelny_brak(QString tekst) {
  // Only the first match is rewritten, the minus sign is kept, and a text without the pattern
  // comes back unchanged. "(brakuje 2.)" has an empty fraction and becomes "(brakuje 2)".
  static const QRegularExpression brak(QStringLiteral("\\(brakuje (-?\\d+)\\.(\\d*)\\)"));
  const QRegularExpressionMatch m = brak.match(tekst);
  if (!m.hasMatch()) return tekst;
  QString ulamek = m.captured(2);
  while (ulamek.endsWith(QLatin1Char('0'))) ulamek.chop(1);
  const QString ile = ulamek.isEmpty() ? m.captured(1) : m.captured(1) + formaty().DecimalSeparator + ulamek;
  return tekst.replace(m.capturedStart(), m.capturedLength(), QStringLiteral("(brakuje %1)").arg(ile));
}

// The receipt series column holds two characters, whichever setting gives it.
QString seria_rachunku() {
  // A non-blank registry value wins over the operator's prefix. Both are cut to two characters, so
  // "FVX" is stored as "FV".
  const QString wymus =
      odczytaj_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString()).trimmed();
  if (!wymus.isEmpty()) return wymus.left(2);
  return pxd_operator.fk_prefix.left(2);
}

Connection& baza_rachunkow() {
  // DM1's connection is used when DM1 exists, otherwise the main connection. With neither, a
  // not-connected error is thrown.
  if (DM1) return DM1->IBBaza;
  if (Connection* baza = baza_glowna()) return *baza;
  throw DbError::notConnected();
}

// The addition's own transaction, with the default transaction's parameters: nothing else
// that commits meanwhile (a timer, the chooser's dialog) can carry a line whose stock has
// not moved, and a failure here loses nobody else's work.
TransactionOptions parametry_rachunku() { return DM1 ? DM1->ibt1.options() : parametry_transakcji(0); }

// The service query returns the same column names, with CENA_ZAK_WARZONA set to 0 and the account
// columns set to null, so the insert reads both queries the same way. Only this query has MAGAZYN,
// and that column is read only for goods.
const QString kTowar = QStringLiteral(
    "select M.CENA_WARZONA as CENA_ZAK_WARZONA, M.JM, M.CENA_SPRZEDAZY as CENA, M.VAT_SPRZ as VAT_OPIS, PKWIU, M.NUMER,\r\n"
    "       M.NAZWA, M.KONTO_KSIEGOWE, M.KONTO_VATU, M.MODYFIKACJA_CENY, S.K_MAGAZYNOWE, M.KONTO_KWS, M.ID_GRUPOWANIA,\r\n"
    "       M.MAGAZYN from MAGAZYN M join MAGAZYNY_SPIS S on S.ID = M.MAGAZYN where M.ID = :ID");
const QString kUsluga = QStringLiteral(
    "select 0 as CENA_ZAK_WARZONA, JM, CENA, VAT_OPIS, PKWIU, NUMER, NAZWA, KONTO_KSIEGOWE, KONTO_VATU, MODYFIKACJA_CENY,\r\n"
    "       null as K_MAGAZYNOWE, null as KONTO_KWS, ID_GRUPOWANIA from USLUGI where ID = :ID");
// Written columns only: DATA_WPISU takes the database's default, WYDRUK_NR stays empty.
const QString kWstawPozycje = QStringLiteral(
    "insert into PXD_KOSZYK\r\n"
    "(ID, ID_SPRZEDAZY, STOLIK, ILOSC, J_M, CENA, VAT_SPRZ, VAT_SPRZ_OPIS, RABAT, PKWIU, NUMER, NAZWA,\r\n"
    " KONTO_KSIEGOWE, KONTO_VATU, ID_MAG, TYP, MODYFIKACJA_CENY, CENA_ZAK_WARZONA, KOMPUTER, OPERATOR,\r\n"
    " K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU, ID_GRUPOWANIA, SERIA, WYDRUK, KOLEJNOSC, FIRMA, WYDRUK_OPIS)\r\n"
    "values\r\n"
    "(gen_id(PXD_KOSZYK_ID_GEN, 1), :ID_SPRZEDAZY, :STOLIK, :ILOSC, :J_M, :CENA, :VAT_SPRZ, :VAT_SPRZ_OPIS, :RABAT,\r\n"
    " :PKWIU, :NUMER, :NAZWA, :KONTO_KSIEGOWE, :KONTO_VATU, :ID_MAG, :TYP, :MODYFIKACJA_CENY, :CENA_ZAK_WARZONA,\r\n"
    " :KOMPUTER, :OPERATOR, :K_MAGAZYNOWE, :K_ROZLICZENIA_ZAKUPU, :ID_GRUPOWANIA, :SERIA, :WYDRUK,\r\n"
    " coalesce((select max(KOLEJNOSC) from PXD_KOSZYK S1 where S1.STOLIK = :STOLIK and S1.ID_SPRZEDAZY = :ID_SPRZEDAZY), '1'),\r\n"
    " :FIRMA, :WYDRUK_OPIS)\r\n"
    "returning ID");
// Adds one linked stock item under a service's basket line. The returned ID is the row that gets
// its stock booked with kind 'T'.
const QString kWstawPowiazana = QStringLiteral(
    "insert into PXD_KOSZYK_POW\r\n"
    "(CENA_SPRZ_NETTO, CENA_ZAK_WARZONA, ID_MAG, ID_PXD_KOSZYK, ILOSC,\r\n"
    "VAT_SPRZ, VAT_SPRZ_OPIS, K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU)\r\n"
    "values\r\n"
    "(:CENA_SPRZ_NETTO, :CENA_ZAK_WARZONA, :ID_MAG, :ID_PXD_KOSZYK, :ILOSC,\r\n"
    ":VAT_SPRZ, :VAT_SPRZ_OPIS, :K_MAGAZYNOWE, :K_ROZLICZENIA_ZAKUPU ) returning ID");
// Only enabled links are read, together with each item's store and stock account.
const QString kPowiazane = QStringLiteral(
    "select P.ILOSC, P.ID as P_ID, P.OPCJE_GRUPA, M.ID, M.CENA_WARZONA, M.JM, M.CENA_SPRZEDAZY, M.VAT_SPRZ, PKWIU, M.NUMER,\r\n"
    "       M.NAZWA, M.KONTO_KSIEGOWE, M.KONTO_VATU, M.MODYFIKACJA_CENY, S.K_MAGAZYNOWE, M.KONTO_KWS, M.MAGAZYN\r\n"
    "from USLUGI_POWIAZANE P join MAGAZYN M on M.ID = P.ID_MAGAZYNU\r\n"
    "join MAGAZYNY_SPIS S on S.ID = M.MAGAZYN where P.ID_USLUGI = :ID and P.WYLACZONA = 'N'");

// Copies one basket line into the pool account's basket under the id passed as :NOWY.
// kPowiazaneNaBasen then copies the line's linked rows under that same id.
const QString kNaBasen = QStringLiteral(
    "insert into BASEN_KOSZYK (ID, ID_BASEN, ILOSC, J_M, CENA, VAT_SPRZ_OPIS, RABAT, PKWIU, NUMER, NAZWA,\r\n"
    "KONTO_KSIEGOWE, KONTO_VATU, ID_MAG, TYP, MODYFIKACJA_CENY, CENA_ZAK_WARZONA, K_MAGAZYNOWE,\r\n"
    "K_ROZLICZENIA_ZAKUPU, ID_GRUPOWANIA)\r\n"
    "select :NOWY, :BASEN, ILOSC, J_M, CENA, VAT_SPRZ_OPIS, RABAT, PKWIU, NUMER, NAZWA,\r\n"
    "KONTO_KSIEGOWE, KONTO_VATU, ID_MAG, TYP, MODYFIKACJA_CENY, CENA_ZAK_WARZONA, K_MAGAZYNOWE,\r\n"
    "K_ROZLICZENIA_ZAKUPU, ID_GRUPOWANIA from PXD_KOSZYK where ID = :ID");

const QString kPowiazaneNaBasen = QStringLiteral(
    "insert into BASEN_KOSZYK_POW (ID_BASEN_KOSZYK, ID_MAG, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, ILOSC,\r\n"
    "K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU, CENA_ZAK_WARZONA)\r\n"
    "select :NOWY, ID_MAG, CENA_SPRZ_NETTO, VAT_SPRZ_OPIS, VAT_SPRZ, ILOSC,\r\n"
    "K_MAGAZYNOWE, K_ROZLICZENIA_ZAKUPU, CENA_ZAK_WARZONA from PXD_KOSZYK_POW where ID_PXD_KOSZYK = :ID");

// Keeps each store once, in the order first seen, so the lock covers every store without repeats.
void dopisz_magazyn(std::vector<int>& magazyny, int magazyn) {
  if (std::find(magazyny.begin(), magazyny.end(), magazyn) == magazyny.end()) magazyny.push_back(magazyn);
}

// Everything of one addition from its transaction on; the caller cleans the stock record after it.
// With a pool account (id_basenu > 0) the line ends in that account's basket, in the same commit.
bool dodaj(int num, int id_prod, const QString& typ, Currency ilosc, Currency cena, const QString& wyd_opis,
           int id_basenu = 0) {
  // Only "M" counts as goods. Any other non-empty type is handled as a service.
  const bool towar = typ == QLatin1String("M");
  Connection& baza = baza_rachunkow();
  // Declared before the transaction, so the stock locks are released only after it ended.
  TUnikat blokada(&baza);
  Transaction tr(baza, parametry_rachunku());
  tr.start();
  std::vector<int> magazyny;
  std::vector<TPozycje_dodatkowe> pozycje;

  // The statements of a line's addition run for every line: prepared once per connection.
  Query* q = utworz_zapytanie_dla(&tr);
  q->statement().setReusePrepared(true);
  q->setSql(towar ? kTowar : kUsluga);
  q->setParam(QStringLiteral("ID"), id_prod);
  q->open();
  // A missing card ends the addition before anything is written. The transaction is rolled back
  // and the function returns false.
  if (q->isEmpty()) {
    tr.rollback();
    informuj(QStringLiteral("Nie odnaleziono kartoteki towaru!"));
    return false;
  }
  // A negative price means "use the card's price", which is how dodaj_na_basen always prices its
  // lines. A price of zero is kept as zero.
  if (cena < Currency()) cena = q->fieldByName(QStringLiteral("CENA")).toCurrency();
  const QString nazwa = q->fieldByName(QStringLiteral("NAZWA")).toString();
  const QString opis = wyd_opis.trimmed();

  int id_pozycji = -1;
  try {
    Statement s(tr);
    s.setReusePrepared(true);
    s.setSql(kWstawPozycje);
    const QString vat = q->fieldByName(QStringLiteral("VAT_OPIS")).toString();
    s.setParam(QStringLiteral("ID_SPRZEDAZY"), bar);
    s.setParam(QStringLiteral("STOLIK"), num);
    s.setParam(QStringLiteral("ILOSC"), ilosc);
    s.setParam(QStringLiteral("J_M"), q->fieldByName(QStringLiteral("JM")));
    s.setParam(QStringLiteral("CENA"), cena);
    s.setParam(QStringLiteral("VAT_SPRZ"), tekst_na_liczbe(vat));
    s.setParam(QStringLiteral("VAT_SPRZ_OPIS"), vat);
    s.setParam(QStringLiteral("RABAT"), 0);
    // These columns are copied under the same names from the card query. KONTO_KWS goes into
    // K_ROZLICZENIA_ZAKUPU on the next line.
    for (const char* pole : {"PKWIU", "NUMER", "NAZWA", "KONTO_KSIEGOWE", "KONTO_VATU", "MODYFIKACJA_CENY",
                             "CENA_ZAK_WARZONA", "K_MAGAZYNOWE", "ID_GRUPOWANIA"})
      s.setParam(QLatin1String(pole), q->fieldByName(QLatin1String(pole)));
    s.setParam(QStringLiteral("K_ROZLICZENIA_ZAKUPU"), q->fieldByName(QStringLiteral("KONTO_KWS")));
    // ID_MAG holds the product id for goods and for services alike.
    s.setParam(QStringLiteral("ID_MAG"), id_prod);
    s.setParam(QStringLiteral("TYP"), towar ? QStringLiteral("M") : QStringLiteral("U"));
    s.setParam(QStringLiteral("KOMPUTER"), id_stacji);
    s.setParam(QStringLiteral("OPERATOR"), pxd_operator.nazwisko);
    s.setParam(QStringLiteral("SERIA"), seria_rachunku());
    s.setParam(QStringLiteral("WYDRUK"), QStringLiteral("N"));
    s.setParam(QStringLiteral("FIRMA"), id_firmy);
    // A blank description is stored as null, not as an empty text.
    s.setParam(QStringLiteral("WYDRUK_OPIS"), opis.isEmpty() ? Variant::null() : Variant(opis));
    s.execute();
    // The id returned by the insert is used both to book the line's stock and to move it to a pool
    // account.
    id_pozycji = s.field(0).toInt();
  } catch (const std::exception&) {
    tr.rollback();
    informuj(QStringLiteral("Błąd dadawania pozycji!"));
    return false;
  }

  // Goods book the basket line itself with kind 'S', while a service books each linked row with
  // kind 'T'. przenies_na_basen deletes the stock links by these same two kinds.
  if (towar) {
    pozycje.push_back({id_pozycji, QLatin1Char('S'), nazwa});
    dopisz_magazyn(magazyny, q->fieldByName(QStringLiteral("MAGAZYN")).toInt());
  } else {
    try {
      Statement s(tr);
      s.setReusePrepared(true);
      s.setSql(kWstawPowiazana);
      // The statement is prepared once before the loop. Its parameters are cleared for each row,
      // so no value carries over from the previous link.
      s.prepare();
      Query* p = utworz_zapytanie_dla(&tr);
      p->statement().setReusePrepared(true);
      p->setSql(kPowiazane);
      p->setParam(QStringLiteral("ID"), id_prod);
      p->open();
      QList<int> wybrane;
      // With no chooser installed the list of picked links stays empty, and only links of group
      // 'N' are added.
      if (IWyborPowiazanych* wybor = WyborPowiazanychSeam::current()) wybor->wybierz_powiazane(id_prod, wybrane);
      for (p->first(); !p->eof(); p->next()) {
        const QString grupa = p->fieldByName(QStringLiteral("OPCJE_GRUPA")).toString();
        // Links of group 'N' are always added; any other link only if its P_ID was picked. For
        // example, A in 'N', B in another group and picked, and C in that group but not picked: A
        // and B are inserted, C is not.
        if (grupa != QLatin1String("N") && !wybrane.contains(p->fieldByName(QStringLiteral("P_ID")).toInt())) continue;
        const QString vat = p->fieldByName(QStringLiteral("VAT_SPRZ")).toString();
        s.clearParams();
        s.setParam(QStringLiteral("ID_PXD_KOSZYK"), id_pozycji);
        s.setParam(QStringLiteral("ILOSC"), p->fieldByName(QStringLiteral("ILOSC")));
        s.setParam(QStringLiteral("ID_MAG"), p->fieldByName(QStringLiteral("ID")));
        s.setParam(QStringLiteral("CENA_ZAK_WARZONA"), p->fieldByName(QStringLiteral("CENA_WARZONA")));
        s.setParam(QStringLiteral("VAT_SPRZ"), tekst_na_liczbe(vat));
        s.setParam(QStringLiteral("CENA_SPRZ_NETTO"), p->fieldByName(QStringLiteral("CENA_SPRZEDAZY")));
        s.setParam(QStringLiteral("VAT_SPRZ_OPIS"), vat);
        s.setParam(QStringLiteral("K_MAGAZYNOWE"), p->fieldByName(QStringLiteral("K_MAGAZYNOWE")));
        s.setParam(QStringLiteral("K_ROZLICZENIA_ZAKUPU"), p->fieldByName(QStringLiteral("KONTO_KWS")));
        s.execute();
        pozycje.push_back({s.field(0).toInt(), QLatin1Char('T'), p->fieldByName(QStringLiteral("NAZWA")).toString()});
        dopisz_magazyn(magazyny, p->fieldByName(QStringLiteral("MAGAZYN")).toInt());
      }
    } catch (const std::exception&) {
      tr.rollback();
      informuj(QStringLiteral("Błąd dodawania pozycji powiązanej!"));
      return false;
    }
  }

  // A service whose links added no rows books no stock and skips the store lock.
  if (!pozycje.empty()) {
    bool zablokowany = false;
    try {
      // An exception while locking counts as a lock that failed.
      zablokowany = zablokuj_magazyn(tr, magazyny, blokada);
    } catch (const std::exception&) {
    }
    if (!zablokowany) {
      tr.rollback();
      informuj(QStringLiteral("Błąd blokowania magazynu!"));
      return false;
    }
    for (const TPozycje_dodatkowe& poz : pozycje) {
      // Rows are booked in the order they were added. The first failure stops the rest and undoes
      // the whole addition.
      if (modyfikuj_magazyn(tr, poz.typ, poz.id, -1)) continue;
      try {
        // Errors while unlocking are ignored, because the rollback below takes the lock with it.
        odblokuj_magazyn(tr, blokada);
      } catch (const std::exception&) {
        // Going back failed: the whole transaction goes, the lock with it below.
      }
      tr.rollback();
      // The procedure's own words say which goods are short and by how much.
      const QString brak = czytelny_brak(opis_braku_towaru());
      informuj(QStringLiteral("Błąd zmiany stanu magazynowego pozycji \r\n") + poz.nazwa +
               (brak.isEmpty() ? QString() : QStringLiteral("\r\n") + brak));
      return false;
    }
  }

  try {
    // The move happens in the same transaction as the stock booking, so either both are committed
    // or neither is.
    if (id_basenu > 0) przenies_na_basen(tr, {id_pozycji}, id_basenu);
    tr.commit();
  } catch (const std::exception&) {
    try {
      // The rollback runs only while the transaction is still active, and its own error is
      // swallowed. The lock is then released explicitly.
      if (tr.isActive()) tr.rollback();
    } catch (const std::exception&) {
    }
    blokada.Zwolnij();
    informuj(QStringLiteral("Błąd zatwierdzania zmian!"));
    return false;
  }
  return true;
}

// Group codes of this workstation's category buttons, in category order, without repeats.
QStringList kody_grup() {
  // Category numbers 1 to 49 are scanned. Null codes are skipped and repeats dropped, so codes A,
  // B, A and null give "A", "B".
  QStringList kody;
  for (int n = 1; n <= 49; ++n) {
    const QChar k = kody_kategorii(n);
    if (!k.isNull() && !kody.contains(QString(k))) kody << QString(k);
  }
  return kody;
}

// "''" and one bound parameter per code: only items of these groups are found.
QString lista_grup_sql(const QStringList& kody) {
  // With two codes this gives "'', :GRUPA1, :GRUPA2". With no codes the list is just "''" and the
  // SQL stays valid.
  QString t = QStringLiteral("''");
  for (int i = 0; i < kody.size(); ++i) t += QStringLiteral(", :GRUPA%1").arg(i + 1);
  return t;
}

// A null or empty value gives a null character.
QChar pierwszy_znak(const Variant& v) {
  const QString t = v.toString();
  return t.isEmpty() ? QChar() : t.at(0);
}

}  // namespace

// An empty type adds nothing. Exceptions from dodaj are shown to the operator and the result is
// false.
bool dodaj_do_rachunku(int num, int id_prod, const QString& typ, Currency ilosc, Currency cena, bool /*mc*/,
                       const QString& wyd_opis) {
  if (typ.isEmpty()) return false;
  // The basket holds two decimals; the stock is booked for what the basket holds.
  ilosc = Currency::fromDouble(zaokraglij_do_groszy(ilosc.toLongDouble()));
  bool dodany = false;
  try {
    dodany = dodaj(num, id_prod, typ, ilosc, cena, wyd_opis);
  } catch (const std::exception& e) {
    pokaz_blad(e);
  }
  // The temporary stock record is cleaned after every attempt, whether it succeeded, failed or
  // threw.
  czysc_magazyn_tmp();
  return dodany;
}

bool dodaj_na_basen(int id_basenu, int id_prod, const QString& typ, Currency ilosc) {
  // A pool account id of zero or less adds nothing.
  if (typ.isEmpty() || id_basenu <= 0) return false;
  ilosc = Currency::fromDouble(zaokraglij_do_groszy(ilosc.toLongDouble()));
  bool dodany = false;
  try {
    // The passing basket row never shows: it is moved before the commit.
    dodany = dodaj(id_basenu, id_prod, typ, ilosc, Currency::fromInt(-1), QString(), id_basenu);
  } catch (const std::exception& e) {
    pokaz_blad(e);
  }
  czysc_magazyn_tmp();
  return dodany;
}

// For each id this takes a new BASEN_KOSZYK id, copies the line and its linked rows under it,
// deletes the stock links, and finally deletes the basket row. The copies and the link deletion
// read the basket row and its linked rows, so they must run before the row is deleted.
void przenies_na_basen(Transaction& tr, const std::vector<int>& idy, int id_basenu) {
  Query nowy(tr);
  nowy.setSql(QStringLiteral("select gen_id(BASEN_KOSZYK_ID_GEN, 1) as NOWY from rdb$database"));
  Statement linia(tr);
  linia.setSql(kNaBasen);
  Statement powiazane(tr);
  powiazane.setSql(kPowiazaneNaBasen);
  // The stock stays taken, now by the pool account; the links naming the basket rows go
  // with them, so none is left pointing at a row that no longer exists.
  Statement linki(tr);
  linki.setSql(QStringLiteral(
      "delete from MAGAZYN_IDENTF_DOK where (TYP_DOK = 'S' and ID_DOK_POZ = :ID) or\r\n"
      "(TYP_DOK = 'T' and ID_DOK_POZ in (select P.ID from PXD_KOSZYK_POW P where P.ID_PXD_KOSZYK = :ID))"));
  Statement usun(tr);
  usun.setSql(QStringLiteral("delete from PXD_KOSZYK where ID = :ID"));
  for (int id : idy) {
    // Reopening the query runs the generator again, so each moved line gets its own new id.
    nowy.close();
    nowy.open();
    const int numer = nowy.fieldByName(QStringLiteral("NOWY")).toInt();
    linia.setParam(QStringLiteral("NOWY"), Variant(numer));
    linia.setParam(QStringLiteral("BASEN"), Variant(id_basenu));
    linia.setParam(QStringLiteral("ID"), Variant(id));
    linia.execute();
    powiazane.setParam(QStringLiteral("NOWY"), Variant(numer));
    powiazane.setParam(QStringLiteral("ID"), Variant(id));
    powiazane.execute();
    linki.setParam(QStringLiteral("ID"), Variant(id));
    linki.execute();
    usun.setParam(QStringLiteral("ID"), Variant(id));
    usun.execute();
  }
}

bool znajdz_towar(const QString& kreskowy, int& id, QChar& typ, QChar& grupa, QChar& mod_cen, QString& nazwa,
                  Currency& cena) {
  // The outputs are reset first, so a false return leaves id at -1 and the rest empty.
  id = -1;
  typ = grupa = mod_cen = QChar();
  nazwa.clear();
  cena = Currency();
  const QString t = kreskowy.trimmed();
  if (t.isEmpty()) return false;
  // A code the database's character set cannot hold is the code of no item.
  if (!platform::cp1250::canEncode(t)) return false;

  const QStringList kody = kody_grup();
  auto q = utworz_zapytanie(4);
  bool usluga = false;
  // "$U" followed by an integer finds a service by id in the services store. Something like "$UX"
  // does not parse, so it falls through to a barcode search among goods.
  if (t.startsWith(QLatin1String("$U"))) {
    bool ok = false;
    const int n = t.mid(2).toInt(&ok);
    if (ok) {
      usluga = true;
      q->setSql(QStringLiteral("select M.ID, M.GRUPA, M.NAZWA, M.CENA, M.MODYFIKACJA_CENY\r\n"
                               "from USLUGI M\r\n"
                               "where M.MAGAZYN = :SID and\r\n"
                               "      M.ID = :ID and\r\n"
                               "      M.GRUPA in (") +
                lista_grup_sql(kody) + QLatin1Char(')'));
      q->setParam(QStringLiteral("SID"), magazyn_uslug);
      q->setParam(QStringLiteral("ID"), n);
    }
  }
  // Goods must be enabled and in the goods store. The barcode is compared using its first 30
  // characters.
  if (!usluga) {
    q->setSql(QStringLiteral("select M.ID, M.GRUPA, M.NAZWA, M.CENA_SPRZEDAZY, M.MODYFIKACJA_CENY\r\n"
                             "from MAGAZYN M\r\n"
                             "where M.WYLACZONE = 'N' and\r\n"
                             "      M.MAGAZYN = :MID and\r\n"
                             "      M.KRESKOWY = :KRESKOWY and\r\n"
                             "      M.GRUPA in (") +
              lista_grup_sql(kody) + QLatin1Char(')'));
    q->setParam(QStringLiteral("MID"), magazyn_towarow);
    q->setParam(QStringLiteral("KRESKOWY"), t.left(30));
  }
  // Each GRUPAn placeholder is bound to the code at the same position as in lista_grup_sql.
  for (int i = 0; i < kody.size(); ++i) q->setParam(QStringLiteral("GRUPA%1").arg(i + 1), kody[i]);
  q->open();
  // When there is no match the function returns false. When there are several, only the first row
  // is used.
  if (q->isEmpty()) return false;
  q->first();
  typ = usluga ? QLatin1Char('U') : QLatin1Char('M');
  id = q->fieldByName(QStringLiteral("ID")).toInt();
  grupa = pierwszy_znak(q->fieldByName(QStringLiteral("GRUPA")));
  mod_cen = pierwszy_znak(q->fieldByName(QStringLiteral("MODYFIKACJA_CENY")));
  // An empty MODYFIKACJA_CENY is read as 'N'.
  if (mod_cen.isNull()) mod_cen = QLatin1Char('N');
  nazwa = q->fieldByName(QStringLiteral("NAZWA")).toString();
  // The price is read by position because its column is CENA for services and CENA_SPRZEDAZY for
  // goods.
  cena = q->field(3).toCurrency();
  return true;
}

// Checks this workstation's table within the current sale.
bool paragon_ma_pozycje() {
  auto q = utworz_zapytanie(4);
  q->setSql(QStringLiteral("select ID from PXD_KOSZYK where STOLIK = :STOLIK and ID_SPRZEDAZY = :ID_SPRZEDAZY"));
  q->setParam(QStringLiteral("STOLIK"), stolik_stanowiska);
  q->setParam(QStringLiteral("ID_SPRZEDAZY"), bar);
  q->open();
  return !q->isEmpty();
}

QString obrazek_paragonu() { return paragon_ma_pozycje() ? QStringLiteral("Paragon1") : QStringLiteral("Paragon0"); }

namespace {

// The receipt pictures: a slip of paper, with printed lines when the basket has any.
QIcon ikona_paragonu(bool pelny) {
  // Draws a 36 by 56 slip on a 64-pixel square. A full basket adds five lines, at y = 14, 22, 30,
  // 38 and 46.
  QPixmap obraz(64, 64);
  obraz.fill(Qt::transparent);
  QPainter p(&obraz);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(Qt::darkGray, 2));
  p.setBrush(Qt::white);
  p.drawRect(14, 4, 36, 56);
  if (pelny) {
    p.setPen(QPen(Qt::darkBlue, 3));
    for (int y = 14; y <= 46; y += 8) p.drawLine(20, y, 44, y);
  }
  return QIcon(obraz);
}

}  // namespace

void odswiez_paragon(QAbstractButton* paragon_lista) {
  const QString obrazek = obrazek_paragonu();
  if (!paragon_lista) return;
  // The picture name is kept in the "obrazek" property next to the icon drawn for it. A null
  // button gets nothing set.
  paragon_lista->setIcon(ikona_paragonu(obrazek == QLatin1String("Paragon1")));
  paragon_lista->setProperty("obrazek", obrazek);
}

// The filter is a child of the edit field, so it is destroyed together with the field it watches.
TKodKreskowyGlowne::TKodKreskowyGlowne(QLineEdit* Edit1, PokazListeGrupy pokaz_liste_grupy)
    : QObject(Edit1), Edit1_(Edit1), pokaz_liste_grupy_(std::move(pokaz_liste_grupy)) {
  setObjectName(QStringLiteral("Edit1_kod"));
  Edit1_->installEventFilter(this);
}

// Clearing the field when it gains focus makes each scan start from an empty field.
void TKodKreskowyGlowne::Edit1Enter() { Edit1_->clear(); }

// Only Return and Enter are handled, and they are consumed. A lookup error is shown to the
// operator. The callback gets the group and the code only when an item was found and a callback is
// set. The field is cleared in every case.
bool TKodKreskowyGlowne::Edit1KeyDown(int klawisz) {
  if (klawisz != Qt::Key_Return && klawisz != Qt::Key_Enter) return false;
  const QString kod = Edit1_->text();
  int id = -1;
  QChar typ, grupa, mod_cen;
  QString nazwa;
  Currency cena;
  bool znaleziony = false;
  try {
    znaleziony = znajdz_towar(kod, id, typ, grupa, mod_cen, nazwa, cena);
  } catch (const std::exception& e) {
    pokaz_blad(e);
  }
  if (znaleziony && pokaz_liste_grupy_) pokaz_liste_grupy_(grupa, kod);
  Edit1_->clear();
  return true;
}

// Focus-in clears the field but is not consumed. Enter keys are consumed, and every other event
// passes on.
bool TKodKreskowyGlowne::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (obiekt == Edit1_) {
    if (zdarzenie->type() == QEvent::FocusIn) {
      Edit1Enter();
    } else if (zdarzenie->type() == QEvent::KeyPress) {
      if (Edit1KeyDown(static_cast<QKeyEvent*>(zdarzenie)->key())) return true;
    }
  }
  return QObject::eventFilter(obiekt, zdarzenie);
}
