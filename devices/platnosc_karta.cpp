/*
 * Runs the card-payment dialog on top of TKwotyPlatnosciKarta: every handler changes its grosze
 * amounts, and odswiez then shows them. Each showing builds a new Tterm_plat, which drives the
 * dialog through the TKontrolkiTerminala overrides at the end of the file, and starts the paid
 * total from the confirmed rows in KARTA_POTW_ZAPL. potwierdzClick settles any earlier uncertain
 * attempt with the operator and records a new attempt. It then runs the terminal with the buttons
 * disabled and w_trakcie_ set, and afterwards settles or keeps the attempt according to the
 * answer. done is the single exit and may override the requested result based on the amounts.
 */
#include "devices/platnosc_karta.h"

#include "common/data/bazy_operacje.h"
#include "common/data/bazy_operacje_dm.h"
#include "common/data/bazy_operacje_unikat.h"
#include "common/dialogs/TimeOut.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "devices/karta_proby.h"
#include "platform/core/Currency.h"
#include "platform/ui/EventPump.h"

#include <QCoreApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>
#include <algorithm>

// Cleared by the destructor when it points at the dialog being destroyed.
Tplat_karta* plat_karta = nullptr;

// ---- amounts

void TKwotyPlatnosciKarta::rozpocznij(qint64 zaplacono) {
  // The total due is built from the caller's card and cash parts, so przelicz leaves the card part
  // unchanged here. Example: card 10000 and cash 2000 give 12000 due.
  platnosc_dozaplaty = platnosc_karta + platnosc_gotowka;
  platnosc_zaplacono = zaplacono;
  przelicz();
}

void TKwotyPlatnosciKarta::przelicz() { platnosc_karta = platnosc_dozaplaty - platnosc_gotowka; }

qint64 TKwotyPlatnosciKarta::na_gotowke(qint64 kwota) {
  // Example: 12000 due, cash 2000, card 10000 with 3000 paid leaves 7000 owed on the card; asking
  // for 9000 moves only 7000, giving cash 9000 and card 3000, so the card part is covered.
  const qint64 przenies = std::min(kwota, pozostalo());
  if (przenies <= 0) return 0;
  platnosc_gotowka += przenies;
  przelicz();
  return przenies;
}

void TKwotyPlatnosciKarta::przyjmij(qint64 autoryzowano) {
  platnosc_zaplacono += autoryzowano;
  // Only a total above the card part shifts the split. Example: 12000 due, card 10000, cash 2000;
  // an authorisation of 11000 sets cash to 1000 and card to 11000, while one of 13000 sets cash to
  // 0 and card to 12000 and leaves paid above due.
  if (platnosc_zaplacono > platnosc_karta) {
    platnosc_gotowka = std::max<qint64>(0, platnosc_dozaplaty - platnosc_zaplacono);
    przelicz();
  }
}

QString kwota_w_zlotych(qint64 grosze) {
  // The grosze are multiplied by 100 into the raw scale fromRaw takes, the same conversion used
  // wherever this file builds a Currency from grosze.
  return platform::Currency::fromRaw(grosze * 100).toString(2, formaty().DecimalSeparator) + QStringLiteral(" zł");
}

// ---- the dialog

namespace {

QPushButton* przycisk(QWidget* rodzic, const QString& nazwa, const QString& tekst) {
  auto* b = new QPushButton(tekst, rodzic);
  b->setObjectName(nazwa);
  // The buttons take no focus, so a keypad press leaves the focus in the field it types into.
  b->setFocusPolicy(Qt::NoFocus);
  b->setMinimumSize(120, 56);
  return b;
}

QLabel* etykieta(QWidget* rodzic, const QString& nazwa) {
  auto* l = new QLabel(rodzic);
  l->setObjectName(nazwa);
  return l;
}

// Both Base and Button are set so the colour shows on line edits and on buttons alike.
void kolor_tla(QWidget* w, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(QPalette::Base, c);
  p.setColor(QPalette::Button, c);
  w->setAutoFillBackground(true);
  w->setPalette(p);
}

}  // namespace

