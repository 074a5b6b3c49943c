/*
 * Handles operator login on the touch screen. Tpassword is a full-screen dialog whose field takes
 * a typed password, a quick code starting with $, or a card frame from the serial reader, which is
 * entered as * plus the card code. OK, the corner check button, Enter or a card closes it as
 * Confirmed. zaloguj_operatora shows the dialog and picks the lookup column from the entry's first
 * character. It then queries enabled operators, refuses unknown, shared or expired entries, fills
 * R_oper and writes a login-log row. skrot_hasla gives the hash that typed passwords are compared
 * as.
 */
#include "common/dialogs/haslo.h"

#include "common/data/bazy_operacje.h"
#include "common/dialogs/klawiatura.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/funkcje_szyfry.h"
#include "common/helpers/pytanie_.h"
#include "common/helpers/stanowisko.h"
#include "platform/core/Clock.h"
#include "platform/core/Cp1250.h"
#include "platform/db/Query.h"
#include "platform/io/SerialFrameReader.h"
#include "platform/ui/ScreenMetrics.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace platform::db;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");

// The lookup clauses, the messages and the login-log statement are kept scrambled.
constexpr auto kKlauzulaKodu = zakoduj_ct("  and KOD_SZYBKI = :HASLO and KOD_SZYBKI <> ''");
constexpr auto kKlauzulaKarty = zakoduj_ct("  and KOD_KARTY = :HASLO and KOD_KARTY <> ''");
constexpr auto kKlauzulaHasla = zakoduj_ct("  and HASLO = :HASLO and HASLO <> ''");
constexpr auto kOdmowa = zakoduj_ct("Nieprawidłowe hasło lub karta !!!");
constexpr auto kWygaslo1 = zakoduj_ct("Twoje hasło straciło ważność !!!");
constexpr auto kWygasa1 = zakoduj_ct("Twoje hasło wkrótce straci ważność !");
constexpr auto kNoweHaslo = zakoduj_ct("Poproś kierownika o nadanie nowego hasła.");
constexpr auto kLogowanie1 =
    zakoduj_ct("insert into OPERATORZY_LOGOWANIA (ID_OPERATORA, RODZAJ, KOMPUTER, PROGRAM, MIEJSCE)");
constexpr auto kLogowanie2 = zakoduj_ct("values (:ID_OPERATORA, :RODZAJ, :KOMPUTER, :PROGRAM, :MIEJSCE)");
constexpr auto kLogowanieNazwy = zakoduj_ct("ID_OPERATORA;RODZAJ;KOMPUTER;PROGRAM;MIEJSCE");

const QString kLiniaLFCR = QStringLiteral("\n\r");
const QString kWieluOperatorow = QStringLiteral("To hasło lub karta należy do kilku operatorów !!!");

}  // namespace

QString skrot_hasla(const QString& tekst) {
  if (tekst.size() < 2) return QString();
  const QString t = tekst.toUpper();
  const QByteArray klucz = tekst_na_ansi(t);
  if (klucz.size() < 2) return QString();
  // For "ab" the bytes are "AB" and the salt is "BA". The length is checked again on the bytes
  // because the salt needs two of them.
  const QByteArray sol{klucz.right(1) + klucz.left(1)};
  return des_crypt(klucz, sol);
}

bool otworz_czytnik_rfid(platform::io::SerialFrameReader& czytnik) {
  const QString port =
      odczytaj_rej_string(kKlucz, QStringLiteral("Program"), QStringLiteral("PortSzeregowyCzytnikaRFID"), QString())
          .trimmed();
  // An empty setting returns false without touching the reader.
  if (port.isEmpty()) return false;
  const int predkosc =
      odczytaj_rej_integer(kKlucz, QStringLiteral("Program"), QStringLiteral("PredkoscPortuCzytnikaRFID"), 9600);
  return czytnik.open(port, predkosc);
}

