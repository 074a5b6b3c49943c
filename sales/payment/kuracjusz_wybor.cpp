/*
 * Builds the patient chooser: a grid of patients read from KURACJUSZE into TKuracjuszeModel, shown
 * as HTML cells with a rating badge. The operator can switch between checked-in patients and day
 * visitors, sort checked-in patients by name or by room, type a prefix to jump to the first
 * matching row, or hold the patient's card to the reader to choose at once. Each switch reruns the
 * query in the window's read transaction. The sort order is kept in the settings from one window
 * to the next.
 */
#include "sales/payment/kuracjusz_wybor.h"

#include "common/data/bazy_operacje.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/pytanie_.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/io/SerialFrameReader.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/payment/czytnik_okna.h"
#include "sales/payment/identyfikacja_wizualna.h"
#include "sales/payment/rachunek_platnosci.h"

#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

using namespace platform::db;

namespace {

// This settings key holds both the saved sort order and the card-confirmation option.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kZolty = QStringLiteral("yellow");
// The form's light grey-blue, BGR 16640730.
const QString kSzaroniebieski = platform::ui::colorFromBgr(16640730).name();
const QString kSzukajPokoj = QStringLiteral("&Szukaj pokój:");
const QString kSzukajNazwisko = QStringLiteral("&Szukaj nazwisko:");

QString data_programu(const QDate& d) {
  QString format = formaty().ShortDateFormat;
  format.replace(QLatin1String("mm"), QLatin1String("MM"));
  format.replace(QLatin1Char('/'), formaty().DateSeparator);
  return d.toString(format);
}

// Escapes <, > and &, so a name or a building containing them shows as text in the HTML cells.
QString tekst_html(QString t) { return t.toHtmlEscaped(); }

// Draws the rating badge for picture index n, where n is 65 plus the rating; an index outside 66
// to 71 gives a transparent square.
QPixmap utworz_obrazek(int n) {
  QPixmap p(28, 28);
  p.fill(Qt::transparent);
  const int ocena = n - 65;
  if (ocena < 1 || ocena > 6) return p;
  // From red (1) to green (6): how the resort rates the guest.
  static const QColor kolory[] = {QColor(200, 30, 30), QColor(230, 110, 20), QColor(220, 190, 0),
                                  QColor(150, 190, 30), QColor(60, 170, 50), QColor(20, 130, 40)};
  QPainter g(&p);
  g.setRenderHint(QPainter::Antialiasing);
  g.setBrush(kolory[ocena - 1]);
  g.setPen(Qt::NoPen);
  g.drawEllipse(2, 2, 24, 24);
  g.setPen(Qt::white);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(16);
  f.setBold(true);
  g.setFont(f);
  g.drawText(QRect(2, 2, 24, 24), Qt::AlignCenter, QString::number(ocena));
  return p;
}

// The mode and action buttons share one look; NoFocus keeps the keyboard on Edit1.
QPushButton* panel(QWidget* rodzic, const char* nazwa, const QString& tekst) {
  auto* b = new QPushButton(tekst, rodzic);
  b->setObjectName(QString::fromLatin1(nazwa));
  b->setFocusPolicy(Qt::NoFocus);
  b->setMinimumHeight(48);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(18);
  f.setBold(true);
  b->setFont(f);
  return b;
}

void koloruj(QPushButton* b, bool wybrany) {
  // The choice is stored in the wybrany property as well as in the colour, because wybrany() reads
  // it back to decide the search mode and the sort that is saved.
  b->setProperty("wybrany", wybrany);
  b->setStyleSheet(QStringLiteral("background: %1; border: 1px solid gray;").arg(wybrany ? kZolty : kSzaroniebieski));
}

bool wybrany(const QPushButton* b) { return b->property("wybrany").toBool(); }

}  // namespace

