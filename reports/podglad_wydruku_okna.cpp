/*
 * Implements the preview's small dialogs: a printer list that can show a missing printer, a file
 * dialog bound by the save rules of the export code, a text search and the printer set-up.
 * TUstawieniaDrukarki fills its TListaDrukarek from the print backend, rebuilds the tray list on
 * each printer change and turns the controls back into a PrintJob in wybor. TWyborPliku lists
 * folders through a filtering proxy built on miejsce_zastrzezone. On accept it refuses protected
 * places and asks before overwriting, through potwierdz. przyciski gives each dialog OK and Cancel
 * buttons wired to accept and reject.
 */
#include "reports/podglad_wydruku_okna.h"

#include "common/helpers/pytanie_.h"
#include "platform/report/Output.h"
#include "reports/podglad_wydruku_eksport.h"

#include <QAbstractItemView>
#include <QFileSystemModel>
#include <QSortFilterProxyModel>
#include <QStandardPaths>
#include <QUrl>

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionComboBox>
#include <QColor>
#include <QStylePainter>
#include <QVBoxLayout>

#include <algorithm>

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

TListaDrukarek::TListaDrukarek(QWidget* parent) : QComboBox(parent) {
  setPlaceholderText(QStringLiteral("Brak drukarki"));
  // The size hints depend on the current entry, so each change of index asks the layout to
  // recompute them.
  connect(this, &QComboBox::currentIndexChanged, this, [this] { updateGeometry(); });
}

void TListaDrukarek::wypelnij(const QString& drukarka, PrintBackend& backend) {
  // Signals are blocked while filling, so clear and each setCurrentIndex never reach a connected
  // drukarkaChange. A caller that depends on the selection must refresh itself after the call, as
  // TUstawieniaDrukarki does.
  QSignalBlocker b(this);
  clear();
  const QString zapisana = drukarka.trimmed();
  // An empty result for a saved name is treated as the printer being absent from the system.
  const QString kolejka = zapisana.isEmpty() ? backend.defaultPrinter() : resolvePrinter(zapisana, backend);
  // Each entry stores the queue name as user data, the short name under kKrotki, the missing flag
  // under kBrak and the full text as its tooltip.
  const auto dodaj = [this](const QString& tekst, const QString& nazwa, const QString& krotki, bool brak) {
    addItem(tekst, nazwa);
    setItemData(count() - 1, krotki, kKrotki);
    setItemData(count() - 1, brak, kBrak);
    setItemData(count() - 1, tekst, Qt::ToolTipRole);
  };
  // A printer the printout names and the system lacks is where it would go: shown, never
  // swapped silently for another.
  if (!zapisana.isEmpty() && kolejka.isEmpty()) {
    dodaj(zapisana + QStringLiteral(" – brak w systemie"), zapisana, zapisana + QStringLiteral(" (brak w systemie)"), true);
    setItemData(0, QColor(Qt::darkRed), Qt::ForegroundRole);
    setCurrentIndex(0);
  }
  // A queue is selected only when its name equals kolejka. With the missing entry shown, kolejka
  // is empty, so that entry stays current. With no saved printer, no default and no queues, the
  // index stays -1 and the placeholder shows.
  for (const PrinterInfo& p : backend.printers()) {
    const bool opis = !p.description.isEmpty() && p.description != p.name;
    dodaj(opis ? p.name + QStringLiteral(" – ") + p.description : p.name, p.name, p.name, false);
    if (p.name == kolejka) setCurrentIndex(count() - 1);
  }
  updateGeometry();
  update();
}

QString TListaDrukarek::pokazywany() const {
  // Index -1, an empty list, shows the placeholder "Brak drukarki".
  return currentIndex() < 0 ? placeholderText() : itemData(currentIndex(), kKrotki).toString();
}

QSize TListaDrukarek::rozmiar(int szerokosc_tekstu) const {
  // The frame and the arrow as the style lays them out around the text.
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  // The edit field is measured inside a 1000-pixel-wide option. Whatever the style leaves outside
  // it is frame and arrow, so a 970-pixel field adds 30 pixels to the text width.
  opt.rect = QRect(0, 0, 1000, std::max(height(), minimumHeight()));
  const int obramowanie =
      1000 - style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this).width();
  return QSize(szerokosc_tekstu + obramowanie, QComboBox::minimumSizeHint().height()).expandedTo(minimumSize());
}

QSize TListaDrukarek::sizeHint() const {
  int w = fontMetrics().horizontalAdvance(placeholderText());
  // The widest short name, or the placeholder if wider, plus 4 pixels of slack.
  for (int i = 0; i < count(); ++i) w = std::max(w, fontMetrics().horizontalAdvance(itemData(i, kKrotki).toString()));
  return rozmiar(w + 4);
}

QSize TListaDrukarek::minimumSizeHint() const {
  // The name shown now, whole; a name wider than a small screen's share is cut at its end.
  const int w = fontMetrics().horizontalAdvance(pokazywany()) + 4;
  // The text part of the minimum is capped at 280 pixels. The paint event then elides a longer
  // name with "…" at its end.
  return rozmiar(std::min(w, 280));
}

