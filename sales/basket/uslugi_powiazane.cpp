/*
 * Runs the editor that lists every related good of one service, switched on or off, and flips a
 * row's WYLACZONA flag when its first cell is tapped. It also holds the HTML cell texts and the
 * painting delegate it shares with the optional-items chooser. A flip first asks who the operator
 * is and checks their permission. It then commits in the product list's transaction when one was
 * handed in, or else in a transaction of its own, and only after the update succeeds does it write
 * a journal entry and refresh the grid. EdytorPowiazanychListy fills the editor's fields, runs it
 * modally and reports whether anything changed; zainstaluj_edytor_powiazanych_listy installs it in
 * the list's seam.
 */
#include "sales/basket/uslugi_powiazane.h"

#include "platform/ui/HtmlCells.h"

#include "sales/basket/szczegolowa_lista.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_prawa.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"

#include <QAbstractTextDocumentLayout>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QTableWidget>
#include <QTextDocument>
#include <QtDebug>

using namespace platform::db;

Tus_powiazane* us_powiazane = nullptr;

namespace {

QString liczba(long double x) {
  return QString::number(static_cast<double>(x), 'g', 15).replace(QLatin1Char('.'), formaty().DecimalSeparator);
}

// Delphi colour names of the cell texts as HTML colours.
QString kolor_html(const QString& kolor) {
  // Any other colour name, "clBlack" included, turns into black.
  if (kolor == QLatin1String("clRed")) return QStringLiteral("#FF0000");
  if (kolor == QLatin1String("clNavy")) return QStringLiteral("#000080");
  return QStringLiteral("#000000");
}

QPixmap obrazek(const QColor& kolor) {
  QPixmap p(40, 40);
  p.fill(kolor);
  return p;
}

}  // namespace

// The position in obrazki is the n of "idx:n" in the cell HTML.
TKomorkaHtml::TKomorkaHtml(QList<QPixmap> obrazki, QObject* parent)
    : QStyledItemDelegate(parent), obrazki_(std::move(obrazki)) {}

void TKomorkaHtml::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  QStyleOptionViewItem o = option;
  initStyleOption(&o, index);
  // The text is taken out before the style draws the item, so selection and background are painted
  // without the raw HTML. The HTML is then drawn on top, and an index outside the list gives an
  // empty picture.
  const QString html = o.text;
  o.text.clear();
  o.widget->style()->drawControl(QStyle::CE_ItemViewItem, &o, painter, o.widget);
  platform::ui::paintHtml(painter, o.rect, html,
                          [this](int n) { return n >= 0 && n < obrazki_.size() ? obrazki_[n] : QPixmap(); }, o.font, true);
}

QString kolor_stanu(long double stan, long double ilosc, const QString& kolor) {
  // With stock 2 and quantity 2 the difference is 0, so the result is red; with stock 2.5 and
  // quantity 2 it is 0.5, so the given colour is kept.
  return stan - ilosc < 0.00001L ? QStringLiteral("clRed") : kolor;
}

// Names are HTML-escaped, so markup characters in a goods or store name show as text.
QString tekst_towaru(const QString& nazwa, const QString& magazyn, long double stan, long double ilosc) {
  return QStringLiteral("<p align=\"left\"><b><font size=\"14\" color=\"%1\">%2</font></b> "
                        "<font size=\"12\" color=\"%3\">[%4]</font></p>")
      .arg(kolor_html(kolor_stanu(stan, ilosc, QStringLiteral("clBlack"))), nazwa.toHtmlEscaped(),
           kolor_html(kolor_stanu(stan, ilosc, QStringLiteral("clNavy"))), magazyn.toHtmlEscaped());
}

QString tekst_ilosci(long double stan, long double ilosc) {
  // A quantity of 0.00009 or less gives 0 instead of dividing. Stock 5 and quantity 2 give 2.5,
  // shown as "5/2" over "=2,5" with the quantity in bold.
  const long double ile = ilosc <= 0.00009L ? 0 : zaokraglij_do_4_miejsc(stan / ilosc);
  return QStringLiteral("<p align=\"right\"><font size=\"14\" color=\"%1\">%2/<b>%3</b><br>=%4</font></p>")
      .arg(kolor_html(kolor_stanu(stan, ilosc, QStringLiteral("clBlack"))), liczba(stan), liczba(ilosc), liczba(ile));
}

QString tekst_jm(const QString& jm, long double stan, long double ilosc) {
  // A small blank first line sits above the unit.
  return QStringLiteral("<p align=\"center\"><font size=\"8\"> </font><br><font size=\"14\" color=\"%1\">%2</font></p>")
      .arg(kolor_html(kolor_stanu(stan, ilosc, QStringLiteral("clBlack"))), jm.toHtmlEscaped());
}

