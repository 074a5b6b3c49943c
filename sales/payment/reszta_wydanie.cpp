/*
 * Shows the operator the change to give on a cash payment: the amount due, the cash taken and
 * their difference, with suggested tenders and three quick amounts. The amount due feeds
 * wylicz_podpowiedzi, whose best tender fills the cash field, and every change of the cash field
 * recalculates the change shown. The quick amounts come from reszta.cfg and raise the amount due,
 * while the hidden pamiec label keeps the amount the dialog opened with, which the due label's
 * button restores. Every way out closes with result 1, and zainstaluj_okno_reszty hands the
 * dialog's entry point to ustaw_okno_reszty.
 */
#include "sales/payment/reszta_wydanie.h"

#include "common/dialogs/TimeOut.h"
#include "common/helpers/funkcje.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/payment/rachunek_platnosci.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTextStream>
#include <QVBoxLayout>

#include <algorithm>
#include <limits>
#include <optional>

using platform::Currency;

namespace {

// Note and coin values in grosze, from 1 grosz to 100 zł; wylicz_podpowiedzi walks them by index 0
// to 12.
constexpr std::array<std::int64_t, 13> kNominaly = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000};
// The highest amount due, 9 999 999 zł in grosze.
constexpr std::int64_t kMaksDoZaplaty = 9999999LL * 100;

// The program's main window, by its name: the windows this one opens from do not know it.
QWidget* okno_glowne() {
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("PXD_brimal")) return w;
  return nullptr;
}

// Grosze to Currency: kScale / 100 raw units make one grosz.
Currency z_groszy(std::int64_t g) { return Currency::fromRaw(g * (Currency::kScale / 100)); }

// The program's number format only: "12.5" is not a number here.
std::optional<Currency> czytaj_kwote(QString tekst) {
  tekst = tekst.trimmed();
  if (tekst.startsWith(QLatin1Char('+'))) tekst.remove(0, 1);
  // With a comma separator, a dot anywhere makes the text unreadable instead of being taken as a
  // decimal point.
  if (formaty().DecimalSeparator != QLatin1Char('.') && tekst.contains(QLatin1Char('.'))) return std::nullopt;
  tekst.remove(formaty().ThousandSeparator);
  // Currency::parse is always given a decimal comma, whatever the program's separator.
  tekst.replace(formaty().DecimalSeparator, QLatin1Char(','));
  return Currency::parse(tekst);
}

}  // namespace

// Lists the amounts above x grosze a customer could hand over. Each is a run of pieces taken
// largest first, and only its last, smallest piece carries the run past x. A run that reaches x
// exactly is not offered.
std::vector<TPodpowiedz> wylicz_podpowiedzi(std::int64_t x) {
  std::vector<TPodpowiedz> lista;
  // Nothing to suggest for nothing due, nor for a negative amount (a bad quick amount).
  if (x < 1) return lista;

  int lo = 12;
  for (int i = 0; i <= 11; ++i) {
    // Up to 200 zł, the smallest piece used is the first one twenty of which reach x; above that,
    // pieces start at 10 zł. Example: x = 4550 (45,50 zł) needs 20·500 ≥ 4550, so lo is 8, the 5
    // zł coin.
    const bool pasuje = x <= 20000 ? kNominaly[size_t(i)] * 20 >= x : kNominaly[size_t(i)] >= 1000;
    if (pasuje) {
      lo = i;
      break;
    }
  }

  std::vector<int> stos;
  std::int64_t suma = 0;
  int najlepsze_sztuk = std::numeric_limits<int>::max();
  std::int64_t najlepsza_suma = 0;
  int j = 12;
  // Depth-first walk over non-increasing runs: stos holds the indices taken, and pieces of index j
  // are added while the sum is below x. Once x is reached, the last piece is dropped and the next
  // smaller one is tried.
  while (j >= lo) {
    if (x > suma) {
      stos.push_back(j);
      suma += kNominaly[size_t(j)];
      continue;
    }
    if (suma > x) {
      const int sztuk = int(stos.size());
      // A sum reached by several runs is listed once, with its fewest pieces.
      auto it = std::find_if(lista.begin(), lista.end(), [&](const TPodpowiedz& p) { return p.grosze == suma; });
      if (it == lista.end())
        lista.push_back({suma, sztuk});
      else
        it->sztuk = std::min(it->sztuk, sztuk);
      // The best tender has the fewest pieces, and the smaller sum wins a tie: for 45,50 zł the
      // 100 zł and 50 zł notes both take one piece, so 50,00 wins.
      if (sztuk < najlepsze_sztuk || (sztuk == najlepsze_sztuk && suma < najlepsza_suma)) {
        najlepsze_sztuk = sztuk;
        najlepsza_suma = suma;
      }
    }
    suma -= kNominaly[size_t(j)];
    j = stos.back() - 1;
    stos.pop_back();
    // When no piece at or above lo is left below the dropped one, the piece before it is dropped
    // too, and the walk goes on below that one.
    if (j < lo && !stos.empty()) {
      suma -= kNominaly[size_t(stos.back())];
      j = stos.back() - 1;
      stos.pop_back();
    }
  }

  auto best = std::find_if(lista.begin(), lista.end(), [&](const TPodpowiedz& p) { return p.grosze == najlepsza_suma; });
  // The best tender moves to the front while the rest keep their order of discovery; after it,
  // tenders needing more than three pieces over the best are removed.
  if (best != lista.end()) std::rotate(lista.begin(), best, best + 1);
  if (!lista.empty())
    lista.erase(std::remove_if(lista.begin() + 1, lista.end(),
                               [&](const TPodpowiedz& p) { return p.sztuk > najlepsze_sztuk + 3; }),
                lista.end());
  return lista;
}

