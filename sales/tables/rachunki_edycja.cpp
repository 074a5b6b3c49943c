/*
 * Shows one room's 7-by-7 grid of table buttons, colours the tables that have basket lines, and
 * either opens a touched table's bill or hands its number back to a caller. Choosing a room sets
 * sala_przes to the room's index times 49. That value reloads the names from the ini file and the
 * pictures from the STOLIKI folder and, while the screen is visible, the occupancy; each table
 * number is sala_przes plus the button's 1-based position. tryb_, set through kliknij before exec,
 * decides what a touch does. The free functions at the end show the screen in either mode and
 * install the pickers that callers reach through the seams.
 */
#include "sales/tables/rachunki_edycja.h"

#include "platform/ui/ScreenMetrics.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/settings/IniFile.h"
#include "sales/basket/glowne_koszyk.h"
#include "sales/basket/szczegolowa_lista.h"
#include "sales/bill/rachunek_szegolowy.h"
#include "sales/dialogs/czekaj_.h"

#include <QFile>
#include <QGridLayout>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QToolButton>
#include <QScreen>
#include <QVBoxLayout>

#include <memory>

// When set, every tables screen shown by the functions below is this dialog; otherwise each call
// makes its own screen, which ends with the call.
Tr_edycja* r_edycja = nullptr;

namespace {

// Passed as the context of a refused table lock and to otworz_rachunek when a bill is opened.
const QString kOdmowa = QStringLiteral("Sprzedaż na stolik");
// A free table shows the form's sky blue (painted, as a transparent button is drawn black
// where nothing lies under it), an occupied one yellow; both keep a visible edge.
const QString kWolny = QStringLiteral("QPushButton { background: skyblue; color: black; border: 1px solid #3b6e9e; border-radius: 6px; } "
                                      "QPushButton:disabled { border-color: #9cc4e4; }");
const QString kZajety = QStringLiteral("QPushButton { background: yellow; color: black; border: 1px solid #3b6e9e; border-radius: 6px; }");

}  // namespace

// The '|' appended first makes the last name end like the others. Trace of "Jan Kowalski|Anna":
// "Jan Kowalski" gives J, then K after the first space, then a comma; "Anna" has no space, so its
// first letter is taken twice, which gives "JK,AA,". Only the first space counts, so "Jan Maria
// Nowak" gives "JM,".
QString inicjaly_kelnerow(const QString& lista) {
  QString s = lista + QLatin1Char('|');
  QString wynik;
  qsizetype i;
  while ((i = s.indexOf(QLatin1Char('|'))) >= 0) {
    QString pozycja = s.left(i);
    s.remove(0, i + 1);
    // An empty entry has no letters to give.
    if (pozycja.isEmpty()) continue;
    wynik += pozycja.at(0);
    const qsizetype spacja = pozycja.indexOf(QLatin1Char(' '));
    if (spacja >= 0) pozycja.remove(0, spacja + 1);
    // A name that ends at its first space, as "Jan ", adds only its first letter before the comma.
    if (!pozycja.isEmpty()) wynik += pozycja.at(0);
    wynik += QLatin1Char(',');
  }
  return wynik;
}

// The offset selects the keys: with 0 they are STOLIK1 to STOLIK49, with 49 STOLIK50 to STOLIK98,
// each read from its "nazwa" value; the list always holds 49 entries, in button order.
QStringList wczytaj_nazwy_stolikow(const QString& katalog, int przes) {
  const platform::settings::IniFile ini(katalog + QStringLiteral("OstreliaPXDSK.ini"));
  QStringList nazwy;
  for (int p = 1; p <= 49; ++p)
    nazwy << ini.readString(QStringLiteral("STOLIK") + QString::number(przes + p), QStringLiteral("nazwa"));
  return nazwy;
}

// Returns one entry per table numbered above 0 that has lines of this sales point, with the
// database joining that table's distinct operators by '|'; rows are grouped by table, so no key
// repeats.
QMap<int, QString> zajete_stoliki(const QString& id_sprzedazy) {
  QMap<int, QString> wynik;
  auto q = utworz_sql(4);
  q->setSql(QStringLiteral("select distinct STOLIK, list(distinct OPERATOR,'|') as KELNER from PXD_KOSZYK "
                           "where ID_SPRZEDAZY = :ID_SPRZEDAZY and STOLIK > 0\r\ngroup by 1"));
  q->setParam(QStringLiteral("ID_SPRZEDAZY"), platform::db::Variant(id_sprzedazy));
  q->execute();
  for (; !q->eof(); q->next()) wynik.insert(q->field(0).toInt(), q->field(1).toString());
  q->close();
  return wynik;
}