// Builds the list query. Day visitors are patients with no room, sorted by name, with the building
// of ID -1. Checked-in patients have a room and are sorted by name then room, or by room then
// name. Both lists keep only patients whose ARCHIWALNY and BLOKUJ_KOSZYK are both 'N'.
QString sql_kuracjuszy(bool dochodzacy, bool po_nazwisku) {
  QStringList l;
  l << QStringLiteral(
      "select K.ID,K.OD_, K.DATA_WYJAZDU, K.NAZWISKO_IMIE, (select PK.NUMER from POKOJE PK where PK.ID =  "
      "K.ID_POKOJU1) as ID_POKOJU, trim(KLUCZ_RFID) as KLUCZ_RFID,K.OCENA,");
  if (dochodzacy) {
    l << QStringLiteral("(select O.NAZWA from OBIEKTY O where O.ID = -1) as OBIEKT")
      << QStringLiteral("from  KURACJUSZE K  where K.ARCHIWALNY = 'N'  and")
      << QStringLiteral("K.ID_POKOJU1 is null and K.BLOKUJ_KOSZYK = 'N'") << QStringLiteral("order by K.NAZWISKO_IMIE");
  } else {
    l << QStringLiteral(
             "(select O.NAZWA from OBIEKTY O where O.ID = (select P.OBIEKT from POKOJE P where P.ID = K.ID_POKOJU1)) as "
             "OBIEKT")
      << QStringLiteral("from  KURACJUSZE K  where K.ARCHIWALNY = 'N'  and")
      << QStringLiteral("K.ID_POKOJU1 is not null and K.BLOKUJ_KOSZYK = 'N'")
      << (po_nazwisku ? QStringLiteral("order by K.NAZWISKO_IMIE, ID_POKOJU")
                      : QStringLiteral("order by ID_POKOJU, K.NAZWISKO_IMIE"));
  }
  return l.join(QLatin1Char('\n'));
}

// Maps a rating to its badge index: rating 4 gives 69, and a rating outside 1 to 6, such as 0,
// gives 68, which is the badge of rating 3.
int obrazek_oceny(int ocena) { return ocena >= 1 && ocena <= 6 ? 65 + ocena : 68; }

QPixmap obrazek_kuracjusza(int n) {
  // Each badge is drawn once and kept in this function-static cache for later paints of the grid.
  static QHash<int, QPixmap> obrazki;
  auto it = obrazki.find(n);
  if (it == obrazki.end()) it = obrazki.insert(n, utworz_obrazek(n));
  return it.value();
}

void TKuracjuszeModel::ustaw(std::vector<TKuracjuszListy> wiersze) {
  beginResetModel();
  wiersze_ = std::move(wiersze);
  endResetModel();
}

// Finds the first row whose room or name starts with the prefix, in the query's order; an empty
// prefix matches row 0, and -1 means no match.
int TKuracjuszeModel::znajdz(const QString& poczatek, bool po_pokoju) const {
  for (size_t i = 0; i < wiersze_.size(); ++i) {
    // The field types capitals; names are kept as written ("Lewandowski"), so the case of
    // a name does not decide whether it is found.
    const bool znaleziony = po_pokoju ? wiersze_[i].pokoj.startsWith(poczatek, Qt::CaseSensitive)
                                      : wiersze_[i].nazwisko_imie.startsWith(poczatek, Qt::CaseInsensitive);
    if (znaleziony) return int(i);
  }
  return -1;
}

int TKuracjuszeModel::znajdz_karte(const QString& kod) const {
  // An empty code never matches, not even a patient whose KLUCZ_RFID is empty.
  if (kod.isEmpty()) return -1;
  for (size_t i = 0; i < wiersze_.size(); ++i)
    if (wiersze_[i].klucz_rfid == kod) return int(i);
  return -1;
}

int TKuracjuszeModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(wiersze_.size()); }
int TKuracjuszeModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : 3; }

QVariant TKuracjuszeModel::data(const QModelIndex& index, int role) const {
  // Only the display role carries text, and a row beyond the list gives nothing.
  if (role != Qt::DisplayRole || !index.isValid() || size_t(index.row()) >= wiersze_.size()) return {};
  const TKuracjuszListy& k = wiersze_[size_t(index.row())];
  switch (index.column()) {
    case 0:
      return QStringLiteral("<P align=\"center\"><FONT size=\"14\">%1</FONT></P>").arg(tekst_html(k.pokoj.trimmed()));
    case 1:
      return QStringLiteral("<P align=\"left\"><IMG src=\"idx:%1\"> <FONT face=\"Arial\" size=\"22\"><B>%2</B></FONT></P>")
          .arg(obrazek_oceny(k.ocena))
          .arg(tekst_html(k.nazwisko_imie));
    case 2:
      // Column 2 shows the stay as "from - to" above the building name, with each date in the
      // settings' short format.
      return QStringLiteral("<P align=\"center\"><FONT face=\"Arial\" size=\"8\"><B>%1 - %2<BR>%3</B></FONT></P>")
          .arg(data_programu(k.od), data_programu(k.wyjazd), tekst_html(k.obiekt));
  }
  return {};
}

QVariant TKuracjuszeModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  static const char* const tytuly[] = {"POKÓJ", "NAZWISKO IMIE", "POBYT"};
  return section >= 0 && section < 3 ? QString::fromUtf8(tytuly[section]) : QVariant();
}

