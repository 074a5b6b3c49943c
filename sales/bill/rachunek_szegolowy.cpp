/*
 * Builds and runs the bill screen of one table: a frameless dialog with the basket grid, action
 * and payment buttons, a totals panel and a hidden barcode box. Showing it (FormShow) sizes it to
 * the available screen area, sets button visibility from registry values and a pass look-up, and
 * opens the basket of biezacy_stolik in dane. Closing it goes through done and then FormClose,
 * which closes dane and saves two button settings. The grid reads dane through TRachunekModel, and
 * the synchronizacja_ flag stops model resets and row moves made in code from being written back
 * into dane. Payments share one helper that disables the buttons, refreshes the list and closes
 * the screen once the basket is empty, and otworz_rachunek wraps a showing in a per-table lock.
 */
#include "sales/bill/rachunek_szegolowy.h"

#include "sales/payment/rachunek_platnosci.h"

#include "sales/basket/szczegolowa_lista.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/db/DbError.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/bill/rachunek_szegolowy_model.h"
#include "sales/dialogs/ilosc_zmiana.h"
#include "sales/dialogs/nip_ed.h"
#include "sales/dialogs/pola_liczbowe.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QToolButton>
#include <cmath>
#include <memory>

using platform::Currency;

// pokaz_rachunek reuses this screen when it is set; the destructor clears it only when it points
// at the screen being destroyed.
Trachunek_szcz* rachunek_szcz = nullptr;
// pokaz_rachunek sets it before exec, because FormShow opens this table's basket and the payments
// and scanned additions are booked against it.
int biezacy_stolik = 0;
QString seria_paragonu;

namespace {

// Registry key under which the screen reads and writes its settings; kRachunekKlienta is the
// subkey used for the last tax id and the edit and delete button visibility.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kRachunekKlienta = QStringLiteral("RachunekKlienta");

// Yields 'T' when at least one active amount pass is still valid today and has money left; `rows
// 1` stops after the first match.
const QString kKarnetDostepny = QStringLiteral(
    "select 'T' from KARNET_KWOTOWY K where K.AKTYWNY = 'T' and K.WAZNOSC_DO >= current_date and "
    "K.KWOTA_DO_WYKORZYSTANIA>0.00 rows 1");

// Bold 14-pixel text-only button; the Minimum horizontal policy lets the layout widen it but never
// below its size hint.
QToolButton* przycisk(QWidget* rodzic, const char* nazwa, const QString& napis) {
  auto* b = new QToolButton(rodzic);
  b->setObjectName(QString::fromLatin1(nazwa));
  b->setText(napis);
  // Small enough that the screen fits an 800 × 600 work area, never narrower than its caption.
  b->setMinimumSize(64, 44);
  b->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(14);
  f.setBold(true);
  b->setFont(f);
  return b;
}

// Label text colour goes through the palette's WindowText role, which QLabel uses to draw its
// text.
QLabel* etykieta(QWidget* rodzic, const char* nazwa, const QString& tekst, int piksele, bool pogrubiona,
                 const QColor& kolor) {
  auto* l = new QLabel(tekst, rodzic);
  l->setObjectName(QString::fromLatin1(nazwa));
  QFont f(QStringLiteral("Tahoma"));
  f.setPixelSize(piksele);
  f.setBold(pogrubiona);
  l->setFont(f);
  QPalette p = l->palette();
  p.setColor(QPalette::WindowText, kolor);
  l->setPalette(p);
  return l;
}

// A figure as large as its design size and no wider than its place: a longer amount is
// drawn smaller, never below the readable minimum, instead of pushing the buttons beside it.
void dopasuj_czcionke(QLabel* l, int piksele) {
  QFont f = l->font();
  f.setPixelSize(piksele);
  const int miejsce = l->contentsRect().width();
  // Steps down one pixel at a time until the text fits the content width or the minimum is
  // reached, e.g. from 34 px with text 260 px wide in 240 px of room, sizes 33, 32 and so on are
  // tried until the measured advance is at most 240.
  while (f.pixelSize() > platform::ui::kMinimumTextPixels && QFontMetrics(f).horizontalAdvance(l->text()) > miejsce)
    f.setPixelSize(f.pixelSize() - 1);
  // The font is set only when it changed, so refits caused by resize events do not restyle the
  // label needlessly.
  if (f != l->font()) l->setFont(f);
}

// Design pixel sizes of the whole-bill total (Label2) and of the selection total (Label6); every
// refit starts again from these values.
constexpr int kPikseleSumy = 34;
constexpr int kPikseleSumyZaznaczonych = 18;

}  // namespace

