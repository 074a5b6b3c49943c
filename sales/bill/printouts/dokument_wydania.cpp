/*
 * Sets up the printout dialog for a table in one of two modes, chosen by jaki_wydruk each time it
 * is shown. In kitchen mode (1) it closes with one of the results Nowe, Wybrane or Wszystkie, so
 * the caller knows which lines to print. Otherwise it is an issue document that closes with
 * Confirmed, with a standard or fiscal printer, a model and an optional patient. showEvent reads
 * the remembered choices and done writes them back, so jaki_wydruk, sa_nowe and sa_wybrane must be
 * set before the dialog is shown. pokojClick checks the patient's basket through
 * sprawdz_koszyk_kuracjusza before it fills the description.
 */
#include "sales/bill/printouts/dokument_wydania.h"

#include "common/data/bazy_operacje.h"
#include "common/dialogs/klawiatura.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_drukarki.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "sales/payment/rachunek_platnosci.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QVBoxLayout>

using platform::db::Query;
using platform::db::Transaction;
using platform::db::Variant;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
const QString kProgram = QStringLiteral("OstreliaPXD");
const QString kKuchnia = QStringLiteral("OstreliaPXDKuchnia");

// Sets the object name and returns the same pointer, so a widget can be created, named and
// assigned in one expression.
template <class T>
T* nazwany(T* w, const char* nazwa) {
  w->setObjectName(QString::fromLatin1(nazwa));
  return w;
}

// The buttons take no focus, so tapping one leaves keyboard focus where it was (Edit1 after
// showEvent).
QPushButton* przycisk(QWidget* rodzic, const char* nazwa, const QString& tekst) {
  auto* b = nazwany(new QPushButton(tekst, rodzic), nazwa);
  b->setFocusPolicy(Qt::NoFocus);
  b->setMinimumHeight(48);
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(16);
  f.setBold(true);
  b->setFont(f);
  return b;
}

}  // namespace

