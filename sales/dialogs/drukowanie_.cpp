/*
 * A print window stays up while a ready document, or a report generated on the spot, goes to the
 * printer, and the outcome goes back to the caller. ustaw stores what to print. The first show
 * queues drukuj, which closes the window with done and so ends the exec in drukuj_oknem.
 * drukuj_dokument wraps this for a sales-desk request, also handles preview, and reports failures
 * itself.
 */
#include "sales/dialogs/drukowanie_.h"

#include "common/helpers/pytanie_.h"

#include <QLabel>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>

using namespace platform::report;

Tdrukowanie::Tdrukowanie(QWidget* parent) : TouchDialog(parent) {
  setObjectName(QStringLiteral("Tdrukowanie"));
  setStyleSheet(QStringLiteral("Tdrukowanie { background: white; border: 2px solid gray; }"));
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(40, 30, 40, 30);
  Label1 = new QLabel(QStringLiteral("Trwa drukowanie..."), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  QFont f(QStringLiteral("Arial"));
  f.setPixelSize(28);
  f.setBold(true);
  Label1->setFont(f);
  Label1->setAlignment(Qt::AlignCenter);
  l->addWidget(Label1);
}

void Tdrukowanie::ustaw(const Document& dokument, const PrintJob& wydruk) {
  dokument_ = dokument;
  qRep.reset();
  wydruk_ = wydruk;
}

// Leaves dokument_ as it is, because drukuj overwrites it from the report before printing.
void Tdrukowanie::ustaw(std::shared_ptr<Report> raport, const PrintJob& wydruk) {
  qRep = std::move(raport);
  wydruk_ = wydruk;
}

void Tdrukowanie::showEvent(QShowEvent* event) {
  TouchDialog::showEvent(event);
  // Only the first show starts a print, so showing the window again does not print twice.
  if (zaczete_) return;
  zaczete_ = true;
  // Queued, so the window is on the screen before the print holds the thread.
  QTimer::singleShot(0, this, [this] { drukuj(); });
}

void Tdrukowanie::drukuj() {
  try {
    if (qRep) dokument_ = generate(qRep);
    // An empty title takes the report's title, or the document's title when no report is set.
    if (wydruk_.title.isEmpty()) wydruk_.title = qRep ? qRep->title : dokument_.title;
    wynik_ = printDocument(dokument_, wydruk_);
  } catch (const std::exception& e) {
    wynik_ = {false, QString::fromUtf8(e.what()), 0};
  }
  // Any failure, whether thrown or reported by printDocument, ends the dialog as Cancelled and
  // keeps the reason in wynik_.error.
  done(wynik_.ok ? Confirmed : Cancelled);
}

namespace {

Outcome drukuj_oknem(Tdrukowanie& okno) {
  // Returns only after drukuj has called done.
  okno.exec();
  return okno.wynik();
}

}  // namespace

Outcome drukuj_w_oknie(const Document& dokument, const PrintJob& wydruk) {
  Tdrukowanie okno;
  okno.ustaw(dokument, wydruk);
  return drukuj_oknem(okno);
}

Outcome drukuj_w_oknie(std::shared_ptr<Report> rep, const PrintJob& wydruk) {
  Tdrukowanie okno;
  okno.ustaw(std::move(rep), wydruk);
  return drukuj_oknem(okno);
}

bool drukuj_dokument(Document& dokument, const TWydruk& td, const QString& nazwa) {
  if (dokument.pageCount() == 0) {
    // A preview asked for is not left unanswered.
    if (td.podglad) zadaj_pytanie(false, QStringLiteral("Nie ma czego drukować: %1 nie ma żadnej strony.").arg(nazwa), 14, false);
    return true;
  }
  PrintJob zlecenie;
  zlecenie.printer = td.drukarka.trimmed();
  // A request for 0 or fewer copies prints one.
  zlecenie.copies = std::max(1, td.kopi);
  zlecenie.title = dokument.title;
  Outcome wynik;
  try {
    wynik = td.podglad ? previewDocument(dokument, zlecenie, true) : drukuj_w_oknie(dokument, zlecenie);
  } catch (const std::exception& e) {
    wynik = {false, QString::fromUtf8(e.what()), 0};
  }
  if (wynik.ok) return true;
  // An empty printer name is reported as the default printer.
  const QString drukarka = zlecenie.printer.isEmpty() ? QStringLiteral("domyślnej drukarce") : QStringLiteral("drukarce „%1”").arg(zlecenie.printer);
  zadaj_pytanie(false,
                (td.podglad ? QStringLiteral("Nie można pokazać podglądu wydruku: %1.").arg(nazwa)
                            : QStringLiteral("Nie wydrukowano: %1 na %2.").arg(nazwa, drukarka)) +
                    (wynik.error.isEmpty() ? QString() : QStringLiteral("\n") + wynik.error),
                14, false);
  return false;
}