// The widgets must exist before FormCreate moves Edit1 and fills nipLabel.
Trachunek_szcz::Trachunek_szcz(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Trachunek_szcz"));
  zbuduj();
  FormCreate();
}

Trachunek_szcz::~Trachunek_szcz() {
  // Closed while the grid's data still exists: hiding redraws the grid from it.
  if (isVisible()) done(QDialog::Rejected);
  // A screen made for a single showing leaves the start-up screen registered.
  if (rachunek_szcz == this) rachunek_szcz = nullptr;
}

// Grid clicks are passed on with 1-based rows, so that row 0 can stand for a click on the header.
void Trachunek_szcz::zbuduj() {
  setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
  setWindowTitle(QStringLiteral("Rachunek"));

  // The title banner; pokaz_rachunek puts the caller's title into it.
  Label4 = etykieta(this, "Label4", QString(), 28, true, Qt::red);
  Label4->setAutoFillBackground(true);
  QPalette tlo = Label4->palette();
  tlo.setColor(QPalette::Window, Qt::yellow);
  Label4->setPalette(tlo);
  Label4->setAlignment(Qt::AlignCenter);

  // The header view and the cell delegate are given the same picture source, obrazek_rachunku.
  const platform::ui::ImageList obrazki = obrazek_rachunku;
  rachunek_wykaz = new QTableView(this);
  rachunek_wykaz->setObjectName(QStringLiteral("rachunek_wykaz"));
  // The model reads dane by reference and asks for the current screen width each time a cell is
  // drawn.
  model = new TRachunekModel(dane, [] { return platform::ui::ScreenMetrics::width(); }, this);
  naglowek = new platform::ui::HtmlHeaderView(obrazki, rachunek_wykaz);
  QFont f_naglowka(QStringLiteral("Tahoma"));
  f_naglowka.setPixelSize(25);
  f_naglowka.setBold(true);
  naglowek->setFont(f_naglowka);
  naglowek->setFixedHeight(45);
  naglowek->setSectionsClickable(true);
  rachunek_wykaz->setHorizontalHeader(naglowek);
  rachunek_wykaz->setModel(model);
  rachunek_wykaz->setItemDelegate(new platform::ui::HtmlDelegate(obrazki, rachunek_wykaz));
  rachunek_wykaz->verticalHeader()->hide();
  rachunek_wykaz->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  rachunek_wykaz->verticalHeader()->setDefaultSectionSize(55);
  rachunek_wykaz->setSelectionBehavior(QAbstractItemView::SelectRows);
  rachunek_wykaz->setSelectionMode(QAbstractItemView::SingleSelection);
  rachunek_wykaz->setEditTriggers(QAbstractItemView::NoEditTriggers);
  rachunek_wykaz->setContextMenuPolicy(Qt::CustomContextMenu);
  rachunek_wykaz->setStyleSheet(QStringLiteral("QScrollBar:vertical { width: 50px; }"));
  // One width for each of the kolumn grid columns; column 1 then stretches over the remaining
  // width, and FormShow sets columns 4 and 7 again for the screen width.
  static const int szerokosci[TRachunek_dane::kolumn] = {52, 197, 52, 52, 69, 52, 76, 139, 52};
  for (int k = 0; k < TRachunek_dane::kolumn; ++k) rachunek_wykaz->setColumnWidth(k, szerokosci[k]);
  naglowek->setSectionResizeMode(1, QHeaderView::Stretch);

  edytuj_pozycje = przycisk(this, "edytuj_pozycje", QStringLiteral("EDYTUJ"));
  usun_pozycje = przycisk(this, "usun_pozycje", QStringLiteral("USUŃ"));
  rabatuj = przycisk(this, "rabatuj", QStringLiteral("RABAT"));
  rs = przycisk(this, "rs", QStringLiteral("ROOM\nSERVICE"));
  przenies = przycisk(this, "przenies", QStringLiteral("PRZENIEŚ"));
  gotowka = przycisk(this, "gotowka", QStringLiteral("GOTÓWKA"));
  karta = przycisk(this, "karta", QStringLiteral("KARTA"));
  karnet = przycisk(this, "karnet", QStringLiteral("KARNET"));
  wz = przycisk(this, "wz", QStringLiteral("WZ"));
  basen = przycisk(this, "basen", QStringLiteral("BASEN"));
  pokoj = przycisk(this, "pokoj", QStringLiteral("POKÓJ"));
  dw = przycisk(this, "dw", QStringLiteral("DW"));
  zm_kucnia = przycisk(this, "zm_kucnia", QStringLiteral("KUCHNIA"));
  Image1 = przycisk(this, "Image1", QStringLiteral("POWRÓT"));
  nip = przycisk(this, "nip", QStringLiteral("NIP"));

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setFrameShape(QFrame::StyledPanel);
  Label3 = etykieta(Panel1, "Label3", QStringLiteral("DO ZAPŁATY"), 18, true, Qt::black);
  Label2 = etykieta(Panel1, "Label2", QString(), kPikseleSumy, true, Qt::red);
  Label6 = etykieta(Panel1, "Label6", QString(), kPikseleSumyZaznaczonych, true, Qt::blue);
  for (QLabel* suma : {Label2, Label6}) {
    suma->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // The totals take the room the panel has; their font follows (dopasuj_sumy).
    suma->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // With the filter installed, a resize of either total refits its font through dopasuj_sumy.
    suma->installEventFilter(this);
  }
  auto* panel = new QVBoxLayout(Panel1);
  panel->addWidget(Label3);
  panel->addWidget(Label2);
  panel->addWidget(Label6);

  Label1 = etykieta(this, "Label1", QStringLiteral("Kelner który dodał pozycję:"), 12, false, Qt::black);
  Label1->setWordWrap(true);
  DBText1 = etykieta(this, "DBText1", QString(), 14, true, Qt::black);
  DBText1->setWordWrap(true);
  nipLabel = etykieta(this, "nipLabel", QString(), 16, true, Qt::black);

  // The barcode box: FormCreate moves it above the dialog's top edge, and eventFilter routes typed
  // keys into it.
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->installEventFilter(this);
  // Keys pressed while the grid has focus pass through eventFilter, so a scan started over the
  // grid reaches Edit1.
  rachunek_wykaz->installEventFilter(this);

  auto* prawe = new QVBoxLayout;
  for (QToolButton* b : {edytuj_pozycje, usun_pozycje, rabatuj, rs, przenies}) prawe->addWidget(b);
  prawe->addStretch(1);
  for (QToolButton* b : {gotowka, karta, karnet}) prawe->addWidget(b);

  auto* srodek = new QHBoxLayout;
  srodek->addWidget(rachunek_wykaz, 1);
  srodek->addLayout(prawe);

  auto* kelner = new QVBoxLayout;
  kelner->addWidget(Label1);
  kelner->addWidget(DBText1);
  kelner->addWidget(nipLabel);

  auto* dol = new QHBoxLayout;
  for (QToolButton* b : {wz, basen, pokoj, dw, zm_kucnia}) dol->addWidget(b);
  dol->addLayout(kelner, 1);
  dol->addWidget(nip);
  dol->addWidget(Panel1, 2);
  dol->addWidget(Image1);

  auto* glowny = new QVBoxLayout(this);
  // With no size constraint, FormShow can set the dialog to the whole available area whatever the
  // layout's size hints are.
  glowny->setSizeConstraint(QLayout::SetNoConstraint);
  glowny->setContentsMargins(4, 4, 4, 4);
  glowny->addWidget(Label4);
  glowny->addLayout(srodek, 1);
  glowny->addLayout(dol);

  connect(rachunek_wykaz, &QTableView::clicked, this,
          [this](const QModelIndex& i) { rachunek_wykazClickCell(i.row() + 1, i.column()); });
  connect(rachunek_wykaz, &QTableView::doubleClicked, this,
          [this](const QModelIndex& i) { rachunek_wykazDblClickCell(i.row() + 1, i.column()); });
  connect(rachunek_wykaz, &QTableView::customContextMenuRequested, this, [this](const QPoint& p) {
    const QModelIndex i = rachunek_wykaz->indexAt(p);
    if (i.isValid()) rachunek_wykazRightClickCell(i.row() + 1, i.column());
  });
  // A header click is reported as row 0 with the section index.
  connect(naglowek, &QHeaderView::sectionClicked, this, [this](int k) { rachunek_wykazClickCell(0, k); });
  connect(rachunek_wykaz->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& biezacy) {
            // Row changes caused by model resets or by pokaz_biezaca are ignored; only the user's
            // moves change dane's current line and refresh the totals.
            if (synchronizacja_ || !biezacy.isValid()) return;
            dane.ustaw_biezaca(biezacy.row());
            IBlistaAfterScroll();
          });
  // Each button is paired with its slot, and the pairs are connected in one loop.
  const std::pair<QToolButton*, void (Trachunek_szcz::*)()> akcje[] = {
      {edytuj_pozycje, &Trachunek_szcz::edytuj_pozycjeClick}, {usun_pozycje, &Trachunek_szcz::usun_pozycjeClick},
      {rabatuj, &Trachunek_szcz::rabatujClick},               {rs, &Trachunek_szcz::rsClick},
      {przenies, &Trachunek_szcz::przeniesClick},             {basen, &Trachunek_szcz::basenClick},
      {wz, &Trachunek_szcz::wzClick},                         {dw, &Trachunek_szcz::dwClick},
      {zm_kucnia, &Trachunek_szcz::zm_kucniaClick},           {gotowka, &Trachunek_szcz::gotowkaClick},
      {karta, &Trachunek_szcz::kartaClick},                   {karnet, &Trachunek_szcz::karnetClick},
      {pokoj, &Trachunek_szcz::pokojClick},                   {nip, &Trachunek_szcz::nipClick},
      {Image1, &Trachunek_szcz::Image1Click}};
  for (const auto& [b, akcja] : akcje) connect(b, &QToolButton::clicked, this, akcja);
}