// Builds the 49 buttons in row-major order, position p = (row-1)*7 + column, so row 2, column 3 is
// p 10, named "l23" with labels "i23", "k23" and "Label10". p is the button's Tag and, less one,
// its index in the four arrays. Its picture, name and waiter labels let touches through to it.
// Occupancy is left to showEvent, since the dialog is not visible yet.
Tr_edycja::Tr_edycja(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("Tr_edycja"));
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
  setStyleSheet(QStringLiteral("Tr_edycja { background: skyblue; }"));
  setFont(QFont(QStringLiteral("Tahoma")));
  for (int w = 1; w <= 7; ++w)
    for (int k = 1; k <= 7; ++k) {
      const int p = (w - 1) * 7 + k;
      const QString rc = QString::number(w) + QString::number(k);
      auto* b = new QPushButton(this);
      b->setObjectName(QLatin1Char('l') + rc);
      b->setProperty("Tag", p);
      b->setFixedSize(100, 100);
      b->setStyleSheet(kWolny);
      connect(b, &QPushButton::clicked, this, [this, p] { dotknij(p); });
      auto* obraz = new QLabel(b);
      obraz->setObjectName(QLatin1Char('i') + rc);
      obraz->setGeometry(0, 0, 100, 100);
      obraz->setScaledContents(true);
      obraz->setAttribute(Qt::WA_TransparentForMouseEvents);
      obraz->hide();
      auto* nazwa = new QLabel(b);
      nazwa->setObjectName(QStringLiteral("Label%1").arg(p));
      nazwa->setGeometry(2, 78, 96, 20);
      nazwa->setAlignment(Qt::AlignCenter);
      QFont f = nazwa->font();
      f.setBold(true);
      nazwa->setFont(f);
      nazwa->setAttribute(Qt::WA_TransparentForMouseEvents);
      auto* kelner = new QLabel(b);
      kelner->setObjectName(QLatin1Char('k') + rc);
      kelner->setGeometry(2, 2, 96, 18);
      kelner->setStyleSheet(QStringLiteral("background: yellow; font-style: italic;"));
      kelner->setAttribute(Qt::WA_TransparentForMouseEvents);
      kelner->hide();
      przyciski[size_t(p - 1)] = b;
      obrazki[size_t(p - 1)] = obraz;
      nazwy[size_t(p - 1)] = nazwa;
      kelnerzy[size_t(p - 1)] = kelner;
    }
  for (int s = 0; s < 5; ++s) {
    auto* panel = new QPushButton(QString::number(s + 1), this);
    panel->setObjectName(QStringLiteral("sala%1").arg(s + 1));
    panel->setProperty("Tag", s);
    panel->setFixedSize(100, 100);
    QFont f = panel->font();
    f.setPixelSize(96);
    panel->setFont(f);
    // Each panel passes its 0-based index, so the panel showing "3" selects room 2.
    connect(panel, &QPushButton::clicked, this, [this, s] { wybierz_sale(s); });
    sale[size_t(s)] = panel;
  }
  Image1 = new QPushButton(QStringLiteral("✖"), this);
  Image1->setObjectName(QStringLiteral("Image1"));
  QFont f = Image1->font();
  f.setPixelSize(40);
  Image1->setFont(f);
  // Result 2 is never 1, so the pickers below read it as no table chosen.
  connect(Image1, &QPushButton::clicked, this, [this] { done(2); });
  resize(1024, 768);
  uloz(100);

  // sala_przes starts at -1, so this first call does not return early and loads room 0.
  wybierz_sale(0);
}

// Read by dotknij on each touch, so callers set it before exec.
void Tr_edycja::kliknij(int tryb) { tryb_ = tryb; }

void Tr_edycja::wybierz_sale(int sala) {
  // Touching the room already shown reloads nothing.
  if (sala * 49 == sala_przes) return;
  for (QPushButton* s : sale) s->setStyleSheet(QStringLiteral("background: skyblue;"));
  sale[size_t(sala)]->setStyleSheet(QStringLiteral("background: yellow;"));
  sala_przes = sala * 49;
  // Names load before pictures, because a picture is shown only for a table that has a name.
  wczytaj_nazwy_stolikow();
  wczytaj_obrazki_stolikow();
  // While hidden, occupancy is left to showEvent, which refreshes it on every show.
  if (isVisible()) {
    odswiez_zajetosc();
    update();
  }
}

