/*
 * Edits one workstation's sales settings in a three-page dialog and writes them to the program's
 * globals, to the registry under kKlucz and to the database's computer description. On the first
 * show, FormShow fills the lists from the database and the system, then sets each control from the
 * stored values. While wczytywanie_ is set, the company and protocol handlers ignore the changes
 * this causes. Fiscal printer settings are kept per company: changing the company saves the shown
 * values under the old company's keys before loading the new one's. Confirming checks the first
 * page, then saves the station state, the registry and the selected company's printer, in that
 * order.
 */
#include "settings/ustawienia.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_drukarki.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "devices/drukarki_fiskalne.h"
#include "devices/drukarki_fiskalne_procedury.h"
#include "platform/core/Cp1250.h"
#include "platform/db/DbError.h"
#include "platform/db/Query.h"
#include "platform/db/Transaction.h"
#include "platform/io/SerialPorts.h"
#include "platform/printers/PrinterList.h"
#include "platform/settings/Registry.h"
#include "platform/ui/HtmlCells.h"
#include "settings/ustawienia_pozycje.h"
#include "settings/ustawienia_stoliki.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

using platform::db::DbError;
using platform::db::Query;
using platform::db::Transaction;
using platform::db::TransactionOptions;

namespace {

// Root key under which every registry read and write of this file is made, with a section
// appended.
const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kOstreliaPXD = QStringLiteral("OstreliaPXD");
const QString kProgram = QStringLiteral("Program");
const QString kDrukarkaFiskalna = QStringLiteral("DrukarkaFiskalna");
// The interface value for a networked fiscal printer; choosing it replaces the speed box with the
// host address and port.
const QString kEthernet = QStringLiteral("ETHERNET");

// Item roles of the choices: the entry's own value, the HTML entry with its marker, and
// whether the entry was added for a stored value the list lacked.
constexpr int kWartosc = Qt::UserRole;
constexpr int kWpis = Qt::UserRole + 1;
constexpr int kDodatkowy = Qt::UserRole + 2;
// The company of a goods warehouse, kept on the towary entries and read into id_firmy on saving.
constexpr int kFirma = Qt::UserRole + 3;

// Defaults of the four reason texts: entry i is the default for TextPrzyczyna(i+1).
const char* const kDomyslnePrzyczyny[4] = {"Pomyłka kelnera", "Zgoda przełożonego", "Rezygnacja klienta", "Reklamacja"};

// These wrappers fix the root key, so callers give only a section, a name and a default.
QString odczytaj(const QString& sekcja, const QString& nazwa, const QString& domyslna) {
  return odczytaj_rej_string(kKlucz, sekcja, nazwa, domyslna);
}
bool odczytaj_b(const QString& sekcja, const QString& nazwa, bool domyslna) {
  return odczytaj_rej_bool(kKlucz, sekcja, nazwa, domyslna);
}
int odczytaj_i(const QString& sekcja, const QString& nazwa, int domyslna) {
  return odczytaj_rej_integer(kKlucz, sekcja, nazwa, domyslna);
}

// nazwa_firmy("RodzajDrukarki_", 2) gives "RodzajDrukarki_2", so each company has its own printer
// keys.
QString nazwa_firmy(const char* nazwa, int firma) { return QString::fromLatin1(nazwa) + QString::number(firma); }

// Turns the colour names carried by port entries into colours; any other name gives black.
QColor kolor_wpisu(const QString& kolor) {
  if (kolor == QLatin1String("clRed")) return Qt::red;
  if (kolor == QLatin1String("clBlue")) return Qt::blue;
  return Qt::black;
}

void dodaj_wpis(QComboBox* c, const QString& tekst, const QString& wartosc, const QColor& kolor, bool dodatkowy) {
  // addItem stores wartosc under Qt::UserRole, which is kWartosc, so findData on kWartosc finds
  // entries added here.
  c->addItem(tekst, wartosc);
  const int i = c->count() - 1;
  c->setItemData(i, kolor, Qt::ForegroundRole);
  c->setItemData(i, dodatkowy, kDodatkowy);
  if (dodatkowy) c->setItemData(i, QStringLiteral("Zapisane ustawienie, którego brak na liście"), Qt::ToolTipRole);
}

// Selects the entry of that value; a value the list lacks is added in red and selected, so
// confirming keeps it. An empty value selects the empty entry when there is one.
void wybierz_lub_dodaj(QComboBox* c, const QString& wartosc) {
  // Exact match on the value role; an empty value with no empty entry in the list gets an empty
  // red entry.
  int i = c->findData(wartosc, kWartosc, Qt::MatchExactly);
  if (i < 0) {
    dodaj_wpis(c, wartosc, wartosc, Qt::red, true);
    i = c->count() - 1;
  }
  c->setCurrentIndex(i);
}

// The entries are ordinary ones, so a stored value outside this list is the only kind marked as
// extra.
void wypelnij_stala(QComboBox* c, const QStringList& wartosci) {
  c->clear();
  for (const QString& w : wartosci) dodaj_wpis(c, w, w, Qt::black, false);
}

// A missing or empty speed is the readers' default.
QString predkosc(const QString& zapisana) {
  // "" and "  " give "9600"; " 19200 " gives "19200".
  return zapisana.trimmed().isEmpty() ? QStringLiteral("9600") : zapisana.trimmed();
}

// With nothing selected this returns an empty string rather than any item's data.
QString wartosc_combo(const QComboBox* c) { return c->currentIndex() < 0 ? QString() : c->currentData(kWartosc).toString(); }

// A stored value the list shows by another name ("COM7" as "/dev/ttyS6"): left on that
// entry, the value is saved back as it was stored.
void zapamietaj_zapisana(QComboBox* c, const QString& zapisana) {
  c->setProperty("zapisana", zapisana);
  // An empty stored value leaves "pokazana" invalid, so wartosc_do_zapisu then always returns the
  // current entry's value. Example: stored "COM7" shown as "/dev/ttyS6" is saved as "COM7" while
  // that entry stays chosen, and as the new value once another is chosen.
  c->setProperty("pokazana", zapisana.isEmpty() ? QVariant() : QVariant(wartosc_combo(c)));
}
QString wartosc_do_zapisu(const QComboBox* c) {
  const QString w = wartosc_combo(c);
  return c->property("pokazana").isValid() && w == c->property("pokazana").toString() ? c->property("zapisana").toString() : w;
}

// The fiscal printer's port: the entry chosen, or what was typed over it (a port this
// computer does not list now, "COM7" or "/dev/ttyUSB3").
QString wartosc_portu(const QComboBox* c) {
  const QString wpisany = c->currentText().trimmed();
  // Only when the text still equals the chosen entry's text does the entry's value count;
  // otherwise the typed text is saved, and an empty box saves an empty string.
  if (c->currentIndex() >= 0 && wpisany == c->itemText(c->currentIndex())) return wartosc_do_zapisu(c);
  return wpisany;
}

QLabel* etykieta(const QString& tekst, QWidget* rodzic) {
  auto* l = new QLabel(tekst, rodzic);
  l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return l;
}

template <class W>
W* nazwany(W* w, const char* nazwa) {
  w->setObjectName(QString::fromLatin1(nazwa));
  return w;
}

QSpinBox* liczba(QWidget* rodzic, const char* nazwa, int od, int do_) {
  auto* s = nazwany(new QSpinBox(rodzic), nazwa);
  s->setRange(od, do_);
  return s;
}

// A port number: one typed out of range is brought into it, and the operator is told so.
class PolePortu final : public QSpinBox {
 public:
  using QSpinBox::QSpinBox;