Tpassword::Tpassword(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tpassword"));
  setWindowTitle(QStringLiteral("Podaj haslo operatora ..."));
  setWindowFlag(Qt::FramelessWindowHint);
  setStyleSheet(QStringLiteral("Tpassword, #Panel1 { background: white; }"));

  auto* caly = new QVBoxLayout(this);
  caly->setContentsMargins(0, 0, 0, 0);
  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  caly->addWidget(Panel1);

  // A second confirm button in the panel's top-left corner, wired to the same slot as OK.
  Image3 = new QPushButton(QStringLiteral("✔"), Panel1);
  Image3->setObjectName(QStringLiteral("Image3"));
  Image3->setFlat(true);
  Image3->setFocusPolicy(Qt::NoFocus);
  Image3->setGeometry(0, 0, 120, 120);

  panelG = new QFrame(Panel1);
  panelG->setObjectName(QStringLiteral("panelG"));
  panelG->resize(kSzerokoscPanelu, kWysokoscPanelu);
  auto* g = new QVBoxLayout(panelG);

  Panel2 = new QFrame(panelG);
  Panel2->setObjectName(QStringLiteral("Panel2"));
  auto* p2 = new QVBoxLayout(Panel2);
  Label1 = new QLabel(Panel2);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setAlignment(Qt::AlignCenter);
  QFont duzy(QStringLiteral("Arial"));
  duzy.setBold(true);
  duzy.setPixelSize(48);
  Label1->setFont(duzy);
  Label1->setStyleSheet(QStringLiteral("color: red;"));
  p2->addWidget(Label1);

  haslo1 = new QLineEdit(panelG);
  haslo1->setObjectName(QStringLiteral("haslo1"));
  haslo1->setMaxLength(30);
  haslo1->setEchoMode(QLineEdit::Password);
  QFont pole(QStringLiteral("Arial"));
  pole.setBold(true);
  pole.setPixelSize(24);
  haslo1->setFont(pole);
  haslo1->installEventFilter(this);

  klawiat1 = new Tklawiat(panelG);
  klawiat1->setObjectName(QStringLiteral("klawiat1"));

  Image1 = new QPushButton(QStringLiteral("OK"), panelG);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image2 = new QPushButton(QStringLiteral("Anuluj"), panelG);
  Image2->setObjectName(QStringLiteral("Image2"));
  auto* przyciski = new QHBoxLayout;
  // Cancel is added first, so it sits to the left of OK.
  for (QPushButton* b : {Image2, Image1}) {
    b->setFixedSize(200, 100);
    b->setFocusPolicy(Qt::NoFocus);
    przyciski->addWidget(b);
  }

  g->addWidget(Panel2);
  g->addWidget(haslo1);
  g->addWidget(klawiat1, 1);
  g->addLayout(przyciski);

  SerialPortNG1 = new platform::io::SerialFrameReader(this);
  SerialPortNG1->setObjectName(QStringLiteral("SerialPortNG1"));

  connect(Image1, &QPushButton::clicked, this, &Tpassword::Image1Click);
  connect(Image3, &QPushButton::clicked, this, &Tpassword::Image1Click);
  connect(Image2, &QPushButton::clicked, this, &Tpassword::Image2Click);
  // Typed text is upper-cased with the cursor kept in place. setText does not emit textEdited, so
  // the replacement does not re-enter this handler.
  connect(haslo1, &QLineEdit::textEdited, this, [this](const QString& t) {
    const QString duze = t.toUpper();
    if (duze == t) return;
    const int kursor = haslo1->cursorPosition();
    haslo1->setText(duze);
    haslo1->setCursorPosition(kursor);
  });
  // Label1 shows one star per character, however the text changed.
  connect(haslo1, &QLineEdit::textChanged, this, &Tpassword::haslo1Change);
  connect(SerialPortNG1, &platform::io::SerialFrameReader::frameReceived, this,
          &Tpassword::SerialPortNG1RxClusterEvent);
}

