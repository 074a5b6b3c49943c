/*
 * Builds the fixed-size message and yes/no dialog, lays it out for each call, and routes every
 * question and every error report through it. zadaj_pytanie prefers an installed
 * platform::ui::Questions and otherwise shows a fresh Tpytanie modally through PytanieOknem.
 * przygotuj has to run before exec: it resets the answer, picks the background and buttons, and
 * fits the text. pokaz_blad logs the library's text, offers the error to the lost-connection
 * handler, and only if that declines shows opis_bledu's Polish text as an information box.
 */
#include "common/helpers/pytanie_.h"

#include "common/helpers/funkcje.h"
#include "platform/db/DbError.h"

#include <QDebug>

#include <QApplication>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>

namespace {

// The two-character break that callers put in texts; przygotuj turns it into a newline for the
// label, and przesuniecie_pytania treats it as a second line.
const QString kLiniaLFCR = QStringLiteral("\n\r");

// Indexed by the caller's text "1" to "5" minus one in tekst_pytania, so reordering these changes
// what existing numbers show; the range check there stops at 5.
const char* const kKomunikaty[] = {
    "Jesteś pewien, że chcesz skasować aktualną pozycję?",
    "Możesz skasować tylko ostatni dokument !!!",
    "Nie masz uprawnień !!!",
    "Złe dane ! - Operacja anulowana !",
    "Brak pozycji do wyświetlenia ! [PUSTO]",
};

// A flat button that never takes focus, so Enter is decided by the dialog's keyPressEvent rather
// than by whichever button had focus.
QPushButton* przyciskObrazkowy(QWidget* rodzic, const char* nazwa, const QString& napis, const QRect& r) {
  auto* b = new QPushButton(napis, rodzic);
  b->setObjectName(QString::fromLatin1(nazwa));
  b->setGeometry(r);
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::NoFocus);
  b->setFlat(true);
  b->setStyleSheet(QStringLiteral("QPushButton{background:#f0f0f0;border:2px solid #606060;border-radius:6px;"
                                  "font:bold 16pt 'Arial';}"));
  return b;
}

}  // namespace

// Builds every widget once at fixed geometry; przygotuj later only shows, hides, relabels and
// repositions them.
Tpytanie::Tpytanie(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tpytanie"));
  setFixedSize(625, 292);

  Panel1 = new QFrame(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));
  Panel1->setGeometry(0, 0, 625, 292);

  // The two backgrounds stand where the pictures of the touch theme go.
  image_pyt = new QLabel(Panel1);
  image_pyt->setObjectName(QStringLiteral("image_pyt"));
  image_pyt->setGeometry(0, 0, 625, 292);
  image_pyt->setStyleSheet(QStringLiteral("background:#1f4e8c;"));
  // Stays hidden until przygotuj picks the question background; the information background is the
  // one shown after construction.
  image_pyt->hide();

  Image_inf = new QLabel(Panel1);
  Image_inf->setObjectName(QStringLiteral("Image_inf"));
  Image_inf->setGeometry(0, 0, 625, 292);
  Image_inf->setStyleSheet(QStringLiteral("background:#2e6b3a;"));

  p = new QLabel(Panel1);
  p->setObjectName(QStringLiteral("p"));
  p->setGeometry(14, 118, 596, 47);
  p->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  p->setWordWrap(true);
  p->setAttribute(Qt::WA_TranslucentBackground);
  p->setStyleSheet(QStringLiteral("color:white;background:transparent;"));

  // NIE sits left of TAK; in information mode bitbtn2 is hidden and bitbtn1 becomes OK.
  bitbtn2 = przyciskObrazkowy(Panel1, "bitbtn2", QStringLiteral("NIE"), QRect(398, 223, 100, 50));
  bitbtn1 = przyciskObrazkowy(Panel1, "bitbtn1", QStringLiteral("TAK"), QRect(504, 223, 100, 50));
  connect(bitbtn1, &QPushButton::clicked, this, &Tpytanie::bitbtn1Click);
  connect(bitbtn2, &QPushButton::clicked, this, &Tpytanie::bitbtn2Click);
}

void Tpytanie::przygotuj(bool pytanie, const QString& tekst, int rozmiar, bool domyslnie_tak) {
  // Cleared first, so closing the dialog any way other than bitbtn1 leaves the answer false.
  odpowiedz_ = false;
  if (pytanie) {
    image_pyt->show();
    Image_inf->hide();
    bitbtn2->show();
    bitbtn1->setText(QStringLiteral("TAK"));
    domyslny_TTak_FNie = domyslnie_tak;
  } else {
    Image_inf->show();
    image_pyt->hide();
    bitbtn2->hide();
    bitbtn1->setText(QStringLiteral("OK"));
    // Information mode has only the OK button, so Enter confirms whatever domyslnie_tak said.
    domyslny_TTak_FNie = true;
  }
  QFont f(QStringLiteral("Arial"));
  f.setBold(true);
  // A size of zero or less falls back to 12; przesuniecie_pytania gets the raw value, and for such
  // sizes it also takes the small-font branch.
  f.setPointSize(rozmiar > 0 ? rozmiar : 12);
  p->setFont(f);

  const QString pokazany = tekst_pytania(tekst);
  // The label draws LF CR as one line break.
  p->setText(QString(pokazany).replace(kLiniaLFCR, QStringLiteral("\n")));
  // The height becomes 52 rather than the constructor's 47. For example, size 12 with one line
  // gives a top of 118 + 25 = 143.
  p->setGeometry(p->x(), 118 + przesuniecie_pytania(pokazany, rozmiar), p->width(), 52);
  // The label keeps its place and size: a text of more lines than it holds gets a smaller
  // font rather than losing its last line.
  while (f.pointSize() > 7 && p->heightForWidth(p->width()) > p->height()) {
    // Shrinking stops at 7 points even when the text still overflows.
    f.setPointSize(f.pointSize() - 1);
    p->setFont(f);
  }
}

