/*
 * Changes a retail receipt's payment between card and cash. The touch window swaps the two
 * amounts, and on confirming, TZmiana re-reads the receipt under the series' cash-numbering lock,
 * adds a KW or KP cash document, rewrites the receipt's payment rows and commits, all in the
 * window's one transaction. Any failed step rolls that transaction back, and closing the window
 * without a change rolls it back too. The buffer procedures run only after the commit, so their
 * failure leaves the change in place. Messages and procedure calls go through an environment
 * interface, and the history list reaches the window through a second environment installed by
 * zainstaluj_zmiane_platnosci.
 */
#include "sales/payment/platnosc_zmiana.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_koszyk.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "platform/core/Clock.h"
#include "platform/db/DbError.h"
#include "platform/db/Statement.h"
#include "platform/ui/HtmlCells.h"
#include "reports/historia_lista.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/payment/reszta_wydanie.h"

#include <QDebug>
#include <QFrame>
#include <QTimer>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <tuple>
#include <vector>

using platform::Currency;
using platform::db::Statement;
using platform::db::Transaction;
using platform::db::Variant;

namespace {

// Amounts below this count as absent in wybierz_dokument: 0.0005 is no payment, 0.01 is one.
const Currency kProg = Currency::fromRaw(10);  // 0.001

using Parametry = std::vector<std::pair<QString, Variant>>;

// Sets the text, binds every named parameter and executes, returning the same statement so its
// rows can be read; errors from execute propagate to the caller.
Statement& przygotuj(Statement& q, const QString& sql, const Parametry& par) {
  q.setSql(sql);
  for (const auto& [k, v] : par) q.setParam(k, v);
  q.execute();
  return q;
}

// The default environment: messages go to the program's message window, and buffer procedures go
// to DM1.
class TProgramu final : public IZmiana_platnosci_otoczenie {
 public:
  void komunikat(const QString& tekst) override { zadaj_pytanie(false, tekst, 14, true); }
  bool procedura(const QString& nazwa, int id, int mnoznik) override {
    // Without DM1 this returns false, which bufory reports as a refresh that was not committed.
    return DM1 != nullptr && DM1->wykonaj_procedure(nazwa, id, mnoznik);
  }
};

// The receipt as the change needs it.
struct TParagon {
  // Filled by TZmiana::paragon; karta and gotowka are 0 when the receipt has no rows of that form.
  int firma = 0;
  int nr = 0, miesiac = 0, rok = 0;
  QString seria;
  bool anulowany = false, faktura = false, zaksiegowany = false;
  Currency karta, gotowka;  // the payment rows of the two forms
};

// One cash document to add.
struct TDokumentKasowy {
  // Both stay -1 until numer fills them from the generator and the series numbering.
  int id = -1;
  int nr = -1;
  QString typ;
  Currency kwota;
  QString opis;
  // The client type "N" and id -1 stay only when the receipt's last cash document has none, or
  // there is no such document.
  Variant id_klienta = -1, typ_klienta = "N", dla_nazwa = Variant::null(), dla_adres1 = Variant::null(),
          dla_adres2 = Variant::null();
  // Null when FK_REJETRY has no row for the series.
  Variant konto_wn = Variant::null(), konto_ma = Variant::null();
};

// A failed step: the operator's message; everything is rolled back.
struct TBladKroku {
  QString komunikat;
};

// Appended to every failure message, so the operator always learns that nothing was saved.
const QString kNiezmieniona = QStringLiteral("\r\nForma płatności nie została zmieniona.");

// One instance per change; it holds references to the transaction, the request and the
// environment, so all three must outlive the run.
class TZmiana {
 public:
  TZmiana(Transaction& tr, const TZmiana_platnosci& z, IZmiana_platnosci_otoczenie& ot)
      : tr_(tr), z_(z), ot_(ot), unikat_(&tr.database()) {}