 protected:
  // Base validation refuses a number above the maximum outright; turning 1 to 9 digits into
  // Intermediate keeps them in the box until editing ends, when fixup runs. Example: with range 0
  // to 65535, typing 70000 is kept, then fixup sets 65535 and reports it.
  QValidator::State validate(QString& input, int& pos) const override {
    const QValidator::State s = QSpinBox::validate(input, pos);
    // Digits past the maximum may be typed: leaving the box then says what was taken.
    static const QRegularExpression cyfry(QStringLiteral("^\\d{1,9}$"));
    return s == QValidator::Invalid && cyfry.match(input.trimmed()).hasMatch() ? QValidator::Intermediate : s;
  }
  void fixup(QString& input) const override {
    bool ok = false;
    const qlonglong v = input.trimmed().toLongLong(&ok);
    // Text that is not a number, or a number within the range, gets the spin box's own handling.
    if (!ok || (v >= minimum() && v <= maximum())) return QSpinBox::fixup(input);
    const int wziety = v < minimum() ? minimum() : maximum();
    const QString komunikat = QStringLiteral("Port %1 jest poza zakresem od %2 do %3 - ustawiono %4.")
                                  .arg(input.trimmed()).arg(minimum()).arg(maximum()).arg(wziety);
    input = QString::number(wziety);
    // Told after the box has taken the value, not in the middle of its editing.
    QTimer::singleShot(0, [komunikat] { zadaj_pytanie(false, komunikat, 14, false); });
  }
};

QSpinBox* port(QWidget* rodzic, const char* nazwa, int od, int do_) {
  auto* s = nazwany(new PolePortu(rodzic), nazwa);
  s->setRange(od, do_);
  return s;
}

// A VAT letter box: the letters fiscal printers mark their rates with, typed in upper case;
// any other character is refused with a word why.
class LiteraVat final : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Filters only key presses; keys without printable text pass on, so moving, deleting and
  // shortcuts still work in the box.
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::KeyPress) return false;
    auto* pole = static_cast<QLineEdit*>(o);
    const QString t = static_cast<QKeyEvent*>(e)->text();
    if (t.isEmpty() || !t.at(0).isPrint()) return false;  // moving, deleting, shortcuts
    const QChar c = t.at(0).toUpper();
    // A letter from A to G, in either case, replaces the whole text ('b' gives "B");
    // multi-character key text is refused like any other character.
    if (t.size() == 1 && c >= QLatin1Char('A') && c <= QLatin1Char('G')) {
      pole->setText(QString(c));
    } else {
      zadaj_pytanie(false, QStringLiteral("\"%1\" nie jest literą stawki VAT: drukarki fiskalne oznaczają stawki literami od A do G.").arg(t),
                    14, false);
    }
    // The key is always consumed here, since an accepted letter was already written into the box.
    return true;
  }
};

QLineEdit* tekst(QWidget* rodzic, const char* nazwa, int dlugosc) {
  auto* e = nazwany(new QLineEdit(rodzic), nazwa);
  e->setMaxLength(dlugosc);
  return e;
}

QCheckBox* pole(QWidget* rodzic, const char* nazwa, const QString& napis) {
  return nazwany(new QCheckBox(napis, rodzic), nazwa);
}

QLineEdit* adres_ip(QWidget* rodzic, const char* nazwa) {
  auto* e = nazwany(new QLineEdit(rodzic), nazwa);
  // Allows a partial address while typing: up to three octets with dots, then an optional last
  // octet, each from 0 to 255, so "192.168." is accepted as it stands.
  static const QRegularExpression ipv4(QStringLiteral(
      "^((25[0-5]|2[0-4]\\d|1?\\d?\\d)\\.){0,3}(25[0-5]|2[0-4]\\d|1?\\d?\\d)?$"));
  e->setValidator(new QRegularExpressionValidator(ipv4, e));
  return e;
}

}  // namespace

QString wpis_portu(const QString& nazwa, const QString& kolor) {
  // Produces an HTML paragraph in the given colour with the escaped name, followed by an HTML
  // comment carrying the raw name after "[@NAZWA:", which the port list later reads back. "COM1"
  // in "clBlack" gives <p><font color="clBlack">COM1</font></p><!--[@NAZWA:COM1]-->.
  return QStringLiteral("<p><font color=\"%1\">%2</font></p><!--[@NAZWA:%3]-->").arg(kolor, nazwa.toHtmlEscaped(), nazwa);
}

void lista_portow_com(QStringList& lista) {
  // Appends to the list without clearing it, one black entry per serial port path.
  for (const QString& p : platform::io::serialPortPaths()) lista << wpis_portu(p, QStringLiteral("clBlack"));
}