// logowanie starts as the login window, but it can be replaced or left empty.
Tus_powiazane::Tus_powiazane(QWidget* parent) : TouchDialog(parent), logowanie(zaloguj_operatora) {
  setObjectName(QStringLiteral("Tus_powiazane"));
  resize(800, 600);
  auto* l = new QGridLayout(this);
  l->addWidget(new QLabel(QStringLiteral("Usługa:"), this), 0, 0);
  nazwa = new QLabel(this);
  nazwa->setObjectName(QStringLiteral("nazwa"));
  l->addWidget(nazwa, 0, 1);
  l->addWidget(new QLabel(QStringLiteral("Cena sprzedaży:"), this), 1, 0);
  suma = new QLabel(this);
  suma->setObjectName(QStringLiteral("suma"));
  l->addWidget(suma, 1, 1);
  f = new QTableWidget(0, 5, this);
  f->setObjectName(QStringLiteral("f"));
  f->setHorizontalHeaderLabels({QString(), QStringLiteral("TOWAR"), QString(), QStringLiteral("ILOŚĆ"), QStringLiteral("JM")});
  f->setSelectionBehavior(QAbstractItemView::SelectRows);
  f->setEditTriggers(QAbstractItemView::NoEditTriggers);
  f->verticalHeader()->setDefaultSectionSize(55);
  f->verticalHeader()->hide();
  f->setColumnWidth(0, 55);
  f->setColumnWidth(2, 55);
  f->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  // idx:0 green marks a row that is switched on, idx:1 red a row that is switched off, and idx:2
  // blue a row in a choice group.
  f->setItemDelegate(new TKomorkaHtml({obrazek(Qt::green), obrazek(Qt::red), obrazek(Qt::blue)}, f));
  l->addWidget(f, 2, 0, 1, 2);
  connect(f, &QTableWidget::cellClicked, this, [this](int w, int k) { fClickCell(w + 1, k); });
  Image2 = new QPushButton(QStringLiteral("Zamknij"), this);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setFocusPolicy(Qt::NoFocus);
  l->addWidget(Image2, 3, 1, Qt::AlignRight);
  connect(Image2, &QPushButton::clicked, this, &Tus_powiazane::Image2Click);
}

void Tus_powiazane::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  FormShow();
}

void Tus_powiazane::FormShow() {
  // Without DM1 nothing is reloaded, and the grid keeps whatever it showed before.
  if (!DM1) return;
  if (!IBUslugiPowiazane) IBUslugiPowiazane = std::make_unique<Query>(DM1->ibt1);
  IBUslugiPowiazane->close();
  // Switched-off rows are listed too, and P.* brings WYLACZONA, OPCJE_GRUPA, ID_USLUGI and ID for
  // wypelnij and fClickCell.
  IBUslugiPowiazane->setSql(QStringLiteral("select P.*, M.NAZWA, M.JM, M.CENA_WARZONA, S.NAZWA as MAGAZYN_NAZWA, M.ILOSC as STAN\n"
                                           "from USLUGI_POWIAZANE P\n"
                                           "join MAGAZYN M on P.ID_MAGAZYNU = M.ID\n"
                                           "join MAGAZYNY_SPIS S on S.ID = M.MAGAZYN\n"
                                           "where P.ID_USLUGI = :ID\n"
                                           "order by M.NAZWA"));
  IBUslugiPowiazane->setParam(QStringLiteral("ID"), Variant(uslugi_powiazane_id));
  IBUslugiPowiazane->open();
  wypelnij();
}

void Tus_powiazane::wypelnij() {
  Query& z = *IBUslugiPowiazane;
  f->setRowCount(z.recordCount());
  // The current record is saved before the loop moves the cursor. Afterwards it is restored and
  // its grid row (record 1 is row 0) is selected again.
  const int biezacy = z.recNo();
  int w = 0;
  for (z.first(); !z.eof(); z.next(), ++w) {
    const long double stan = z.fieldByName(QStringLiteral("STAN")).toDouble();
    const long double ilosc = z.fieldByName(QStringLiteral("ILOSC")).toDouble();
    const bool aktywny = z.fieldByName(QStringLiteral("WYLACZONA")).toString().trimmed() == QLatin1String("N");
    // Any group value other than 'N', "O" included, shows the blue group picture.
    const bool w_grupie = z.fieldByName(QStringLiteral("OPCJE_GRUPA")).toString().trimmed() != QLatin1String("N");
    const QStringList komorki{
        aktywny ? QStringLiteral("<IMG src=\"idx:0\">") : QStringLiteral("<IMG src=\"idx:1\">"),
        tekst_towaru(z.fieldByName(QStringLiteral("NAZWA")).toString(),
                     z.fieldByName(QStringLiteral("MAGAZYN_NAZWA")).toString(), stan, ilosc),
        w_grupie ? QStringLiteral(" <img src=\"idx:2\">") : QString(), tekst_ilosci(stan, ilosc),
        tekst_jm(z.fieldByName(QStringLiteral("JM")).toString(), stan, ilosc)};
    for (int k = 0; k < komorki.size(); ++k) f->setItem(w, k, new QTableWidgetItem(komorki[k]));
  }
  if (biezacy > 0) {
    z.setRecNo(biezacy);
    f->selectRow(biezacy - 1);
  }
}

