/*
 * Edits the 49 categories in sections KATEGORIA1 to KATEGORIA49 of the settings file, each a
 * caption line edit over an editable code combo box, laid out as a 7 x 7 grid. The constructor
 * builds the widgets and then fills them from the file. The tick saves every field and closes the
 * dialog as confirmed only once the file is written; Anuluj closes it without writing. The free
 * helpers are also used by the tables dialog.
 */
#include "settings/ustawienia_pozycje.h"

#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/settings/IniFile.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using platform::settings::IniFile;

// Gives 1 empty entry, 7 digits, 21 lower-case and 21 upper-case letters: 50 entries, 49 of them
// codes.
QStringList kody_kategorii_do_wyboru() {
  const QString litery = QStringLiteral("qwertyuasdfghjzxcvbnm");
  QStringList kody{QString()};
  for (char c = '1'; c <= '7'; ++c) kody << QString(QLatin1Char(c));
  for (QChar c : litery) kody << QString(c);
  for (QChar c : litery) kody << QString(c.toUpper());
  return kody;
}

// The name is appended directly, so katalog_danych must already end with a separator.
QString plik_kategorii_i_stolikow() { return katalog_danych + QStringLiteral("OstreliaPXDSK.ini"); }

void pokaz_caly_tekst(QLineEdit* pole, const QString& tekst) {
  // Only raises the limit, because setText would cut the text to the old one. A 14-character
  // stored caption lifts the 11-character limit to 14, and that limit then stays for later typing.
  if (tekst.size() > pole->maxLength()) pole->setMaxLength(static_cast<int>(tekst.size()));
  pole->setText(tekst);
}

void podswietlaj_fokus(QLineEdit* pole, bool fokus) {
  pole->setStyleSheet(fokus ? QStringLiteral("background:yellow;") : QStringLiteral("background:white;"));
}

void wyglad_ustawien(QWidget* okno, const QString& arkusz) {
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(13);
  okno->setFont(f);
  okno->setStyleSheet(arkusz);
}

QPushButton* przycisk_ustawien(QWidget* okno, const QString& nazwa, const QString& napis) {
  auto* b = new QPushButton(napis, okno);
  b->setObjectName(nazwa);
  b->setFixedSize(120, 44);
  b->setFocusPolicy(Qt::NoFocus);
  return b;
}

// Both pointers are set through the references, so the caller's members hold the buttons. The
// stretches put Anuluj midway and the tick at the right edge.
void dodaj_anuluj_i_zatwierdz(QWidget* okno, QHBoxLayout* dol, QPushButton*& Image2, QPushButton*& Image1) {
  Image2 = przycisk_ustawien(okno, QStringLiteral("Image2"), QStringLiteral("Anuluj"));
  Image1 = przycisk_ustawien(okno, QStringLiteral("Image1"), QStringLiteral("✔"));
  dol->addStretch(1);
  dol->addWidget(Image2);
  dol->addStretch(1);
  dol->addWidget(Image1);
}

void zapisz_gdy_zmieniony(IniFile& ini, const QString& sekcja, const QString& klucz, const QString& tekst) {
  // Example: with no Nazwa key and an empty field, nothing is written. With Nazwa=Kawa cleared,
  // the key exists, so it is written empty and the clearing is saved.
  if (ini.valueExists(sekcja, klucz) || !tekst.isEmpty()) ini.writeString(sekcja, klucz, tekst);
}

bool zapisz_plik_ustawien(IniFile& ini) {
  // An unmodified file is not rewritten and counts as success. A failed save shows the file's path
  // and returns false.
  if (!ini.isModified() || ini.save()) return true;
  zadaj_pytanie(false, QStringLiteral("Nie można zapisać pliku\r\n") + ini.path(), false);
  return false;
}

Tust_poz::Tust_poz(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tust_poz"));
  setFixedSize(800, 540);
  wyglad_ustawien(this, QStringLiteral("Tust_poz{background:#dce8f5;}"));
  auto* v = new QVBoxLayout(this);
  auto* g = new QGridLayout;
  g->setSpacing(4);
  const QStringList kody = kody_kategorii_do_wyboru();
  // Position n goes to row (n-1)/7 and column (n-1)%7, so n = 9 lands in row 1, column 1. The
  // object names run from o1 to o49.
  for (int n = 1; n <= 49; ++n) {
    const size_t i = static_cast<size_t>(n - 1);
    o[i] = new QLineEdit(this);
    o[i]->setObjectName(QStringLiteral("o%1").arg(n));
    // Typing is limited to 11 characters; loading may raise this for a longer stored caption.
    o[i]->setMaxLength(11);
    o[i]->installEventFilter(this);
    s[i] = new QComboBox(this);
    s[i]->setObjectName(QStringLiteral("s%1").arg(n));
    s[i]->setEditable(true);
    // Typed codes are not added to the list, yet currentText returns them, so any code can be
    // saved.
    s[i]->setInsertPolicy(QComboBox::NoInsert);
    s[i]->addItems(kody);
    auto* komorka = new QVBoxLayout;
    komorka->setSpacing(1);
    komorka->addWidget(o[i]);
    komorka->addWidget(s[i]);
    g->addLayout(komorka, (n - 1) / 7, (n - 1) % 7);
  }
  v->addLayout(g, 1);
  auto* dol = new QHBoxLayout;
  dodaj_anuluj_i_zatwierdz(this, dol, Image2, Image1);
  v->addLayout(dol);
  connect(Image1, &QPushButton::clicked, this, &Tust_poz::Image1Click);
  connect(Image2, &QPushButton::clicked, this, [this] { done(Cancelled); });
  wczytaj_kategorie();
}

void Tust_poz::wczytaj_kategorie() {
  // An absent key shows empty, as the main window reads it, so confirming does not turn
  // an unused category into one captioned "0".
  const IniFile ini(plik_kategorii_i_stolikow());
  for (int n = 1; n <= 49; ++n) {
    const QString sekcja = QStringLiteral("KATEGORIA%1").arg(n);
    pokaz_caly_tekst(o[static_cast<size_t>(n - 1)], ini.readString(sekcja, QStringLiteral("Nazwa")));
    // setEditText shows the stored code even when it is not one of the offered entries.
    s[static_cast<size_t>(n - 1)]->setEditText(ini.readString(sekcja, QStringLiteral("pxd")));
  }
}

bool Tust_poz::zapisz_kategorie() {
  IniFile ini(plik_kategorii_i_stolikow());
  // All captions and then all codes go into the in-memory file; the single save at the end writes
  // them together.
  for (int n = 1; n <= 49; ++n)
    zapisz_gdy_zmieniony(ini, QStringLiteral("KATEGORIA%1").arg(n), QStringLiteral("Nazwa"), o[static_cast<size_t>(n - 1)]->text());
  for (int n = 1; n <= 49; ++n)
    zapisz_gdy_zmieniony(ini, QStringLiteral("KATEGORIA%1").arg(n), QStringLiteral("pxd"), s[static_cast<size_t>(n - 1)]->currentText());
  return zapisz_plik_ustawien(ini);
}

void Tust_poz::Image1Click() {
  // On a failed save the dialog stays open with the edits.
  if (zapisz_kategorie()) done(Confirmed);
}

bool Tust_poz::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (auto* e = qobject_cast<QLineEdit*>(obiekt)) {
    if (zdarzenie->type() == QEvent::FocusIn) podswietlaj_fokus(e, true);
    else if (zdarzenie->type() == QEvent::FocusOut) podswietlaj_fokus(e, false);
  }
  return TouchDialog::eventFilter(obiekt, zdarzenie);
}