Tust::Tust(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tust"));
  setFixedSize(800, 677);
  wyglad_ustawien(this, QStringLiteral("Tust{background:#dce8f5;} QLabel#tytul{background:#1f4e8c;color:white;}"));
  // Read anew each time the dialog is built; wczytaj_stan_stanowiska shows it in blok_par.
  paragon_ukryty = odczytaj_b(kOstreliaPXD, QStringLiteral("BlokowanieWystawianiaParagonow"), false);

  auto* glowny = new QVBoxLayout(this);
  glowny->setContentsMargins(0, 0, 0, 6);
  glowny->setSpacing(4);
  tytul = nazwany(new QLabel(QStringLiteral("USTAWIENIA PXD"), this), "tytul");
  QFont ft = font();
  ft.setPixelSize(20);
  ft.setBold(true);
  tytul->setFont(ft);
  tytul->setAlignment(Qt::AlignCenter);
  tytul->setFixedHeight(34);
  glowny->addWidget(tytul);

  strony = nazwany(new QTabWidget(this), "strony");
  Podstawowe = zbuduj_podstawowe();
  Dodatkowe = zbuduj_dodatkowe();
  Fiskalne = zbuduj_fiskalne();
  strony->addTab(Podstawowe, QStringLiteral("Podstawowe"));
  strony->addTab(Dodatkowe, QStringLiteral("Dodatkowe"));
  strony->addTab(Fiskalne, QStringLiteral("Urządzenie fiskalizujące"));
  auto* srodek = new QHBoxLayout;
  srodek->setContentsMargins(6, 0, 6, 0);
  srodek->addWidget(strony);
  glowny->addLayout(srodek, 1);

  auto* dol = new QHBoxLayout;
  dol->setContentsMargins(6, 0, 6, 0);
  kategorie = przycisk_ustawien(this, QStringLiteral("kategorie"), QStringLiteral("KATEGORIE"));
  stoliki = przycisk_ustawien(this, QStringLiteral("stoliki"), QStringLiteral("STOLIKI"));
  dol->addWidget(kategorie);
  dol->addWidget(stoliki);
  // Image1 confirms through Image1Click and Image2 cancels through Image2Click.
  dodaj_anuluj_i_zatwierdz(this, dol, Image2, Image1);
  glowny->addLayout(dol);

  connect(Image1, &QPushButton::clicked, this, &Tust::Image1Click);
  connect(Image2, &QPushButton::clicked, this, &Tust::Image2Click);
  connect(kategorie, &QPushButton::clicked, this, &Tust::kategorieClick);
  connect(stoliki, &QPushButton::clicked, this, &Tust::stolikiClick);
  connect(fpnk, &QCheckBox::toggled, this, &Tust::fpnkClick);
  connect(dffirmy, &QComboBox::currentIndexChanged, this, &Tust::dffirmyChange);
  connect(dfRodz, &QComboBox::currentIndexChanged, this, &Tust::dfRodzChange);
  connect(dfInterfejs, &QComboBox::currentIndexChanged, this, &Tust::dfInterfejsChange);
  // Typed text changes the interface as well, so typing ETHERNET shows the host fields just as
  // choosing it does.
  connect(dfInterfejs, &QComboBox::editTextChanged, this, &Tust::dfInterfejsChange);
  connect(HTMLButton7, &QPushButton::clicked, this, &Tust::HTMLButton7Click);
  connect(tp_protokol, &QComboBox::currentIndexChanged, this, &Tust::tp_protokolChange);
  // The filter records the protocol index when the box gains focus, which tp_protokolChange
  // compares against.
  tp_protokol->installEventFilter(this);

  strony->setCurrentIndex(0);
  devices::TListaRodzajow rodzaje;
  devices::ListaRodzajowDrukarek(rodzaje);
  wczytywanie_ = true;
  for (const auto& [html, rodzaj] : rodzaje) {
    // The shown text is the plain text of each kind's HTML, with whitespace collapsed; the kind's
    // value is the item data and the HTML is kept under kWpis.
    dfRodz->addItem(platform::ui::htmlPlainText(html).simplified(), rodzaj);
    dfRodz->setItemData(dfRodz->count() - 1, html, kWpis);
  }
  wczytywanie_ = false;
}

Tust::~Tust() = default;

QWidget* Tust::zbuduj_podstawowe() {
  // Pages are made without a parent; addTab gives them one.
  auto* s = new QWidget;
  s->setObjectName(QStringLiteral("Podstawowe"));
  auto* g = new QGridLayout(s);
  g->setVerticalSpacing(4);
  komp_nazwa = tekst(s, "komp_nazwa", 50);
  uslugi = nazwany(new QComboBox(s), "uslugi");
  towary = nazwany(new QComboBox(s), "towary");
  bar = tekst(s, "bar", 4);
  nkwb = liczba(s, "nkwb", 0, 9);
  dzwoniki = liczba(s, "dzwoniki", 0, 9);
  rs = liczba(s, "rs", 0, 200);
  rs->setPrefix(QStringLiteral("+"));
  rs->setSuffix(QStringLiteral("%"));
  prefixfv = nazwany(new QComboBox(s), "prefixfv");
  drukarka_rozl = nazwany(new QComboBox(s), "drukarka_rozl");
  drukarka_rozl_kopii = liczba(s, "drukarka_rozl_kopii", 0, 9);
  drukarka_rozl_podglad = pole(s, "drukarka_rozl_podglad", QStringLiteral("podgląd"));

  g->addWidget(etykieta(QStringLiteral("Nazwa komputera:"), s), 0, 0);
  g->addWidget(komp_nazwa, 0, 1, 1, 3);
  g->addWidget(etykieta(QStringLiteral("Magazyn usług:"), s), 1, 0);
  g->addWidget(uslugi, 1, 1, 1, 3);
  g->addWidget(etykieta(QStringLiteral("Magazyn towarów:"), s), 2, 0);
  g->addWidget(towary, 2, 1, 1, 3);
  g->addWidget(etykieta(QStringLiteral("Bar:"), s), 3, 0);
  g->addWidget(bar, 3, 1);
  g->addWidget(etykieta(QStringLiteral("Numer komputera w barze:"), s), 3, 2);
  g->addWidget(nkwb, 3, 3);
  g->addWidget(etykieta(QStringLiteral("Ilość dzwonków w kuchni:"), s), 4, 0);
  g->addWidget(dzwoniki, 4, 1);
  g->addWidget(etykieta(QStringLiteral("Obsługa pokoju:"), s), 4, 2);
  g->addWidget(rs, 4, 3);
  g->addWidget(etykieta(QStringLiteral("Wymuś prefix sprzedaży tego komputera: "), s), 5, 0);
  g->addWidget(prefixfv, 5, 1, 1, 3);
  g->addWidget(etykieta(QStringLiteral("Drukarka rozliczenia sprzedaży: "), s), 6, 0);
  g->addWidget(drukarka_rozl, 6, 1);
  g->addWidget(etykieta(QStringLiteral("Kopii:"), s), 6, 2);
  auto* kopie = new QHBoxLayout;
  kopie->addWidget(drukarka_rozl_kopii);
  kopie->addWidget(drukarka_rozl_podglad);
  g->addLayout(kopie, 6, 3);

  blok_par = pole(s, "blok_par", QStringLiteral("blokowanie wystawiania paragonów"));
  blok_sta = pole(s, "blok_sta", QStringLiteral("blokowanie stacji klienckiej"));
  pikkddk = pole(s, "pikkddk", QStringLiteral("pokazuj inicjały kelnerów którzy dodawali pozycje do stolika"));
  basen = pole(s, "basen", QStringLiteral("przenoszenie rachunku do obsługi basenu"));
  fpnk = pole(s, "fpnk", QStringLiteral("drukarka fiskalna podłaczona do tego komputera"));
  npor = pole(s, "npor", QStringLiteral("nie pokazuj okna reszty przy płatności gotówką"));
  rozl_stol = pole(s, "rozl_stol", QStringLiteral("blokada wyjścia/rozliczenia gdy stoliki są nierozliczone"));
  int w = 7;
  // The checkboxes take rows 7 to 13 across all four columns; the stretch below them keeps them at
  // the top.
  for (QCheckBox* c : {blok_par, blok_sta, pikkddk, basen, fpnk, npor, rozl_stol}) g->addWidget(c, w++, 0, 1, 4);
  g->setColumnStretch(1, 1);
  g->setColumnStretch(3, 1);
  g->setRowStretch(w, 1);
  return s;
}