// Edit1 sits two of its heights above the top edge, where it can hold focus and receive keys
// without being seen; nipLabel starts with the last saved tax id.
void Trachunek_szcz::FormCreate() {
  Edit1->adjustSize();
  Edit1->move(0, -2 * Edit1->height());
  Edit1->setProperty("poza_widokiem", true);
  nipLabel->setText(odczytaj_rej_string(kKlucz, kRachunekKlienta, QStringLiteral("OstatniNIP"), QString()));
}

// The flag is also kept for FormShow, which shows karnet and wz only when it is true.
void Trachunek_szcz::ustaw_platnosci(bool widoczne) {
  platnosci_ = widoczne;
  for (QToolButton* b : {gotowka, karnet, karta, pokoj, wz, dw}) b->setVisible(widoczne);
}

QList<QToolButton*> Trachunek_szcz::przyciski_akcji() const {
  // rs, zm_kucnia, nip and Image1 are not in this list, so they stay usable while the basket is
  // empty or a payment runs.
  return {edytuj_pozycje, usun_pozycje, rabatuj, gotowka, karnet, karta, pokoj, wz, dw, basen, przenies};
}

void Trachunek_szcz::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Spontaneous show events come from the window system, such as restoring a minimised window;
  // only a show requested by the program reopens the basket.
  if (!event->spontaneous()) FormShow();
}