// A table whose name is blank is disabled and its label emptied, so it can neither be touched nor
// get a picture.
void Tr_edycja::wczytaj_nazwy_stolikow() {
  const QStringList n = ::wczytaj_nazwy_stolikow(katalog_danych, sala_przes);
  for (int p = 0; p < 49; ++p) {
    const bool jest = !n[p].trimmed().isEmpty();
    przyciski[size_t(p)]->setEnabled(jest);
    nazwy[size_t(p)]->setText(jest ? n[p] : QString());
  }
}

void Tr_edycja::wczytaj_obrazki_stolikow() {
  for (int p = 0; p < 49; ++p) {
    // Files are numbered like the tables: in room 1 (sala_przes 49) the first button looks for
    // STOLIKI/50.png.
    const QString plik =
        katalog_danych + QStringLiteral("STOLIKI/") + QString::number(sala_przes + p + 1) + QStringLiteral(".png");
    QPixmap obraz;
    // A missing or unreadable file, or a table without a name, hides the label, so no picture is
    // left over from the previous room.
    if (QFile::exists(plik) && !nazwy[size_t(p)]->text().isEmpty() && obraz.load(plik)) {
      obrazki[size_t(p)]->setPixmap(obraz);
      obrazki[size_t(p)]->show();
    } else {
      obrazki[size_t(p)]->hide();
    }
  }
}

void Tr_edycja::odswiez_zajetosc() {
  for (int p = 0; p < 49; ++p) {
    // Each table is reset to free first, so tables settled since the last refresh lose their
    // colour and initials.
    przyciski[size_t(p)]->setStyleSheet(kWolny);
    przyciski[size_t(p)]->setProperty("zajety", false);
    kelnerzy[size_t(p)]->hide();
  }
  QMap<int, QString> zajete;
  try {
    zajete = zajete_stoliki(bar);
  } catch (const std::exception& e) {
    // After a query error the whole grid stays marked free.
    pokaz_blad(e);
    return;
  }
  for (auto it = zajete.cbegin(); it != zajete.cend(); ++it) {
    // Table numbers span all rooms: with sala_przes 49, table 52 is button 3; tables of other
    // rooms fall outside 1 to 49 and are skipped.
    const int p = it.key() - sala_przes;
    if (p < 1 || p > 49) continue;
    przyciski[size_t(p - 1)]->setStyleSheet(kZajety);
    przyciski[size_t(p - 1)]->setProperty("zajety", true);
    kelnerzy[size_t(p - 1)]->setText(inicjaly_kelnerow(it.value()));
    // The initials are always set but shown only when the station's setting asks for them.
    kelnerzy[size_t(p - 1)]->setVisible(pokazuj_kelnerow_przy_stolikach);
  }
}

void Tr_edycja::showEvent(QShowEvent* e) {
  // uloz reads width() and height(), so the layout must follow this geometry change.
  const QRect obszar = platform::ui::ScreenMetrics::available();
  setGeometry(obszar);
  odswiez_zajetosc();
  // Only a width of exactly 800 gets the 75-pixel tables; any other width gets the 100-pixel ones.
  if (obszar.width() == 800) uklad_800();
  else uloz(100);
  QDialog::showEvent(e);
}

void Tr_edycja::uklad_800() {
  uloz(75);
  // Name and initials keep their place relative to the table as on the larger layout.
  for (int p = 0; p < 49; ++p) {
    nazwy[size_t(p)]->setGeometry(1, 54, 70, nazwy[size_t(p)]->height());
    kelnerzy[size_t(p)]->setGeometry(1, 0, 70, kelnerzy[size_t(p)]->height());
  }
}

void Tr_edycja::uloz(int bok) {
  for (int p = 0; p < 49; ++p) {
    // Row-major with an 8-pixel margin: at 100 pixels, index 9 (row 1, column 2) lands at (208,
    // 108).
    const int w = p / 7, k = p % 7;
    przyciski[size_t(p)]->setFixedSize(bok, bok);
    przyciski[size_t(p)]->move(8 + k * bok, 8 + w * bok);
    obrazki[size_t(p)]->setGeometry(0, 0, bok, bok);
    if (bok == 100) {
      nazwy[size_t(p)]->setGeometry(2, 78, 96, 20);
      kelnerzy[size_t(p)]->setGeometry(2, 2, 96, 18);
    }
  }
  // The rooms in a column at the right edge, the close button under them.
  const int x = width() - 8 - 100;
  for (int s = 0; s < 5; ++s) sale[size_t(s)]->move(x, 8 + s * 100);
  const int y = 8 + 5 * 100 + 8;
  // The close button starts at y 516 and is shortened when less than 100 pixels remain above the
  // bottom margin.
  Image1->setGeometry(x, y, 100, std::min(100, height() - 8 - y));
}

