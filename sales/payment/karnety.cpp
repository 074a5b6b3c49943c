/*
 * Builds and runs the value-pass window. A pass is looked up in KARNET_KWOTOWY either by the
 * number in Edit1 or, after a card read, by the ID that read found (karnet_id), always through the
 * window's own read transaction and query. The query stays open after a search so that znaleziony
 * can read the found pass. The settle button appears only for a usable pass while Label11 holds an
 * amount. The two entry functions open the window either for information or for payment, and end
 * its transaction after exec.
 */
#include "sales/payment/karnety.h"

#include "common/data/bazy_operacje.h"
#include "common/dialogs/haslo.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/pytanie_.h"
#include "platform/core/Clock.h"
#include "platform/db/Query.h"
#include "platform/db/Statement.h"
#include "platform/db/Transaction.h"
#include "platform/io/SerialFrameReader.h"
#include "platform/ui/ScreenMetrics.h"
#include "sales/dialogs/czekaj_.h"
#include "sales/payment/czytnik_okna.h"
#include "sales/payment/doplata_.h"
#include "sales/payment/rachunek_platnosci.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::db;
using platform::Currency;

// Both entry functions use this window when it is set; when it is null, they make a window of
// their own for that one exec.
Tkarnety_form* karnety_form = nullptr;

namespace {

// A pass number is an integer column: nine digits always fit.
constexpr int kCyfryNumeru = 9;

// Turns the settings' short date format into a Qt one: the month mm becomes MM and each slash
// becomes the settings' date separator, so dd/mm/yyyy with the separator . becomes dd.MM.yyyy.
QString data_programu(const QDate& d) {
  QString format = formaty().ShortDateFormat;
  format.replace(QLatin1String("mm"), QLatin1String("MM"));
  format.replace(QLatin1Char('/'), formaty().DateSeparator);
  return d.toString(format);
}

QLabel* etykieta(QWidget* rodzic, const char* nazwa, const QString& tekst, int piksele) {
  auto* l = new QLabel(tekst, rodzic);
  l->setObjectName(QString::fromLatin1(nazwa));
  l->setFont(platform::ui::touchFont(piksele, true));
  return l;
}

QPushButton* przycisk(QWidget* rodzic, const QString& nazwa, const QString& tekst, int piksele) {
  auto* b = new QPushButton(tekst, rodzic);
  b->setObjectName(nazwa);
  b->setFont(platform::ui::touchFont(piksele, true));
  b->setFocusPolicy(Qt::NoFocus);
  b->setMinimumHeight(54);
  b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  return b;
}

}  // namespace