Twybor_kuracjusza::Twybor_kuracjusza(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Twybor_kuracjusza"));
  setWindowTitle(QStringLiteral("Lista kuracjuszy ...."));
  setStyleSheet(QStringLiteral("Twybor_kuracjusza { background: white; }"));

  auto* caly = new QVBoxLayout(this);
  auto* tryby = new QHBoxLayout;
  Panel1 = panel(this, "Panel1", QStringLiteral("ZAMELDOWANI"));
  Panel2 = panel(this, "Panel2", QStringLiteral("DOCHODZĄCY"));
  nz = panel(this, "nz", QStringLiteral("NAZWISKO"));
  pk = panel(this, "pk", QStringLiteral("POKÓJ"));
  for (QPushButton* b : {Panel1, Panel2, nz, pk}) tryby->addWidget(b);
  caly->addLayout(tryby);

  auto* szukanie = new QHBoxLayout;
  Label1 = new QLabel(this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(20);
  f.setBold(true);
  Label1->setFont(f);
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setFont(f);
  Edit1->setMaxLength(61);
  Edit1->installEventFilter(this);
  Label1->setBuddy(Edit1);
  szukanie->addWidget(Label1);
  szukanie->addWidget(Edit1, 1);
  caly->addLayout(szukanie);

  model = new TKuracjuszeModel(this);
  DBAdvGrid1 = new QTableView(this);
  DBAdvGrid1->setObjectName(QStringLiteral("DBAdvGrid1"));
  DBAdvGrid1->setModel(model);
  DBAdvGrid1->setSelectionBehavior(QAbstractItemView::SelectRows);
  DBAdvGrid1->setSelectionMode(QAbstractItemView::SingleSelection);
  DBAdvGrid1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // The grid never takes focus, so typed keys always reach Edit1, which passes navigation keys on
  // to the grid.
  DBAdvGrid1->setFocusPolicy(Qt::NoFocus);
  DBAdvGrid1->verticalHeader()->hide();
  DBAdvGrid1->verticalHeader()->setDefaultSectionSize(52);
  DBAdvGrid1->horizontalHeader()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
  DBAdvGrid1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
  DBAdvGrid1->horizontalHeader()->setSectionResizeMode(2, QHeaderView::ResizeToContents);
  DBAdvGrid1->setItemDelegate(new platform::ui::HtmlDelegate(obrazek_kuracjusza, DBAdvGrid1));
  caly->addWidget(DBAdvGrid1, 1);

  auto* dol = new QHBoxLayout;
  bitbtn1 = panel(this, "bitbtn1", QStringLiteral("✔ Zatwierdź"));
  bitbtn1->setMinimumSize(220, 64);
  Image1 = panel(this, "Image1", QStringLiteral("✖"));
  Image1->setStyleSheet(QStringLiteral("color: red;"));
  Image1->setMinimumSize(100, 64);
  dol->addStretch(1);
  dol->addWidget(bitbtn1);
  dol->addWidget(Image1);
  caly->addLayout(dol);

  czytnik_ = new CzytnikOkna(this, [this](const QByteArray& ramka) { SerialPortNG1RxClusterEvent(ramka); });
  SerialPortNG1 = czytnik_->port();

  connect(Panel1, &QPushButton::clicked, this, &Twybor_kuracjusza::Panel1Click);
  connect(Panel2, &QPushButton::clicked, this, &Twybor_kuracjusza::Panel2Click);
  connect(nz, &QPushButton::clicked, this, &Twybor_kuracjusza::nzClick);
  connect(pk, &QPushButton::clicked, this, &Twybor_kuracjusza::pkClick);
  connect(bitbtn1, &QPushButton::clicked, this, &Twybor_kuracjusza::bitbtn1Click);
  connect(Image1, &QPushButton::clicked, this, &Twybor_kuracjusza::Image1Click);
  connect(DBAdvGrid1, &QTableView::clicked, this, [this] { Edit1->setFocus(); });
  // Typed text is raised to capitals in place. textEdited fires only for user edits, so this
  // setText does not trigger it again, and the cursor keeps its position.
  connect(Edit1, &QLineEdit::textEdited, this, [this](const QString& t) {
    const QString duze = t.toUpper();
    if (duze == t) return;
    const int kursor = Edit1->cursorPosition();
    Edit1->setText(duze);
    Edit1->setCursorPosition(kursor);
  });
  connect(Edit1, &QLineEdit::textChanged, this, &Twybor_kuracjusza::Edit1Change);

  // The sort order saved by the last window; by name when nothing is saved.
  po_nazwisku_ = odczytaj_rej_bool(kKlucz, QStringLiteral("ListaKuracjuszy"), QStringLiteral("SortowaniePoNazwisku"), true);
  pokoloruj();
  ustaw_formaty_regionalne();
  try {
    // Without a transaction the list stays empty, because odswiez_kuracjuszy skips the query when
    // IBTr1 is null.
    IBTr1 = utworz_transakcje(0);
  } catch (const std::exception& e) {
    czytnik_->informuj(QString::fromUtf8(e.what()), 12);
  }
}

Twybor_kuracjusza::~Twybor_kuracjusza() {
  // The sort that is saved is the one shown when the window goes, read from nz's wybrany property.
  zapisz_rej_bool(kKlucz, QStringLiteral("ListaKuracjuszy"), QStringLiteral("SortowaniePoNazwisku"), wybrany(nz));
  try {
    // The read transaction is rolled back, since nothing was written.
    if (IBTr1 && IBTr1->isActive()) IBTr1->rollback();
  } catch (const std::exception&) {
    // Only read here: nothing is lost when the end fails.
  }
  IBTr1.reset();
  ustaw_formaty_regionalne();
}

void Twybor_kuracjusza::pokoloruj() {
  koloruj(Panel1, !dochodzacy_);
  koloruj(Panel2, dochodzacy_);
  koloruj(nz, po_nazwisku_);
  koloruj(pk, !po_nazwisku_);
  // Day visitors have no room, so the name/room switch is hidden and the search goes by name.
  nz->setVisible(!dochodzacy_);
  pk->setVisible(!dochodzacy_);
  Label1->setText(!dochodzacy_ && !po_nazwisku_ ? kSzukajPokoj : kSzukajNazwisko);
}

void Twybor_kuracjusza::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  FormShow();
}