// Defaults are +50, +100 and +150. Each of the first three lines of reszta.cfg in katalog replaces
// its default when readable in the program's format, so a missing file, a short file or a bad line
// keeps that default.
std::array<TSzybkaKwota, 3> wczytaj_szybkie_kwoty(const QString& katalog) {
  std::array<TSzybkaKwota, 3> k = {{{Currency::fromInt(50), QStringLiteral("+50")},
                                    {Currency::fromInt(100), QStringLiteral("+100")},
                                    {Currency::fromInt(150), QStringLiteral("+150")}}};
  QFile plik(QDir(katalog).filePath(QStringLiteral("reszta.cfg")));
  if (!plik.open(QIODevice::ReadOnly | QIODevice::Text)) return k;
  QTextStream in(&plik);
  for (size_t i = 0; i < k.size(); ++i) {
    const QString linia = in.atEnd() ? QString() : in.readLine();
    if (auto v = czytaj_kwote(linia)) k[i].wartosc = *v;
    const QString tekst = k[i].wartosc.toString(2, formaty().DecimalSeparator);
    // The label also carries the value: p1Click parses the button's text back, and czytaj_kwote
    // drops the plus sign.
    k[i].napis = k[i].wartosc > Currency::fromRaw(90) ? QLatin1Char('+') + tekst : tekst;
  }
  return k;
}

QString kwota_z_separatorami(Currency kwota) {
  QString t = kwota.toString(2, formaty().DecimalSeparator);
  const bool minus = t.startsWith(QLatin1Char('-'));
  if (minus) t.remove(0, 1);
  // Separators go every three digits left of the decimal part, starting at size − 6: "1234567,89"
  // becomes "1 234 567,89" with a space separator. The minus is taken off first so that no
  // separator follows it.
  for (qsizetype i = t.size() - 6; i > 0; i -= 3) t.insert(i, formaty().ThousandSeparator);
  return minus ? QLatin1Char('-') + t : t;
}

// Written without thousands separators; podpowiedzClick reads the text back as an amount.
QString kwota_podpowiedzi(std::int64_t grosze) { return z_groszy(grosze).toString(2, formaty().DecimalSeparator); }