// The transaction is only stored, not owned; no widget is hidden here because the mode is known
// only when showEvent runs.
Tdok_wyd::Tdok_wyd(Transaction* transakcja, QWidget* parent) : TouchDialog(parent), transakcja_(transakcja) {
  setObjectName(QStringLiteral("Tdok_wyd"));
  setStyleSheet(QStringLiteral("Tdok_wyd { background: white; border: 2px solid gray; }"));
  auto* caly = new QVBoxLayout(this);
  caly->setContentsMargins(8, 6, 8, 6);
  caly->setSpacing(4);

  Label1 = nazwany(new QLabel(QStringLiteral("Dokument wydania:"), this), "Label1");
  QFont tytul(QStringLiteral("Arial"));
  tytul.setPixelSize(22);
  tytul.setBold(true);
  Label1->setFont(tytul);
  caly->addWidget(Label1);

  auto* opis = new QHBoxLayout;
  Label2 = nazwany(new QLabel(QStringLiteral("Opis:"), this), "Label2");
  Edit1 = nazwany(new QLineEdit(this), "Edit1");
  Edit1->setMaxLength(130);
  opis->addWidget(Label2);
  opis->addWidget(Edit1, 1);
  caly->addLayout(opis);

  klawiat1 = nazwany(new Tklawiat(this), "klawiat1");
  caly->addWidget(klawiat1, 1);

  auto* cele = new QHBoxLayout;
  DrukStand = nazwany(new QRadioButton(QStringLiteral("drukuj na drukarce:"), this), "DrukStand");
  DrukFisk = nazwany(new QRadioButton(QStringLiteral("drukuj na drukarce fiskalnej"), this), "DrukFisk");
  DrukKopia = nazwany(new QCheckBox(QStringLiteral("drukuj kopię na drukarce:"), this), "DrukKopia");
  PomSkladowe = nazwany(new QCheckBox(QStringLiteral("pomijaj składowe posiłków"), this), "PomSkladowe");
  cele->addWidget(DrukStand);
  cele->addWidget(DrukFisk);
  cele->addWidget(DrukKopia);
  cele->addStretch(1);
  cele->addWidget(PomSkladowe);
  caly->addLayout(cele);

  GroupBox1 = nazwany(new QGroupBox(QStringLiteral(" Drukarka: "), this), "GroupBox1");
  auto* g = new QGridLayout(GroupBox1);
  g->setContentsMargins(6, 4, 6, 4);
  drukarka = nazwany(new QComboBox(GroupBox1), "drukarka");
  drukarka->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  drukarka->setMinimumContentsLength(20);
  Label29 = nazwany(new QLabel(QStringLiteral("Ilość kopii:"), GroupBox1), "Label29");
  kopi = nazwany(new QSpinBox(GroupBox1), "kopi");
  kopi->setRange(1, 99);
  kopi->setValue(1);
  podglad = nazwany(new QCheckBox(QStringLiteral("podgląd"), GroupBox1), "podglad");
  Label3 = nazwany(new QLabel(QStringLiteral("Model:"), GroupBox1), "Label3");
  model = nazwany(new QComboBox(GroupBox1), "model");
  // pokaz_wydanie clamps the stored model into 0..1 and drukujClick stores currentIndex, so these
  // two entries fix what 0 and 1 mean.
  model->addItems({QStringLiteral("A4 "), QStringLiteral("PosiFlex")});
  g->addWidget(drukarka, 0, 0, 1, 6);
  g->addWidget(Label29, 1, 0);
  g->addWidget(kopi, 1, 1);
  g->addWidget(podglad, 1, 2);
  g->addWidget(Label3, 1, 3, Qt::AlignRight);
  g->addWidget(model, 1, 4);
  g->setColumnStretch(5, 1);
  caly->addWidget(GroupBox1);

  auto* dol = new QHBoxLayout;
  Image2 = przycisk(this, "Image2", QStringLiteral("Zamknij"));
  pokoj = przycisk(this, "pokoj", QStringLiteral("Kuracjusz"));
  drukuj = przycisk(this, "drukuj", QStringLiteral("Drukuj"));
  drukuj_nowe = przycisk(this, "drukuj_nowe", QStringLiteral("Nowe"));
  drukuj_wybrane = przycisk(this, "drukuj_wybrane", QStringLiteral("Wybrane"));
  drukuj_wszystkie = przycisk(this, "drukuj_wszystkie", QStringLiteral("Wszystkie"));
  dol->addWidget(Image2);
  dol->addWidget(pokoj);
  dol->addStretch(1);
  for (QPushButton* b : {drukuj, drukuj_nowe, drukuj_wybrane, drukuj_wszystkie}) dol->addWidget(b);
  caly->addLayout(dol);

  connect(drukuj, &QPushButton::clicked, this, &Tdok_wyd::drukujClick);
  connect(pokoj, &QPushButton::clicked, this, &Tdok_wyd::pokojClick);
  // Each kitchen button first saves the kitchen printer settings (kuchniaClick) and then closes
  // with its own modal result; the close button gives Cancelled.
  connect(drukuj_nowe, &QPushButton::clicked, this, [this] { kuchniaClick(Nowe); });
  connect(drukuj_wybrane, &QPushButton::clicked, this, [this] { kuchniaClick(Wybrane); });
  connect(drukuj_wszystkie, &QPushButton::clicked, this, [this] { kuchniaClick(Wszystkie); });
  connect(Image2, &QPushButton::clicked, this, [this] { done(Cancelled); });
  // Both radio buttons are connected because switching from one to the other toggles each;
  // pokaz_skladowe then reads the final state.
  connect(DrukStand, &QRadioButton::toggled, this, &Tdok_wyd::pokaz_skladowe);
  connect(DrukFisk, &QRadioButton::toggled, this, &Tdok_wyd::pokaz_skladowe);
}

void Tdok_wyd::showEvent(QShowEvent* event) {
  // The layout is chosen on every show, so one dialog object can be shown in either mode.
  if (kuchnia())
    pokaz_kuchnie();
  else
    pokaz_wydanie();
  // This runs after the layout is set up and clears any patient picked in an earlier showing, so a
  // patient counts only once pokojClick succeeds in this one.
  id_kuracjusza = -1;
  PomSkladowe->setChecked(odczytaj_rej_bool(kKlucz, kProgram, QStringLiteral("DrukujPomijajSkladowe"), false));
  Edit1->setFocus();
  TouchDialog::showEvent(event);
}