QWidget* Tust::zbuduj_dodatkowe() {
  auto* s = new QWidget;
  s->setObjectName(QStringLiteral("Dodatkowe"));
  auto* v = new QVBoxLayout(s);
  v->setSpacing(4);

  auto* gp = new QGroupBox(QStringLiteral(" Domyślna przyczyna usuwania / edytowania zamówień : "), s);
  auto* lp = new QGridLayout(gp);
  lp->setVerticalSpacing(2);
  for (int i = 0; i < 4; ++i) {
    // Made unnamed, then named przycz1 to przycz4 to match the reason's number.
    przycz[static_cast<size_t>(i)] = tekst(gp, "", 50);
    przycz[static_cast<size_t>(i)]->setObjectName(QStringLiteral("przycz%1").arg(i + 1));
    lp->addWidget(etykieta(QStringLiteral("Tekst nr %1 :").arg(i + 1), gp), i, 0);
    lp->addWidget(przycz[static_cast<size_t>(i)], i, 1);
  }
  v->addWidget(gp);

  auto* gr = new QGroupBox(QStringLiteral(" Czytnik kart RFID: "), s);
  auto* lr = new QHBoxLayout(gr);
  com_rfid = nazwany(new QComboBox(gr), "com_rfid");
  rfid_com_szybkosc = nazwany(new QComboBox(gr), "rfid_com_szybkosc");
  lr->addWidget(etykieta(QStringLiteral("Port:"), gr));
  lr->addWidget(com_rfid, 2);
  lr->addWidget(etykieta(QStringLiteral("Prędkość:"), gr));
  lr->addWidget(rfid_com_szybkosc, 1);
  v->addWidget(gr);

  pkdnk = pole(s, "pkdnk", QStringLiteral("potwierdzaj kartą dodawanie na koszyk"));
  wydr_kuch = pole(s, "wydr_kuch", QStringLiteral("obsługuj wydruki na kuchnię z tabletów"));
  v->addWidget(pkdnk);
  v->addWidget(wydr_kuch);

  auto* gt = new QGroupBox(QStringLiteral("Terminal kart płatniczych:"), s);
  auto* lt = new QGridLayout(gt);
  tp_IP = adres_ip(gt, "tp_IP");
  tp_port = port(gt, "tp_port", 0, 65535);
  tp_protokol = nazwany(new QComboBox(gt), "tp_protokol");
  tp_dane = nazwany(new QLineEdit(gt), "tp_dane");
  lt->addWidget(etykieta(QStringLiteral("Adres IP:"), gt), 0, 0);
  lt->addWidget(tp_IP, 0, 1);
  lt->addWidget(etykieta(QStringLiteral("Port:"), gt), 0, 2);
  lt->addWidget(tp_port, 0, 3);
  lt->addWidget(etykieta(QStringLiteral("Protokół:"), gt), 1, 0);
  lt->addWidget(tp_protokol, 1, 1);
  lt->addWidget(tp_dane, 1, 2, 1, 2);
  lt->setColumnStretch(1, 1);
  lt->setColumnStretch(3, 1);
  v->addWidget(gt);
  v->addStretch(1);

  wypelnij_stala(rfid_com_szybkosc, {"2400", "4800", "9600", "19200", "115200"});
  // The empty first protocol means no terminal; choosing it sets the port to 0 in
  // tp_protokolChange.
  wypelnij_stala(tp_protokol, {"", "POLCARD", "PAYTEL", "PeP"});
  return s;
}

QWidget* Tust::zbuduj_fiskalne() {
  auto* s = new QWidget;
  s->setObjectName(QStringLiteral("Fiskalne"));
  auto* v = new QVBoxLayout(s);
  auto* gd = new QGroupBox(QStringLiteral(" Drukarka fiskalna: "), s);
  auto* g = new QGridLayout(gd);
  g->setVerticalSpacing(4);
  dffirmy = nazwany(new QComboBox(gd), "dffirmy");
  dfRodz = nazwany(new QComboBox(gd), "dfRodz");
  dfInterfejs = nazwany(new QComboBox(gd), "dfInterfejs");
  // The list holds the ports present now; any other can be typed.
  dfInterfejs->setEditable(true);
  // A typed port is not added to the list; wartosc_portu reads it from the box's text.
  dfInterfejs->setInsertPolicy(QComboBox::NoInsert);
  lSzybkosc = nazwany(etykieta(QStringLiteral("Prędkość:"), gd), "lSzybkosc");
  dfSzybkosc = nazwany(new QComboBox(gd), "dfSzybkosc");
  dfEthIP = adres_ip(gd, "dfEthIP");
  lEthPort = nazwany(etykieta(QStringLiteral("Port:"), gd), "lEthPort");
  dfEthPort = port(gd, "dfEthPort", 1, 65000);
  okntk = pole(gd, "okntk", QStringLiteral("otwieraj kasetkę na tym komputerze"));
  dpgnp = pole(gd, "dpgnp", QStringLiteral("drukuj potwierdzenie na drukarce fiskalnej gdy na pokój"));
  g->addWidget(etykieta(QStringLiteral("Firma:"), gd), 0, 0);
  g->addWidget(dffirmy, 0, 1, 1, 3);
  g->addWidget(etykieta(QStringLiteral("Rodzaj:"), gd), 1, 0);
  g->addWidget(dfRodz, 1, 1, 1, 3);
  g->addWidget(etykieta(QStringLiteral("Interfejs:"), gd), 2, 0);
  g->addWidget(dfInterfejs, 2, 1, 1, 3);
  g->addWidget(lSzybkosc, 3, 0);
  g->addWidget(dfSzybkosc, 3, 1);
  // The speed box and the IP box share row 3, column 1, and dfInterfejsChange shows one of them.
  g->addWidget(dfEthIP, 3, 1);
  g->addWidget(lEthPort, 3, 2);
  g->addWidget(dfEthPort, 3, 3);
  g->addWidget(okntk, 4, 0, 1, 4);
  g->addWidget(dpgnp, 5, 0, 1, 4);
  g->setColumnStretch(1, 2);
  g->setColumnStretch(3, 1);
  v->addWidget(gd);

  auto* gv = new QGroupBox(QStringLiteral(" Kody stawek VAT dla drukarki: "), s);
  auto* lv = new QGridLayout(gv);
  struct Stawka {
    QLineEdit** pole;
    const char* nazwa;
    const char* napis;
  };
  // Ten letter boxes, five to a row, each as a label and box pair: index 7 lands in row 1, columns
  // 4 and 5, which leaves row 2 for the read button.
  const Stawka stawki[] = {{&sv_n, "sv_n", "n.ob."}, {&sv_z, "sv_z", "zw."},  {&sv_0, "sv_0", "0%"},
                           {&sv_3, "sv_3", "3%"},    {&sv_5, "sv_5", "5%"},   {&sv_7, "sv_7", "7%"},
                           {&sv_8, "sv_8", "8%"},    {&sv_22, "sv_22", "22%"}, {&sv_23, "sv_23", "23%"},
                           {&sv_nn, "sv_nn", "nie znana"}};
  int i = 0;
  for (const Stawka& st : stawki) {
    *st.pole = tekst(gv, st.nazwa, 1);
    (*st.pole)->installEventFilter(new LiteraVat(*st.pole));
    (*st.pole)->setFixedWidth(40);
    lv->addWidget(etykieta(QString::fromUtf8(st.napis), gv), i / 5, (i % 5) * 2);
    lv->addWidget(*st.pole, i / 5, (i % 5) * 2 + 1);
    ++i;
  }
  HTMLButton7 = nazwany(new QPushButton(QStringLiteral("Odczytaj stawek z drukarki fiskalnej"), gv), "HTMLButton7");
  HTMLButton7->setMinimumHeight(36);
  lv->addWidget(HTMLButton7, 2, 0, 1, 10);
  v->addWidget(gv);
  v->addStretch(1);
  wypelnij_stala(dfSzybkosc, {"4800", "9600", "19200", "115200"});
  return s;
}