void Trachunek_szcz::FormShow() {
  // Cleared so that the next done() runs FormClose once for this showing.
  zamkniety_ = false;
  // A failing look-up only hides the pass button.
  const bool jest_karnet =
      zwroc_sql_lub_domyslna(kKarnetDostepny, QString(), {}, platform::db::Variant(QStringLiteral("N"))).toString() ==
      QLatin1String("T");
  // What the opener hid stays hidden: receipts may be blocked at this workstation.
  karnet->setVisible(platnosci_ && jest_karnet);
  dane.wyczysc_zaznaczenia();
  const QRect obszar = platform::ui::ScreenMetrics::available();
  setGeometry(obszar);
  karnet->setEnabled(false);

  rs->setVisible(rooms_service > 0);
  // When the registry holds no value, the edit and delete buttons are shown and the pool button is
  // hidden.
  edytuj_pozycje->setVisible(odczytaj_rej_bool(kKlucz, kRachunekKlienta, QStringLiteral("EdycjaPozycji"), true));
  usun_pozycje->setVisible(odczytaj_rej_bool(kKlucz, kRachunekKlienta, QStringLiteral("UsunieciePozycji"), true));
  basen->setVisible(odczytaj_rej_bool(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("PrzenoszenieNaBasen"), false));
  // wz takes the place of basen: it shows only when payments are allowed and the pool button is
  // hidden.
  wz->setVisible(platnosci_ && basen->isHidden());

  // Header sections 4 and 5 are drawn under one shared title.
  naglowek->spanSections(4, 2);
  // Below the design width the quantity and value columns give the names room for a word
  // (their figures are drawn smaller when they need to be).
  const bool waski = obszar.width() < 1024;
  rachunek_wykaz->setColumnWidth(4, waski ? 56 : 69);
  rachunek_wykaz->setColumnWidth(7, waski ? 124 : 139);
  // At exactly 800 px wide the banner is fixed at 520 px and pinned to the top left; at any other
  // width, a fixed width left from an earlier showing is undone.
  if (obszar.width() == 800) {
    Label4->setFixedWidth(520);
    layout()->setAlignment(Label4, Qt::AlignLeft | Qt::AlignTop);
  } else {
    Label4->setMinimumWidth(0);
    Label4->setMaximumWidth(QWIDGETSIZE_MAX);
    layout()->setAlignment(Label4, Qt::Alignment());
  }

  // An opening error is reported, and the screen is still rebuilt from whatever dane then holds.
  try {
    dane.otworz(biezacy_stolik);
  } catch (const std::exception& e) {
    pokaz_blad(e);
  }
  IBlistaAfterOpen();
  rachunek_wykaz->setFocus();
}