Tkarnety_form::Tkarnety_form(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tkarnety_form"));
  setWindowTitle(QStringLiteral("Karnety"));
  setStyleSheet(QStringLiteral("Tkarnety_form { background: white; }"));

  auto* caly = new QHBoxLayout(this);
  auto* lewa = new QVBoxLayout;
  auto* dane = new QGridLayout;
  Label5 = etykieta(this, "Label5", QString(), 20);
  Label6 = etykieta(this, "Label6", QString(), 24);
  Label7 = etykieta(this, "Label7", QString(), 24);
  Label5->setWordWrap(true);
  // A name of 100 characters wraps within the column instead of widening the window.
  Label5->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // Four lines are reserved, so the fields below keep their place whatever the length of the name.
  Label5->setMinimumHeight(4 * Label5->fontMetrics().lineSpacing());
  const char* podpisy[] = {"DLA", "WAŻNY DO", "POZOSTAŁO"};
  QLabel* wartosci[] = {Label5, Label6, Label7};
  for (int i = 0; i < 3; ++i) {
    auto* p = new QLabel(QString::fromUtf8(podpisy[i]), this);
    p->setFont(platform::ui::touchFont(16, false));
    dane->addWidget(p, i * 2, 0);
    dane->addWidget(wartosci[i], i * 2 + 1, 0);
  }
  lewa->addLayout(dane);
  lewa->addStretch(1);
  Label11 = etykieta(this, "Label11", QString(), 40);
  Label11->setStyleSheet(QStringLiteral("color: red;"));
  Label11->setAlignment(Qt::AlignCenter);
  lewa->addWidget(Label11);
  auto* dol = new QHBoxLayout;
  karnet_rozlicz = przycisk(this, QStringLiteral("karnet_rozlicz"), QStringLiteral("ROZLICZ"), 24);
  karnet_rozlicz->setStyleSheet(QStringLiteral("color: green;"));
  Image1 = przycisk(this, QStringLiteral("Image1"), QStringLiteral("✖ ZAMKNIJ"), 24);
  Image1->setStyleSheet(QStringLiteral("color: red;"));
  dol->addWidget(karnet_rozlicz);
  dol->addWidget(Image1);
  lewa->addLayout(dol);

  auto* prawa = new QVBoxLayout;
  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->setFont(platform::ui::touchFont(32, true));
  Edit1->setAlignment(Qt::AlignRight);
  Edit1->setMaxLength(kCyfryNumeru);
  Edit1->installEventFilter(this);
  prawa->addWidget(Edit1);
  auto* klawiatura = new QGridLayout;
  for (int tag = 2; tag <= 13; ++tag) {
    QString napis;
    if (tag <= 10)
      napis = QString::number(tag - 1);
    else if (tag == 11)
      napis = QStringLiteral("0");
    else if (tag == 12)
      napis = QStringLiteral("←");
    else
      napis = QStringLiteral("C");
    QPushButton* b = przycisk(this, QStringLiteral("JvTransparentButton%1").arg(tag), napis, 28);
    JvTransparentButton[tag] = b;
    connect(b, &QPushButton::clicked, this, [this, tag] { klawiszClick(tag); });
    // Grid positions run row by row in threes. Tags 2 to 10 fill positions 0 to 8, C (13) takes 9,
    // 0 (11) takes 10 and ← (12) takes 11, giving a bottom row of C, 0, ←. For example, tag 7
    // (digit 6) is position 5: row 1, column 2.
    const int pozycja = tag <= 10 ? tag - 2 : (tag == 11 ? 10 : (tag == 12 ? 11 : 9));
    klawiatura->addWidget(b, pozycja / 3, pozycja % 3);
  }
  prawa->addLayout(klawiatura, 1);
  szukaj = przycisk(this, QStringLiteral("szukaj"), QStringLiteral("SZUKAJ"), 24);
  prawa->addWidget(szukaj);

  caly->addLayout(lewa, 3);
  caly->addLayout(prawa, 2);

  czytnik_ = new CzytnikOkna(this, [this](const QByteArray& ramka) { SerialPortNG1RxClusterEvent(ramka); });
  SerialPortNG1 = czytnik_->port();

  connect(szukaj, &QPushButton::clicked, this, &Tkarnety_form::szukajClick);
  // The pass shown is settled only while the number it was found by is the one in the field.
  connect(Edit1, &QLineEdit::textChanged, karnet_rozlicz, &QWidget::hide);
  connect(karnet_rozlicz, &QPushButton::clicked, this, &Tkarnety_form::karnet_rozliczClick);
  connect(Image1, &QPushButton::clicked, this, &Tkarnety_form::Image1Click);
  karnet_rozlicz->hide();
}

Tkarnety_form::~Tkarnety_form() {
  // The query is dropped before the transaction it was built on.
  IBQuery1.reset();
  IBTransaction1.reset();
}

void Tkarnety_form::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  FormShow();
}

void Tkarnety_form::FormShow() {
  // Each show takes the whole available screen and starts a fresh read transaction, so the
  // balances shown are read anew.
  setGeometry(platform::ui::ScreenMetrics::available());
  nowa_transakcja();
  Edit1->clear();
  wyczysc_wynik();
  // A pass read by card at an earlier showing must not be settled for the number typed now.
  karnet_id = -1;
  czytnik_->otworz();
  Edit1->setFocus();
  Tczekaj::czekaj_0();
}

// Drops any earlier query and transaction, then opens new ones. On failure both stay null, which
// szukajClick and the card handler test before going on.
void Tkarnety_form::nowa_transakcja() {
  IBQuery1.reset();
  IBTransaction1.reset();
  try {
    IBTransaction1 = utworz_transakcje(4);
    IBQuery1 = std::make_unique<Query>(*IBTransaction1);
  } catch (const std::exception& e) {
    IBTransaction1.reset();
    pokaz_blad(e);
  }
}

void Tkarnety_form::zatwierdz_transakcje() {
  // The query is dropped before the commit. Afterwards both are null, and the next search, card
  // read or show creates them again.
  IBQuery1.reset();
  try {
    if (IBTransaction1 && IBTransaction1->isActive()) IBTransaction1->commit();
  } catch (const std::exception&) {
    // Only read here: nothing is lost when the end fails.
  }
  IBTransaction1.reset();
}