  TWynik_zmiany uruchom() {
    try {
      // This first read exists only to learn the series, which names the lock. Nothing has been
      // written yet, and the rollback keeps the transaction open.
      paragon();
    } catch (const std::exception&) {
      wycofaj();
      ot_.komunikat(QStringLiteral("Nie udało się odczytać paragonu.") + kNiezmieniona);
      return TWynik_zmiany::blad;
    }
    // A change that is not a whole swap returns bez_zmian with no message and nothing written.
    if (!wybierz_dokument()) return TWynik_zmiany::bez_zmian;
    // zablokuj has already shown the operator why.
    if (!zablokuj()) return TWynik_zmiany::zablokowana;
    // Decided from what is read under the lock: another change, a cancellation, booking or
    // invoice since the window was opened stops this one.
    QString zmieniony;
    try {
      paragon();
      zmieniony = co_sie_zmienilo();
    } catch (const std::exception&) {
      // A failed re-read counts as a change, so the lock is released and nothing is written.
      zmieniony = QStringLiteral("Nie udało się odczytać paragonu.");
    }
    if (!zmieniony.isEmpty()) {
      wycofaj();
      zwolnij();
      ot_.komunikat(zmieniony + kNiezmieniona);
      return TWynik_zmiany::nieaktualna;
    }
    try {
      // The document and the payments are committed together; a TBladKroku from any of the three
      // steps rolls both back.
      dokument_kasowy();
      platnosci();
      zatwierdz();
    } catch (const TBladKroku& b) {
      wycofaj();
      zwolnij();
      ot_.komunikat(b.komunikat + kNiezmieniona);
      return TWynik_zmiany::blad;
    }
    // The lock is held until after the commit, so the number taken in numer cannot be reused by
    // another station before the document is saved.
    zwolnij();
    bufory();
    return TWynik_zmiany::zmieniona;
  }

 private:
  // Fills p_ from two reads; throws runtime_error when the receipt row is missing, and uruchom
  // treats that as a failed read.
  void paragon() {
    Statement q(tr_);
    przygotuj(q,
              QStringLiteral("select D.ID, D.FIRMA, D.BRUTTO,\r\niif(A.ID_NAG is null, 'N', 'T') as ANULACJA, D.NR, D.SERIA, "
                             "D.MIESIAC, D.ROK, D.ID_FK\r\nfrom DET_NAG D\r\nleft join DET_ANUL A on A.ID_NAG = D.ID\r\n"
                             "where D.ID = :ID"),
              {{"ID", z_.id_paragonu}});
    if (q.eof()) throw std::runtime_error("no receipt");
    p_.firma = q.fieldByName(QStringLiteral("FIRMA")).toInt();
    p_.nr = q.fieldByName(QStringLiteral("NR")).toInt();
    p_.seria = q.fieldByName(QStringLiteral("SERIA")).toString().trimmed();
    p_.miesiac = q.fieldByName(QStringLiteral("MIESIAC")).toInt();
    p_.rok = q.fieldByName(QStringLiteral("ROK")).toInt();
    // The left join gives 'T' exactly when a DET_ANUL row points at the receipt.
    p_.anulowany = q.fieldByName(QStringLiteral("ANULACJA")).toString() == QStringLiteral("T");
    p_.faktura = !q.fieldByName(QStringLiteral("ID_FK")).isEmpty();
    q.close();
    Statement s(tr_);
    przygotuj(s,
              QStringLiteral("select D.ZAKSIEGOWANY, (select max(K.ZAKSIEGOWANY) from KASA K where K.TYP_TRANZAKCJI = 'PD' "
                             "and K.ID_TRANZAKCJI = D.ID),\r\n"
                             "coalesce((select sum(P.KWOTA) from DET_NAG_PL P where P.ID_NAG = D.ID and P.RODZAJ = 'K'), 0),\r\n"
                             "coalesce((select sum(P.KWOTA) from DET_NAG_PL P where P.ID_NAG = D.ID and P.RODZAJ = 'G'), 0)\r\n"
                             "from DET_NAG D where D.ID = :ID"),
              {{"ID", z_.id_paragonu}});
    if (s.eof()) throw std::runtime_error("no receipt");
    // Booked when either the receipt's own flag or the max of its PD cash rows' flags, trimmed, is
    // 'T'.
    p_.zaksiegowany = s.field(0).toString().trimmed() == QStringLiteral("T") ||
                      s.field(1).toString().trimmed() == QStringLiteral("T");
    p_.karta = s.field(2).toCurrency();
    p_.gotowka = s.field(3).toCurrency();
    s.close();
  }

