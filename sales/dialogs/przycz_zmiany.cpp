/*
 * Collects the reason for a change of quantity, typed by the operator or built from four
 * stock-reason buttons whose captions are appended to the memo. Each showing clears the memo and
 * reloads the button captions from the settings, falling back to the built-in texts. przytnij
 * keeps the text within kMaksDlugosc as it changes, and the confirm button closes the dialog only
 * when a non-blank reason is present.
 */
#include "sales/dialogs/przycz_zmiany.h"

#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"

#include <QGridLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>

Tprzycz_zmiany* przycz_zmiany = nullptr;

namespace {

const QString kKlucz = QStringLiteral("Software\\BRIMAL\\Ostrelia\\");
// Fallback captions for showEvent when the settings hold no text: index i pairs with setting
// TextPrzyczyna(i+1).
const char* const kDomyslne[4] = {"Pomyłka kelnera", "Zgoda przełożonego", "Rezygnacja klienta", "Reklamacja"};

}  // namespace

Tprzycz_zmiany::Tprzycz_zmiany(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tprzycz_zmiany"));
  setFixedSize(700, 440);
  auto* l = new QGridLayout(this);
  Label1 = new QLabel(QStringLiteral("Przyczyna zmiany ilości :"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont f(QStringLiteral("Arial"));
  f.setBold(true);
  f.setPointSize(16);
  Label1->setFont(f);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  // The reason is stored in a column of this length: the stock reasons must not push past it.
  connect(Memo1, &QPlainTextEdit::textChanged, this, &Tprzycz_zmiany::przytnij);
  l->addWidget(Label1, 0, 0, 1, 4);
  l->addWidget(Memo1, 1, 0, 1, 4);
  // Addresses of the member fields, so the loop can build each button and store it in its own
  // field.
  QPushButton** panele[4] = {&Panel1, &Panel2, &Panel3, &Panel4};
  for (int i = 0; i < 4; ++i) {
    auto* b = new QPushButton(this);
    b->setObjectName(QStringLiteral("Panel%1").arg(i + 1));
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumHeight(50);
    connect(b, &QPushButton::clicked, this, &Tprzycz_zmiany::PanelClick);
    l->addWidget(b, 2, i);
    *panele[i] = b;
  }
  Image1 = new QPushButton(QStringLiteral("Anuluj"), this);
  Image1->setObjectName(QStringLiteral("Image1"));
  Image2 = new QPushButton(QStringLiteral("✔"), this);
  Image2->setObjectName(QStringLiteral("Image2"));
  for (QPushButton* b : {Image1, Image2}) {
    b->setFocusPolicy(Qt::NoFocus);
    b->setMinimumSize(100, 50);
  }
  l->addWidget(Image1, 3, 2);
  l->addWidget(Image2, 3, 3);
  connect(Image2, &QPushButton::clicked, this, &Tprzycz_zmiany::Image2Click);
  connect(Image1, &QPushButton::clicked, this, [this] { done(Cancelled); });
}

void Tprzycz_zmiany::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  // Cleared on every showing, so a reason from an earlier use never carries over.
  Memo1->clear();
  QPushButton* panele[4] = {Panel1, Panel2, Panel3, Panel4};
  for (int i = 0; i < 4; ++i)
    panele[i]->setText(odczytaj_rej_string(kKlucz, QStringLiteral("OstreliaPXD"), QStringLiteral("TextPrzyczyna%1").arg(i + 1),
                                           QString::fromUtf8(kDomyslne[i])));
  Memo1->setFocus();
}

void Tprzycz_zmiany::PanelClick() {
  auto* panel = qobject_cast<QPushButton*>(sender());
  if (!panel) return;
  QString t = Memo1->toPlainText();
  // Each stock reason starts on its own line: after "Reklamacja " a newline is added before the
  // next one, while an empty memo or one already ending in a newline gets none. The trailing space
  // lets typing continue after the reason.
  if (!t.isEmpty() && !t.endsWith(QLatin1Char('\n'))) t += QLatin1Char('\n');
  Memo1->setPlainText(t + panel->text() + QLatin1Char(' '));
  Memo1->setFocus();
  Memo1->moveCursor(QTextCursor::End);
}

void Tprzycz_zmiany::przytnij() {
  const QString t = Memo1->toPlainText();
  if (t.size() <= kMaksDlugosc) return;
  // Blocks textChanged so setPlainText does not call przytnij again; a 130-character text is cut
  // to its first 100.
  const QSignalBlocker blokada(Memo1);
  Memo1->setPlainText(t.left(kMaksDlugosc));
  Memo1->moveCursor(QTextCursor::End);
}

QString Tprzycz_zmiany::przyczyna() const { return Memo1->toPlainText().left(kMaksDlugosc); }

void Tprzycz_zmiany::Image2Click() {
  // Whitespace-only text counts as empty: the dialog stays open and the operator is told a reason
  // is required.
  if (!Memo1->toPlainText().trimmed().isEmpty()) {
    done(Confirmed);
    return;
  }
  zadaj_pytanie(false, QStringLiteral("Musisz podać przyczynę !"), 22, true);
}
