/*
 * Edits the names of 49 tables, kept under the key nazwa of sections STOLIK1 to STOLIK49 in the
 * shared settings file, one line edit each in a 7 x 7 grid. The names are loaded on construction
 * and saved on confirm through the shared helpers. Clearing a named table is checked when its
 * field loses the focus: FocusIn remembers the trimmed name, and FocusOut asks the database
 * whether PXD_KOSZYK holds rows for that table. When it does, or when the query fails, the name is
 * put back and the field is refocused.
 */
#include "settings/ustawienia_stoliki.h"

#include "common/data/bazy_operacje.h"
#include "common/helpers/pytanie_.h"
#include "platform/settings/IniFile.h"
#include "settings/ustawienia_pozycje.h"

#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using platform::settings::IniFile;

Tust_sto::Tust_sto(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tust_sto"));
  setFixedSize(800, 420);
  wyglad_ustawien(this, QStringLiteral("Tust_sto{background:#dce8f5;}"));
  auto* v = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  g->setSpacing(6);
  for (int n = 1; n <= 49; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    o[i] = new QLineEdit(this);
    o[i]->setObjectName(QStringLiteral("o%1").arg(n));
    o[i]->setMaxLength(11);
    // An empty field shows its table number.
    o[i]->setPlaceholderText(QString::number(n));
    o[i]->installEventFilter(this);
    g->addWidget(o[i], (n - 1) / 7, (n - 1) % 7);
  }
  v->addLayout(g, 1);
  auto* dol = new QHBoxLayout;
  dodaj_anuluj_i_zatwierdz(this, dol, Image2, Image1);
  v->addLayout(dol);
  connect(Image1, &QPushButton::clicked, this, &Tust_sto::Image1Click);
  connect(Image2, &QPushButton::clicked, this, [this] { done(Cancelled); });
  wczytaj_stoliki();
}

void Tust_sto::wczytaj_stoliki() {
  // An absent name shows empty, as the tables screen reads it: a table not in use.
  const IniFile ini(plik_kategorii_i_stolikow());
  for (int n = 1; n <= 49; ++n)
    pokaz_caly_tekst(o[static_cast<size_t>(n - 1)], ini.readString(QStringLiteral("STOLIK%1").arg(n), QStringLiteral("nazwa")));
}

bool Tust_sto::zapisz_stoliki() {
  IniFile ini(plik_kategorii_i_stolikow());
  for (int n = 1; n <= 49; ++n)
    zapisz_gdy_zmieniony(ini, QStringLiteral("STOLIK%1").arg(n), QStringLiteral("nazwa"), o[static_cast<size_t>(n - 1)]->text());
  return zapisz_plik_ustawien(ini);
}

void Tust_sto::Image1Click() {
  if (zapisz_stoliki()) done(Confirmed);
}

bool Tust_sto::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (auto* e = qobject_cast<QLineEdit*>(obiekt)) {
    if (zdarzenie->type() == QEvent::FocusIn) {
      podswietlaj_fokus(e, true);
      // A FocusIn that happens while a check runs leaves the remembered name alone.
      if (!sprawdzanie_) poprzednia = e->text().trimmed();
    } else if (zdarzenie->type() == QEvent::FocusOut) {
      podswietlaj_fokus(e, false);
      sprawdz_czyszczenie(e);
    }
  }
  return TouchDialog::eventFilter(obiekt, zdarzenie);
}

void Tust_sto::sprawdz_czyszczenie(QLineEdit* pole) {
  // The message box takes the focus away again; that focus change checks nothing.
  if (sprawdzanie_) return;
  // Only a field that is now blank after holding a name goes on; spaces count as blank. Typing a
  // new name, or leaving a field that was already empty, asks nothing.
  if (!pole->text().trimmed().isEmpty() || poprzednia.isEmpty()) return;
  sprawdzanie_ = true;
  // The object name o12 gives table 12.
  const int n = pole->objectName().mid(1).toInt();
  const platform::db::Variant zajety =
      zwroc_sql(QStringLiteral("select 'T' from PXD_KOSZYK S where S.STOLIK = :ID rows 1"), QStringLiteral("ID"), {n});
  const QString blad = ostatni_blad_sql();
  // A table is taken out of use only when the database said it holds nothing.
  if (!blad.isEmpty() || !zajety.isEmpty()) {
    zadaj_pytanie(false,
                  blad.isEmpty() ? QStringLiteral("Na stoliku znajdują się nieopłacone pozycje!")
                                 : QStringLiteral("Nie można sprawdzić, czy na stoliku są nieopłacone pozycje!"),
                  false);
    // The remembered name is restored and then forgotten.
    pole->setText(poprzednia);
    poprzednia.clear();
    pole->setFocus();
  }
  sprawdzanie_ = false;
}