void Trachunek_szcz::IBlistaAfterOpen() {
  // A model reset moves the view's current index; the flag keeps that move from overwriting dane's
  // current line before pokaz_biezaca shows it.
  synchronizacja_ = true;
  model->przeladuj();
  synchronizacja_ = false;
  pokaz_biezaca();
  przelicz_zaznaczenia();
  ustaw_rabatuj();
  ustaw_przyciski(true);
  // The operator who added the current line.
  DBText1->setText(dane.pole(dane.biezaca(), QStringLiteral("OPERATOR")).toString());
}

void Trachunek_szcz::pokaz_biezaca() {
  synchronizacja_ = true;
  const int w = dane.biezaca();
  // A negative current line, as with an empty basket, clears the view's current index instead.
  if (w >= 0)
    rachunek_wykaz->setCurrentIndex(model->index(w, 1));
  else
    rachunek_wykaz->setCurrentIndex(QModelIndex());
  synchronizacja_ = false;
}

// Runs after a user row move or a scanned addition, so the header ticks, the discount button, the
// totals and all cells follow the new current line.
void Trachunek_szcz::IBlistaAfterScroll() {
  dane.odswiez_naglowek_zaznaczenia();
  ustaw_rabatuj();
  odswiez_sumy();
  model->odswiez_komorki();
  DBText1->setText(dane.pole(dane.biezaca(), QStringLiteral("OPERATOR")).toString());
}