Tplat_karta::Tplat_karta(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tplat_karta"));
  setWindowTitle(QStringLiteral("Płatność kartą"));
  setFixedSize(640, 600);
  auto* uklad = new QVBoxLayout(this);

  dozaplaty = etykieta(this, QStringLiteral("dozaplaty"));
  zaplacono = etykieta(this, QStringLiteral("zaplacono"));
  karta = etykieta(this, QStringLiteral("karta"));
  gotowka = etykieta(this, QStringLiteral("gotowka"));
  status = etykieta(this, QStringLiteral("status"));
  status->setWordWrap(true);
  for (QLabel* l : {dozaplaty, zaplacono, karta, gotowka, status}) uklad->addWidget(l);

  kwota = new QLineEdit(QStringLiteral("0,00"), this);
  kwota->setObjectName(QStringLiteral("kwota"));
  // Accepts an optional minus, up to nine whole digits and up to two decimals after a comma or
  // point; a negative amount passes here and is refused by potwierdzClick.
  kwota->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("^-?\\d{0,9}([.,]\\d{0,2})?$")), kwota));
  // The filter colours the field on focus and turns Enter into Realizuj.
  kwota->installEventFilter(this);
  QFont f = kwota->font();
  f.setPointSize(20);
  kwota->setFont(f);
  uklad->addWidget(kwota);

  wprowadz = new QLineEdit(this);
  wprowadz->setObjectName(QStringLiteral("wprowadz"));
  wprowadz->installEventFilter(this);
  uklad->addWidget(wprowadz);

  auto* terminal = new QHBoxLayout;
  tak = przycisk(this, QStringLiteral("tak"), QStringLiteral("Tak"));
  nie = przycisk(this, QStringLiteral("nie"), QStringLiteral("Nie"));
  przeslij = przycisk(this, QStringLiteral("przeslij"), QStringLiteral("Wyślij"));
  for (QPushButton* b : {tak, nie, przeslij}) terminal->addWidget(b);
  uklad->addLayout(terminal);

  // Digits, the decimal separator and backspace go to whichever field has the focus.
  auto* siatka = new QGridLayout;
  // Twelve keys in three columns: i 0 to 8 are digits 1 to 9, i 9 the separator, i 10 zero and i
  // 11 backspace (sent with empty text), placed at row i / 3 and column i % 3, so zero sits in the
  // middle of the fourth row.
  for (int i = 0; i < 12; ++i) {
    QString napis;
    int key = 0;
    QString text;
    if (i < 9) {
      napis = QString::number(i + 1);
      key = Qt::Key_1 + i;
      text = napis;
    } else if (i == 9) {
      napis = QString(formaty().DecimalSeparator);
      key = Qt::Key_Comma;
      text = napis;
    } else if (i == 10) {
      napis = QStringLiteral("0");
      key = Qt::Key_0;
      text = napis;
    } else {
      napis = QStringLiteral("←");
      key = Qt::Key_Backspace;
    }
    auto* b = przycisk(this, QStringLiteral("klawisz%1").arg(i + 1), napis);
    b->setMinimumSize(80, 48);
    // key and text are captured by value, so each button keeps its own key.
    connect(b, &QPushButton::clicked, this, [this, key, text] { klawisz(key, text); });
    siatka->addWidget(b, i / 3, i % 3);
  }
  uklad->addLayout(siatka);

  auto* dol = new QHBoxLayout;
  potwierdz = przycisk(this, QStringLiteral("potwierdz"), QStringLiteral("Realizuj"));
  nagotowke = przycisk(this, QStringLiteral("nagotowke"), QStringLiteral("Zamień na gotówkę"));
  wroc = przycisk(this, QStringLiteral("wroc"), QStringLiteral("Wróć"));
  pomin = przycisk(this, QStringLiteral("pomin"), QStringLiteral("Pomiń płatność"));
  for (QPushButton* b : {potwierdz, nagotowke, pomin, wroc}) dol->addWidget(b);
  uklad->addLayout(dol);

  connect(potwierdz, &QPushButton::clicked, this, &Tplat_karta::potwierdzClick);
  connect(nagotowke, &QPushButton::clicked, this, &Tplat_karta::nagotowkeClick);
  connect(pomin, &QPushButton::clicked, this, &Tplat_karta::pominClick);
  connect(wroc, &QPushButton::clicked, this, &Tplat_karta::wrocClick);
  // The terminal buttons do nothing until the first showing has created term_plat.
  connect(tak, &QPushButton::clicked, this, [this] { if (term_plat) term_plat->takClick(); });
  connect(nie, &QPushButton::clicked, this, [this] { if (term_plat) term_plat->nieClick(); });
  connect(przeslij, &QPushButton::clicked, this, [this] { if (term_plat) term_plat->przeslijClick(); });

  TimeOut1 = new TTimeOut(this);
  TimeOut1->setObjectName(QStringLiteral("TimeOut1"));
  TimeOut1->setTimeOutFlash(5);

  // Starts with the terminal's own controls hidden.
  wlacz_przyciski();
}