  // Empty when the receipt is as the window was opened with.
  QString co_sie_zmienilo() const {
    if (p_.anulowany != z_.anulowany)
      return QStringLiteral("Paragon został w międzyczasie anulowany.");
    if (p_.faktura != z_.faktura)
      return QStringLiteral("Do paragonu wystawiono w międzyczasie fakturę.");
    if (p_.zaksiegowany != z_.zaksiegowany)
      return QStringLiteral("Paragon został w międzyczasie zaksięgowany.");
    if (p_.karta.toGrosze() != z_.karta_przed.toGrosze() || p_.gotowka.toGrosze() != z_.gotowka_przed.toGrosze())
      return QStringLiteral("Płatności paragonu zostały w międzyczasie zmienione (np. na innym stanowisku).\r\n"
                            "Odśwież listę i spróbuj ponownie.");
    return {};
  }

  // Only a whole swap adds a document: KW when cash became card, KP when card became cash.
  bool wybierz_dokument() {
    // Before: cash 50.00, card 0. After: cash 0, card 50.00. This gives a KW of 50.00, money going
    // out of the cash desk.
    if (z_.gotowka < kProg && z_.gotowka_przed > kProg && z_.karta > kProg) {
      d_.typ = QStringLiteral("KW");
      d_.kwota = z_.karta;
      return true;
    }
    // Before: card 50.00. After: cash 50.00, card 0. This gives a KP of 50.00.
    if (z_.karta < kProg && z_.karta_przed > kProg && z_.gotowka > kProg) {
      d_.typ = QStringLiteral("KP");
      d_.kwota = z_.gotowka;
      return true;
    }
    // A mixed split, such as 20.00 card and 30.00 cash, matches neither rule.
    return false;
  }

  // Cash documents of the series are numbered under the lock the sale numbers them under.
  bool zablokuj() {
    bool wziety = false;
    try {
      // The key includes the series, so changes in different series do not block each other.
      wziety = unikat_.Dodaj(QStringLiteral("PR_NR_") + p_.seria, 0, z_.id_operatora, 10);
    } catch (const std::exception&) {
      ot_.komunikat(QStringLiteral("Nie udało się zablokować numeracji dokumentów kasowych.") + kNiezmieniona);
      return false;
    }
    // When another holder has the lock, TUnikat's own text for it is shown.
    if (!wziety) ot_.komunikat(unikat_.Komunikat(QStringLiteral("Numerowanie dokumentów kasowych")) + kNiezmieniona);
    return wziety;
  }

  // Any std::exception here becomes a TBladKroku naming the document type, so uruchom rolls back
  // and releases the lock.
  void dokument_kasowy() {
    try {
      domyslne();
      numer();
      Statement q(tr_);
      // TYP_TRANZAKCJI 'PD' with the receipt's id links this row to the receipt; paragon and
      // domyslne find it that way. DATA is today at midnight and ROK is today's year, even for a
      // receipt from an earlier year.
      przygotuj(q,
                QStringLiteral("insert into KASA (ID, DATA, NR, ROK, TYP, KWOTA, OPIS, ID_KLIENTA, TYP_KLIENTA, KOMPUTER, "
                               "ID_TRANZAKCJI, TYP_TRANZAKCJI, SERIA, PODPISAL, FIRMA, DLA_NAZWA, DLA_ADRES1, DLA_ADRES2, "
                               "KONTO_WN, KONTO_MA) values (:ID, :DATA, :NR, :ROK, :TYP, :KWOTA, :OPIS, :ID_KLIENTA, "
                               ":TYP_KLIENTA, :KOMPUTER, :ID_TRANZAKCJI, 'PD', :SERIA, :PODPISAL, :FIRMA, :DLA_NAZWA, "
                               ":DLA_ADRES1, :DLA_ADRES2, :KONTO_WN, :KONTO_MA)"),
                {{"ID", d_.id}, {"DATA", QDateTime(dzis_, QTime(0, 0))}, {"NR", d_.nr}, {"ROK", dzis_.year()},
                 {"TYP", d_.typ}, {"KWOTA", d_.kwota}, {"OPIS", d_.opis}, {"ID_KLIENTA", d_.id_klienta},
                 {"TYP_KLIENTA", d_.typ_klienta}, {"KOMPUTER", z_.komputer.left(50)}, {"ID_TRANZAKCJI", z_.id_paragonu},
                 {"SERIA", p_.seria}, {"PODPISAL", z_.podpisal.left(30)}, {"FIRMA", p_.firma},
                 {"DLA_NAZWA", d_.dla_nazwa}, {"DLA_ADRES1", d_.dla_adres1}, {"DLA_ADRES2", d_.dla_adres2},
                 {"KONTO_WN", d_.konto_wn}, {"KONTO_MA", d_.konto_ma}});
      q.close();
    } catch (const std::exception&) {
      throw TBladKroku{QStringLiteral("Nie udało się zapisać dokumentu kasowego ") + d_.typ + QLatin1Char('.')};
    }
  }