void Twybor_kuracjusza::FormShow() {
  setGeometry(platform::ui::ScreenMetrics::available());
  // Each showing reloads the list, so patients checked in meanwhile appear.
  odswiez_kuracjuszy();
  Edit1->setFocus();
  czytnik_->otworz();
}

void Twybor_kuracjusza::odswiez_kuracjuszy() {
  std::vector<TKuracjuszListy> wiersze;
  if (IBTr1) {
    WaitWindowScope czekaj(9);
    try {
      IBTr1->startIfInactive();
      Query q(*IBTr1);
      q.setSql(sql_kuracjuszy(dochodzacy_, po_nazwisku_));
      q.open();
      for (q.first(); !q.eof(); q.next()) {
        TKuracjuszListy k;
        k.id = q.fieldByName(QStringLiteral("ID")).toInt();
        k.od = q.fieldByName(QStringLiteral("OD_")).toDate();
        k.wyjazd = q.fieldByName(QStringLiteral("DATA_WYJAZDU")).toDate();
        k.nazwisko_imie = q.fieldByName(QStringLiteral("NAZWISKO_IMIE")).toString();
        k.pokoj = q.fieldByName(QStringLiteral("ID_POKOJU")).toString();
        k.klucz_rfid = q.fieldByName(QStringLiteral("KLUCZ_RFID")).toString();
        k.ocena = q.fieldByName(QStringLiteral("OCENA")).toInt();
        k.obiekt = q.fieldByName(QStringLiteral("OBIEKT")).toString();
        wiersze.push_back(std::move(k));
      }
    } catch (const std::exception& e) {
      // When the query fails, any rows already read are discarded and the list shows empty.
      wiersze.clear();
      Tczekaj::czekaj_0();
      czytnik_->informuj(QString::fromUtf8(e.what()), 12);
    }
  }
  model->ustaw(std::move(wiersze));
  // Row 0 is made current first, then Edit1Change moves to the first match of whatever is still
  // typed, so a mode switch keeps the search.
  ustaw_wiersz(model->rowCount() > 0 ? 0 : -1);
  Edit1Change();
  Edit1->setFocus();
}

void Twybor_kuracjusza::ustaw_wiersz(int wiersz) {
  if (wiersz < 0) {
    DBAdvGrid1->clearSelection();
    DBAdvGrid1->setCurrentIndex(QModelIndex());
    return;
  }
  const QModelIndex i = model->index(wiersz, 1);
  DBAdvGrid1->setCurrentIndex(i);
  DBAdvGrid1->selectRow(wiersz);
  DBAdvGrid1->scrollTo(i);
}