void Tust::showEvent(QShowEvent* event) {
  // FormShow runs only on the first show, so edits made before a later show are kept.
  TouchDialog::showEvent(event);
  if (!pokazany_) {
    pokazany_ = true;
    FormShow();
  }
}

bool Tust::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (obiekt == tp_protokol && zdarzenie->type() == QEvent::FocusIn) tp_protokolEnter();
  // The filter only observes the focus and never consumes an event.
  return TouchDialog::eventFilter(obiekt, zdarzenie);
}

// --- Showing ---

void Tust::FormShow() {
  // The flag stays set until each control holds its stored value, so the company and protocol
  // handlers do not treat loading as an edit.
  wczytywanie_ = true;
  otworz_zapytania();
  const int firma = odczytaj_i(kOstreliaPXD, QStringLiteral("DrukarkaZarejestrowanaDoFirmy"), 1);
  // The company defaults to 1; an id missing from the list leaves nothing selected, and firmadf
  // then becomes -1.
  dffirmy->setCurrentIndex(dffirmy->findData(firma, kWartosc));
  firmadf = zwroc_obiekt_combo(dffirmy, -1);
  wczytaj_drukarke_fiskalna(firmadf);
  wczytaj_stan_stanowiska();
  // Without DM1 the station id stands in for the computer's description.
  pokaz_caly_tekst(komp_nazwa, DM1 ? DM1->zwroc_opis_komputera(id_stacji) : id_stacji);
  wczytaj_rejestr();
  wczytywanie_ = false;
  komp_nazwa->setFocus();
  // With the flag cleared, these set the fiscal page's visibility and the kind-dependent checkbox
  // once for the values just loaded.
  fpnkClick();
  dfRodzChange();
}

void Tust::otworz_zapytania() {
  platform::db::Connection* baza = baza_glowna();
  // Without a connection nothing is filled and the error goes to the caller of the show.
  if (!baza) throw DbError::notConnected();
  // Read-only, read-committed and without waiting; the transaction is held in tran_ for the rest
  // of the dialog's life.
  tran_ = std::make_unique<Transaction>(*baza, TransactionOptions().read().readCommitted().recVersion().nowait());
  tran_->start();
  Query q(*tran_);
  // Each query closes the previous one first and is positioned on its first row.
  auto otworz = [&q](const QString& sql) {
    q.close();
    q.setSql(sql);
    q.open();
    q.first();
  };

  otworz(QStringLiteral("select NAZWA, ID from  MAGAZYNY_SPIS where TYP= 'U' order by NAZWA"));
  uslugi->clear();
  for (; !q.eof(); q.next()) uslugi->addItem(q.fieldByName("NAZWA").toString(), q.fieldByName("ID").toInt());
  // A stored warehouse id that is not listed leaves the box unselected, and sprawdz_dane then
  // refuses to save.
  uslugi->setCurrentIndex(uslugi->findData(magazyn_uslug));

  otworz(QStringLiteral("select NAZWA, FIRMA, ID from  MAGAZYNY_SPIS where TYP= 'Z' or TYP= 'M' order by NAZWA"));
  towary->clear();
  for (; !q.eof(); q.next()) {
    towary->addItem(q.fieldByName("NAZWA").toString(), q.fieldByName("ID").toInt());
    // An empty company reads as 0, as the program has always stored it.
    towary->setItemData(towary->count() - 1, q.fieldByName("FIRMA").isNull() ? 0 : q.fieldByName("FIRMA").toInt(), kFirma);
  }
  towary->setCurrentIndex(towary->findData(magazyn_towarow));

  // Each register shows as its code followed by " -  " and its name, or the code alone when the
  // name is null; four register codes are left out, and the value is the trimmed code.
  otworz(QStringLiteral(
      "select (REJESTR || coalesce(' -  ' || NAZWA, '')) as NAZWA, REJESTR from FK_REJETRY "
      "where REJESTR <> 'ZL' and REJESTR <> 'DF' and REJESTR <> 'PR' and REJESTR <>  'PF' order by NAZWA"));
  prefixfv->clear();
  // The empty first entry means no forced prefix and is what an empty stored value selects.
  dodaj_wpis(prefixfv, QString(), QString(), Qt::black, false);
  for (; !q.eof(); q.next())
    dodaj_wpis(prefixfv, q.fieldByName("NAZWA").toString(), q.fieldByName("REJESTR").toString().trimmed(), Qt::black, false);

  otworz(QStringLiteral("select ID, NAZWA_KROTKA from FIRMA order by ID"));
  dffirmy->clear();
  for (; !q.eof(); q.next()) dffirmy->addItem(q.fieldByName("NAZWA_KROTKA").toString(), q.fieldByName("ID").toInt());
  q.close();
}

void Tust::wczytaj_stan_stanowiska() {
  // The station's table number is kept negated: a stored -3 shows as 3 and is saved back as -3.
  nkwb->setValue(-stolik_stanowiska);
  bar->setText(::bar.trimmed());
  blok_par->setChecked(paragon_ukryty);
  blok_sta->setChecked(blokowanie_stacji_klienckiej);
  pikkddk->setChecked(pokazuj_kelnerow_przy_stolikach);
  npor->setChecked(nie_pokazuj_okna_reszty);
  dzwoniki->setValue(ilosc_dzwonkow_kuchnia);
  rs->setValue(rooms_service);
}