Treszta::Treszta(QWidget* parent) : QDialog(parent) {
  setObjectName(QStringLiteral("reszta"));
  setWindowTitle(QStringLiteral("Wydanie reszty ..."));
  setWindowFlags(windowFlags() | Qt::FramelessWindowHint);

  auto* uklad = new QGridLayout(this);
  Label1 = new QPushButton(QStringLiteral("Do zapłaty:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setFlat(true);
  Label1->setFocusPolicy(Qt::NoFocus);
  zo_zaplaty = new QLineEdit(this);
  zo_zaplaty->setObjectName(QStringLiteral("zo_zaplaty"));
  zo_zaplaty->setAlignment(Qt::AlignRight);
  gotowka = new QLineEdit(this);
  gotowka->setObjectName(QStringLiteral("gotowka"));
  gotowka->setAlignment(Qt::AlignRight);
  reszta1 = new QLabel(this);
  reszta1->setObjectName(QStringLiteral("reszta1"));
  reszta1->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  QFont f = reszta1->font();
  f.setBold(true);
  reszta1->setFont(f);
  pamiec = new QLabel(this);
  pamiec->setObjectName(QStringLiteral("pamiec"));
  pamiec->hide();
  podpowiedz = new QListWidget(this);
  podpowiedz->setObjectName(QStringLiteral("podpowiedz"));

  uklad->addWidget(Label1, 0, 0);
  uklad->addWidget(zo_zaplaty, 0, 1);
  uklad->addWidget(new QLabel(QStringLiteral("Gotówka:"), this), 1, 0);
  uklad->addWidget(gotowka, 1, 1);
  uklad->addWidget(new QLabel(QStringLiteral("Reszta:"), this), 2, 0);
  uklad->addWidget(reszta1, 2, 1);
  uklad->addWidget(podpowiedz, 0, 2, 4, 1);

  auto* panele = new QHBoxLayout;
  // Each quick-amount button passes itself to p1Click, which reads the amount from the button's
  // own text.
  QPushButton** p[] = {&p1, &p2, &p3};
  for (int i = 0; i < 3; ++i) {
    *p[i] = new QPushButton(this);
    (*p[i])->setObjectName(QStringLiteral("p%1").arg(i + 1));
    (*p[i])->setFocusPolicy(Qt::NoFocus);
    QPushButton* panel = *p[i];
    connect(panel, &QPushButton::clicked, this, [this, panel] { p1Click(panel); });
    panele->addWidget(panel);
  }
  uklad->addLayout(panele, 3, 0, 1, 2);

  auto* klawiatura = new QGridLayout;
  auto dodaj_klawisz = [&](int nr, const QString& napis, QChar znak, int w, int k) {
    auto* b = new QPushButton(napis, this);
    b->setObjectName(QStringLiteral("JvTransparentButton%1").arg(nr));
    b->setFocusPolicy(Qt::NoFocus);
    connect(b, &QPushButton::clicked, this, [this, znak] { klawisz(znak); });
    klawiatura->addWidget(b, w, k);
  };
  // Digits 1 to 9 fill a 3×3 grid, and 0, the decimal separator and backspace make the fourth row;
  // each key sends its character to klawisz.
  for (int c = 1; c <= 9; ++c) dodaj_klawisz(c, QString::number(c), QChar(u'0' + c), (c - 1) / 3, (c - 1) % 3);
  dodaj_klawisz(10, QStringLiteral("0"), QLatin1Char('0'), 3, 0);
  dodaj_klawisz(11, QString(formaty().DecimalSeparator), formaty().DecimalSeparator, 3, 1);
  dodaj_klawisz(13, QStringLiteral("←"), QChar(u'\b'), 3, 2);
  uklad->addLayout(klawiatura, 4, 0, 1, 2);

  HTMLButton1 = new QPushButton(QStringLiteral("Wyjdź [Esc]"), this);
  HTMLButton1->setObjectName(QStringLiteral("HTMLButton1"));
  HTMLButton1->setStyleSheet(QStringLiteral("color: maroon;"));
  HTMLButton1->setFocusPolicy(Qt::NoFocus);
  HTMLButton1->setAutoDefault(false);
  uklad->addWidget(HTMLButton1, 4, 2);
  connect(HTMLButton1, &QPushButton::clicked, this, [this] { done(1); });

  TimeOut1 = new TTimeOut(this);
  TimeOut1->setTimeOut(120);
  TimeOut1->setTimeOutFlash(5);

  // textEdited fires only on the operator's typing, so setText in ustaw_do_zaplaty does not come
  // back here. The cash field uses textChanged, so that filling it from code also refreshes the
  // change.
  connect(zo_zaplaty, &QLineEdit::textEdited, this, [this] { zo_zaplatyChange(); });
  connect(gotowka, &QLineEdit::textChanged, this, [this] { pokaz_reszte(); });
  connect(gotowka, &QLineEdit::returnPressed, this, [this] { done(1); });
  connect(podpowiedz, &QListWidget::itemClicked, this, [this] { podpowiedzClick(); });
  connect(Label1, &QPushButton::clicked, this, [this] { Label1Click(); });
}

void Treszta::przygotuj(const QString& sc, Currency s) {
  // pamiec keeps the opening amount for Label1Click.
  pamiec->setText(s.toString(2, formaty().DecimalSeparator));
  const auto kwoty = wczytaj_szybkie_kwoty(sc);
  p1->setText(kwoty[0].napis);
  p2->setText(kwoty[1].napis);
  p3->setText(kwoty[2].napis);
  ustaw_do_zaplaty(s);
  wybierz_gotowke();
}

void Treszta::reszta_gotowki(const QString& sc, Currency s) {
  Treszta okno;
  okno.przygotuj(sc, s);
  // Modal; its result is not used.
  okno.exec();
}

// Unreadable text counts as zero.
Currency Treszta::do_zaplaty() const { return czytaj_kwote(zo_zaplaty->text()).value_or(Currency()); }
Currency Treszta::gotowka_kwota() const { return czytaj_kwote(gotowka->text()).value_or(Currency()); }

void Treszta::ustaw_do_zaplaty(Currency kwota) {
  // The field takes 0 to 9 999 999; a negative quick amount must not take it below.
  const std::int64_t g = std::clamp<std::int64_t>(kwota.toGrosze(), 0, kMaksDoZaplaty);
  zo_zaplaty->setText(kwota_z_separatorami(z_groszy(g)));
  // Refilled even at zero, so no tenders of an earlier amount stay offered.
  wypelnij_podpowiedzi();
  pokaz_reszte();
}

void Treszta::zo_zaplatyChange() {
  const Currency d = do_zaplaty();
  // While the typed amount is zero or unreadable, the suggestions and the change stay as they
  // were.
  if (std::llabs(d.toGrosze()) < 1) return;
  wypelnij_podpowiedzi();
  pokaz_reszte();
}

void Treszta::wypelnij_podpowiedzi() {
  podpowiedz->clear();
  const auto lista = wylicz_podpowiedzi(do_zaplaty().toGrosze());
  for (const TPodpowiedz& p : lista) podpowiedz->addItem(kwota_podpowiedzi(p.grosze));
  // The best tender, first in the list, fills the cash field, and that field's textChanged updates
  // the change. An empty list gives zero.
  gotowka->setText(kwota_z_separatorami(lista.empty() ? Currency() : z_groszy(lista.front().grosze)));
}

void Treszta::pokaz_reszte() {
  // Negative while the cash falls short of the amount due.
  reszta1->setText((gotowka_kwota() - do_zaplaty()).toString(2, formaty().DecimalSeparator) + QStringLiteral(" zł"));
}

void Treszta::podpowiedzClick() {
  QListWidgetItem* it = podpowiedz->currentItem();
  const Currency k = it ? czytaj_kwote(it->text()).value_or(Currency()) : Currency();
  gotowka->setText(kwota_z_separatorami(k));
  wybierz_gotowke();
}

void Treszta::p1Click(QPushButton* panel) {
  // Adds the quick amount to the amount due, not to the cash: 45,50 with +50 gives 95,50 and fresh
  // suggestions.
  if (auto k = czytaj_kwote(panel->text())) ustaw_do_zaplaty(do_zaplaty() + *k);
  wybierz_gotowke();
}

void Treszta::Label1Click() {
  if (auto k = czytaj_kwote(pamiec->text())) ustaw_do_zaplaty(*k);
  wybierz_gotowke();
}

void Treszta::klawisz(QChar znak) {
  if (znak == QChar(u'\b')) {
    // Because wybierz_gotowke leaves the cash selected, backspace clears it and a digit replaces
    // it.
    if (gotowka->hasSelectedText())
      gotowka->del();
    else
      gotowka->backspace();
  } else {
    gotowka->insert(QString(znak));
  }
  gotowka->setFocus();
}

void Treszta::keyPressEvent(QKeyEvent* event) {
  // F10 closes as Esc and the exit button do.
  if (event->key() == Qt::Key_F10 || event->key() == Qt::Key_Escape) {
    // Escape also ends with 1 instead of QDialog's rejection, so every exit gives the same result.
    done(1);
    return;
  }
  QDialog::keyPressEvent(event);
}

void Treszta::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // Sized before centring, so rect() already holds the final size.
  adjustSize();
  // Over the main window, wherever that stands; without one, on the screen.
  if (QWidget* glowne = okno_glowne())
    move(glowne->geometry().center() - rect().center());
  else
    platform::ui::centreOnScreen(this);
}

void Treszta::wybierz_gotowke() {
  gotowka->setFocus();
  // Selected so that the next key typed replaces the whole amount.
  gotowka->selectAll();
}

void zainstaluj_okno_reszty() { ustaw_okno_reszty(&Treszta::reszta_gotowki); }