void Tpytanie::bitbtn1Click() {
  odpowiedz_ = true;
  // The answer is set before done(), so odpowiedz() already reads true when exec returns.
  done(Confirmed);
}

void Tpytanie::bitbtn2Click() {
  odpowiedz_ = false;
  done(Cancelled);
}

void Tpytanie::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Enter picks yes when yes is the default or only OK is shown; otherwise it picks no. Any
    // other key goes to TouchDialog's handling.
    if (domyslny_TTak_FNie || bitbtn2->isHidden())
      bitbtn1Click();
    else
      bitbtn2Click();
    return;
  }
  TouchDialog::keyPressEvent(event);
}

QString tekst_pytania(const QString& tekst) {
  bool ok = false;
  const int n = tekst.toInt(&ok);
  // A digit with whitespace on either side is kept out of the numbered messages and shown as plain
  // text. For example, "3" gives "Nie masz uprawnień !!!", while " 3" goes through
  // usun_podwojne_spacje.
  const bool goly = !tekst.isEmpty() && !tekst.front().isSpace() && !tekst.back().isSpace();
  if (ok && goly && n >= 1 && n <= 5) return QString::fromUtf8(kKomunikaty[n - 1]);
  return usun_podwojne_spacje(tekst);
}

int przesuniecie_pytania(const QString& pokazany_tekst, int rozmiar) {
  const bool dwie_linie = pokazany_tekst.contains(kLiniaLFCR);
  int dy = 0;
  // Worked values: size 12 with one line gives 15 + 10 = 25; size 12 with two lines gives 5; size
  // 14 with one line gives 10; size 14 with two lines, or size 16, gives 0.
  if (rozmiar <= 12) dy += dwie_linie ? 5 : 15;
  if (rozmiar <= 14 && !dwie_linie) dy += 10;
  return dy;
}

bool PytanieOknem::ask(bool question, const QString& text, int fontSize, bool defaultYes) {
  // Owned by nobody: a caller's window may go away while the question is open.
  Tpytanie okno;
  okno.przygotuj(question, text, fontSize, defaultYes);
  // exec blocks until a button or a close ends the dialog; the answer is read afterwards from the
  // stack-held window.
  okno.exec();
  return okno.odpowiedz();
}

bool zadaj_pytanie(bool pytanie, const QString& tekst, int rozmiar, bool domyslnie_tak) {
  // An installed seam takes precedence, so no window opens while one is set.
  if (platform::ui::Questions* q = platform::ui::QuestionsSeam::current())
    return q->ask(pytanie, tekst, rozmiar, domyslnie_tak);
  PytanieOknem okno;
  return okno.ask(pytanie, tekst, rozmiar, domyslnie_tak);
}

bool zadaj_pytanie(bool pytanie, const QString& tekst, bool domyslnie_tak) {
  // The short form uses font size 12.
  return zadaj_pytanie(pytanie, tekst, 12, domyslnie_tak);
}

QString opis_bledu(const std::exception& e) {
  // KomunikatBledu is checked first because its text is already written for the operator. The
  // DbError conditions are tried in order, so an error matching several gets the first message.
  if (const auto* k = dynamic_cast<const KomunikatBledu*>(&e)) return k->tekst();
  if (const auto* b = dynamic_cast<const platform::db::DbError*>(&e)) {
    if (b->isConnectionLost()) return QStringLiteral("Utracono połączenie z bazą danych !!!");
    if (b->isLockConflict()) return QStringLiteral("Dane są właśnie zmieniane na innym stanowisku.\n\rSpróbuj ponownie za chwilę.");
    if (b->isDuplicateKey()) return QStringLiteral("Taki zapis już istnieje w bazie danych.\n\rOperacja została przerwana.");
    if (b->isUnencodable())
      return QStringLiteral("Tekst zawiera znak, którego baza danych nie przyjmuje.\n\rOperacja została przerwana.");
    return QStringLiteral("Błąd bazy danych !!!\n\rOperacja została przerwana.");
  }
  // Any other exception gets the generic text, including the runtime_error that pokaz_blad
  // substitutes for non-standard exceptions.
  return QStringLiteral("Wystąpił nieoczekiwany błąd programu !!!\n\rOperacja została przerwana.");
}

std::function<bool(const std::exception&)>& obsluga_utraty_polaczenia() {
  // Empty until the program assigns a handler; pokaz_blad tests it before calling.
  static std::function<bool(const std::exception&)> f;
  return f;
}

void pokaz_blad(const std::exception& e) {
  // The library's own words stay in the log for whoever looks into it.
  qWarning() << "error:" << e.what();
  // A handler that returns true has taken the error, so no dialog follows.
  if (obsluga_utraty_polaczenia() && obsluga_utraty_polaczenia()(e)) return;
  // Shown as information with a single OK button at size 12.
  zadaj_pytanie(false, opis_bledu(e), 12, false);
}

void pokaz_blad(const std::exception_ptr& e) {
  try {
    // Rethrowing recovers the exception's type. A thrown value not derived from std::exception is
    // replaced by a runtime_error, so it is still logged and shown.
    std::rethrow_exception(e);
  } catch (const std::exception& b) {
    pokaz_blad(b);
  } catch (...) {
    pokaz_blad(std::runtime_error("unknown exception"));
  }
}