void Tkarnety_form::pokaz_blad(const std::exception& e) {
  czytnik_->informuj(QString::fromUtf8(e.what()));
}

void Tkarnety_form::wyczysc_wynik() {
  karnet_rozlicz->hide();
  Label5->clear();
  Label6->clear();
  Label7->clear();
  if (IBQuery1) IBQuery1->close();
}

// Reads the current row of the last search. wyczysc_wynik closes the query, so after a cleared or
// failed search this returns false and leaves id and saldo untouched.
bool Tkarnety_form::znaleziony(int& id, Currency& saldo) const {
  if (!IBQuery1 || !IBQuery1->isOpen() || IBQuery1->isEmpty()) return false;
  id = IBQuery1->fieldByName(QStringLiteral("ID")).toInt();
  saldo = IBQuery1->fieldByName(QStringLiteral("KWOTA_DO_WYKORZYSTANIA")).toCurrency();
  return true;
}

void Tkarnety_form::szukajClick() {
  // Every search starts by hiding the settle button and clearing the fields, so a failed search
  // never leaves an earlier pass ready to settle.
  wyczysc_wynik();
  if (Edit1->text().isEmpty()) return;
  bool liczba = false;
  const int numer = Edit1->text().toInt(&liczba);
  // A number no pass can have is simply not found.
  if (!liczba && karnet_id <= -1) {
    Label5->setText(QStringLiteral("Nie ma karnetu o numerze %1.").arg(Edit1->text()));
    Label7->setText(QStringLiteral(" zł."));
    return;
  }
  if (!IBQuery1) nowa_transakcja();
  if (!IBQuery1) return;
  try {
    IBTransaction1->startIfInactive();
    IBQuery1->close();
    // karnet_id picks the branch of the where clause. With -1 (a typed number), NUMER is matched,
    // so 1234 in Edit1 finds the pass numbered 1234. Any ID from a card read matches that ID,
    // whatever the field says.
    IBQuery1->setSql(QStringLiteral("select ID, DLA, WAZNOSC_DO,KWOTA_DO_WYKORZYSTANIA\n"
                                    "from KARNET_KWOTOWY\n"
                                    "where (:ID > -1 and ID = :ID) or (:ID <= -1 and NUMER = :NUMER)"));
    IBQuery1->setParam(QStringLiteral("ID"), Variant(karnet_id));
    // A text that does not parse gets this far only after a card read has set karnet_id, so the ID
    // branch decides and the -1 is never compared.
    IBQuery1->setParam(QStringLiteral("NUMER"), Variant(liczba ? numer : -1));
    IBQuery1->open();
  } catch (const std::exception& e) {
    wyczysc_wynik();
    pokaz_blad(e);
    return;
  }
  const Query& q = *IBQuery1;
  if (q.isEmpty()) {
    // After a card read the pass is sought by ID, so the message does not name the number in the
    // field.
    Label5->setText(karnet_id > -1 ? QStringLiteral("Nie ma takiego karnetu.")
                                   : QStringLiteral("Nie ma karnetu o numerze %1.").arg(Edit1->text()));
    Label7->setText(QStringLiteral(" zł."));
    return;
  }
  const Currency saldo = q.fieldByName(QStringLiteral("KWOTA_DO_WYKORZYSTANIA")).toCurrency();
  const QDate wazny = q.fieldByName(QStringLiteral("WAZNOSC_DO")).toDate();
  // The settle button needs all three: a balance above Currency::fromRaw(10), a validity date not
  // before today, and an amount due in Label11. Only the payment entry sets Label11; the
  // information entry clears it, so it never settles.
  karnet_rozlicz->setVisible(saldo > Currency::fromRaw(10) && wazny >= platform::clock::today() &&
                             !Label11->text().isEmpty());
  Label5->setText(q.fieldByName(QStringLiteral("DLA")).toString());
  Label6->setText(data_programu(wazny));
  Label7->setText(saldo.toString(2, formaty().DecimalSeparator) + QStringLiteral(" zł."));
}