void Tdok_wyd::pokaz_kuchnie() {
  pokoj->hide();
  Label1->setText(QStringLiteral("Zamówienie na kuchnię:"));
  // Kitchen printer settings are kept under their own name, separate from the issue document's, so
  // the two printouts can use different printers. Preview is then forced off and hidden.
  wczytaj_ustawienia_drukarki(drukarka, kopi, nullptr, podglad, kKuchnia, kKlucz);
  podglad->setChecked(false);
  podglad->hide();
  Label2->show();
  Edit1->show();
  Label3->hide();
  model->hide();
  drukuj->hide();
  // The new and ticked buttons appear only when the caller set sa_nowe and sa_wybrane; Wszystkie
  // is always offered.
  drukuj_nowe->setVisible(sa_nowe);
  drukuj_wybrane->setVisible(sa_wybrane);
  drukuj_wszystkie->show();
  DrukFisk->hide();
  // The standard choice is checked even though it is hidden, so a kitchen order never counts as
  // fiscal printing.
  DrukStand->setChecked(true);
  DrukStand->hide();
  PomSkladowe->show();
  DrukKopia->show();
  DrukKopia->setChecked(odczytaj_rej_bool(kKlucz, kProgram, QStringLiteral("DrukujKopieZam"), false));
}

void Tdok_wyd::pokaz_wydanie() {
  // The fiscal option is enabled only when the stored printer kind for id_firmy equals 3. The
  // remembered fiscal choice applies only then; otherwise the standard printer is selected.
  const bool fiskalna =
      odczytaj_rej_integer(kKlucz, QStringLiteral("DrukarkaFiskalna"), QStringLiteral("RodzajDrukarki_%1").arg(id_firmy), 1) == 3;
  DrukFisk->setEnabled(fiskalna);
  if (fiskalna && odczytaj_rej_bool(kKlucz, kProgram, QStringLiteral("DrukujFiskalnyDW"), false))
    DrukFisk->setChecked(true);
  else
    DrukStand->setChecked(true);
  for (QPushButton* b : {drukuj_nowe, drukuj_wybrane, drukuj_wszystkie}) b->hide();
  wczytaj_ustawienia_drukarki(drukarka, kopi, nullptr, podglad, kProgram, kKlucz);
  // The clamp keeps a stored value a valid index: 5 becomes 1 and -1 becomes 0.
  model->setCurrentIndex(std::clamp(odczytaj_rej_integer(kKlucz, QStringLiteral("Drukarka/OstreliaPXD"), QStringLiteral("Model"), 0), 0, 1));
  DrukKopia->hide();
  pokaz_skladowe();
}

void Tdok_wyd::pokaz_skladowe() {
  // In issue mode, skipping meal components is offered only for the standard printer. In kitchen
  // mode the box stays as pokaz_kuchnie left it.
  if (!kuchnia()) PomSkladowe->setVisible(!DrukFisk->isChecked());
}

void Tdok_wyd::drukujClick() {
  zapisz_ustawienia_drukarki(drukarka, kopi, podglad, podglad, kProgram, kKlucz);
  // The model is stored only while its combo is shown, which pokaz_kuchnie prevents in kitchen
  // mode.
  if (!model->isHidden())
    zapisz_rej_integer(kKlucz, QStringLiteral("Drukarka/OstreliaPXD"), QStringLiteral("Model"), model->currentIndex());
  done(Confirmed);
}

void Tdok_wyd::kuchniaClick(int wynik) {
  zapisz_ustawienia_drukarki(drukarka, kopi, podglad, podglad, kKuchnia, kKlucz);
  done(wynik);
}

// Every way of closing passes through here, Cancelled included, so checkbox states are saved even
// when nothing prints. The copy choice is saved only in kitchen mode and the fiscal choice only in
// issue mode.
void Tdok_wyd::done(int r) {
  zapisz_rej_bool(kKlucz, kProgram, QStringLiteral("DrukujPomijajSkladowe"), PomSkladowe->isChecked());
  if (kuchnia())
    zapisz_rej_bool(kKlucz, kProgram, QStringLiteral("DrukujKopieZam"), DrukKopia->isChecked());
  else
    zapisz_rej_bool(kKlucz, kProgram, QStringLiteral("DrukujFiskalnyDW"), DrukFisk->isChecked());
  TouchDialog::done(r);
}

