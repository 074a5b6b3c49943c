/*
 * Runs a modal chooser over the active related goods of one service in one group, and returns the
 * USLUGI_POWIAZANE ids the operator picked in lista_id. Each chosen or unchosen state lives in the
 * text of the row's first cell, as a hidden "[@WYBRANY:n]" marker, and is read back with
 * zwroc_znacznik_int, so the grid is the only record of the choice. Showing the dialog runs
 * FormShow, which loads the rows. Taps flip the markers, and the tick button gathers the ids and
 * closes. reject and Image2Click both refuse to leave a non-"O" group that has rows without a
 * choice. zainstaluj_wybor_powiazanych plugs two adapters into their seams: one routes each group
 * through the global dialog, the other passes the choice of related goods to DM1.
 */
#include "sales/basket/uslugi_pow_opcjonalne.h"

#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_koszyk.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/uslugi_powiazane.h"

#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>

using namespace platform::db;

// While this stays null, WyborOknem returns an empty list without showing anything.
Tus_pow_opcj* us_pow_opcj = nullptr;

namespace {

// The image index picks the green (0) or light grey (1) picture from the delegate set up in the
// constructor; the comment carries the state that wybrany and Image2Click read.
const QString kWybrany = QStringLiteral("<IMG src=\"idx:0\"><!--[@WYBRANY:1]-->");
const QString kNiewybrany = QStringLiteral("<IMG src=\"idx:1\"><!--[@WYBRANY:0]-->");

QPixmap obrazek(const QColor& kolor) {
  QPixmap p(40, 40);
  p.fill(kolor);
  return p;
}

// Gives an empty string for a cell that has no item.
QString komorka(const QTableWidget* t, int wiersz, int kolumna) {
  const QTableWidgetItem* i = t->item(wiersz, kolumna);
  return i ? i->text() : QString();
}

class WyborOknem : public IWyborOpcjiPowiazanych {
 public:
  // id_uslugi and grupa must be set before exec, because FormShow reads them when the dialog is
  // shown. The returned lista_id is empty after a cancel, because reject clears it.
  QList<int> wybierz(int id_uslugi, const QString& grupa, const QString& nazwa_uslugi) override {
    if (!us_pow_opcj) return {};
    us_pow_opcj->id_uslugi = id_uslugi;
    us_pow_opcj->grupa = grupa;
    us_pow_opcj->nazwa->setText(nazwa_uslugi);
    us_pow_opcj->exec();
    return us_pow_opcj->lista_id;
  }
};

class WyborModulu : public IWyborPowiazanych {
 public:
  // The list is cleared first, so it comes back empty when DM1 is null.
  void wybierz_powiazane(int id_uslugi, QList<int>& lista) override {
    lista.clear();
    if (DM1) DM1->wybierz_powiazane(id_uslugi, lista);
  }
};

}  // namespace