QRect TListaDrukarek::poleTekstu() const {
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  return style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, this);
}

void TListaDrukarek::paintEvent(QPaintEvent*) {
  QStylePainter p(this);
  QStyleOptionComboBox opt;
  initStyleOption(&opt);
  opt.currentText = fontMetrics().elidedText(pokazywany(), Qt::ElideRight, poleTekstu().width());
  // A missing printer is drawn in dark red in the closed list as well as in its entry.
  if (currentIndex() >= 0 && brak(currentIndex())) {
    opt.palette.setColor(QPalette::ButtonText, QColor(Qt::darkRed));
    opt.palette.setColor(QPalette::Text, QColor(Qt::darkRed));
  }
  p.drawComplexControl(QStyle::CC_ComboBox, opt);
  p.drawControl(QStyle::CE_ComboBoxLabel, opt);
}

// Empty when the entry has no "(*." pattern. Otherwise the text after the last one, minus its
// final character, the closing bracket.
QString rozszerzenie_filtra(const QString& filtr) {
  const qsizetype od = filtr.lastIndexOf(QStringLiteral("(*."));
  return od < 0 ? QString() : filtr.mid(od + 3).chopped(1);
}

namespace {

// Leaves out of the lists what the dialog must not offer.
class TBezZastrzezonych : public QSortFilterProxyModel {
 public:
  explicit TBezZastrzezonych(QObject* parent) : QSortFilterProxyModel(parent), miejsca_(miejsca_programu()) {}

 protected:
  // Dot-named entries are dropped whatever their kind. Of the rest, only folders are checked
  // against the program places, and files always pass. The places are read once, when the proxy is
  // made.
  bool filterAcceptsRow(int wiersz, const QModelIndex& rodzic) const override {
    const auto* model = qobject_cast<const QFileSystemModel*>(sourceModel());
    // Without a file system model there is nothing to check, and every row passes.
    if (!model) return true;
    const QModelIndex i = model->index(wiersz, 0, rodzic);
    if (model->fileName(i).startsWith(QLatin1Char('.'))) return false;
    return !model->isDir(i) || !miejsce_zastrzezone(model->filePath(i), miejsca_);
  }

 private:
  QStringList miejsca_;
};

}  // namespace

TWyborPliku::TWyborPliku(QWidget* parent, const QString& tytul, const QString& katalog, const QStringList& filtry,
                         bool zapis)
    : QFileDialog(parent, tytul, katalog, filtry.join(QStringLiteral(";;"))), zapis_(zapis) {
  // Qt's own widget dialog is needed: the proxy model, sidebar URLs and child widgets used below
  // apply only to it.
  setOption(QFileDialog::DontUseNativeDialog);
  // Read-only: no deleting, renaming or new folders; the overwrite question is ours.
  setOption(QFileDialog::ReadOnly);
  setOption(QFileDialog::DontConfirmOverwrite);
  setAcceptMode(zapis ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  setFileMode(QFileDialog::AnyFile);
  setFilter(QDir::AllDirs | QDir::Files | QDir::Drives | QDir::NoDotAndDotDot);
  setProxyModel(new TBezZastrzezonych(this));
  // The places on the side: the user's own, never the whole computer.
  QList<QUrl> miejsca;
  // Home and Documents are offered only when they exist as folders and are not protected places
  // themselves.
  for (const QString& m : {QDir::homePath(), QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation)})
    if (!m.isEmpty() && QFileInfo(m).isDir() && !miejsce_zastrzezone(m)) miejsca << QUrl::fromLocalFile(m);
  setSidebarUrls(miejsca);
  // In save mode the default suffix follows the chosen entry, so a bare name gets that entry's
  // extension.
  if (zapis_)
    connect(this, &QFileDialog::filterSelected, this, [this](const QString& nowy) { setDefaultSuffix(rozszerzenie_filtra(nowy)); });
}

void TWyborPliku::showEvent(QShowEvent* event) {
  QFileDialog::showEvent(event);
  // No menu of file operations (rename, delete, new folder, hidden files) on any list.
  for (QAbstractItemView* widok : findChildren<QAbstractItemView*>()) widok->setContextMenuPolicy(Qt::NoContextMenu);
  // The new-folder button is found by its object name and hidden only if such a child exists.
  if (auto* nowy = findChild<QWidget*>(QStringLiteral("newFolderButton"))) nowy->hide();
}

// Appends the chosen entry's extension unless the name already ends in it, case ignored. "bilans"
// with "(*.csv)" gives "bilans.csv", and "bilans.CSV" stays as it is. Loading, folders and entries
// without an extension keep the selected name.
QString TWyborPliku::cel() const {
  QString plik = selectedFiles().value(0);
  const QString rozszerzenie = rozszerzenie_filtra(selectedNameFilter());
  if (plik.isEmpty() || !zapis_ || rozszerzenie.isEmpty() || QFileInfo(plik).isDir()) return plik;
  if (QFileInfo(plik).suffix().compare(rozszerzenie, Qt::CaseInsensitive) != 0) plik += QLatin1Char('.') + rozszerzenie;
  return plik;
}