int Twybor_kuracjusza::IbKuracjuszID() const {
  const QModelIndex i = DBAdvGrid1->currentIndex();
  // Returns -1 when the grid has no current row, as after an empty list.
  if (!i.isValid() || size_t(i.row()) >= model->wiersze().size()) return -1;
  return model->wiersze()[size_t(i.row())].id;
}

void Twybor_kuracjusza::Edit1Change() {
  // The search goes by room only while pk is shown and selected; among day visitors pk is hidden,
  // so it goes by name. A prefix with no match leaves the current row where it was.
  const bool po_pokoju = pk->isVisibleTo(this) && wybrany(pk);
  Label1->setText(po_pokoju ? kSzukajPokoj : kSzukajNazwisko);
  const int w = model->znajdz(Edit1->text(), po_pokoju);
  if (w >= 0) ustaw_wiersz(w);
}

void Twybor_kuracjusza::przelacz(bool& opcja, bool wartosc) {
  // A click on the mode already chosen does nothing. Otherwise the colours, the search caption and
  // the list are redone, the list with a new query.
  if (opcja == wartosc) return;
  opcja = wartosc;
  pokoloruj();
  odswiez_kuracjuszy();
}

void Twybor_kuracjusza::Panel1Click() { przelacz(dochodzacy_, false); }
void Twybor_kuracjusza::Panel2Click() { przelacz(dochodzacy_, true); }
void Twybor_kuracjusza::nzClick() { przelacz(po_nazwisku_, true); }
void Twybor_kuracjusza::pkClick() { przelacz(po_nazwisku_, false); }

void Twybor_kuracjusza::bitbtn1Click() {
  // With this setting on, touch cannot confirm; only a card read ends the window with Confirmed.
  if (odczytaj_rej_bool(kKlucz, QStringLiteral("Sprzedaz"), QStringLiteral("PotwierdzajKoszykCzytnikiem"), false)) {
    czytnik_->informuj(QStringLiteral("Musisz potwierdzić właściwą kartę RFID kuracjusza!"), 12);
    return;
  }
  // An empty list ends as Cancelled, even through the confirm button.
  done(model->rowCount() > 0 ? Confirmed : Cancelled);
}

void Twybor_kuracjusza::SerialPortNG1RxClusterEvent(const QByteArray& ramka) {
  // A frame whose code is empty, or belongs to no listed patient, brings the message. Only the
  // rows of the mode shown are searched, so a day visitor's card is not recognized while
  // checked-in patients are listed.
  const int w = model->znajdz_karte(oczysc_kod_karty(ramka));
  if (w < 0) {
    czytnik_->informuj(QStringLiteral("Nie rozpoznano karty!"), 14);
    return;
  }
  ustaw_wiersz(w);
  // A recognized card selects and confirms at once, regardless of the confirm button's setting.
  done(Confirmed);
}

bool Twybor_kuracjusza::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (obiekt == Edit1 && zdarzenie->type() == QEvent::KeyPress) {
    auto* k = static_cast<QKeyEvent*>(zdarzenie);
    switch (k->key()) {
      case Qt::Key_PageUp:
      case Qt::Key_PageDown:
      case Qt::Key_End:
      case Qt::Key_Home:
      case Qt::Key_Up:
      case Qt::Key_Down: {
        // Rows are chosen whole: Home and End go to the first and the last patient.
        const bool wiersz = k->key() == Qt::Key_Home || k->key() == Qt::Key_End;
        // Home and End are sent with Control, since without it QTableView moves along the current
        // row; the other keys keep their modifiers.
        QKeyEvent kopia(QEvent::KeyPress, k->key(), wiersz ? Qt::ControlModifier : k->modifiers());
        // The copy goes straight to the grid and the original is swallowed, so the field's cursor
        // does not move.
        QApplication::sendEvent(DBAdvGrid1, &kopia);
        return true;
      }
      case Qt::Key_Delete:
        // Delete empties the field, which through textChanged and Edit1Change brings the selection
        // back to row 0.
        Edit1->clear();
        return true;
      default:
        break;
    }
  }
  return TouchDialog::eventFilter(obiekt, zdarzenie);
}

void zainstaluj_wybor_kuracjusza() {
  // A fresh window is made for each choice. The result is false when the window is cancelled or
  // ends with no current row; otherwise id is the chosen patient.
  ustaw_wybor_kuracjusza([](int& id) {
    Twybor_kuracjusza okno;
    if (okno.exec() != Twybor_kuracjusza::Confirmed) return false;
    id = okno.IbKuracjuszID();
    return id >= 0;
  });
  // The same install also makes Tiden_wiz::identyfikuj the identification step.
  ustaw_identyfikacje(&Tiden_wiz::identyfikuj);
}