void Tkarnety_form::klawiszClick(int tag) {
  // Whatever the keypad changes, the number shown is the key again.
  karnet_id = -1;
  if (tag == 12) {
    QString t = Edit1->text();
    t.chop(1);
    Edit1->setText(t);
  } else if (tag == 13) {
    Edit1->clear();
  } else if (tag >= 2 && tag <= 11) {
    // Digits are appended only while the field is below its maximum length of nine. Tag 11 adds 0
    // and tags 2 to 10 add the tag minus one, so tag 4 adds 3.
    if (Edit1->text().size() < Edit1->maxLength()) Edit1->setText(Edit1->text() + QString::number(tag == 11 ? 0 : tag - 1));
  }
  // The cursor goes to the end and focus returns to the field, so keyboard typing continues after
  // the keypad's last digit.
  Edit1->setCursorPosition(int(Edit1->text().size()));
  Edit1->setFocus();
}

bool Tkarnety_form::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  if (obiekt != Edit1 || zdarzenie->type() != QEvent::KeyPress) return TouchDialog::eventFilter(obiekt, zdarzenie);
  auto* k = static_cast<QKeyEvent*>(zdarzenie);
  // Any key in the field, Enter included, drops the card's pass, so Enter searches by the number
  // shown.
  karnet_id = -1;
  if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
    szukajClick();
    return true;
  }
  // Escape goes on to the window, which closes on it as every other window does.
  if (k->key() == Qt::Key_Backspace || k->key() == Qt::Key_Escape) return false;
  const QString t = k->text();
  // The field takes only ASCII digits, Backspace and Escape. Returning true swallows every other
  // key, including the arrows and Delete.
  return !(t.size() == 1 && t[0].isDigit() && t[0].unicode() < 128);
}

void Tkarnety_form::SerialPortNG1RxClusterEvent(const QByteArray& ramka) {
  // The raw frame becomes a card code first; a frame that yields no code is ignored.
  const QString kod = oczysc_kod_karty(ramka);
  if (kod.isEmpty()) return;
  if (!IBTransaction1) nowa_transakcja();
  if (!IBTransaction1) return;
  Variant id, numer;
  try {
    IBTransaction1->startIfInactive();
    Statement q(*IBTransaction1);
    // A card finds only an active pass whose validity has not ended, whereas a typed number finds
    // any pass.
    q.setSql(QStringLiteral("select ID, NUMER from KARNET_KWOTOWY where KOD_RFID = :RFID and WAZNOSC_DO >= "
                            "current_date and AKTYWNY = 'T'"));
    q.setParam(QStringLiteral("RFID"), Variant(kod));
    q.execute();
    if (!q.eof()) {
      id = q.fieldByName(QStringLiteral("ID"));
      numer = q.fieldByName(QStringLiteral("NUMER"));
    }
    q.close();
  } catch (const std::exception& e) {
    pokaz_blad(e);
    return;
  }
  // A card of no valid pass is not answered.
  if (id.isEmpty()) return;
  // The number is shown in the field for the operator, but karnet_id makes the search go by ID.
  // setText hides the settle button through textChanged, and szukajClick then decides it again.
  karnet_id = id.toInt();
  Edit1->setText(numer.toString());
  Edit1->setCursorPosition(int(Edit1->text().size()));
  szukajClick();
}

void pokaz_karnety_informacyjnie() {
  std::unique_ptr<Tkarnety_form> wlasne;
  Tkarnety_form* okno = karnety_form;
  if (!okno) okno = (wlasne = std::make_unique<Tkarnety_form>()).get();
  // Clearing Label11 keeps the settle button hidden for the whole showing. The transaction is
  // ended after exec, whatever the result.
  okno->Label11->clear();
  okno->exec();
  okno->zatwierdz_transakcje();
}

bool wybierz_karnet_do_zaplaty(const QString& suma, int& id_karnetu, Currency& dostepne) {
  std::unique_ptr<Tkarnety_form> wlasne;
  Tkarnety_form* okno = karnety_form;
  if (!okno) okno = (wlasne = std::make_unique<Tkarnety_form>()).get();
  okno->Label11->setText(suma);
  // znaleziony must run before zatwierdz_transakcje, which drops the query it reads. A close, an
  // Escape or any result other than Rozlicz returns false and leaves id_karnetu and dostepne as
  // they were.
  const bool rozlicz = okno->exec() == Tkarnety_form::Rozlicz && okno->znaleziony(id_karnetu, dostepne);
  okno->zatwierdz_transakcje();
  return rozlicz;
}

void zainstaluj_karnety() {
  // Hands the bill code this file's pass chooser and the surcharge dialog's card question.
  ustaw_wybor_karnetu(&wybierz_karnet_do_zaplaty);
  ustaw_okno_doplaty(&TDoplata::doplata_karta);
}