void Tdok_wyd::pokojClick() {
  if (kuchnia() || !pokoj->isEnabled()) return;
  IPlatnosci_otoczenie& ot = platnosci_otoczenie_domyslne();
  int id = -1;
  // A failed pick is treated like no pick: id stays -1 and nothing changes.
  if (!ot.wybierz_kuracjusza(id)) id = -1;
  if (id == -1) return;
  std::unique_ptr<Transaction> wlasna;
  Transaction* tr = transakcja_;
  // Without the bill screen's transaction, one is created that lives only until this method
  // returns.
  if (!tr) {
    wlasna = utworz_transakcje(4);
    tr = wlasna.get();
  }
  tr->startIfInactive();
  QString komunikat;
  sprawdz_koszyk_kuracjusza(*tr, id, komunikat);
  // A refused basket shows the reason and leaves both the description and id_kuracjusza untouched.
  if (!komunikat.isEmpty()) {
    zadaj_pytanie(false, komunikat, 14, false);
    return;
  }
  if (ot.identyfikacja(id) == 2) return;
  Query q(*tr);
  q.setSql(QStringLiteral("select IMIE, NAZWISKO, P.NUMER from KURACJUSZE K left join POKOJE P on P.ID = K.ID_POKOJU1 where K.ID = :ID"));
  q.setParam(QStringLiteral("ID"), Variant(id));
  q.open();
  // An id with no patient row clears any patient chosen earlier; the left join keeps a patient who
  // has no room.
  if (q.eof()) {
    id_kuracjusza = -1;
    return;
  }
  Edit1->setText(q.fieldByName(QStringLiteral("IMIE")).toString() + ' ' + q.fieldByName(QStringLiteral("NAZWISKO")).toString() +
                 QStringLiteral(" [") + q.fieldByName(QStringLiteral("NUMER")).toString() + ']');
  // id_kuracjusza is set only after the description is filled, so it always matches the text
  // shown.
  id_kuracjusza = id;
}

void sprawdz_koszyk_kuracjusza(Transaction& transakcja, int id, QString& komunikat) {
  // The message starts as "not found", so an id with no row returns with it unchanged.
  komunikat = QStringLiteral("Nie odnaleziono kuracjusza !!");
  Query q(transakcja);
  // Each basket line counts as quantity times price, reduced by its percent discount: 2 × 10 with
  // RABAT 25 gives 20 / 1.25 = 16.
  q.setSql(QStringLiteral("select K.BLOKUJ_KOSZYK,\r\n"
                          "(select coalesce(sum(KK.ILOSC*KK.CENA/(1+(KK.RABAT/100))),0)\r\n"
                          "from KURACJUSZE_KOSZYK KK  where KK.ID_KURACJUSZA = K.ID) as NA_KOSZYKU,\r\n"
                          "K.LIMIT_KOSZYKA as LIMIT\r\n"
                          " from KURACJUSZE K where K.ID = :ID"));
  q.setParam(QStringLiteral("ID"), Variant(id));
  q.open();
  if (q.eof()) return;
  // A blocked basket is refused before the limit is looked at.
  if (q.fieldByName(QStringLiteral("BLOKUJ_KOSZYK")).toString() == QLatin1String("T")) {
    komunikat = QStringLiteral("KOSZYK ZABLOKOWANY !");
    return;
  }
  const Variant limit = q.fieldByName(QStringLiteral("LIMIT"));
  const double na_koszyku = q.fieldByName(QStringLiteral("NA_KOSZYKU")).toDouble();
  // The basket passes only with a limit of at least 1 that the current total is below. With a
  // limit of 100, a total of 99.5 passes and 100 fails; no limit at all fails.
  if (!limit.isEmpty() && na_koszyku < limit.toDouble() && limit.toDouble() >= 1)
    komunikat.clear();
  else
    komunikat = QStringLiteral("Przekroczony limit kwoty towarów/usług w koszyku !");
}