Tus_pow_opcj::Tus_pow_opcj(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tus_pow_opcj"));
  resize(720, 600);
  auto* l = new QGridLayout(this);
  ImageOpcja = new QLabel(QStringLiteral("Dodatki do wyboru"), this);
  ImageOpcja->setObjectName(QStringLiteral("ImageOpcja"));
  ImageGrupa = new QLabel(QStringLiteral("Wybierz z grupy"), this);
  ImageGrupa->setObjectName(QStringLiteral("ImageGrupa"));
  l->addWidget(ImageOpcja, 0, 0, 1, 2);
  // Both labels share one cell; FormShow gives one of them zero width and hides it, so only the
  // heading for the current group shows.
  l->addWidget(ImageGrupa, 0, 0, 1, 2);
  l->addWidget(new QLabel(QStringLiteral("Usługa:"), this), 1, 0);
  nazwa = new QLabel(this);
  nazwa->setObjectName(QStringLiteral("nazwa"));
  l->addWidget(nazwa, 1, 1);
  lista = new QTableWidget(1, 4, this);
  lista->setObjectName(QStringLiteral("lista"));
  lista->setHorizontalHeaderLabels({QString(), QStringLiteral("TOWAR"), QStringLiteral("ILOŚĆ"), QStringLiteral("JM")});
  lista->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lista->verticalHeader()->setDefaultSectionSize(55);
  lista->verticalHeader()->hide();
  for (auto [k, s] : {std::pair{0, 55}, {1, 472}, {2, 75}, {3, 64}}) lista->setColumnWidth(k, s);
  lista->setItemDelegate(new TKomorkaHtml({obrazek(Qt::green), obrazek(Qt::lightGray)}, lista));
  l->addWidget(lista, 2, 0, 1, 2);
  // Qt rows count from 0, while listaClickCell expects 1 for the first row.
  connect(lista, &QTableWidget::cellClicked, this, [this](int w, int k) { listaClickCell(w + 1, k); });
  Image2 = new QPushButton(QStringLiteral("✔"), this);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image2->setFocusPolicy(Qt::NoFocus);
  Image2->setMinimumSize(100, 50);
  l->addWidget(Image2, 3, 1, Qt::AlignRight);
  connect(Image2, &QPushButton::clicked, this, &Tus_pow_opcj::Image2Click);
}

void Tus_pow_opcj::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  FormShow();
}

void Tus_pow_opcj::FormShow() {
  if (DM1) {
    // The query is created on the first show, on DM1's ibt1, and reused afterwards.
    if (!IBUslugiPowiazane) IBUslugiPowiazane = std::make_unique<Query>(DM1->ibt1);
    // The SQL and parameters are set between close and open, and the grid is filled only after
    // open.
    IBUslugiPowiazane->close();
    IBUslugiPowiazaneBeforeOpen();
    IBUslugiPowiazane->open();
    IBUslugiPowiazaneAfterOpen();
  }
  // Without this, a dialog opened again would return the previous service's choice if it were
  // closed before any confirmation.
  lista_id.clear();
  const bool opcje = grupa == QLatin1String("O");
  ImageGrupa->setFixedWidth(opcje ? 0 : 420);
  ImageOpcja->setFixedWidth(opcje ? 420 : 0);
  ImageGrupa->setVisible(!opcje);
  ImageOpcja->setVisible(opcje);
}

void Tus_pow_opcj::IBUslugiPowiazaneBeforeOpen() {
  IBUslugiPowiazane->setSql(QStringLiteral(
      "select P.ID, P.ILOSC, P.KOLEJNOSC, P.ID_MAGAZYNU, M.NAZWA, M.JM, M.CENA_WARZONA, S.NAZWA as MAGAZYN_NAZWA, M.ILOSC as STAN\n"
      "from USLUGI_POWIAZANE P\n"
      "join MAGAZYN M on M.ID = P.ID_MAGAZYNU\n"
      "join MAGAZYNY_SPIS S on S.ID = M.MAGAZYN\n"
      "where P.ID_USLUGI = :ID and\n"
      "      P.WYLACZONA = 'N' and\n"
      "      P.OPCJE_GRUPA = :GRUPA\n"
      "order by P.KOLEJNOSC, M.NAZWA"));
  IBUslugiPowiazane->setParam(QStringLiteral("ID"), Variant(id_uslugi));
  IBUslugiPowiazane->setParam(QStringLiteral("GRUPA"), Variant(grupa));
}