Tplat_karta::~Tplat_karta() {
  if (plat_karta == this) plat_karta = nullptr;
}

void Tplat_karta::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  // FormShow runs on every showing, so a dialog shown again gets a fresh terminal object and a
  // re-read paid total.
  FormShow();
}

void Tplat_karta::FormShow() {
  // The dialog hands itself to the terminal through its private TKontrolkiTerminala base;
  // replacing the pointer frees the previous terminal object.
  term_plat = std::make_unique<devices::Tterm_plat>(static_cast<devices::TKontrolkiTerminala*>(this));
  term_plat->oper = oper;
  term_plat->id_plat = id_platnosci;
  term_plat->typ_plat = typ_platnosci;

  // Only rows with STATUS 'T' for this document count; coalesce turns no rows into 0.
  const platform::db::Variant suma = zwroc_sql_lub_domyslna(
      QStringLiteral("select coalesce(sum(KWOTA), 0) from KARTA_POTW_ZAPL where RODZAJ = :RODZAJ and ID_POW = :ID_POW "
                     "and STATUS = 'T'"),
      QStringLiteral("RODZAJ;ID_POW"), {QString(typ_platnosci), id_platnosci}, 0);
  rozpocznij(suma.toCurrency().toGrosze());
  wlacz_przyciski();
  odswiez();
  kwota->setFocus();
  kwota->selectAll();
  // wlacz_przyciski hides the status but keeps its text, so the previous showing's message is
  // cleared here.
  status->clear();
}

void Tplat_karta::ustaw_tekst_statusu(const QString& tekst) { status->setText(tekst); }

void Tplat_karta::odswiez() {
  // The card part is recomputed first, so the labels show the current split; the amount field is
  // reset to what the card still owes.
  przelicz();
  kwota->setText(platform::Currency::fromRaw(pozostalo() * 100).toString(2, formaty().DecimalSeparator));
  dozaplaty->setText(QStringLiteral("Do zapłaty: ") + kwota_w_zlotych(platnosc_dozaplaty));
  zaplacono->setText(QStringLiteral("Zapłacono: ") + kwota_w_zlotych(platnosc_zaplacono));
  karta->setText(kwota_w_zlotych(platnosc_karta));
  gotowka->setText(kwota_w_zlotych(platnosc_gotowka));
  // A covered card part closes the dialog by itself unless the terminal took more than asked,
  // which the operator must see first.
  if (zaplacone() && !nadwyzka_ && isVisible()) {
    // Closed from the event loop, so a handler (or the showing itself) finishes first.
    QMetaObject::invokeMethod(this, [w = QPointer<Tplat_karta>(this)] {
      if (w && w->isVisible()) w->done(Confirmed);
    }, Qt::QueuedConnection);
  }
}

double Tplat_karta::kwota_pola() const {
  const auto k = platform::Currency::parse(kwota->text());
  // Unparsable text counts as 0, which potwierdzClick then refuses.
  return k ? k->toDouble() : 0.0;
}