  void domyslne() {
    dzis_ = platform::clock::today();
    // Cut to 100 characters, and cut again after " ANULOWANY" is added, so the whole text never
    // exceeds 100.
    d_.opis = (QStringLiteral("Paragon detaliczny nr %1/%2/%3/%4. Zmiana formy płatności.")
                   .arg(p_.nr)
                   .arg(p_.seria)
                   .arg(p_.miesiac)
                   .arg(p_.rok))
                  .left(100);
    if (p_.anulowany) d_.opis = (d_.opis + QStringLiteral(" ANULOWANY")).left(100);
    Statement k(tr_);
    // The client and addresses are copied from the receipt's newest PD cash document, the one with
    // the highest ID.
    przygotuj(k,
              QStringLiteral("select DLA_NAZWA, DLA_ADRES1, DLA_ADRES2, TYP_KLIENTA, ID_KLIENTA from KASA where ID = (select "
                             "max(ID)\r\nfrom KASA\r\nwhere TYP_TRANZAKCJI = 'PD' and\r\nID_TRANZAKCJI = :ID_TRANZAKCJI)"),
              {{"ID_TRANZAKCJI", z_.id_paragonu}});
    if (!k.eof()) {
      d_.dla_nazwa = k.fieldByName(QStringLiteral("DLA_NAZWA"));
      d_.dla_adres1 = k.fieldByName(QStringLiteral("DLA_ADRES1"));
      d_.dla_adres2 = k.fieldByName(QStringLiteral("DLA_ADRES2"));
      if (const Variant t = k.fieldByName(QStringLiteral("TYP_KLIENTA")); !t.isEmpty()) d_.typ_klienta = t;
      if (const Variant i = k.fieldByName(QStringLiteral("ID_KLIENTA")); !i.isEmpty()) d_.id_klienta = i;
    }
    k.close();
    Statement r(tr_);
    // KONTO_KASA goes to Wn and KP_GOTOWKA to Ma; for a KW the swap below reverses them.
    przygotuj(r, QStringLiteral("select KONTO_KASA, KP_GOTOWKA from FK_REJETRY where REJESTR = :SERIA"), {{"SERIA", p_.seria}});
    if (!r.eof()) {
      d_.konto_wn = r.field(0);
      d_.konto_ma = r.field(1);
    }
    r.close();
    // Money paid out: the series' accounts the other way round.
    if (d_.typ == QStringLiteral("KW")) std::swap(d_.konto_wn, d_.konto_ma);
  }

  // Firebird generators are outside transaction control, so a change rolled back after this still
  // uses up the ID. The number comes from the series numbering while the lock is held.
  void numer() {
    Statement g(tr_);
    przygotuj(g, QStringLiteral("select GEN_ID(KASA_ID_GEN,1) from rdb$database"), {});
    d_.id = g.field(0).toInt();
    g.close();
    d_.nr = nastepny_numer_kasy(tr_, d_.typ, p_.seria, dzis_.year(), p_.firma);
  }