void Tus_powiazane::fClickCell(int wiersz, int kolumna) {
  // Only the first column switches a row; taps on the other cells do nothing.
  if (wiersz <= 0 || kolumna != 0 || !IBUslugiPowiazane || IBUslugiPowiazane->isEmpty()) return;
  Query& z = *IBUslugiPowiazane;
  // Grid rows follow the query's record order, so the 1-based row number is also the record
  // number.
  z.setRecNo(wiersz);
  R_oper op;
  // With no logowanie set, op stays default-constructed and the permission check alone decides.
  if (logowanie) logowanie(logowanie_usluga_powiazana, op);
  if (!ma_prawo_miejsca(logowanie_usluga_powiazana, op)) return;

  // When no transaction was handed in, wlasna owns a new one, which ends with this method.
  std::unique_ptr<Transaction> wlasna;
  Transaction* tr = tran1;
  if (!tr) {
    wlasna = utworz_transakcje(0);
    tr = wlasna.get();
  }
  // The flag is read before the update, and it decides which way the row flips: 'N' becomes 'T',
  // anything else becomes 'N'.
  const bool aktywny = z.fieldByName(QStringLiteral("WYLACZONA")).toString().trimmed() == QLatin1String("N");
  const QString slowo = aktywny ? QStringLiteral("Wyłączono") : QStringLiteral("Włączono");
  const Variant id = z.fieldByName(QStringLiteral("ID"));
  // The journal text is built now, from the tapped record, because the refresh below moves the
  // query.
  const QString wpis = slowo + QStringLiteral(" powiązaną (PXD) dla [") +
                       z.fieldByName(QStringLiteral("ID_USLUGI")).toString() + QStringLiteral("(") +
                       z.fieldByName(QStringLiteral("ID_MAGAZYNU")).toString() + QStringLiteral(")] ") + nazwa->text() +
                       QStringLiteral(", [") + z.fieldByName(QStringLiteral("NAZWA")).toString() + QStringLiteral("]");
  try {
    tr->startIfInactive();
    Statement s(*tr);
    s.setSql(aktywny ? QStringLiteral("update USLUGI_POWIAZANE set WYLACZONA = 'T' where ID = :ID")
                     : QStringLiteral("update USLUGI_POWIAZANE set WYLACZONA = 'N' where ID = :ID"));
    s.setParam(QStringLiteral("ID"), id);
    s.execute();
    s.close();
    // Retaining keeps the transaction open for the product list, which shares it.
    tr->commitRetaining();
  } catch (const std::exception& e) {
    // The grid keeps showing the unchanged row; the operator sees nothing switched.
    qWarning() << "fClickCell:" << e.what();
    try {
      tr->rollbackRetaining();
    } catch (const std::exception&) {
    }
    return;
  }
  byly_zmiany = true;
  // Written only once the switch holds, so the journal never records a change that failed.
  if (DM1) DM1->dopisz_pozycje_dziennika(op.nazwisko, wpis, QStringLiteral("USŁUGI"));
  // The changed record is fetched again by ID before the grid is repainted, so the new icon shows.
  odswiez_zbior(z, QStringLiteral("ID"), id);
  wypelnij();
}

// Closing always confirms; the switches are already committed one by one.
void Tus_powiazane::Image2Click() { done(Confirmed); }

namespace {

// The editor as the product list asks for it: the list's own transaction carries the switch.
class EdytorPowiazanychListy : public IUslugiPowiazaneListy {
 public:
  // Without the global editor, nothing opens and no change is reported.
  bool edytuj_powiazane(int uslugi_powiazane_id, const QString& nazwa_uslugi, const QString& suma_uslugi) override {
    if (!us_powiazane) return false;
    us_powiazane->uslugi_powiazane_id = uslugi_powiazane_id;
    us_powiazane->nazwa->setText(nazwa_uslugi);
    us_powiazane->suma->setText(suma_uslugi);
    // When lista is null the editor gets no transaction, so each flip commits in one of its own.
    us_powiazane->tran1 = lista ? lista->logika().tran1() : nullptr;
    us_powiazane->byly_zmiany = false;
    us_powiazane->exec();
    // Cleared after exec, so the editor does not hold the list's transaction between calls.
    us_powiazane->tran1 = nullptr;
    return us_powiazane->byly_zmiany;
  }
};

}  // namespace

void zainstaluj_edytor_powiazanych_listy() {
  // A static adapter keeps the pointer given to install valid for the whole run.
  static EdytorPowiazanychListy edytor;
  UslugiPowiazaneListySeam::install(&edytor);
}