void Tplat_karta::potwierdzClick() {
  // processEvents during a payment can deliver another click or Enter: a second entry is refused
  // while the terminal works.
  if (w_trakcie_ || !potwierdz->isEnabled()) return;
  double k = kwota_pola();
  // Half a grosz is the threshold, so 0,00 and any negative amount are refused.
  if (k < 0.005) {
    zadaj_pytanie(false, QStringLiteral("Kwota musi być większa od 0,00zł!"), false);
    return;
  }
  // The caller books at most the card part: more taken by the terminal would be lost.
  if (!kwota_dozwolona(devices::Tterm_plat::grosze(k))) {
    zadaj_pytanie(false,
                  QStringLiteral("Kwota przekracza pozostałą do zapłaty kartą kwotę ") + kwota_w_zlotych(pozostalo()) +
                      QStringLiteral("!"),
                  false);
    kwota->setFocus();
    return;
  }
  // A request whose answer never came back may have charged the card, whichever dialog,
  // workstation or start of the program sent it: the operator checks the terminal first.
  auto proby = devices::niepewne_proby_karty(typ_platnosci, id_platnosci);
  // This dialog's own approvals that are not on record are counted here already: no doubt.
  std::erase_if(proby.proby, [this](const devices::TProbaKarty& p) {
    return std::find(zatwierdzone_.begin(), zatwierdzone_.end(), p.id) != zatwierdzone_.end();
  });
  if (!proby.empty()) {
    if (!zadaj_pytanie(true,
                       devices::komunikat_niepewnej_proby(proby) +
                           QStringLiteral("\r\nCzy karta nie została obciążona i wysłać płatność ponownie?"),
                       false)) {
      kwota->setFocus();
      return;
    }
    // The operator's answer is stored before anything goes out; when that fails no request is
    // sent, and the doubt is raised again on the next attempt.
    if (!devices::rozstrzygnij_proby_karty(typ_platnosci, id_platnosci, zatwierdzone_, oper.nazwisko,
                                           QStringLiteral("Niepewna płatność kartą %1 uznana za nieobciążoną (dokument %2%3)")
                                               .arg(kwota_w_zlotych(devices::suma_prob(proby).toGrosze()))
                                               .arg(typ_platnosci)
                                               .arg(id_platnosci))) {
      zadaj_pytanie(false, QStringLiteral("Nie udało się zapisać odpowiedzi w bazie danych. Płatność nie została wysłana."),
                    false);
      kwota->setFocus();
      return;
    }
  }
  // The amount asked in grosze, read before the call.
  const qint64 zadano = devices::Tterm_plat::grosze(k);
  // The doubt is recorded before the request goes out; a request it cannot be recorded for
  // does not go.
  int proba = -1;
  try {
    proba = devices::zapisz_probe_karty(typ_platnosci, id_platnosci, platform::Currency::fromRaw(zadano * 100),
                                        opis_terminala(), oper.id);
  } catch (const std::exception&) {
    zadaj_pytanie(false, QStringLiteral("Nie udało się zapisać próby płatności w bazie danych. Płatność nie została wysłana."),
                  false);
    kwota->setFocus();
    return;
  }
  // Until wlacz_przyciski the amount, Realizuj and cash are disabled and Pomiń and Wróć hidden, so
  // reject refuses too.
  wylacz_przyciski();
  // A PIN entry may take longer than the idle time: the dialog must not close under it.
  TimeOut1->setEnabled(false);
  w_trakcie_ = true;
  bool ok = false;
  // Any exception from the terminal counts as a failed payment, so the flag, buttons and timer
  // below are restored in every case.
  try {
    ok = term_plat->realizuj_platnosc(k);
  } catch (...) {
    ok = false;
  }
  w_trakcie_ = false;
  // Read from k after the call, while zadano was read before it; nadwyzka compares the two.
  const qint64 autoryzowano = devices::Tterm_plat::grosze(k);
  if (term_plat->zatwierdzona_bez_zapisu) {
    // Approved, but only the attempt knows: it stays, with what was approved, so the next
    // payment for this document asks first.
    devices::zatwierdzona_proba_karty(proba, platform::Currency::fromRaw(autoryzowano * 100));
    zatwierdzone_.push_back(proba);
  } else if (ok || !term_plat->mogla_obciazyc) {
    // The terminal's answer is recorded (or nothing went out): the attempt is settled.
    devices::usun_probe_karty(proba);
  }
  if (ok) {
    // Only a successful answer changes the amounts; nadwyzka_ then keeps odswiez from closing the
    // dialog on its own.
    przyjmij(autoryzowano);
    nadwyzka_ = nadwyzka(zadano, autoryzowano);
    odswiez();
  }
  wlacz_przyciski();
  TimeOut1->setEnabled(true);
  kwota->setFocus();
}