// A refusal is checked before the overwrite question and is shown to the operator. A path equal to
// potwierdzony_ was confirmed already and is not asked about again.
QString TWyborPliku::potwierdz() {
  const QString plik = cel();
  if (plik.isEmpty()) return {};
  if (!zapis_) return plik;
  const QString odmowa = odmowa_zapisu(plik);
  if (!odmowa.isEmpty()) {
    zadaj_pytanie(false, odmowa, false);
    return {};
  }
  if (plik == potwierdzony_) return plik;
  const QFileInfo f(plik);
  // A dangling link counts as existing: exists() is false for it, but isSymLink() is true. Empty
  // is returned when zadaj_pytanie gives false.
  if ((f.exists() || f.isSymLink()) && !f.isDir() &&
      !zadaj_pytanie(true, QStringLiteral("Plik %1 już istnieje.\r\nCzy chcesz go zastąpić?").arg(QDir::toNativeSeparators(plik)),
                     false))
    return {};
  // The path is remembered only after the checks pass, so a refused or declined file is asked
  // about again next time.
  potwierdzony_ = plik;
  return plik;
}

void TWyborPliku::accept() {
  const QString wpisany = selectedFiles().value(0);
  // Loading reads a page file and writes nothing.
  if (!zapis_ || wpisany.isEmpty()) {
    QFileDialog::accept();
    return;
  }
  // A folder typed is gone into, unless it is one the dialog does not offer.
  if (QFileInfo(wpisany).isDir()) {
    // The typed folder is refused with the same message a file in it would get, and the dialog
    // stays open.
    if (miejsce_zastrzezone(wpisany)) {
      zadaj_pytanie(false, odmowa_zapisu(wpisany), false);
      return;
    }
    QFileDialog::accept();
    return;
  }
  // Closes only when potwierdz accepts the file, so a refusal or a "no" leaves the dialog open for
  // another choice.
  if (!potwierdz().isEmpty()) QFileDialog::accept();
}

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
  drukarka = new TListaDrukarek(this);
  drukarka->setObjectName("drukarka");
  podajnik = new QComboBox(this);
  podajnik->setObjectName("podajnik");
  kopii = new QSpinBox(this);
  kopii->setObjectName("kopii");
  kopii->setRange(1, 9999);
  sortuj = new QCheckBox(QStringLiteral("sortuj kopie"), this);
  sortuj->setObjectName("sortuj");
  // At least one page, so the spin boxes get a valid range even for an empty document.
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

  drukarka->wypelnij(wydruk.printer, backend);
  // Called directly because wypelnij blocks signals. It is connected only afterwards, so the trays
  // are filled once, for the printout's own tray.
  drukarkaChange(drukarka->currentIndex());
  connect(drukarka, &QComboBox::currentIndexChanged, this, &TUstawieniaDrukarki::drukarkaChange);
  kopii->setValue(std::clamp(wydruk.copies, 1, 9999));
  sortuj->setChecked(wydruk.collate);
  // A page of 0 in the printout means no limit, so the range opens as the whole document.
  od_strony->setValue(wydruk.firstPage > 0 ? wydruk.firstPage : 1);
  do_strony->setValue(wydruk.lastPage > 0 ? wydruk.lastPage : strony);
  // The combo index and Duplex are converted directly both ways, here and in wybor, so the item
  // order must match the enum's values.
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
  // On the first fill the tray box is still empty, so the printout's saved tray is looked for. On
  // later changes the tray chosen now is kept when the new printer offers the same keyword.
  // Otherwise the blank first entry stays current, and a missing printer gets no trays.
  const QString szukany = podajnik->count() ? wybrany : wydruk_.tray;
  podajnik->clear();
  podajnik->addItem(QString(), QString());
  if (drukarka->currentIndex() >= 0 && !drukarka->brak(drukarka->currentIndex()))
    for (const Tray& t : backend_.trays(drukarka->currentData().toString())) {
      podajnik->addItem(t.label.isEmpty() ? t.keyword : t.label, t.keyword);
      if (t.keyword == szukany) podajnik->setCurrentIndex(podajnik->count() - 1);
    }
}

PrintJob TUstawieniaDrukarki::wybor() const {
  PrintJob j = wydruk_;
  // With no entry selected, the printout's own printer is kept.
  if (drukarka->currentIndex() >= 0) j.printer = drukarka->currentData().toString();
  j.tray = podajnik->currentData().toString();
  j.copies = kopii->value();
  j.collate = sortuj->isChecked();
  // The whole document is the range's absence, so it follows a document that grows.
  const bool calosc = od_strony->value() == 1 && do_strony->value() == do_strony->maximum();
  j.firstPage = calosc ? 0 : od_strony->value();
  // The last page is never below the first: a range from 5 to 3 is stored as 5 to 5.
  j.lastPage = calosc ? 0 : std::max(od_strony->value(), do_strony->value());
  j.duplex = static_cast<Duplex>(dupleks->currentIndex());
  return j;
}