void Tust::wczytaj_rejestr() {
  // A series no longer among the registers is left unselected, so confirming clears it.
  prefixfv->setCurrentIndex(
      prefixfv->findData(odczytaj(QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), QString()).trimmed(), kWartosc));
  for (int i = 0; i < 4; ++i)
    pokaz_caly_tekst(przycz[static_cast<size_t>(i)],
        odczytaj(kOstreliaPXD, QStringLiteral("TextPrzyczyna%1").arg(i + 1), QString::fromUtf8(kDomyslnePrzyczyny[i])));

  // "COM1" to "COM9" as the readers everywhere know them (each opens its device), then the
  // other ports of this computer.
  com_rfid->clear();
  dodaj_wpis(com_rfid, QString(), QString(), Qt::black, false);
  QStringList urzadzenia_com;
  for (int i = 1; i <= 9; ++i) {
    const QString com = QStringLiteral("COM%1").arg(i);
    dodaj_wpis(com_rfid, com, com, Qt::black, false);
    // The tooltip shows the device that the COM name opens on this computer.
    com_rfid->setItemData(com_rfid->count() - 1, platform::io::serialDevicePath(com), Qt::ToolTipRole);
    urzadzenia_com << platform::io::serialDevicePath(com);
  }
  for (const QString& p : platform::io::serialPortPaths())
    if (!urzadzenia_com.contains(p)) dodaj_wpis(com_rfid, p, p, Qt::black, false);
  wybierz_lub_dodaj(com_rfid, odczytaj(kProgram, QStringLiteral("PortSzeregowyCzytnikaRFID"), QString()));
  wybierz_lub_dodaj(rfid_com_szybkosc, predkosc(odczytaj(kProgram, QStringLiteral("PredkoscPortuCzytnikaRFID"), QString())));

  wczytaj_terminal();
  basen->setChecked(odczytaj_b(kOstreliaPXD, QStringLiteral("PrzenoszenieNaBasen"), false));
  pkdnk->setChecked(odczytaj_b(QStringLiteral("Sprzedaz"), QStringLiteral("PotwierdzajKoszykCzytnikiem"), false));
  rozl_stol->setChecked(odczytaj_b(kOstreliaPXD, QStringLiteral("SprawdzanieRozliczeniaStolikow"), false));

  drukarka_rozl->clear();
  dodaj_wpis(drukarka_rozl, QString(), QString(), Qt::black, false);
  for (const QString& p : platform::printers::printerNames()) dodaj_wpis(drukarka_rozl, p, p, Qt::black, false);
  // The system's default printer is looked up only when nothing is stored.
  const std::optional<QString> drukarka =
      platform::settings::Registry(platform::settings::Registry::Root::CurrentUser)
          .readValue(platform::settings::Registry::joinKey(kKlucz, kOstreliaPXD), QStringLiteral("DrukarkaRozliczenie"));
  // An empty stored string selects the empty entry, meaning no printer; only a missing value falls
  // back to the default printer.
  wybierz_lub_dodaj(drukarka_rozl, drukarka ? *drukarka : zwroc_domyslna_drukarke());
  drukarka_rozl_kopii->setValue(odczytaj_i(kOstreliaPXD, QStringLiteral("DrukarkaRozliczenieKopii"), 1));
  drukarka_rozl_podglad->setChecked(odczytaj_b(kOstreliaPXD, QStringLiteral("DrukarkaRozliczeniePodglad"), true));
  wydr_kuch->setChecked(odczytaj_b(kOstreliaPXD, QStringLiteral("TabletWydruk"), false));
}

void Tust::wczytaj_terminal() {
  tp_IP->setText(odczytaj(kProgram, QStringLiteral("TerminalKartPlatniczychIP"), QStringLiteral("0.0.0.0")));
  tp_port->setValue(odczytaj_i(kProgram, QStringLiteral("TerminalKartPlatniczychPORT"), 0));
  // The flag keeps tp_protokolChange from overwriting the stored port with the chosen protocol's
  // default; its old value is restored because FormShow already holds it set.
  const bool bylo = wczytywanie_;
  wczytywanie_ = true;
  wybierz_lub_dodaj(tp_protokol, odczytaj(kProgram, QStringLiteral("TerminalKartPlatniczychProtokol"), QString()));
  wczytywanie_ = bylo;
  // Recording the loaded index means a change is counted only once the operator picks another
  // protocol.
  protokol_zapamietany_ = tp_protokol->currentIndex();
  tp_dane->setText(odczytaj(kProgram, QStringLiteral("TerminalKartPlatniczychDane"), QString()));
  // The extra data field belongs only to the protocol that asks for it, as in tp_protokolChange.
  tp_dane->setVisible(tp_protokol->currentText() == QLatin1String("PeP"));
}

// --- The fiscal printer of a company ---

void Tust::wczytaj_drukarke_fiskalna(int firma) {
  const bool bylo = wczytywanie_;
  wczytywanie_ = true;
  auto n = [firma](const char* nazwa) { return nazwa_firmy(nazwa, firma); };
  fpnk->setChecked(odczytaj_b(kDrukarkaFiskalna, n("FiskalizujParagonyNaTymKomputerze_"), false));
  okntk->setChecked(odczytaj_b(kDrukarkaFiskalna, n("OtwierajKasetkeNaTymKomputerze_"), false));
  dpgnp->setChecked(odczytaj_b(kDrukarkaFiskalna, n("DrukujPotwierdznieGdyNaPokoj_"), false));
  const int rodzaj = dfRodz->findData(odczytaj_i(kDrukarkaFiskalna, n("RodzajDrukarki_"), 0));
  // A stored kind that is not listed falls back to the first kind.
  dfRodz->setCurrentIndex(rodzaj >= 0 ? rodzaj : (dfRodz->count() > 0 ? 0 : -1));
  wypelnij_interfejsy(odczytaj(kDrukarkaFiskalna, n("PortDrukarkiFiskalnej_"), QString()));
  wybierz_lub_dodaj(dfSzybkosc, predkosc(odczytaj(kDrukarkaFiskalna, n("PortDrukarkiFiskalnejSzybkosc_"), QString())));
  dfEthPort->setValue(odczytaj_i(kDrukarkaFiskalna, n("PortDrukarkiFiskalnejEthPort_"), 1000));
  dfEthIP->setText(odczytaj(kDrukarkaFiskalna, n("PortDrukarkiFiskalnejEthIP_"), QStringLiteral("0.0.0.0")));
  const std::pair<QLineEdit*, const char*> litery[] = {
      {sv_n, "StawkaNieObjeta_"}, {sv_z, "StawkaZwolniona_"}, {sv_0, "StawkaZero_"}, {sv_3, "Stawka3_"},
      {sv_5, "Stawka5_"},         {sv_7, "Stawka7_"},         {sv_8, "Stawka8_"},    {sv_22, "Stawka22_"},
      {sv_23, "Stawka23_"},       {sv_nn, "StawkaNieZnana_"}};
  const char* domyslne[] = {"E", "E", "D", "C", "C", "B", "B", "A", "A", "A"};
  int i = 0;
  // Unstored letters default per box, from "E" for sv_n and sv_z down to "A" for sv_22, sv_23 and
  // sv_nn.
  for (const auto& [pole, nazwa] : litery) pole->setText(odczytaj(kDrukarkaFiskalna, n(nazwa), QString::fromLatin1(domyslne[i++])));
  wczytywanie_ = bylo;
  // Runs after the flag is restored, so the kind-dependent checkbox follows the loaded kind.
  dfRodzChange();
}