bool Tplat_karta::nadwyzka(qint64 zadano, qint64 autoryzowano) {
  // Example: with 12000 due and card 10000, asking 5000 and getting 6000 reports paid 6000, card
  // rest 4000, cash 2000; asking 10000 and getting 13000 says the sale will not be saved.
  if (autoryzowano <= zadano) return false;
  QString tekst = QStringLiteral("Terminal autoryzował kwotę ") + kwota_w_zlotych(autoryzowano) +
                  QStringLiteral(", a wysłano ") + kwota_w_zlotych(zadano) + QStringLiteral(".");
  if (ponad_rachunek())
    tekst += QStringLiteral("\r\nTo więcej niż wynosi rachunek (") + kwota_w_zlotych(platnosc_dozaplaty) +
             QStringLiteral("): sprzedaż nie zostanie zapisana. Sprawdź wydruk terminala i zwróć nadwyżkę klientowi.");
  else
    tekst += QStringLiteral("\r\nZapłacono kartą ") + kwota_w_zlotych(platnosc_zaplacono) +
             QStringLiteral("; do zapłaty kartą pozostało ") + kwota_w_zlotych(pozostalo()) + QStringLiteral(", gotówką ") +
             kwota_w_zlotych(platnosc_gotowka) + QStringLiteral(".");
  zadaj_pytanie(false, tekst, false);
  return true;
}

QString Tplat_karta::opis_terminala() const {
  // Empty without a terminal; trimming removes the leading space when the protocol name is blank.
  if (!term_plat) return {};
  QString opis = devices::Tterm_plat::nazwa_protokolu(term_plat->protokol);
  if (term_plat->IdTCPClient)
    opis += QStringLiteral(" ") + term_plat->IdTCPClient->Host + QStringLiteral(":") +
            QString::number(term_plat->IdTCPClient->Port);
  return opis.trimmed();
}

void Tplat_karta::nagotowkeClick() {
  if (w_trakcie_) return;
  const auto k = platform::Currency::parse(kwota->text());
  // Unparsable text moves nothing; moving the whole rest covers the card part, so odswiez queues
  // the closing.
  na_gotowke(k ? k->toGrosze() : 0);
  odswiez();
  kwota->setFocus();
}

void Tplat_karta::pominClick() {
  if (w_trakcie_) return;
  // done may still turn this into Cancelled when the terminal took more than the bill.
  done(Confirmed);
}

void Tplat_karta::wrocClick() {
  if (w_trakcie_) return;
  done(Cancelled);
}

void Tplat_karta::reject() {
  // Escape, the window's close and the idle time-out act as Wróć, never during an exchange.
  if (w_trakcie_ || !wroc->isVisible()) return;
  wrocClick();
}

void Tplat_karta::done(int r) {
  if (w_trakcie_) return;
  // The test below runs after this one, so a total above the bill ends Cancelled even when the
  // card part is covered.
  if (zaplacone()) r = Confirmed;
  // What the terminal took above the bill cannot be booked on this receipt.
  if (ponad_rachunek()) r = Cancelled;
  TouchDialog::done(r);
}

