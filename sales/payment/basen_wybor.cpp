/*
 * Shows the open minute-pool accounts of BASEN_MINUTOWY as a full-screen touch list (key, start
 * time, value of the basket lines), and lets the operator pick one by tapping a row or by reading
 * a card on the serial reader. The constructor opens one read-only transaction; each show reloads
 * the list and then opens the reader; the destructor rolls the transaction back.
 * zainstaluj_wybor_basenu plugs a static chooser into WyborBasenuListySeam, so callers get the
 * chosen account's ID through wybierz_basen without touching the dialog.
 */
#include "sales/payment/basen_wybor.h"

#include "common/data/bazy_operacje.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/kwoty_pozycji.h"
#include "common/helpers/pytanie_.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/io/SerialFrameReader.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/basket/szczegolowa_lista.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/payment/czytnik_okna.h"
#include "sales/payment/reszta_wydanie.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLocale>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace platform::db;
using platform::Currency;

namespace {

class WyborBasenuOknem : public IWyborBasenuListy {
 public:
  bool wybierz_basen(int& id_basenu) override {
    Twybor_basen okno;
    // Closing without confirming gives false; so does a confirmed dialog with no current row,
    // because IBBasenID then returns -1.
    if (okno.exec() != Twybor_basen::Confirmed) return false;
    id_basenu = okno.IBBasenID();
    return id_basenu >= 0;
  }
};

}  // namespace

QString start_basenu(const QDateTime& start) {
  // Day without a leading zero, the Polish month name in full, the year, two spaces, then the hour
  // without a leading zero and the minutes.
  return QLocale(QLocale::Polish, QLocale::Poland).toString(start, QStringLiteral("d MMMM yyyy  H:mm"));
}

Twybor_basen::Twybor_basen(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Twybor_basen"));
  setWindowTitle(QStringLiteral("Lista kuracjuszy ...."));
  setStyleSheet(QStringLiteral("Twybor_basen { background: white; }"));
  auto* caly = new QVBoxLayout(this);
  DBAdvGrid1 = new QTableWidget(0, 3, this);
  DBAdvGrid1->setObjectName(QStringLiteral("DBAdvGrid1"));
  DBAdvGrid1->setHorizontalHeaderLabels({QStringLiteral("NUMER"), QStringLiteral("START"), QStringLiteral("KOSZYK")});
  DBAdvGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBAdvGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBAdvGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  DBAdvGrid1->setFocusPolicy(Qt::NoFocus);
  DBAdvGrid1->setFont(platform::ui::touchFont(20));
  DBAdvGrid1->verticalHeader()->hide();
  DBAdvGrid1->verticalHeader()->setDefaultSectionSize(48);
  DBAdvGrid1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  DBAdvGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  DBAdvGrid1->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  caly->addWidget(DBAdvGrid1, 1);
  auto* dol = new QHBoxLayout;
  bitbtn1 = new QPushButton(QStringLiteral("✔ Zatwierdź"), this);
  bitbtn1->setObjectName(QStringLiteral("bitbtn1"));
  Image1 = new QPushButton(QStringLiteral("✖"), this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image1->setStyleSheet(QStringLiteral("color: red;"));
  dol->addStretch(1);
  for (QPushButton* b : {bitbtn1, Image1}) {
    b->setFont(platform::ui::touchFont(22));
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(b == bitbtn1 ? 220 : 100, 64);
    dol->addWidget(b);
  }
  caly->addLayout(dol);
  // Every frame the reader delivers goes to SerialPortNG1RxClusterEvent; SerialPortNG1 only holds
  // the reader's port.
  czytnik_ = new CzytnikOkna(this, [this](const QByteArray& ramka) { SerialPortNG1RxClusterEvent(ramka); });
  SerialPortNG1 = czytnik_->port();
  connect(bitbtn1, &QPushButton::clicked, this, &Twybor_basen::bitbtn1Click);
  connect(Image1, &QPushButton::clicked, this, &Twybor_basen::Image1Click);

  ustaw_formaty_regionalne();
  // When no transaction can be made, IBTr1 stays empty: the dialog still opens, shows the error
  // and lists nothing, because odswiez_baseny then skips the query.
  try {
    IBTr1 = utworz_transakcje(0);
  } catch (const std::exception& e) {
    czytnik_->informuj(QString::fromUtf8(e.what()), 12);
  }
}

Twybor_basen::~Twybor_basen() {
  try {
    if (IBTr1 && IBTr1->isActive()) IBTr1->rollback();
  } catch (const std::exception&) {
    // Only read here: nothing is lost when the end fails.
  }
}

void Twybor_basen::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  FormShow();
}