  // Both forms are written, including the one now zero. Then every payment row of the receipt
  // other than G, K and R is removed.
  void platnosci() {
    const QString blad = QStringLiteral("Nie udało się zapisać płatności paragonu.");
    for (const auto& [rodzaj, kwota] : {std::pair{QStringLiteral("G"), z_.gotowka}, std::pair{QStringLiteral("K"), z_.karta}}) {
      zapisz_platnosc_det(&tr_, z_.id_paragonu, rodzaj, kwota);
      // zapisz_platnosc_det reports failure through ostatni_blad_sql, not by throwing.
      if (!ostatni_blad_sql().isEmpty()) throw TBladKroku{blad};
    }
    Variant wynik;
    if (!wykonaj_sql(&tr_, QStringLiteral("delete from DET_NAG_PL\r\nwhere ID_NAG = :ID_NAG and\r\nRODZAJ not in ('G', 'K', 'R')"),
                     QStringLiteral("ID_NAG"), {Variant(z_.id_paragonu)}, wynik))
      throw TBladKroku{blad};
  }

  void zatwierdz() {
    try {
      // Retaining keeps the window's transaction open after the commit.
      tr_.commitRetaining();
    } catch (const std::exception&) {
      throw TBladKroku{QStringLiteral("Nie udało się zatwierdzić zmiany formy płatności.")};
    }
  }

  // The change is committed and stays; a buffer that was not refreshed is logged and told once.
  void bufory() {
    QStringList nieudane;
    // BUF_KASA is run for the new cash document with multiplier 0, and BUF_DET for the receipt
    // with 1.
    for (const auto& [nazwa, id, mnoznik] :
         {std::tuple{QStringLiteral("BUF_KASA"), d_.id, 0}, std::tuple{QStringLiteral("BUF_DET"), z_.id_paragonu, 1}}) {
      QString blad = QStringLiteral("the refresh was not committed");
      try {
        // Only a true result counts as refreshed; false keeps the default error text.
        if (ot_.procedura(nazwa, id, mnoznik)) continue;
      } catch (const std::exception& e) {
        blad = QString::fromUtf8(e.what());
      }
      qWarning().noquote() << "Zmiana formy płatności paragonu" << z_.id_paragonu << ":" << nazwa << id << ":" << blad;
      nieudane << nazwa;
    }
    if (!nieudane.isEmpty())
      ot_.komunikat(QStringLiteral("Forma płatności została zmieniona i zapisana, ale nie udało się odświeżyć buforów (") +
                    nieudane.join(QStringLiteral(", ")) + QStringLiteral(")."));
  }

  // A retaining rollback keeps the transaction usable; a full rollback is the fallback. Errors are
  // swallowed because this already runs on a failure path.
  void wycofaj() {
    try {
      tr_.rollbackRetaining();
    } catch (const std::exception&) {
      try {
        tr_.rollback();
      } catch (const std::exception&) {
      }
    }
  }

  // Called on every path after zablokuj succeeds; a failed release is ignored so that the
  // operator's message still appears.
  void zwolnij() {
    try {
      unikat_.Zwolnij();
    } catch (const std::exception&) {
    }
  }

  Transaction& tr_;
  const TZmiana_platnosci& z_;
  IZmiana_platnosci_otoczenie& ot_;
  TUnikat unikat_;
  TParagon p_;
  TDokumentKasowy d_;
  QDate dzis_;
};

// The formatted amount with separators followed by " zł".
QString kwota_waluty(Currency k) { return kwota_z_separatorami(k) + QStringLiteral(" zł"); }

// A large bold touch button that takes no focus and is not auto-default, so Enter does not press
// it.
QPushButton* panel(QWidget* rodzic, const char* nazwa, const QString& napis) {
  auto* b = new QPushButton(napis, rodzic);
  b->setObjectName(QString::fromLatin1(nazwa));
  b->setFocusPolicy(Qt::NoFocus);
  b->setAutoDefault(false);
  b->setMinimumHeight(56);
  QFont f = b->font();
  f.setPointSize(14);
  f.setBold(true);
  b->setFont(f);
  return b;
}

}  // namespace

// Created on first use and kept for the program's lifetime.
IZmiana_platnosci_otoczenie& zmiana_platnosci_otoczenie_domyslne() {
  static TProgramu ot;
  return ot;
}

// A fresh TZmiana for each call; tr must be active, as the window's transaction is from its
// constructor onward.
TWynik_zmiany zmien_forme_platnosci(Transaction& tr, const TZmiana_platnosci& z, IZmiana_platnosci_otoczenie& ot) {
  TZmiana zmiana(tr, z, ot);
  return zmiana.uruchom();
}