// pozycja is the 1-based button position; with sala_przes 49, button 3 gives table 52.
void Tr_edycja::dotknij(int pozycja) {
  const int n = pozycja + sala_przes;
  if (tryb_ != 2) {
    otworz_stolik(n, nazwy[size_t(pozycja - 1)]->text());
    return;
  }
  if (!bez_unikatu_przy_wyborze) {
    // Only a test: the caller takes the lock itself when it moves lines there.
    try {
      TUnikat test;
      // The key joins the sales point with the table number and the operator's id; a false answer
      // refuses the table with the object's own message.
      if (!test.Dodaj(QStringLiteral("PXDsp_") + bar, n, pxd_operator.id, 0)) {
        zadaj_pytanie(false, test.Komunikat(kOdmowa), false);
        return;
      }
    } catch (const std::exception& e) {
      pokaz_blad(e);
      return;
    }
  }
  // The pickers accept only result 1, and they read wybr_stolik after exec returns.
  wybr_stolik = n;
  done(1);
}

void Tr_edycja::otworz_stolik(int stolik, const QString& nazwa) {
  // The payment buttons only where this workstation may issue receipts.
  const IOknoGlowne* okno = OknoGlowneSeam::current();
  const QWidget* paragon = okno ? okno->przycisk_paragonu() : nullptr;
  const bool platnosci = !paragon || paragon->isVisible();
  // When the bill returns true, the wait window is closed and the occupancy repainted, since lines
  // may have been added or settled.
  if (!otworz_rachunek(nazwa, stolik, kOdmowa, platnosci)) return;
  Tczekaj::czekaj_0();
  odswiez_zajetosc();
}

namespace {

// The long-lived tables screen, else wlasny made for this use.
Tr_edycja& ekran_stolikow(std::unique_ptr<Tr_edycja>& wlasny) {
  if (r_edycja) return *r_edycja;
  wlasny = std::make_unique<Tr_edycja>();
  return *wlasny;
}

// The wait window, shown while the screen was made, gives way to it in its mode (1: opens
// tables, 2: picks one); the screen's modal result.
int pokaz_w_trybie(Tr_edycja& okno, int tryb) {
  okno.kliknij(tryb);
  Tczekaj::czekaj_0();
  return okno.exec();
}

}  // namespace

// A screen made here is destroyed on return; r_edycja, when set, outlives the call.
void pokaz_stoliki() {
  Tczekaj::czekaj_1(17);
  std::unique_ptr<Tr_edycja> wlasny;
  pokaz_w_trybie(ekran_stolikow(wlasny), 1);
}

namespace {

class WyborStolikaListy : public IWyborStolikaListy {
 public:
  bool wybierz_stolik(int& wybr_stolik) override {
    Tczekaj::czekaj_1(17);
    std::unique_ptr<Tr_edycja> wlasny;
    Tr_edycja& okno = ekran_stolikow(wlasny);
    // Any result but 1 returns false and leaves wybr_stolik untouched.
    if (pokaz_w_trybie(okno, 2) != 1) return false;
    wybr_stolik = okno.wybr_stolik;
    return true;
  }
};

// A screen of its own, which refuses no table for its bill being open.
class WyborStolikaPrzeniesienia final : public IWyborStolikaPrzeniesienia {
 public:
  int wybierz_stolik(QWidget* rodzic) override {
    Tczekaj::czekaj_1(17);
    Tr_edycja okno(rodzic);
    okno.bez_unikatu_przy_wyborze = true;
    // 0 stands for no table, as table numbers start at 1.
    return pokaz_w_trybie(okno, 2) == 1 ? okno.wybr_stolik : 0;
  }
};

WyborStolikaPrzeniesienia wybor_przeniesienia;
// Whenever this unit is in the program, the bill's moves pick on its screen.
const bool wybor_przeniesienia_zainstalowany = (WyborStolikaPrzeniesieniaSeam::install(&wybor_przeniesienia), true);

}  // namespace

void zainstaluj_wybor_stolika_listy() {
  // The static object lives until the program ends, so the seam may keep its address; a second
  // call installs the same object again.
  static WyborStolikaListy wybor;
  WyborStolikaListySeam::install(&wybor);
}