void Trachunek_szcz::przelicz_zaznaczenia() {
  dane.przelicz_zaznaczenia();
  odswiez_sumy();
  model->odswiez_komorki();
}

void Trachunek_szcz::odswiez_sumy() {
  Label2->setText(dane.suma_tekst(false));
  Label6->setText(dane.suma_tekst(true));
  // The selection total is shown only when its text differs from the whole-bill total.
  Label6->setVisible(Label6->text() != Label2->text());
  dopasuj_sumy();
}

void Trachunek_szcz::dopasuj_sumy() {
  dopasuj_czcionke(Label2, kPikseleSumy);
  dopasuj_czcionke(Label6, kPikseleSumyZaznaczonych);
}

void Trachunek_szcz::ustaw_rabatuj() { rabatuj->setVisible(dane.rabat_dozwolony()); }

void Trachunek_szcz::ustaw_przyciski(bool wlacz) {
  // Enabled only when asked and when the basket has lines, so an empty bill cannot be paid,
  // discounted or moved.
  const bool tak = wlacz && dane.ma_pozycje();
  for (QToolButton* b : przyciski_akcji()) b->setEnabled(tak);
}

void Trachunek_szcz::wyczysc_nip_pustego() {
  // The stored tax id is cleared only once the bill has no lines left, so the next customer starts
  // without one.
  if (dane.ma_pozycje()) return;
  nipLabel->clear();
  zapisz_rej_string(kKlucz, kRachunekKlienta, QStringLiteral("OstatniNIP"), QString());
}

void Trachunek_szcz::odswiez_liste() {
  // A refresh error is reported, and the grid and buttons are still rebuilt from dane.
  try {
    dane.odswiez();
  } catch (const std::exception& e) {
    pokaz_blad(e);
  }
  IBlistaAfterOpen();
}

// Accept, reject and a closing payment all come here, so FormClose runs before the dialog result
// is set.
void Trachunek_szcz::done(int r) {
  FormClose();
  QDialog::done(r);
}

void Trachunek_szcz::FormClose() {
  // This runs once per showing; FormShow clears the flag again.
  if (zamkniety_) return;
  zamkniety_ = true;
  try {
    dane.zamknij();
  } catch (const std::exception& e) {
    pokaz_blad(e);
  }
  // The model is reset after dane closes so that the grid shows dane's state after closing; the
  // flag keeps that reset away from dane's current line.
  synchronizacja_ = true;
  model->przeladuj();
  synchronizacja_ = false;
  // Saved as they are at closing, so the next FormShow restores them.
  zapisz_rej_bool(kKlucz, kRachunekKlienta, QStringLiteral("EdycjaPozycji"), !edytuj_pozycje->isHidden());
  zapisz_rej_bool(kKlucz, kRachunekKlienta, QStringLiteral("UsunieciePozycji"), !usun_pozycje->isHidden());
}

void Trachunek_szcz::nipClick() {
  std::unique_ptr<Tnip_ed> wlasny;
  // Uses the shared nip_ed dialog when it exists, otherwise one owned by this call.
  Tnip_ed* okno = nip_ed;
  if (!okno) {
    wlasny = std::make_unique<Tnip_ed>(this);
    okno = wlasny.get();
  }
  okno->Edit1->setText(nipLabel->text());
  // Only result 1 keeps the edited tax id, which is then also written to the registry.
  if (okno->exec() != 1) return;
  nipLabel->setText(okno->Edit1->text());
  zapisz_rej_string(kKlucz, kRachunekKlienta, QStringLiteral("OstatniNIP"), nipLabel->text());
}

void Trachunek_szcz::Image1Click() { reject(); }