void Tust::wypelnij_interfejsy(const QString& port) {
  const bool bylo = wczytywanie_;
  wczytywanie_ = true;
  // A stored "COMn" is the device it opens here.
  const QString nazwa = platform::io::serialDevicePath(port);
  QStringList wpisy;
  lista_portow_com(wpisy);
  dfInterfejs->clear();
  auto dodaj = [this](const QString& wpis, const QString& kolor, bool dodatkowy) {
    const QString n = zwroc_znacznik_string(wpis, QStringLiteral("[@NAZWA:"), QString());
    dodaj_wpis(dfInterfejs, n, n, kolor_wpisu(kolor), dodatkowy);
    dfInterfejs->setItemData(dfInterfejs->count() - 1, wpis, kWpis);
  };
  for (const QString& w : wpisy) dodaj(w, QStringLiteral("clBlack"), false);
  // A configured port absent from this computer stays listed in red, by its exact name.
  if (!nazwa.isEmpty() && nazwa != kEthernet && dfInterfejs->findData(nazwa, kWartosc) < 0)
    dodaj(wpis_portu(nazwa, QStringLiteral("clRed")), QStringLiteral("clRed"), true);
  dodaj(wpis_portu(kEthernet, QStringLiteral("clBlue")), QStringLiteral("clBlue"), false);
  QStringList lista;
  for (int i = 0; i < dfInterfejs->count(); ++i) lista << dfInterfejs->itemData(i, kWpis).toString();
  // The entry is found by its marker. Because the ETHERNET entry always exists, an empty or
  // unmatched port selects the first entry.
  int i = nazwa.isEmpty() ? -1 : znajdz_po_znaczniku(lista, QStringLiteral("[@NAZWA:"), nazwa);
  if (i < 0 && dfInterfejs->count() > 0) i = 0;
  dfInterfejs->setCurrentIndex(i);
  // Remembers the port exactly as stored, so leaving its entry chosen saves it unchanged.
  zapamietaj_zapisana(dfInterfejs, port);
  wczytywanie_ = bylo;
  dfInterfejsChange();
}

void Tust::zapisz_drukarke_fiskalna(int firma) {
  auto n = [firma](const char* nazwa) { return nazwa_firmy(nazwa, firma); };
  zapisz_rej_bool(kKlucz, kDrukarkaFiskalna, n("FiskalizujParagonyNaTymKomputerze_"), fpnk->isChecked());
  zapisz_rej_bool(kKlucz, kDrukarkaFiskalna, n("OtwierajKasetkeNaTymKomputerze_"), okntk->isChecked());
  zapisz_rej_bool(kKlucz, kDrukarkaFiskalna, n("DrukujPotwierdznieGdyNaPokoj_"), dpgnp->isChecked());
  // No port chosen stores nothing the driver could mistake for a port.
  zapisz_rej_string(kKlucz, kDrukarkaFiskalna, n("PortDrukarkiFiskalnej_"), wartosc_portu(dfInterfejs));
  zapisz_rej_string(kKlucz, kDrukarkaFiskalna, n("PortDrukarkiFiskalnejSzybkosc_"), wartosc_combo(dfSzybkosc));
  zapisz_rej_integer(kKlucz, kDrukarkaFiskalna, n("PortDrukarkiFiskalnejEthPort_"), dfEthPort->value());
  zapisz_rej_string(kKlucz, kDrukarkaFiskalna, n("PortDrukarkiFiskalnejEthIP_"), dfEthIP->text());
  // -1 is stored when no kind is selected.
  zapisz_rej_integer(kKlucz, kDrukarkaFiskalna, n("RodzajDrukarki_"), zwroc_obiekt_combo(dfRodz, -1));
  const std::pair<QLineEdit*, const char*> litery[] = {
      {sv_n, "StawkaNieObjeta_"}, {sv_z, "StawkaZwolniona_"}, {sv_0, "StawkaZero_"},    {sv_3, "Stawka3_"},
      {sv_7, "Stawka7_"},         {sv_22, "Stawka22_"},       {sv_nn, "StawkaNieZnana_"}, {sv_5, "Stawka5_"},
      {sv_8, "Stawka8_"},         {sv_23, "Stawka23_"}};
  // The letters are written trimmed; the order of the pairs does not matter, since each box has
  // its own key.
  for (const auto& [pole, nazwa] : litery) zapisz_rej_string(kKlucz, kDrukarkaFiskalna, n(nazwa), pole->text().trimmed());
}

void Tust::dffirmyChange() {
  if (wczytywanie_) return;
  // The shown values belong to the old company until this saves them, so switching companies keeps
  // edits made for each one.
  if (firmadf >= 0) zapisz_drukarke_fiskalna(firmadf);
  const int nowa = zwroc_obiekt_combo(dffirmy, -1);
  wczytaj_drukarke_fiskalna(nowa);
  firmadf = nowa;
  // The fiscal page's visibility then follows the new company's checkbox.
  fpnkClick();
}

void Tust::dfRodzChange() {
  // The checkbox is shown only for the printer kind whose value is 3.
  dpgnp->setVisible(zwroc_obiekt_combo(dfRodz, -1) == 3);
}

void Tust::dfInterfejsChange() {
  // The port counts as network whether ETHERNET was chosen or typed; the speed label is reused as
  // "Host:" in front of the IP box.
  const bool siec = wartosc_portu(dfInterfejs) == kEthernet;
  dfSzybkosc->setVisible(!siec);
  dfEthIP->setVisible(siec);
  dfEthPort->setVisible(siec);
  lEthPort->setVisible(siec);
  lSzybkosc->setText(siec ? QStringLiteral("Host:") : QStringLiteral("Prędkość:"));
}

// The fiscal page is hidden, not removed, so its values are still saved on confirming.
void Tust::fpnkClick() { strony->setTabVisible(strony->indexOf(Fiskalne), fpnk->isChecked()); }

void Tust::HTMLButton7Click() {
  IOknoCzekania* czekanie = OknoCzekaniaSeam::current();
  // The wait window is optional; the guard below closes it on every return, including a failed
  // read.
  if (czekanie) czekanie->pokaz(9);
  struct Zamknij {
    IOknoCzekania* c;
    ~Zamknij() {
      if (c) c->zamknij();
    }
  } zamknij{czekanie};
  // The printer is reached with the port settings on the screen.
  zapisz_drukarke_fiskalna(firmadf);
  devices::TdrukarkaStawkiVAT stawki;
  if (!devices::OdczytajStawkiVatDrukarki(firmadf, stawki)) return;
  QLineEdit* const pola[] = {sv_n, sv_z, sv_0, sv_3, sv_5, sv_7, sv_8, sv_22, sv_23};
  // The read rates are indexed from 1: entry 1 goes to sv_n and entry 9 to sv_23. sv_nn is
  // cleared.
  for (size_t k = 0; k < std::size(pola); ++k) pola[k]->setText(stawki[k + 1]);
  sv_nn->clear();
}

// --- The card terminal ---

void Tust::tp_protokolEnter() { protokol_zapamietany_ = tp_protokol->currentIndex(); }

void Tust::tp_protokolChange() {
  // Ignores loading and reselecting the same entry, so a port the operator typed survives until
  // the protocol really changes.
  if (wczytywanie_ || tp_protokol->currentIndex() == protokol_zapamietany_) return;
  protokol_zapamietany_ = tp_protokol->currentIndex();
  const QString p = tp_protokol->currentText();
  if (p.isEmpty()) tp_port->setValue(0);
  else if (p == QLatin1String("POLCARD")) tp_port->setValue(8282);
  else if (p == QLatin1String("PAYTEL")) tp_port->setValue(5002);
  else if (p == QLatin1String("PeP")) {
    tp_port->setValue(5010);
    if (tp_IP->text().trimmed() == QLatin1String("0.0.0.0")) tp_IP->setText(QStringLiteral("255.255.255.255"));
  }
  tp_dane->setVisible(p == QLatin1String("PeP"));
}