Tpassword::~Tpassword() = default;

void Tpassword::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  FormShow();
}

// This runs on every show. On a 1280x1024 screen the panel is 989 wide, at left round(291/2) = 146
// and top round(424/2) = 212. A screen under 1024 wide gets an 800-wide panel, and a screen
// shorter than 600 puts the panel at the top.
void Tpassword::FormShow() {
  const QRect obszar = platform::ui::ScreenMetrics::available();
  setGeometry(obszar);
  const int szerokosc = obszar.width() < 1024 ? 800 : kSzerokoscPanelu;
  const int lewa = qRound((obszar.width() - szerokosc) / 2.0);
  const int gora = qMax(0, qRound((obszar.height() - kWysokoscPanelu) / 2.0));
  panelG->setGeometry(lewa, gora, szerokosc, kWysokoscPanelu);
  // Without a reader (none set, or it does not open) the form works by typing alone.
  otworz_czytnik_rfid(*SerialPortNG1);
  // Focus goes to the field, so on-screen keys posted to the focused control land in it and their
  // Enter reaches the event filter.
  haslo1->setFocus();
}

void Tpassword::FormClose() { SerialPortNG1->close(); }

void Tpassword::done(int wynik) {
  // Every result closes the reader, whether the dialog ends by card, button or key.
  FormClose();
  TouchDialog::done(wynik);
}

void Tpassword::SerialPortNG1RxClusterEvent(const QByteArray& ramka) {
  const QString kod = oczysc_kod_karty(ramka);
  // A card code is not cut to the length the operator may type.
  haslo1->setMaxLength(qMax(haslo1->maxLength(), 1 + static_cast<int>(kod.size())));
  // The leading * marks a card for zaloguj_operatora. Setting the text also refreshes Label1
  // through textChanged, and done confirms without waiting for OK.
  haslo1->setText(QLatin1Char('*') + kod);
  done(Confirmed);
}

void Tpassword::haslo1Change() { Label1->setText(QString(haslo1->text().size(), QLatin1Char('*'))); }

void Tpassword::Image1Click() { done(Confirmed); }

void Tpassword::Image2Click() { done(Cancelled); }

bool Tpassword::haslo1KeyPress(int klawisz) {
  if (klawisz == Qt::Key_Return || klawisz == Qt::Key_Enter) {
    Image1Click();
    return true;
  }
  if (klawisz == Qt::Key_Escape) {
    Image2Click();
    return true;
  }
  return false;
}

bool Tpassword::eventFilter(QObject* obiekt, QEvent* zdarzenie) {
  // Only key presses on the field are checked; a handled Enter or Escape is swallowed, and
  // everything else goes to the base class.
  if (obiekt == haslo1 && zdarzenie->type() == QEvent::KeyPress &&
      haslo1KeyPress(static_cast<QKeyEvent*>(zdarzenie)->key()))
    return true;
  return TouchDialog::eventFilter(obiekt, zdarzenie);
}