bool Trachunek_szcz::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (obiekt == Label2 || obiekt == Label6) {
    // The resize still goes on to the base filter after the fonts are refitted.
    if (zdarzenie->type() == QEvent::Resize) dopasuj_sumy();
    return QDialog::eventFilter(obiekt, zdarzenie);
  }
  if (obiekt == Edit1) {
    if (zdarzenie->type() == QEvent::FocusIn) Edit1Enter();
    if (zdarzenie->type() == QEvent::KeyPress) {
      const int k = static_cast<QKeyEvent*>(zdarzenie)->key();
      // Enter in the barcode box is consumed by Edit1KeyDown and not passed on.
      if (k == Qt::Key_Return || k == Qt::Key_Enter) return Edit1KeyDown(k);
    }
    return QDialog::eventFilter(obiekt, zdarzenie);
  }
  if (zdarzenie->type() == QEvent::KeyPress) {
    // A scanner types into the form: its keys go to the hidden barcode box.
    auto* klawisz = static_cast<QKeyEvent*>(zdarzenie);
    const int k = klawisz->key();
    // Tab, Enter and Space keep their usual meaning; any other key moves focus to Edit1 and is
    // posted to it, so the first scanned character is not lost.
    if (k != Qt::Key_Tab && k != Qt::Key_Return && k != Qt::Key_Enter && k != Qt::Key_Space &&
        QApplication::focusWidget() != Edit1) {
      Edit1->setFocus();
      QCoreApplication::postEvent(Edit1, new QKeyEvent(QEvent::KeyPress, k, klawisz->modifiers(), klawisz->text(),
                                                        klawisz->isAutoRepeat(), ushort(klawisz->count())));
      return true;
    }
  }
  return QDialog::eventFilter(obiekt, zdarzenie);
}

// Each time Edit1 gets focus it is cleared, so a new scan starts empty; the key posted by
// eventFilter arrives after this clear.
void Trachunek_szcz::Edit1Enter() { Edit1->clear(); }

bool Trachunek_szcz::Edit1KeyDown(int klawisz) {
  if (klawisz != Qt::Key_Return && klawisz != Qt::Key_Enter) return false;
  const QString kod = Edit1->text();
  Edit1->clear();
  int id = -1;
  QChar typ, grupa, mod_cen;
  QString nazwa;
  Currency cena;
  // An unknown code is dropped without a message, and the key is still reported as handled.
  if (!znajdz_towar(kod, id, typ, grupa, mod_cen, nazwa, cena)) return true;

  std::unique_ptr<Tilosc_zmiana> wlasne;
  // Uses the shared quantity dialog when it exists, otherwise one owned by this call.
  Tilosc_zmiana* okno = ilosc_zmiana;
  if (!okno) {
    wlasne = std::make_unique<Tilosc_zmiana>(this);
    okno = wlasne.get();
  }
  // The price is shown with two decimals and the configured decimal separator; the price fields
  // are offered only when mod_cen is 'T'.
  const QString tekst_ceny = cena.toString(2, formaty().DecimalSeparator);
  okno->stara_ilosc->setText(QStringLiteral("1"));
  okno->nowa_ilosc->setText(QStringLiteral("1"));
  okno->stara_cena->setText(tekst_ceny);
  okno->nowa_cena->setText(tekst_ceny);
  okno->pokaz_ceny(mod_cen == QLatin1Char('T'));
  okno->towar->setText(nazwa);
  okno->wyd_opis->clear();
  okno->focus_na_opis = false;
  // Cancelling the dialog adds nothing to the bill.
  if (okno->exec() != 1) return true;

  double ilosc = 0;
  // Whole pieces only: a fraction of an item cannot be sold from the scanner.
  if (!pola::czytaj_liczbe(okno->nowa_ilosc->text(), ilosc) || std::floor(ilosc) != ilosc) return true;
  double nowa_cena = -1;
  // An unreadable price becomes -1, and that value is passed on to dodaj_do_rachunku.
  if (!pola::czytaj_liczbe(okno->nowa_cena->text(), nowa_cena)) nowa_cena = -1;
  dodaj_do_rachunku(biezacy_stolik, id, QString(typ), Currency::fromDouble(ilosc), Currency::fromDouble(nowa_cena), false,
                    okno->wyd_opis->text().trimmed());
  odswiez_liste();
  // After the refresh, the last line becomes current and is shown together with its totals.
  if (dane.ma_pozycje()) {
    dane.ustaw_biezaca(dane.liczba_pozycji() - 1);
    pokaz_biezaca();
    IBlistaAfterScroll();
  }
  return true;
}

