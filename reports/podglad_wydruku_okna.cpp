#include "reports/podglad_wydruku_okna.h"

#include "platform/report/Output.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QVBoxLayout>

using namespace platform::report;

namespace {

// Touch-sized buttons at the foot of a dialog.
QHBoxLayout* przyciski(QDialog* d, QPushButton*& ok, QPushButton*& anuluj) {
  ok = new QPushButton(QStringLiteral("OK"), d);
  ok->setObjectName("ok");
  anuluj = new QPushButton(QStringLiteral("Anuluj"), d);
  anuluj->setObjectName("anuluj");
  for (QPushButton* b : {ok, anuluj}) b->setMinimumSize(110, 48);
  QObject::connect(ok, &QPushButton::clicked, d, &QDialog::accept);
  QObject::connect(anuluj, &QPushButton::clicked, d, &QDialog::reject);
  auto* l = new QHBoxLayout;
  l->addStretch();
  l->addWidget(ok);
  l->addWidget(anuluj);
  return l;
}

}  // namespace

TSzukajTekstu::TSzukajTekstu(QWidget* parent) : QDialog(parent) {
  setObjectName("TSzukajTekstu");
  setWindowTitle(QStringLiteral("Szukaj tekstu"));
  setModal(true);
  tekst = new QLineEdit(this);
  tekst->setObjectName("tekst");
  tekst->setMinimumHeight(44);
  wielkosc_liter = new QCheckBox(QStringLiteral("Uwzględniaj wielkość liter"), this);
  wielkosc_liter->setObjectName("wielkosc_liter");
  wielkosc_liter->setMinimumHeight(44);
  auto* l = new QVBoxLayout(this);
  l->addWidget(tekst);
  l->addWidget(wielkosc_liter);
  l->addLayout(przyciski(this, ok, anuluj));
  resize(420, 190);
}

TUstawieniaDrukarki::TUstawieniaDrukarki(const PrintJob& wydruk, PrintBackend& backend, int liczba_stron,
                                         QWidget* parent)
    : QDialog(parent), wydruk_(wydruk), backend_(backend) {
  setObjectName("TUstawieniaDrukarki");
  setWindowTitle(QStringLiteral("Ustawienia drukarki"));
  setModal(true);
  drukarka = new QComboBox(this);
  drukarka->setObjectName("drukarka");
  podajnik = new QComboBox(this);
  podajnik->setObjectName("podajnik");
  kopii = new QSpinBox(this);
  kopii->setObjectName("kopii");
  kopii->setRange(1, 9999);
  sortuj = new QCheckBox(QStringLiteral("sortuj kopie"), this);
  sortuj->setObjectName("sortuj");
  const int strony = std::max(1, liczba_stron);
  od_strony = new QSpinBox(this);
  od_strony->setObjectName("od_strony");
  od_strony->setRange(1, strony);
  do_strony = new QSpinBox(this);
  do_strony->setObjectName("do_strony");
  do_strony->setRange(1, strony);
  dupleks = new QComboBox(this);
  dupleks->setObjectName("dupleks");
  dupleks->addItems({QStringLiteral("jednostronnie"), QStringLiteral("dwustronnie, wzdłuż dłuższej krawędzi"),
                     QStringLiteral("dwustronnie, wzdłuż krótszej krawędzi")});
  for (QWidget* w : std::initializer_list<QWidget*>{drukarka, podajnik, kopii, sortuj, od_strony, do_strony, dupleks})
    w->setMinimumHeight(40);

  const QString kolejka = resolvePrinterOrDefault(wydruk.printer, backend);
  for (const PrinterInfo& p : backend.printers()) {
    drukarka->addItem(p.name, p.name);
    if (p.name == kolejka) drukarka->setCurrentIndex(drukarka->count() - 1);
  }
  drukarkaChange(drukarka->currentIndex());
  connect(drukarka, &QComboBox::currentIndexChanged, this, &TUstawieniaDrukarki::drukarkaChange);
  kopii->setValue(std::clamp(wydruk.copies, 1, 9999));
  sortuj->setChecked(wydruk.collate);
  od_strony->setValue(wydruk.firstPage > 0 ? wydruk.firstPage : 1);
  do_strony->setValue(wydruk.lastPage > 0 ? wydruk.lastPage : strony);
  dupleks->setCurrentIndex(static_cast<int>(wydruk.duplex));

  auto* f = new QFormLayout;
  f->addRow(QStringLiteral("Drukarka"), drukarka);
  f->addRow(QStringLiteral("Podajnik"), podajnik);
  f->addRow(QStringLiteral("Kopii"), kopii);
  f->addRow(QString(), sortuj);
  f->addRow(QStringLiteral("Od strony"), od_strony);
  f->addRow(QStringLiteral("Do strony"), do_strony);
  f->addRow(QStringLiteral("Druk dwustronny"), dupleks);
  auto* l = new QVBoxLayout(this);
  l->addLayout(f);
  l->addLayout(przyciski(this, ok, anuluj));
  resize(520, 440);
}

void TUstawieniaDrukarki::drukarkaChange(int) {
  const QString wybrany = podajnik->currentData().toString();
  const QString szukany = podajnik->count() ? wybrany : wydruk_.tray;
  podajnik->clear();
  podajnik->addItem(QString(), QString());
  if (drukarka->currentIndex() >= 0)
    for (const Tray& t : backend_.trays(drukarka->currentData().toString())) {
      podajnik->addItem(t.label.isEmpty() ? t.keyword : t.label, t.keyword);
      if (t.keyword == szukany) podajnik->setCurrentIndex(podajnik->count() - 1);
    }
}

PrintJob TUstawieniaDrukarki::wybor() const {
  PrintJob j = wydruk_;
  if (drukarka->currentIndex() >= 0) j.printer = drukarka->currentData().toString();
  j.tray = podajnik->currentData().toString();
  j.copies = kopii->value();
  j.collate = sortuj->isChecked();
  // The whole document is the range's absence, so it follows a document that grows.
  const bool calosc = od_strony->value() == 1 && do_strony->value() == do_strony->maximum();
  j.firstPage = calosc ? 0 : od_strony->value();
  j.lastPage = calosc ? 0 : std::max(od_strony->value(), do_strony->value());
  j.duplex = static_cast<Duplex>(dupleks->currentIndex());
  return j;
}