void Tplat_karta::wylacz_przyciski() {
  const QColor szary(128, 128, 128);
  for (QWidget* w : {static_cast<QWidget*>(kwota), static_cast<QWidget*>(potwierdz), static_cast<QWidget*>(nagotowke)})
    w->setEnabled(false);
  kolor_tla(potwierdz, szary);
  kolor_tla(nagotowke, szary);
  // Hiding Wróć also makes reject refuse.
  pomin->hide();
  wroc->hide();
}

void Tplat_karta::wlacz_przyciski() {
  for (QWidget* w : {static_cast<QWidget*>(kwota), static_cast<QWidget*>(potwierdz), static_cast<QWidget*>(nagotowke)})
    w->setEnabled(true);
  kolor_tla(potwierdz, QColor(0, 128, 0));
  kolor_tla(nagotowke, QColor(102, 153, 0));
  pomin->show();
  wroc->show();
  // The terminal's controls start hidden; the terminal shows them through pokaz.
  for (QWidget* w : {static_cast<QWidget*>(status), static_cast<QWidget*>(wprowadz), static_cast<QWidget*>(przeslij),
                     static_cast<QWidget*>(tak), static_cast<QWidget*>(nie)})
    w->hide();
}

void Tplat_karta::klawisz(int key, const QString& text) {
  // Keys go to the focused field, kwota or wprowadz, since the buttons take no focus; with nothing
  // focused the press is dropped.
  QWidget* cel = focusWidget();
  if (!cel) return;
  // Posted, so the field gets them through the event loop like typed keys, after the click handler
  // returns.
  QCoreApplication::postEvent(cel, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
  QCoreApplication::postEvent(cel, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

bool Tplat_karta::eventFilter(QObject* watched, QEvent* event) {
  if (watched == kwota || watched == wprowadz) {
    auto* pole = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::FocusIn) {
      kolor_tla(pole, QColor(Qt::yellow));
    } else if (event->type() == QEvent::FocusOut) {
      // kwota goes back to white, wprowadz to the dialog's Base colour.
      kolor_tla(pole, watched == kwota ? QColor(Qt::white) : palette().color(QPalette::Base));
    } else if (watched == kwota && event->type() == QEvent::KeyPress) {
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        potwierdzClick();
        // Consumed, so the field never handles Enter itself.
        return true;
      }
    }
  }
  return TouchDialog::eventFilter(watched, event);
}

// ---- the terminal's view

bool Tplat_karta::jest(Kontrolka k) const { return k != przerwij; }

void Tplat_karta::pokaz(Kontrolka k, bool widoczna) {
  QWidget* w = nullptr;
  switch (k) {
    case Kontrolka::status: w = status; break;
    case Kontrolka::wprowadz: w = wprowadz; break;
    case Kontrolka::tak: w = tak; break;
    case Kontrolka::nie: w = nie; break;
    case Kontrolka::przeslij: w = przeslij; break;
    case Kontrolka::przerwij: break;
  }
  // przerwij has no widget here, matching jest, so showing or hiding it does nothing.
  if (w) w->setVisible(widoczna);
}

QString Tplat_karta::tekst_wprowadz() const { return wprowadz->text(); }
void Tplat_karta::ustaw_tekst_wprowadz(const QString& tekst) { wprowadz->setText(tekst); }
// Zero or less means no limit: 32767 is QLineEdit's default maximum length.
void Tplat_karta::ustaw_limit_wprowadz(int znakow) { wprowadz->setMaxLength(znakow > 0 ? znakow : 32767); }
int Tplat_karta::rodzaj_wprowadz() const { return rodzaj_wprowadz_; }
void Tplat_karta::ustaw_rodzaj_wprowadz(int rodzaj) { rodzaj_wprowadz_ = rodzaj; }
void Tplat_karta::przetworz_komunikaty() {
  // The payment's waits are the terminal's alone: the timers' slow work waits for its end.
  platform::ui::WaitSlice platnosc;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
}
// The stop handler's flag: Qt's own closing-down state is not set by exit().
bool Tplat_karta::zamykanie() const { return aplikacja_konczy(); }