void Tus_pow_opcj::IBUslugiPowiazaneAfterOpen() {
  Query& z = *IBUslugiPowiazane;
  lista->clearContents();
  // At least one row is kept. With an empty result the grid shows one blank row, and taps on it
  // are ignored because the query is empty.
  lista->setRowCount(std::max(1, z.recordCount()));
  int w = 0;
  for (z.first(); !z.eof(); z.next(), ++w) {
    const long double stan = z.fieldByName(QStringLiteral("STAN")).toDouble();
    const long double ilosc = z.fieldByName(QStringLiteral("ILOSC")).toDouble();
    // Column 1 carries the row's ID and ID_MAG markers for Image2Click. Column 2 records ILOSC
    // with four decimals, so 0.5 becomes "[@ILOSC:0.5000]".
    const QStringList komorki{
        kNiewybrany,
        tekst_towaru(z.fieldByName(QStringLiteral("NAZWA")).toString(),
                     z.fieldByName(QStringLiteral("MAGAZYN_NAZWA")).toString(), stan, ilosc) +
            QStringLiteral("<!--[@ID:%1][@ID_MAG:%2]-->")
                .arg(z.fieldByName(QStringLiteral("ID")).toString(), z.fieldByName(QStringLiteral("ID_MAGAZYNU")).toString()),
        tekst_ilosci(stan, ilosc) + QStringLiteral("<!--[@ILOSC:%1]-->").arg(static_cast<double>(ilosc), 0, 'f', 4),
        tekst_jm(z.fieldByName(QStringLiteral("JM")).toString(), stan, ilosc)};
    for (int k = 0; k < komorki.size(); ++k) lista->setItem(w, k, new QTableWidgetItem(komorki[k]));
  }
}

// Row 3 reads the item at index 2; a marker value of 1 or more counts as chosen.
bool Tus_pow_opcj::wybrany(int wiersz) const {
  return zwroc_znacznik_int(komorka(lista, wiersz - 1, 0), QStringLiteral("[@WYBRANY:")) >= 1;
}

void Tus_pow_opcj::listaClickCell(int wiersz, int kolumna) {
  // A touch anywhere on the row chooses it: on the goods' name as on the picture.
  if (wiersz <= 0 || kolumna < 0 || !IBUslugiPowiazane || IBUslugiPowiazane->isEmpty()) return;
  // Row numbers past the end of the grid are ignored.
  if (wiersz > lista->rowCount()) return;
  // Replacing the first cell flips the marker, so a second tap undoes the first.
  lista->setItem(wiersz - 1, 0, new QTableWidgetItem(wybrany(wiersz) ? kNiewybrany : kWybrany));
}

// The ids are collected in grid order from every row whose marker is above 0.
void Tus_pow_opcj::Image2Click() {
  lista_id.clear();
  for (int w = 1; w <= lista->rowCount(); ++w)
    if (zwroc_znacznik_int(komorka(lista, w - 1, 0), QStringLiteral("[@WYBRANY:")) > 0)
      lista_id.append(zwroc_znacznik_int(komorka(lista, w - 1, 1), QStringLiteral("[@ID:")));
  // A group switched off elsewhere since it was offered has nothing to choose: let it go.
  const bool pusta = !IBUslugiPowiazane || IBUslugiPowiazane->isEmpty();
  // The optional group "O" may be confirmed with nothing chosen; any other group needs at least
  // one row once it has rows.
  if (lista_id.isEmpty() && grupa != QLatin1String("O") && !pusta) {
    zadaj_pytanie(false, QStringLiteral("Musisz wybrać co najmniej jeden element!"), 12, true);
    return;
  }
  done(Confirmed);
}

void Tus_pow_opcj::reject() {
  // Cancelling would sell the service without the goods it needs, and their stock.
  const bool pusta = !IBUslugiPowiazane || IBUslugiPowiazane->isEmpty();
  // The same rule applies to Escape and closing the window. An empty group, or a missing query,
  // can still be left.
  if (grupa != QLatin1String("O") && !pusta) {
    zadaj_pytanie(false, QStringLiteral("Musisz wybrać co najmniej jeden element!"), 12, true);
    return;
  }
  lista_id.clear();
  TouchDialog::reject();
}

// Static objects keep the pointers handed to install valid for the whole run.
void zainstaluj_wybor_powiazanych() {
  static WyborOknem okno;
  static WyborModulu modul;
  WyborOpcjiPowiazanychSeam::install(&okno);
  WyborPowiazanychSeam::install(&modul);
}