void zaloguj_operatora(int miejsce, R_oper& op) {
  // The record starts in the cancelled state, which the caller keeps if the dialog is not
  // confirmed.
  op.nazwisko.clear();
  op.id = -1;
  op.fk_prefix = QStringLiteral("FK");

  QString wpisane;
  {
    Tpassword okno;
    okno.Label1->clear();
    okno.haslo1->clear();
    if (okno.exec() != Tpassword::Confirmed) return;
    wpisane = okno.haslo1->text();
  }
  // Upper-casing here also covers a card code, which the field's textEdited handler never saw.
  const QString t = wpisane.trimmed().toUpper();

  QString klauzula, haslo;
  // The first character chooses the column. $ keeps itself and at most 8 characters as a quick
  // code, and * drops itself and keeps up to 30 as a card code. Anything else is hashed to 13
  // characters and compared with HASLO, so an entry typed by hand with a leading * is looked up as
  // a card.
  if (t.startsWith(QLatin1Char('$'))) {
    klauzula = odkoduj(kKlauzulaKodu);
    haslo = t.left(8);
    if (haslo.size() < 2) haslo.clear();  // "$" alone is no code
  } else if (t.startsWith(QLatin1Char('*'))) {
    klauzula = odkoduj(kKlauzulaKarty);
    haslo = t.mid(1, 30);
  } else {
    klauzula = odkoduj(kKlauzulaHasla);
    haslo = skrot_hasla(t).left(13);
  }
  auto odmowa = [&op] {
    zadaj_pytanie(false, odkoduj(kOdmowa), 18, true);
    op.id = -2;
  };
  // Nothing typed, or too little to identify anybody: never matched against blank codes.
  // A code the database's character set cannot hold belongs to nobody.
  if (haslo.trimmed().isEmpty() || !platform::cp1250::canEncode(haslo)) {
    odmowa();
    return;
  }

  Connection* baza = baza_glowna();
  if (!baza) throw DbError::notConnected();
  Transaction IBTransaction1(*baza, TransactionOptions().readCommitted().recVersion().nowait());
  Query IBQuery1(IBTransaction1);
  IBQuery1.setSql(QStringLiteral("select ID,NAZWISKO,FK_PREFIX,WAZNOSC_HASLA,EMIAL from OPERATORZY where  WYLACZONE = 'N' ") +
                  QStringLiteral("\r\n") + klauzula);
  IBQuery1.setParam(QStringLiteral("HASLO"), Variant(haslo));
  IBQuery1.open();
  // An entry matching no enabled operator is refused just like an empty one.
  if (IBQuery1.isEmpty()) {
    odmowa();
    return;
  }
  // Two operators sharing a password, code or card: the sale, the journal and the rights
  // would go to whichever came first.
  if (IBQuery1.recordCount() > 1) {
    zadaj_pytanie(false, kWieluOperatorow + kLiniaLFCR + odkoduj(kNoweHaslo), 12, true);
    op.id = -2;
    return;
  }

  const QDate waznosc = IBQuery1.fieldByName(QStringLiteral("WAZNOSC_HASLA")).toDate();
  const QDate dzis = platform::clock::today();
  // A missing expiry date counts as expired, while a date equal to today still logs in.
  if (!waznosc.isValid() || waznosc < dzis) {
    zadaj_pytanie(false, odkoduj(kWygaslo1) + kLiniaLFCR + odkoduj(kNoweHaslo), 12, true);
    op.id = -2;
    return;
  }
  // The operator is warned but let in. With today as day D, an expiry of D, D+1 or D+2 warns and
  // D+3 does not.
  if (waznosc < dzis.addDays(3)) zadaj_pytanie(false, odkoduj(kWygasa1) + kLiniaLFCR + odkoduj(kNoweHaslo), 12, true);

  op.nazwisko = IBQuery1.fieldByName(QStringLiteral("NAZWISKO")).toString();
  op.id = IBQuery1.fieldByName(QStringLiteral("ID")).toInt();
  op.fk_prefix = IBQuery1.fieldByName(QStringLiteral("FK_PREFIX")).toString();
  op.email = IBQuery1.fieldByName(QStringLiteral("EMIAL")).toString();

  // Best effort: a login is not refused because its log row could not be written.
  zwroc_sql(odkoduj(kLogowanie1) + QStringLiteral("\r\n") + odkoduj(kLogowanie2), odkoduj(kLogowanieNazwy),
            {Variant(op.id), Variant(QStringLiteral("P")), Variant(id_stacji.left(30)), Variant(QStringLiteral("S")),
             Variant(miejsce)});

  IBQuery1.close();
  // A failed commit is ignored; op already holds the operator, so the login stands.
  try {
    IBTransaction1.commit();
  } catch (const std::exception&) {
  }
}