void Twybor_basen::FormShow() {
  // Set on every show, so the dialog covers the available screen area; the reader opens only after
  // the list is filled, so a card read has rows to match.
  setGeometry(platform::ui::ScreenMetrics::available());
  odswiez_baseny();
  czytnik_->otworz();
}

void Twybor_basen::odswiez_baseny() {
  baseny_.clear();
  if (IBTr1) {
    WaitWindowScope czekaj(9);
    try {
      IBTr1->startIfInactive();
      Query q(*IBTr1);
      // The lines keep the discounts the bill gave them: the account is worth what the bill showed.
      q.setSql(QStringLiteral("select B.ID, B.KLUCZ, B.ST,\n"
                              "(select sum(%1)\n"
                              "from BASEN_KOSZYK K\n"
                              "where K.ID_BASEN = B.ID) as KOSZYK\n"
                              "from BASEN_MINUTOWY B\n"
                              "order by B.KLUCZ")
                   .arg(wartosc_pozycji_sql(QStringLiteral("K"))));
      q.open();
      for (q.first(); !q.eof(); q.next()) {
        TBasenListy b;
        b.id = q.fieldByName(QStringLiteral("ID")).toInt();
        b.klucz = q.fieldByName(QStringLiteral("KLUCZ")).toString();
        b.start = q.fieldByName(QStringLiteral("ST")).toDateTime();
        // An account with no basket lines gets NULL from the sum; b.koszyk then stays unset and
        // its cell is empty rather than showing zero.
        const Variant koszyk = q.fieldByName(QStringLiteral("KOSZYK"));
        if (!koszyk.isEmpty()) b.koszyk = koszyk.toCurrency();
        baseny_.push_back(std::move(b));
      }
    } catch (const std::exception& e) {
      // A read that fails part way shows no rows at all rather than the accounts read before the
      // error.
      baseny_.clear();
      Tczekaj::czekaj_0();
      czytnik_->informuj(QString::fromUtf8(e.what()), 12);
    }
  }
  DBAdvGrid1->setRowCount(int(baseny_.size()));
  for (int w = 0; w < int(baseny_.size()); ++w) {
    const TBasenListy& b = baseny_[size_t(w)];
    auto* numer = new QTableWidgetItem(b.klucz);
    auto* start = new QTableWidgetItem(start_basenu(b.start));
    auto* koszyk = new QTableWidgetItem(b.koszyk ? kwota_z_separatorami(*b.koszyk) + QStringLiteral(" zł") : QString());
    koszyk->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    DBAdvGrid1->setItem(w, 0, numer);
    DBAdvGrid1->setItem(w, 1, start);
    DBAdvGrid1->setItem(w, 2, koszyk);
  }
  // The first row is preselected so Zatwierdź works without a tap.
  if (!baseny_.empty()) DBAdvGrid1->selectRow(0);
}

int Twybor_basen::IBBasenID() const {
  const int w = DBAdvGrid1->currentRow();
  return w >= 0 && size_t(w) < baseny_.size() ? baseny_[size_t(w)].id : -1;
}

// An empty list cancels, so wybierz_basen returns false instead of an ID.
void Twybor_basen::bitbtn1Click() { done(baseny_.empty() ? Cancelled : Confirmed); }

void Twybor_basen::SerialPortNG1RxClusterEvent(const QByteArray& ramka) {
  // The card's code maps to a token through BASEN_RFID, and a missing row gives empty text. The
  // token is matched against each account's KLUCZ. A match only selects that row; the operator
  // still confirms.
  const QString kod = oczysc_kod_karty(ramka);
  const QString zeton =
      zwroc_sql_lub_domyslna(QStringLiteral("select ZETON from BASEN_RFID where RFID = :RFID"), QStringLiteral("RFID"),
                             {Variant(kod)}, Variant(QString()))
          .toString()
          .trimmed();
  if (zeton.isEmpty()) {
    czytnik_->informuj(QStringLiteral("Nie rozpoznano identyfikatora!"), 12);
    return;
  }
  for (int w = 0; w < int(baseny_.size()); ++w) {
    if (baseny_[size_t(w)].klucz == zeton) {
      DBAdvGrid1->selectRow(w);
      return;
    }
  }
  czytnik_->informuj(QStringLiteral("Klucz nieaktywny!"), 12);
}

void zainstaluj_wybor_basenu() {
  // Static, so the pointer handed to the seam stays valid for the whole program.
  static WyborBasenuOknem okno;
  WyborBasenuListySeam::install(&okno);
}