void Tust::zapisz_terminal() {
  const QString ip = tp_IP->text().trimmed();
  zapisz_rej_string(kKlucz, kProgram, QStringLiteral("TerminalKartPlatniczychIP"), ip.isEmpty() ? QStringLiteral("0.0.0.0") : ip);
  zapisz_rej_integer(kKlucz, kProgram, QStringLiteral("TerminalKartPlatniczychPORT"), tp_port->value());
  zapisz_rej_string(kKlucz, kProgram, QStringLiteral("TerminalKartPlatniczychProtokol"), wartosc_combo(tp_protokol));
  zapisz_rej_string(kKlucz, kProgram, QStringLiteral("TerminalKartPlatniczychDane"), tp_dane->text());
}

// --- Checking and saving ---

void Tust::odmow(const QString& komunikat, QWidget* pole) {
  zadaj_pytanie(false, komunikat, 14, false);
  // Every field checked in sprawdz_dane is on the first page, so that page is brought forward
  // before the field gets focus.
  strony->setCurrentIndex(0);
  pole->setFocus();
}

// Checks run in the order of the first page, and the first failure stops the rest, with a message
// and focus on its field.
bool Tust::sprawdz_dane() {
  if (komp_nazwa->text().trimmed().isEmpty()) {
    odmow(QStringLiteral("Podaj nazwę komputera !"), komp_nazwa);
    return false;
  }
  // The database keeps the name in WIN1250: a character it lacks would fail the save.
  if (const QString obce = platform::cp1250::unencodable(komp_nazwa->text()); !obce.isEmpty()) {
    odmow(QStringLiteral("Nazwa komputera zawiera znaki, których baza nie przyjmie: %1").arg(obce), komp_nazwa);
    return false;
  }
  if (bar->text().trimmed().isEmpty()) {
    odmow(QStringLiteral("Podaj nazwę Baru !"), bar);
    return false;
  }
  if (uslugi->currentIndex() < 0) {
    odmow(QStringLiteral("Wybierz magazyn usług !"), uslugi);
    return false;
  }
  if (towary->currentIndex() < 0) {
    odmow(QStringLiteral("Wybierz magazyn towarów !"), towary);
    return false;
  }
  return true;
}

void Tust::zapisz_stan_stanowiska() {
  magazyn_uslug = uslugi->currentIndex() < 0 ? -1 : uslugi->currentData().toInt();
  if (towary->currentIndex() < 0) {
    magazyn_towarow = -1;
    // With no goods warehouse, the company falls back to 1.
    id_firmy = 1;
  } else {
    magazyn_towarow = towary->currentData().toInt();
    // The station's company is the one stored on the chosen goods warehouse entry.
    id_firmy = towary->currentData(kFirma).toInt();
  }
  stolik_stanowiska = -nkwb->value();
  ::bar = bar->text().trimmed();
  paragon_ukryty = blok_par->isChecked();
  blokowanie_stacji_klienckiej = blok_sta->isChecked();
  pokazuj_kelnerow_przy_stolikach = pikkddk->isChecked();
  nie_pokazuj_okna_reszty = npor->isChecked();
  ilosc_dzwonkow_kuchnia = dzwoniki->value();
  rooms_service = rs->value();
}

// Must follow zapisz_stan_stanowiska, since the company, the warehouses and the bar are written
// from the globals it sets; NumerStanowiska stores the positive box value, while the global is
// negated.
void Tust::zapisz_rejestr() {
  auto b = [](const char* n, bool v) { zapisz_rej_bool(kKlucz, kOstreliaPXD, QString::fromLatin1(n), v); };
  auto i = [](const char* n, int v) { zapisz_rej_integer(kKlucz, kOstreliaPXD, QString::fromLatin1(n), v); };
  auto s = [](const char* n, const QString& v) { zapisz_rej_string(kKlucz, kOstreliaPXD, QString::fromLatin1(n), v); };
  i("DrukarkaZarejestrowanaDoFirmy", zwroc_obiekt_combo(dffirmy, -1));
  b("BlokowanieWystawianiaParagonow", blok_par->isChecked());
  b("BlokowanieStacjiKlienckiej", blok_sta->isChecked());
  i("RoomsService", rs->value());
  i("Firma", id_firmy);
  i("MagazynTowarow", magazyn_towarow);
  i("MagazynUslug", magazyn_uslug);
  i("NumerStanowiska", nkwb->value());
  s("Bar", ::bar);
  i("IloscDzwonkowKuchnia", dzwoniki->value());
  b("PokazujKelnerowPrzyStolikach", pikkddk->isChecked());
  for (int k = 0; k < 4; ++k)
    zapisz_rej_string(kKlucz, kOstreliaPXD, QStringLiteral("TextPrzyczyna%1").arg(k + 1), przycz[static_cast<size_t>(k)]->text());
  zapisz_rej_string(kKlucz, kProgram, QStringLiteral("PortSzeregowyCzytnikaRFID"), wartosc_combo(com_rfid));
  zapisz_rej_string(kKlucz, kProgram, QStringLiteral("PredkoscPortuCzytnikaRFID"), wartosc_combo(rfid_com_szybkosc));
  zapisz_terminal();
  zapisz_rej_string(kKlucz, QStringLiteral("EdycjaFaktury"), QStringLiteral("WymusPrefix"), wartosc_combo(prefixfv).trimmed());
  b("PrzenoszenieNaBasen", basen->isChecked());
  b("NiePokazujOknaReszty", npor->isChecked());
  zapisz_rej_bool(kKlucz, QStringLiteral("Sprzedaz"), QStringLiteral("PotwierdzajKoszykCzytnikiem"), pkdnk->isChecked());
  b("SprawdzanieRozliczeniaStolikow", rozl_stol->isChecked());
  s("DrukarkaRozliczenie", wartosc_combo(drukarka_rozl));
  i("DrukarkaRozliczenieKopii", drukarka_rozl_kopii->value());
  b("DrukarkaRozliczeniePodglad", drukarka_rozl_podglad->isChecked());
  b("TabletWydruk", wydr_kuch->isChecked());
}

void Tust::zapisz_ini() {
  zapisz_stan_stanowiska();
  zapisz_rejestr();
  // The description is written only when it differs from the database's, and only when DM1 exists.
  if (DM1 && komp_nazwa->text() != DM1->zwroc_opis_komputera(id_stacji)) DM1->nadaj_opis_komputera(id_stacji, komp_nazwa->text());
}

void Tust::Image1Click() {
  if (!sprawdz_dane()) return;
  zapisz_ini();
  // The printer is saved for the company selected now; dffirmyChange keeps firmadf equal to it,
  // and with no company nothing is saved.
  const int firma = zwroc_obiekt_combo(dffirmy, -1);
  if (firma >= 0) zapisz_drukarke_fiskalna(firma);
  done(Confirmed);
}

void Tust::Image2Click() { done(Cancelled); }

void Tust::kategorieClick() {
  // The child dialogs are modal, and their results do not affect this dialog.
  Tust_poz w(this);
  w.exec();
}

void Tust::stolikiClick() {
  Tust_sto w(this);
  w.exec();
}