// Line editing lives in rachunek_edycja_pozycji_ekran.cpp, the order printouts in
// rachunek_wydruki.cpp, the moves in rachunek_przeniesienia.cpp.

namespace {
using Platnosc = TWynik_zapisu (*)(TRachunek_dane&, int, const QString&, const QString&, IPlatnosci_otoczenie&);
}

// The buttons stay off while a payment runs; the screen closes once the bill is empty.
void Trachunek_szcz::platnosc(QToolButton* przycisk, Platnosc zaplac) {
  if (!przycisk->isEnabled()) return;
  ustaw_przyciski(false);
  // The payment gets the total as Label2 shows it and the tax id as nipLabel shows it.
  zaplac(dane, biezacy_stolik, Label2->text(), nipLabel->text(), platnosci_otoczenie_domyslne());
  odswiez_liste();
  pokaz_biezaca();
  wyczysc_nip_pustego();
  ustaw_przyciski(true);
  // Result 1 closes the screen when the payment has left the basket empty.
  if (!dane.ma_pozycje()) done(1);
}

void Trachunek_szcz::gotowkaClick() { platnosc(gotowka, &zaplac_gotowka); }
void Trachunek_szcz::kartaClick() { platnosc(karta, &zaplac_karta); }
void Trachunek_szcz::karnetClick() { platnosc(karnet, &zaplac_karnet); }
void Trachunek_szcz::pokojClick() {
  // zaplac_pokoj takes no total or tax id; this captureless lambda drops them and returns an empty
  // TWynik_zapisu, so it converts to Platnosc.
  platnosc(pokoj, [](TRachunek_dane& d, int stolik, const QString&, const QString&, IPlatnosci_otoczenie& ot) {
    zaplac_pokoj(d, stolik, ot);
    return TWynik_zapisu();
  });
}

// The start-up screen is reused when set, otherwise one is made for this call; biezacy_stolik must
// be set before exec, because FormShow reads it.
int pokaz_rachunek(const QString& tytul, int stolik, bool platnosci) {
  std::unique_ptr<Trachunek_szcz> wlasny;
  Trachunek_szcz* okno = rachunek_szcz;
  if (!okno) {
    wlasny = std::make_unique<Trachunek_szcz>();
    okno = wlasny.get();
  }
  okno->Label4->setText(tytul);
  okno->ustaw_platnosci(platnosci);
  biezacy_stolik = stolik;
  return okno->exec();
}

bool otworz_rachunek(const QString& tytul, int stolik, const QString& odmowa, bool platnosci) {
  std::unique_ptr<TUnikat> blokada;
  try {
    blokada = std::make_unique<TUnikat>();
    // The lock name is "PXDsp_" + bar, taken for this table and the logged-in operator; a refusal
    // shows the lock's message for `odmowa`.
    if (!blokada->Dodaj(QStringLiteral("PXDsp_") + bar, stolik, pxd_operator.id, 0)) {
      zadaj_pytanie(false, blokada->Komunikat(odmowa), false);
      return false;
    }
  } catch (const std::exception& e) {
    // Without the lock the basket could be open on two workstations at once.
    pokaz_blad(e);
    return false;
  }
  pokaz_rachunek(tytul, stolik, platnosci);
  // The lock is released only after the modal screen has closed.
  blokada->Zwolnij();
  return true;
}

namespace {

class RachunekListy : public IRachunekListy {
 public:
  // The bill is shown with payments allowed, the default.
  void pokaz_rachunek(const QString& tytul, int stolik) override { ::pokaz_rachunek(tytul, stolik); }
};

}  // namespace

void zainstaluj_rachunek_listy() {
  // The static object lives as long as the program, so the pointer installed in the seam stays
  // valid.
  static RachunekListy rachunek;
  RachunekListySeam::install(&rachunek);
}
