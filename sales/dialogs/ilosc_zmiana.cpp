/*
 * A dialog edits the quantity and price of a basket line, with read-only old values beside
 * editable new ones, a kitchen note and the keyboard widget klawiat1 below them. The new fields
 * accept digits, a minus sign and the decimal separator with two decimals, and they are
 * highlighted while focused. Image2Click checks every field in turn. It closes with Confirmed only
 * when all checks pass; otherwise it shows the first failure's message and leaves the dialog open.
 */
#include "sales/dialogs/ilosc_zmiana.h"

#include "common/dialogs/klawiatura.h"
#include "common/helpers/pytanie_.h"
#include "sales/dialogs/pola_liczbowe.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

Tilosc_zmiana* ilosc_zmiana = nullptr;

namespace {

QLineEdit* pole(QWidget* rodzic, const char* nazwa) {
  auto* e = new QLineEdit(rodzic);
  e->setObjectName(QString::fromLatin1(nazwa));
  return e;
}

}  // namespace

Tilosc_zmiana::Tilosc_zmiana(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tilosc_zmiana"));
  setFixedSize(900, 620);
  auto* l = new QGridLayout(this);
  towar = new QLabel(this);
  towar->setObjectName(QStringLiteral("towar"));
  QFont f(QStringLiteral("Arial"));
  f.setBold(true);
  f.setPointSize(16);
  towar->setFont(f);
  Label1 = new QLabel(QStringLiteral("Ilość:"), this);
  Label2 = new QLabel(QStringLiteral("Cena:"), this);
  Label3 = new QLabel(QStringLiteral("Nowa ilość:"), this);
  Label4 = new QLabel(QStringLiteral("Nowa cena:"), this);
  Label5 = new QLabel(QStringLiteral("Uwagi na kuchnię:"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label2->setObjectName(QStringLiteral("Label2"));
  Label3->setObjectName(QStringLiteral("Label3"));
  Label4->setObjectName(QStringLiteral("Label4"));
  Label5->setObjectName(QStringLiteral("Label5"));
  stara_ilosc = pole(this, "stara_ilosc");
  stara_cena = pole(this, "stara_cena");
  stara_ilosc->setReadOnly(true);
  stara_cena->setReadOnly(true);
  nowa_ilosc = pole(this, "nowa_ilosc");
  nowa_cena = pole(this, "nowa_cena");
  wyd_opis = pole(this, "wyd_opis");
  wyd_opis->setMaxLength(500);
  for (QLineEdit* e : {nowa_ilosc, nowa_cena}) {
    // The basket holds quantities and prices with two decimals.
    e->setValidator(new pola::ZnakiValidator(QStringLiteral("0123456789-"), true, e, 2));
    // An unfocused field takes the window's colour; a tap highlights its whole text so the next
    // key replaces it.
    pola::podswietlaj(e, palette().color(QPalette::Window), true);
  }
  // The note stays white when unfocused and keeps its caret on a tap.
  pola::podswietlaj(wyd_opis, Qt::white, false);
  klawiat1 = new Tklawiat(this);
  klawiat1->setObjectName(QStringLiteral("klawiat1"));
  Image2 = new QPushButton(QStringLiteral("✔"), this);
  Image2->setObjectName(QStringLiteral("Image2"));
  Image1 = new QPushButton(QStringLiteral("Anuluj"), this);
  Image1->setObjectName(QStringLiteral("Image1"));
  // The buttons take no focus, so the field being edited keeps it.
  for (QPushButton* b : {Image2, Image1}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(100, 50);
  }

  l->addWidget(towar, 0, 0, 1, 4);
  l->addWidget(Label1, 1, 0);
  l->addWidget(stara_ilosc, 1, 1);
  l->addWidget(Label3, 1, 2);
  l->addWidget(nowa_ilosc, 1, 3);
  l->addWidget(Label2, 2, 0);
  l->addWidget(stara_cena, 2, 1);
  l->addWidget(Label4, 2, 2);
  l->addWidget(nowa_cena, 2, 3);
  l->addWidget(Label5, 3, 0);
  l->addWidget(wyd_opis, 3, 1, 1, 3);
  l->addWidget(klawiat1, 4, 0, 1, 4);
  l->addWidget(Image1, 5, 2);
  l->addWidget(Image2, 5, 3);
  connect(Image2, &QPushButton::clicked, this, &Tilosc_zmiana::Image2Click);
  connect(Image1, &QPushButton::clicked, this, [this] { done(Cancelled); });
}

// Image2Click still checks the old price while it is hidden, so the caller fills it even then.
void Tilosc_zmiana::pokaz_ceny(bool widoczne) {
  for (QWidget* w : {static_cast<QWidget*>(Label2), static_cast<QWidget*>(Label4), static_cast<QWidget*>(stara_cena),
                     static_cast<QWidget*>(nowa_cena)})
    w->setVisible(widoczne);
}

void Tilosc_zmiana::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  // The flag is read on every show and never reset here, so it holds until the caller changes it.
  if (focus_na_opis) {
    wyd_opis->setFocus();
    wyd_opis->setCursorPosition(wyd_opis->text().size());
  } else {
    nowa_ilosc->setFocus();
    nowa_ilosc->selectAll();
  }
}

void Tilosc_zmiana::Image2Click() {
  auto blad = [](const char* tekst) { zadaj_pytanie(false, QString::fromUtf8(tekst), 22, true); };
  double v = 0;
  // The caller fills the old values; an old value that does not parse also stops the confirmation.
  if (!pola::czytaj_liczbe(stara_ilosc->text(), v)) return blad("Błąd starej ilości!");
  // The basket keeps two decimals: a text set or pasted past the keypad is checked here too,
  // so what is confirmed is what is stored.
  if (!pola::czytaj_liczbe(nowa_ilosc->text(), v)) return blad("Podano błędną nową ilość!");
  // This check comes before the decimals rule, so 0.004 (written with the locale's separator)
  // reports rounding to zero rather than too many decimals.
  if (v > 0 && v < 0.005) return blad("Nowa ilość po zaokrągleniu do 2 miejsc po przecinku wynosi 0!");
  if (!pola::miesci_miejsca(nowa_ilosc->text(), 2)) return blad("Ilość może mieć najwyżej 2 miejsca po przecinku!");
  // Zero and negative quantities end here: -1 parses, passes the decimals check and is below 0.01.
  if (v < 0.01) return blad("Nowa ilość musi być większa od zera!");
  // v is reused: the old price only has to parse, then v takes the new price for the last two
  // checks.
  if (!pola::czytaj_liczbe(stara_cena->text(), v)) return blad("Błąd starej ceny!");
  if (!pola::czytaj_liczbe(nowa_cena->text(), v)) return blad("Podano błędną nową cenę!");
  if (!pola::miesci_miejsca(nowa_cena->text(), 2)) return blad("Cena może mieć najwyżej 2 miejsca po przecinku!");
  if (v < 0.01) return blad("Nowa cena musi być większa od zera!");
  done(Confirmed);
}