// Moves the payment to the other form: card 0 and cash 50.00 become card 50.00 and cash 0, and a
// second press restores them. When both are zero, they stay zero.
void zamien_kwoty(Currency& karta, Currency& gotowka) {
  if (karta <= gotowka) {
    karta = gotowka;
    gotowka = Currency();
  } else {
    gotowka = karta;
    karta = Currency();
  }
}

// The grid holds the card and cash rows (marker, caption, amount), the swap button spanning both
// rows, then Zatwierdź under the amounts and Anuluj beside it.
Tplat_zm::Tplat_zm(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tplat_zm"));
  setWindowTitle(QStringLiteral("Zmiana formy płatności"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, platform::ui::colorFromBgr(11691808));
  setPalette(pal);

  auto* uklad = new QGridLayout(this);
  uklad->setContentsMargins(16, 16, 16, 16);
  uklad->setHorizontalSpacing(12);
  uklad->setVerticalSpacing(12);
  auto wiersz = [&](int w, const QString& nazwa, QFrame*& znacznik, QLabel*& kwota, const char* nazwa_znacznika,
                    const char* nazwa_kwoty) {
    znacznik = new QFrame(this);
    znacznik->setObjectName(QString::fromLatin1(nazwa_znacznika));
    znacznik->setAutoFillBackground(true);
    znacznik->setFixedSize(24, 48);
    auto* napis = new QLabel(nazwa, this);
    kwota = new QLabel(this);
    kwota->setObjectName(QString::fromLatin1(nazwa_kwoty));
    kwota->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    kwota->setMinimumWidth(220);
    for (QLabel* l : {napis, kwota}) {
      QFont f = l->font();
      f.setPointSize(18);
      f.setBold(true);
      l->setFont(f);
      l->setStyleSheet(QStringLiteral("color: white;"));
    }
    uklad->addWidget(znacznik, w, 0);
    uklad->addWidget(napis, w, 1);
    uklad->addWidget(kwota, w, 2);
  };
  wiersz(0, QStringLiteral("Karta:"), karta_znacznik, karta, "karta_znacznik", "karta");
  wiersz(1, QStringLiteral("Gotówka:"), gotowka_znacznik, gotowka, "gotowka_znacznik", "gotowka");

  zamien = panel(this, "zamien", QStringLiteral("⇅ Zamień"));
  uklad->addWidget(zamien, 0, 3, 2, 1);
  zatwierdz = panel(this, "zatwierdz", QStringLiteral("Zatwierdź"));
  anuluj = panel(this, "anuluj", QStringLiteral("Anuluj"));
  uklad->addWidget(zatwierdz, 2, 0, 1, 3);
  uklad->addWidget(anuluj, 2, 3);

  connect(zamien, &QPushButton::clicked, this, &Tplat_zm::zamienClick);
  connect(zatwierdz, &QPushButton::clicked, this, &Tplat_zm::zatwierdzClick);
  connect(anuluj, &QPushButton::clicked, this, &Tplat_zm::anulujClick);

  platform::db::Connection* baza = baza_glowna();
  if (!baza) throw platform::db::DbError::notConnected();
  // nowait makes a lock conflict fail at once instead of waiting. The transaction starts here and
  // serves every change made from this window.
  IBTr1_ = std::make_unique<Transaction>(*baza, platform::db::TransactionOptions().readCommitted().recVersion().nowait());
  IBTr1_->start();
}

Tplat_zm::~Tplat_zm() = default;

// The amounts the window was opened with must be set before it is shown; they are recorded here as
// the "before" values that zatwierdzClick and TZmiana compare against.
void Tplat_zm::showEvent(QShowEvent* event) {
  platnosc_karta_przed = platnosc_karta;
  platnosc_gotowka_przed = platnosc_gotowka;
  const bool karta_przed = platnosc_karta > Currency();
  // Only the marker of the original form is lit (card when the card amount is above zero);
  // swapping does not move it.
  for (auto [znacznik, zaznaczony] : {std::pair{karta_znacznik, karta_przed}, std::pair{gotowka_znacznik, !karta_przed}}) {
    QPalette p = znacznik->palette();
    p.setColor(QPalette::Window, platform::ui::colorFromBgr(zaznaczony ? 4671397 : 11691808));
    znacznik->setPalette(p);
  }
  pokaz_kwoty();
  TouchDialog::showEvent(event);
}

void Tplat_zm::pokaz_kwoty() {
  karta->setText(kwota_waluty(platnosc_karta));
  gotowka->setText(kwota_waluty(platnosc_gotowka));
}

void Tplat_zm::zamienClick() {
  zamien_kwoty(platnosc_karta, platnosc_gotowka);
  pokaz_kwoty();
}

// Swapping twice returns the original amounts, which this treats as no change.
void Tplat_zm::zatwierdzClick() {
  if (platnosc_karta == platnosc_karta_przed && platnosc_gotowka == platnosc_gotowka_przed) {
    zadaj_pytanie(false, QStringLiteral("Nie wprowadzono żadnych zmian!"), true);
    return;
  }
  if (!zadaj_pytanie(true, QStringLiteral("Czy na pewno chcesz zmienić formę płatności?"), true)) return;
  if (platnosc_karta == Currency() && platnosc_gotowka == Currency()) {
    zadaj_pytanie(false, QStringLiteral("Kwota płatności musi być większa od zera!"), true);
    return;
  }
  TZmiana_platnosci z;
  z.id_paragonu = id_paragonu;
  z.karta = platnosc_karta;
  z.gotowka = platnosc_gotowka;
  z.karta_przed = platnosc_karta_przed;
  z.gotowka_przed = platnosc_gotowka_przed;
  z.podpisal = pxd_operator.nazwisko;
  z.id_operatora = pxd_operator.id;
  z.komputer = id_stacji;
  TWynik_zmiany wynik;
  {
    // The wait message shows only for the duration of the change.
    WaitWindowScope czekaj(7);
    wynik = zmien_forme_platnosci(*IBTr1_, z);
  }
  // Results bez_zmian, blad and zablokowana keep the window open; TZmiana has already shown its
  // message for blad and zablokowana.
  if (wynik == TWynik_zmiany::zmieniona) done(1);
  // What the window shows is out of date: the list is to be read again.
  if (wynik == TWynik_zmiany::nieaktualna) done(2);
}

void Tplat_zm::anulujClick() { done(2); }

// Any result other than 1 discards the transaction's uncommitted work. Result 1 follows a commit,
// so nothing is left to roll back.
void Tplat_zm::done(int wynik) {
  if (wynik != 1 && IBTr1_ && IBTr1_->isActive()) {
    try {
      IBTr1_->rollbackRetaining();
    } catch (const std::exception&) {
    }
  }
  TouchDialog::done(wynik);
}

namespace {

// The history list changes payments through this window, with the station lock off meanwhile.
class THistoria_programu final : public IHistoria_otoczenie {
 public:
  void pokazano() override { Tczekaj::czekaj_0(); }
  void blokowanie_stacji(bool wlaczone) override {
    // Forwarded only when a main window exists.
    if (IOknoGlowne* okno = OknoGlowneSeam::current()) okno->blokowanie_stacji(wlaczone);
  }
  bool blokowanie_stacji_wlaczone() override { return blokowanie_stacji_klienckiej; }
  // The amounts are set before exec, so showEvent records them as the originals; exec returns the
  // code given to done.
  int zmien_platnosc(int id, Currency karta, Currency gotowka) override {
    Tplat_zm plat_zm;
    plat_zm.id_paragonu = id;
    plat_zm.platnosc_karta = karta;
    plat_zm.platnosc_gotowka = gotowka;
    return plat_zm.exec();
  }
  // An uncertain receipt printed again, under the wait message a sale shows while it prints.
  devices::TStanParagonu drukuj_paragon(int firma, const QString& oper, int id) override {
    // Scope 13 stays up until fiscalisation returns.
    WaitWindowScope czekaj(13);
    return devices::FiskalizujDokument(firma, QLatin1Char('P'), oper, id);
  }
};

}  // namespace

// The static environment lives for the whole program, so the pointer handed to the history list
// stays valid.
void zainstaluj_zmiane_platnosci() {
  static THistoria_programu ot;
  ustaw_otoczenie_historii(&ot);
}
