/*
 * A print preview window for reports. It takes a source: a generator that is stepped on a
 * zero-interval timer, a finished document, or a page file the operator loads. It shows one page
 * at a time in a scroll area beside a panel of thumbnails and search results, and it prints,
 * saves, exports to CSV or PDF and mails a PDF. Control runs from the constructor, which builds
 * the toolbar and the view, through Generuj and QRPreviewPageAvailable as pages arrive, to the
 * completion path, which enables the actions. Shared state is FWydruk (the printer choices, copied
 * back to the caller's jobs by zapiszUstawienia), FStrona (the 1-based current page, 0 before any
 * page) and FZoom with FRodzajZoomu. Each action runs under an Akcja guard.
 */
#include "reports/podglad_wydruku.h"

#include "common/data/bazy_operacje_historia.h"
#include "common/dialogs/TimeOut.h"
#include "common/helpers/funkcje.h"
#include "common/helpers/pytanie_.h"
#include "platform/core/Cp1250.h"
#include "platform/core/Paths.h"
#include "platform/report/ExportFilters.h"
#include "platform/report/PageFile.h"
#include "platform/report/UserFile.h"
#include "platform/ui/HtmlCells.h"
#include "platform/ui/ScreenMetrics.h"
#include "reports/podglad_wydruku_eksport.h"
#include "reports/podglad_wydruku_okna.h"

#include <QTemporaryDir>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollArea>
#include <QScrollBar>
#include <QScroller>
#include <QSpinBox>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

using namespace platform::report;

namespace {

// The page view's 100 % is the page's own size on a screen of this resolution.
constexpr double kEkranDpi = 96.0;
// The minimum width and height of every toolbar button, and the height of the printer, tray,
// copies and duplex controls.
constexpr int kPrzycisk = 44;  // a fingertip

// The fixed header and the detail are separated by CRLF, so the message box shows the detail on
// its own line.
QString blad(const QString& tekst) { return QStringLiteral("Wystąpił nieoczekiwany błąd\r\n") + tekst; }

// Gives the page's size in document units. An index out of range, or a page whose size is empty,
// falls back to 210×297 mm, so the callers that divide by the width never divide by zero.
QSizeF rozmiarStrony(const Document& d, int strona) {
  if (strona < 0 || strona >= d.pageCount()) return {mmToUnits(210), mmToUnits(297)};
  const QSizeF s = d.pages[static_cast<size_t>(strona)].size;
  return s.isEmpty() ? QSizeF(mmToUnits(210), mmToUnits(297)) : s;
}

// Scales the page to screen pixels at the given zoom, with a factor of 96 ÷ units-per-inch × zoom
// ÷ 100. A page 8.5 inches wide at zoom 150 becomes 8.5 × 96 × 1.5 = 1224 pixels. Each side is at
// least 1 pixel.
QSize pikseleStrony(const Document& d, int strona, int zoom) {
  const QSizeF s = rozmiarStrony(d, strona);
  const double skala = kEkranDpi / kUnitsPerInch * zoom / 100.0;
  return {std::max(1, int(std::lround(s.width() * skala))), std::max(1, int(std::lround(s.height() * skala)))};
}

// The height of the page's smallest text at 100 %, in screen pixels; 0 without text.
double najmniejszyTekst(const Document& d, int strona) {
  // A page index out of range counts as a page without text.
  if (strona < 0 || strona >= d.pageCount()) return 0;
  int najmniejszy = 0;
  for (const PageOp& op : d.pages[static_cast<size_t>(strona)].ops) {
    // Skips drawing operations that are not text, text that is only whitespace, and font indices
    // outside the font table.
    if (op.kind != PageOp::Kind::Text || op.text.trimmed().isEmpty() || op.font < 0 ||
        op.font >= static_cast<int>(d.fonts.size()))
      continue;
    // The size is taken in document units. A size of zero or less is ignored, and 0 in najmniejszy
    // means that no size has been found yet.
    const int px = d.fonts[static_cast<size_t>(op.font)].pixelSize;
    if (px > 0 && (najmniejszy == 0 || px < najmniejszy)) najmniejszy = px;
  }
  // Converts the size from document units to pixels at 96 dpi, the screen's 100 %. A page with no
  // usable text returns 0.
  return najmniejszy * kEkranDpi / kUnitsPerInch;
}

}  // namespace

// The page shown at the zoom, on a grey margin.
class TStronaPodgladu : public QWidget {
 public:
  using QWidget::QWidget;
  // The document is not owned. Set it to null and only the grey margin is painted.
  const Document* dokument = nullptr;
  // The page index is 0-based. An index of -1, or any other index out of range, paints only the
  // grey background.
  int strona = -1;
  // The zoom is a percentage. The window keeps it within 10–400 before storing it here.
  int zoom = 100;

  // Fixes the widget to the page's pixel size plus the margin on every side, so the scroll area
  // sizes its scroll bars from it. Call this after changing the document, the page or the zoom;
  // without it the widget keeps its old size.
  void odswiez() {
    const QSize s = dokument ? pikseleStrony(*dokument, strona, zoom) : QSize(1, 1);
    setFixedSize(s + QSize(2 * kMargines, 2 * kMargines));
    update();
  }

 protected:
  // Fills the whole widget grey, then draws a white sheet inset by the margin and paints the
  // page's operations into that sheet at the current zoom.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(128, 128, 128));
    if (!dokument || strona < 0 || strona >= dokument->pageCount()) return;
    const QRect kartka(QPoint(kMargines, kMargines), pikseleStrony(*dokument, strona, zoom));
    p.fillRect(kartka, Qt::white);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    paintPage(*dokument, strona, p, kartka);
  }

 private:
  // The grey border, in pixels, on each side of the sheet. przeliczZoom adds 16 pixels (twice this
  // border) when it measures the page.
  static constexpr int kMargines = 8;
};

// Each row of the thumbnail grid draws its page when shown: shrunk to the cell's width
// less 20 pixels with the page's proportions, centred, its number in the top-left corner.
class TMiniaturyStron : public QStyledItemDelegate {
 public:
  // szerokosc is held by reference to the window's ThumbDrawWidth. When ResizeThumb changes that
  // width, every later size and paint uses the new value without the delegate being replaced. The
  // delegate is parented to the window.
  TMiniaturyStron(TQRStandardPreview* okno, const int& szerokosc)
      : QStyledItemDelegate(okno), okno_(okno), szerokosc_(szerokosc) {}

  // The row height is the thumbnail plus half a line of the font plus 8 pixels. With a width of
  // 160 and a page of 210×297 mm, the thumbnail is 160 × 297 ÷ 210 ≈ 226 pixels tall, and the row
  // is 180 pixels wide.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QSize kartka = wymiary(index.row());
    return {kartka.width() + 20, kartka.height() + option.fontMetrics.height() / 2 + 8};
  }

  // Rows map one to one to 0-based pages, because dodajMiniatury appends them in page order. The
  // painter's state is saved and restored around the drawing so pens and fonts do not leak into
  // other rows.
  void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    p->save();
    if (option.state & QStyle::State_Selected) p->fillRect(option.rect, option.palette.highlight());
    const QSize wymiar = wymiary(index.row());
    // The sheet is centred horizontally in the row and sits 4 pixels below its top.
    const QRect kartka(option.rect.left() + (option.rect.width() - wymiar.width()) / 2, option.rect.top() + 4,
                       wymiar.width(), wymiar.height());
    p->fillRect(kartka, Qt::white);
    p->setRenderHint(QPainter::Antialiasing);
    paintPage(okno_->dokument(), index.row(), *p, kartka);
    p->setPen(Qt::gray);
    // The outline is shrunk by one pixel on the right and bottom so it stays inside the sheet's
    // rectangle.
    p->drawRect(kartka.adjusted(0, 0, -1, -1));
    p->setPen(Qt::black);
    p->setFont(option.font);
    // Rows are 0-based, so the number drawn is the row plus one.
    p->drawText(kartka.adjusted(3, 1, 0, 0), Qt::AlignLeft | Qt::AlignTop, QString::number(index.row() + 1));
    p->restore();
  }

 private:
  // The width is never below 40. The height keeps the page's proportions; for example, a width of
  // 100 on a 210×297 mm page gives a height of 141.
  QSize wymiary(int strona) const {
    const QSizeF s = rozmiarStrony(okno_->dokument(), strona);
    const int w = std::max(40, szerokosc_);
    return {w, std::max(1, int(std::lround(w * s.height() / s.width())))};
  }

  // Holds a pointer and a reference to the owning window, so the delegate is only valid while that
  // window exists.
  const TQRStandardPreview* okno_;
  const int& szerokosc_;
};

// Actions on the document run only on a whole document from an enabled control, one at a
// time, with every such control disabled while they run.
class TQRStandardPreview::Akcja {
 public:
  // Takes the lock only if the document is complete, the button is still enabled and no other
  // action holds FWAkcji. When it takes the lock, it disables every action control. If any of
  // these conditions fails, the object converts to false and the caller returns at once.
  Akcja(TQRStandardPreview* okno, QAbstractButton* przycisk) : okno_(okno) {
    ok_ = okno->kompletny() && przycisk->isEnabled() && !okno->FWAkcji;
    if (!ok_) return;
    okno->FWAkcji = true;
    okno->ustawAkcje(false);
  }
  // Releases only a lock this object took. The QPointer makes the release a no-op if the window
  // was destroyed while a nested dialog ran its event loop.
  ~Akcja() {
    if (!ok_ || !okno_) return;
    okno_->FWAkcji = false;
    okno_->ustawAkcje(true);
  }
  // Cannot be copied, so exactly one object releases the lock it took.
  Akcja(const Akcja&) = delete;
  Akcja& operator=(const Akcja&) = delete;
  explicit operator bool() const { return ok_; }

 private:
  QPointer<TQRStandardPreview> okno_;
  bool ok_ = false;
};

// Turning duplex off always gives one-sided printing. With duplex on, a portrait report binds on
// the long edge. A landscape report binds on the short edge, unless the stored DuplexPoziomy180
// setting reads 1; a missing setting reads as 0.
void ApplyDuplex(PrintJob& wydruk, bool wlaczony, bool pionowo) {
  if (!wlaczony) {
    wydruk.duplex = Duplex::OneSided;
    return;
  }
  const bool poziomy180 =
      odczytaj_rej_integer(QStringLiteral("Software\\BRIMAL\\"), QStringLiteral("Ustawienia"),
                           QStringLiteral("DuplexPoziomy180"), 0) == 1;
  wydruk.duplex = pionowo || poziomy180 ? Duplex::LongEdge : Duplex::ShortEdge;
}

// Returns the duplex enumeration's underlying value plus one, so the first enumerator maps to 1.
int tryb_dupleksu(const PrintJob& wydruk) { return static_cast<int>(wydruk.duplex) + 1; }

// The text tells the operator where the report printer is set. Its \n\r order is kept as written.
QString brak_drukarki_raportow() {
  return QStringLiteral(
      "Nie ustawiono drukarki raportów („Drukarka rozliczenia sprzedaży”).\n\r"
      "Wybierz ją w ustawieniach stanowiska: dwukrotne dotknięcie numeru wersji na dole ekranu, zakładka „Podstawowe”.");
}

// A printer name that is blank after trimming replaces the given error with the message about
// where to set the report printer. Any other case passes the error through unchanged.
QString blad_drukowania_raportu(const QString& drukarka, const QString& blad) {
  return drukarka.trimmed().isEmpty() ? brak_drukarki_raportow() : blad;
}

// --- Creation ---------------------------------------------------------------------------

TQRStandardPreview::TQRStandardPreview(TZrodloPodgladu zrodlo, QWidget* owner)
    : QDialog(owner, Qt::Window | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint |
                         Qt::WindowCloseButtonHint),
      FZrodlo(std::move(zrodlo)),
      FWydruk(FZrodlo.wydruk),
      FReportOrientation(FZrodlo.orientacja),
      ShowThumbs(FZrodlo.miniatury),
      ShowSearch(FZrodlo.szukanie) {
  // The object names set on the window and its controls are the names that findChild and style
  // sheets use to reach them.
  setObjectName("TQRStandardPreview");
  // It covers the whole screen like the program's other windows: a frame would lie off it.
  setWindowFlag(Qt::FramelessWindowHint);
  // The window itself accepts touch events. Touches on the page reach the page as mouse events,
  // which przeciagnij turns into dragging.
  setAttribute(Qt::WA_AcceptTouchEvents);
  // A positive limit caps how many pages the preview generates. PrintClick asks caly_dokument for
  // the whole report when the preview stopped short.
  if (FZrodlo.generator && FZrodlo.strony_w_podgladzie > 0) FZrodlo.generator->setPageLimit(FZrodlo.strony_w_podgladzie);
  // The title is taken from the document dok() returns at this point: the generator's document if
  // there is a generator, else the source's document.
  FTytul = dok().title;
  timeOut = new TTimeOut(this);
  timeOut->setTimeOutFlash(5);
  timeOut->setEnabled(false);  // counts only once the document is whole
  // A zero-interval timer runs Generuj whenever the event loop is idle. Generation advances one
  // step at a time while the window keeps responding.
  FGeneracja = new QTimer(this);
  FGeneracja->setInterval(0);
  connect(FGeneracja, &QTimer::timeout, this, &TQRStandardPreview::Generuj);

  // The order matters: zbudujWidok hides FindButton, which zbudujPasek creates, and ustawPoczatek
  // sets up controls that both of them create.
  zbudujPasek();
  zbudujWidok();
  ustawPoczatek();
  // A source that is already complete never starts the timer; ustawPoczatek has already run its
  // completion path.
  if (!kompletny()) FGeneracja->start();

  // The window takes the screen's whole available area.
  setGeometry(platform::ui::ScreenMetrics::available());
  // The filter is installed on the whole application, so every widget's events pass through
  // eventFilter. The destructor removes it first, before anything else is torn down.
  qApp->installEventFilter(this);
}

TQRStandardPreview::~TQRStandardPreview() {
  // Removing the filter first means no event reaches eventFilter while the members it touches are
  // being destroyed.
  qApp->removeEventFilter(this);
  FGeneracja->stop();
  // Deletes the PDFs that MailPDFClick wrote for mailing before their folder goes.
  for (const QString& plik : TmpFiles) QFile::remove(plik);
  FKatalogPoczty.reset();
}

namespace {

// Builds a toolbar button at touch size. When the button has a shortcut, the tooltip ends with it,
// for example "Drukuj (F9)". The accessible name is the tooltip without the shortcut.
QToolButton* przycisk(QWidget* rodzic, const char* nazwa, const QString& napis, const QString& podpowiedz,
                      const QKeySequence& skrot = {}) {
  auto* b = new QToolButton(rodzic);
  b->setObjectName(nazwa);
  b->setText(napis);
  b->setToolTip(skrot.isEmpty() ? podpowiedz : podpowiedz + QStringLiteral(" (") + skrot.toString() + ')');
  b->setAccessibleName(podpowiedz);
  b->setMinimumSize(kPrzycisk, kPrzycisk);
  b->setToolButtonStyle(Qt::ToolButtonTextOnly);
  if (!skrot.isEmpty()) b->setShortcut(skrot);
  return b;
}

// A null entry becomes a stretch, which pushes the widgets after it to the right-hand end of the
// row.
QHBoxLayout* wiersz(std::initializer_list<QWidget*> kontrolki) {
  auto* l = new QHBoxLayout;
  l->setSpacing(4);
  for (QWidget* w : kontrolki) {
    if (w)
      l->addWidget(w);
    else
      l->addStretch();
  }
  return l;
}

}  // namespace

void TQRStandardPreview::zbudujPasek() {
  drukarka = new TListaDrukarek(this);
  drukarka->setObjectName("drukarka");
  drukarka->setMinimumHeight(kPrzycisk);  // as wide as the chosen printer's name
  podajnik = new QComboBox(this);
  podajnik->setObjectName("podajnik");
  podajnik->setMinimumSize(110, kPrzycisk);
  podajnik->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  podajnik->setMinimumContentsLength(8);
  kopii = new QSpinBox(this);
  kopii->setObjectName("kopii");
  // The range matches the clamp that odswiezDrukarki applies to the stored number of copies.
  kopii->setRange(1, 9999);
  kopii->setMinimumSize(80, kPrzycisk);
  kopii->setToolTip(QStringLiteral("Liczba kopii"));
  dupleks = new QCheckBox(QStringLiteral("druk dwustronny"), this);
  dupleks->setObjectName("dupleks");
  dupleks->setMinimumHeight(kPrzycisk);
  PrintSetup = przycisk(this, "PrintSetup", QStringLiteral("Ustawienia"), QStringLiteral("Ustawienia drukarki"),
                        Qt::Key_F12);
  Print = przycisk(this, "Print", QStringLiteral("Drukuj"), QStringLiteral("Drukuj"), Qt::Key_F9);
  // Shown: the window has no frame to close it by, and a touch-only till no Esc key.
  ExitButton = przycisk(this, "ExitButton", QStringLiteral("Zamknij"), QStringLiteral("Zamknij podgląd"));

  LoadReport = przycisk(this, "LoadReport", QStringLiteral("Otwórz"), QStringLiteral("Załąduj raport"),
                        QKeySequence(Qt::CTRL | Qt::Key_O));
  SaveReport = przycisk(this, "SaveReport", QStringLiteral("Zapisz"), QStringLiteral("Zapisz raport"),
                        QKeySequence(Qt::CTRL | Qt::Key_S));
  Save2CSV = przycisk(this, "Save2CSV", QStringLiteral("CSV"),
                      QStringLiteral("Eksport danych użytych do stworzenia rapotu w formacie CSV"));
  certyfikaty = new QComboBox(this);
  certyfikaty->setObjectName("certyfikaty");
  // The list starts with only the unsigned entry, and its index is -1, so the placeholder shows.
  // FillCertificateList refills the list when the window is first shown.
  certyfikaty->addItem(QStringLiteral("Nie podpisany"));
  certyfikaty->setCurrentIndex(-1);
  certyfikaty->setPlaceholderText(QStringLiteral("Nie podpisany"));
  certyfikaty->setMinimumSize(120, kPrzycisk);
  certyfikaty->setEnabled(false);  // nothing to choose beyond its first entry
  Save2PDF = przycisk(this, "Save2PDF", QStringLiteral("PDF"), QStringLiteral("Zapis dokument w formacie  PDF"));
  MailPDF = przycisk(this, "MailPDF", QStringLiteral("E-mail"),
                     QStringLiteral("Wyślij dokument w formacie PDF za pomocą poczty e-mail"));
  CancelButton = przycisk(this, "CancelButton", QStringLiteral("Przerwij"), QStringLiteral("Anuluj raport"));
  FindButton = przycisk(this, "FindButton", QStringLiteral("Szukaj"), QStringLiteral("Szukaj tekstu"),
                        QKeySequence(Qt::CTRL | Qt::Key_T));
  GotoPageButton = przycisk(this, "GotoPageButton", QStringLiteral("Strona…"), QStringLiteral("Wybierz stronę"),
                            QKeySequence(Qt::CTRL | Qt::Key_I));
  copybutton = przycisk(this, "copybutton", QStringLiteral("Kopiuj"), QStringLiteral("Kopiuj stronę do schowka"));

  ZoomFit = przycisk(this, "ZoomFit", QStringLiteral("Cała"), QStringLiteral("Przybliżenie z dopasowaniem"), Qt::Key_F4);
  ZoomToWidth = przycisk(this, "ZoomToWidth", QStringLiteral("Szerokość"), QStringLiteral("Przybliż według szerokości"),
                         Qt::Key_F3);
  Zoom100 = przycisk(this, "Zoom100", QStringLiteral("100%"), QStringLiteral("100% Rozmiaru"), Qt::Key_F2);
  // ustawZoom keeps the checked state of these three buttons matching the zoom kind in use.
  for (QToolButton* b : {ZoomFit, ZoomToWidth, Zoom100}) b->setCheckable(true);
  SpeedButton1 = przycisk(this, "SpeedButton1", QStringLiteral("%"), QStringLiteral("Ustaw powiększenie"));
  ZoomMenu = new QMenu(this);
  ZoomMenu->setObjectName("ZoomMenu");
  // Builds 16 entries from 50 % to 200 % in steps of 10, named N50 to N200. Each entry sets its
  // percentage as a fixed zoom.
  for (int p = 50; p <= 200; p += 10) {
    QAction* a = ZoomMenu->addAction(QStringLiteral("%1%").arg(p));
    a->setObjectName(QStringLiteral("N%1").arg(p));
    connect(a, &QAction::triggered, this, [this, p] { ZoomMenuClick(p); });
  }
  FirstPage = przycisk(this, "FirstPage", QStringLiteral("|◀"), QStringLiteral("Pierwsza strona"),
                       QKeySequence(Qt::CTRL | Qt::Key_F6));
  PreviousPage = przycisk(this, "PreviousPage", QStringLiteral("◀"), QStringLiteral("Poprzednia strona"), Qt::Key_F6);
  nextPage = przycisk(this, "nextPage", QStringLiteral("▶"), QStringLiteral("Następna strona"), Qt::Key_F7);
  LastPage = przycisk(this, "LastPage", QStringLiteral("▶|"), QStringLiteral("Ostatnia strona"),
                      QKeySequence(Qt::CTRL | Qt::Key_F7));
  hideThumbs = przycisk(this, "hideThumbs", QStringLiteral("Miniatury"), QStringLiteral("Pokaż/Ukryj Miniatury"));

  // Code that fills or sets the tray, copies and duplex controls does so under signal blockers, so
  // these slots respond to the operator's changes.
  connect(drukarka, &QComboBox::currentIndexChanged, this, &TQRStandardPreview::drukarkaChange);
  connect(podajnik, &QComboBox::currentIndexChanged, this, &TQRStandardPreview::podajnikChange);
  connect(kopii, &QSpinBox::valueChanged, this, &TQRStandardPreview::kopiiChange);
  connect(dupleks, &QCheckBox::clicked, this, &TQRStandardPreview::dupleksClick);
  connect(PrintSetup, &QToolButton::clicked, this, &TQRStandardPreview::PrintSetupClick);
  connect(Print, &QToolButton::clicked, this, &TQRStandardPreview::PrintClick);
  connect(ExitButton, &QToolButton::clicked, this, &TQRStandardPreview::ExitClick);
  connect(LoadReport, &QToolButton::clicked, this, &TQRStandardPreview::LoadClick);
  connect(SaveReport, &QToolButton::clicked, this, &TQRStandardPreview::SaveClick);
  connect(Save2CSV, &QToolButton::clicked, this, &TQRStandardPreview::Save2CSVClick);
  connect(Save2PDF, &QToolButton::clicked, this, &TQRStandardPreview::Save2PDFClick);
  connect(MailPDF, &QToolButton::clicked, this, &TQRStandardPreview::MailPDFClick);
  // activated fires on the operator's choice, including choosing the same entry again.
  // FillCertificateList calls the slot directly when the list is refilled.
  connect(certyfikaty, &QComboBox::activated, this, &TQRStandardPreview::certyfikatyChange);
  connect(CancelButton, &QToolButton::clicked, this, &TQRStandardPreview::CancelButtonClick);
  connect(FindButton, &QToolButton::clicked, this, &TQRStandardPreview::FindButtonClick);
  connect(GotoPageButton, &QToolButton::clicked, this, &TQRStandardPreview::GotoPageButtonClick);
  connect(copybutton, &QToolButton::clicked, this, &TQRStandardPreview::copybuttonClick);
  connect(ZoomFit, &QToolButton::clicked, this, &TQRStandardPreview::ZoomToFitClick);
  connect(ZoomToWidth, &QToolButton::clicked, this, &TQRStandardPreview::ZoomToWidthClick);
  connect(Zoom100, &QToolButton::clicked, this, &TQRStandardPreview::ZoomTo100Click);
  // The zoom menu opens just below its button.
  connect(SpeedButton1, &QToolButton::clicked, this,
          [this] { ZoomMenu->popup(SpeedButton1->mapToGlobal(QPoint(0, SpeedButton1->height()))); });
  connect(FirstPage, &QToolButton::clicked, this, &TQRStandardPreview::FirstPageClick);
  connect(PreviousPage, &QToolButton::clicked, this, &TQRStandardPreview::PrevPageClick);
  connect(nextPage, &QToolButton::clicked, this, &TQRStandardPreview::NextPageClick);
  connect(LastPage, &QToolButton::clicked, this, &TQRStandardPreview::LastPageClick);
  connect(hideThumbs, &QToolButton::clicked, this, &TQRStandardPreview::hideThumbsClick);
}

void TQRStandardPreview::zbudujWidok() {
  Tabs = new QTabWidget(this);
  Tabs->setObjectName("Tabs");
  Tabs->setFocusPolicy(Qt::StrongFocus);
  // The thumbnails form a single column that scrolls by pixel and never sideways. Their width
  // follows the panel through ResizeThumb.
  ThumbGrid = new QListWidget(Tabs);
  ThumbGrid->setObjectName("ThumbGrid");
  ThumbGrid->setViewMode(QListView::ListMode);
  ThumbGrid->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  ThumbGrid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The delegate reads ThumbDrawWidth through a reference, so ResizeThumb only has to update that
  // member and lay the items out again.
  ThumbGrid->setItemDelegate(new TMiniaturyStron(this, ThumbDrawWidth));
  // Lets a finger flick the thumbnail list with kinetic scrolling.
  QScroller::grabGesture(ThumbGrid->viewport(), QScroller::TouchGesture);
  Tabs->addTab(ThumbGrid, QStringLiteral("Miniaturki"));
  auto* szukanie = new QWidget(Tabs);
  SearchGroup = new QGroupBox(QStringLiteral("Przeszukaj tekst"), szukanie);
  SearchGroup->setObjectName("SearchGroup");
  SearchText = new QLabel(SearchGroup);
  SearchText->setObjectName("SearchText");
  SearchText->setWordWrap(true);
  (new QVBoxLayout(SearchGroup))->addWidget(SearchText);
  SearchResultBox = new QListWidget(szukanie);
  SearchResultBox->setObjectName("SearchResultBox");
  SearchResultBox->setStyleSheet(QStringLiteral("QListWidget::item { min-height: 40px; }"));
  auto* ls = new QVBoxLayout(szukanie);
  ls->setContentsMargins(2, 2, 2, 2);
  ls->addWidget(SearchGroup);
  ls->addWidget(SearchResultBox, 1);
  Tabs->addTab(szukanie, QStringLiteral("Wyniki wyszukiwania"));
  // Without search, the results tab is removed and the Find button hidden. The results list still
  // exists, and Szukaj can still fill it.
  if (!ShowSearch) {
    Tabs->removeTab(1);
    FindButton->hide();
  }
  // The panel is visible only if at least one of its two uses is on.
  Tabs->setVisible(ShowThumbs || ShowSearch);
  Tabs->setUsesScrollButtons(false);
  // The panel is never narrower than its tab bar, so the tabs fit without scroll buttons.
  Tabs->setMinimumWidth(Tabs->tabBar()->sizeHint().width() + 4);

  // Created without a parent; setWidget gives the scroll area ownership of it.
  FWidokStrony = new TStronaPodgladu;
  FWidokStrony->setObjectName("StronaPodgladu");
  FWidokStrony->dokument = &dok();
  QRPreview = new QScrollArea(this);
  QRPreview->setObjectName("QRPreview");
  QRPreview->setAlignment(Qt::AlignCenter);
  QRPreview->setWidget(FWidokStrony);
  QRPreview->setFocusPolicy(Qt::StrongFocus);
  // No touch gesture on the page: touches reach it as the mouse, which drags it (przeciagnij).
  BrakStron = new QLabel(QStringLiteral("Raport jest pusty: nie ma w nim nic do pokazania."), this);
  BrakStron->setObjectName("BrakStron");
  BrakStron->setAlignment(Qt::AlignCenter);
  BrakStron->setWordWrap(true);
  BrakStron->setStyleSheet(QStringLiteral("QLabel { font-size: 16px; }"));
  BrakStron->hide();

  // The splitter holds the panel, the page view and the empty-report label. pokazBrakStron shows
  // only one of the last two.
  Splitter = new QSplitter(Qt::Horizontal, this);
  Splitter->setObjectName("Splitter");
  Splitter->addWidget(Tabs);
  Splitter->addWidget(QRPreview);
  Splitter->addWidget(BrakStron);
  Splitter->setStretchFactor(1, 1);
  Splitter->setStretchFactor(2, 1);
  // The panel starts at its minimum width; the two right-hand widgets share the remaining width
  // equally.
  Splitter->setSizes({Tabs->minimumWidth(), 600, 600});
  // No pane can be dragged to nothing, so the page view always keeps some width.
  Splitter->setChildrenCollapsible(false);

  ProgressBar = new QProgressBar(this);
  ProgressBar->setObjectName("ProgressBar");
  ProgressBar->setFixedSize(100, 10);
  ProgressBar->setTextVisible(false);
  ProgressBar->setRange(0, 100);
  auto* pasek = new QStatusBar(this);
  pasek->setObjectName("StatusBar");
  pasek->setSizeGripEnabled(false);
  StatusProgress = new QLabel(QStringLiteral("0%"), pasek);
  StatusProgress->setObjectName("StatusProgress");
  StatusProgress->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  StatusProgress->setMinimumWidth(45);
  StatusPage = new QLabel(QStringLiteral("Strona"), pasek);
  StatusPage->setObjectName("StatusPage");
  StatusZoom = new QLabel(QStringLiteral("Powiększenie"), pasek);
  StatusZoom->setObjectName("StatusZoom");
  StatusTitle = new QLabel(QStringLiteral("Raport"), pasek);
  StatusTitle->setObjectName("StatusTitle");
  StatusTitle->setMinimumWidth(10);
  pasek->addWidget(ProgressBar);
  pasek->addWidget(StatusProgress);
  pasek->addWidget(StatusPage);
  pasek->addWidget(StatusZoom);
  pasek->addWidget(StatusTitle, 1);

  // Three rows, so the toolbar keeps touch-sized controls on an 800-pixel screen.
  auto* l = new QVBoxLayout(this);
  l->setContentsMargins(4, 4, 4, 0);
  l->setSpacing(4);
  l->addLayout(wiersz({drukarka, podajnik, kopii, dupleks, nullptr, PrintSetup, Print, ExitButton}));
  l->addLayout(wiersz({LoadReport, SaveReport, Save2CSV, certyfikaty, Save2PDF, MailPDF, nullptr, CancelButton}));
  l->addLayout(wiersz({ZoomFit, ZoomToWidth, Zoom100, SpeedButton1, FirstPage, PreviousPage, nextPage, LastPage,
                       GotoPageButton, FindButton, copybutton, hideThumbs, nullptr}));
  l->addWidget(Splitter, 1);
  l->addWidget(pasek);

  // Installed on the two lists as well, so their events also reach eventFilter directly.
  ThumbGrid->installEventFilter(this);
  SearchResultBox->installEventFilter(this);
  // Changing the thumbnail row selects that page. SelectPage sets the row under a signal blocker,
  // so the two do not call each other in a loop.
  connect(ThumbGrid, &QListWidget::currentRowChanged, this, &TQRStandardPreview::ThumbGridSelectCell);
  connect(SearchResultBox, &QListWidget::itemClicked, this, &TQRStandardPreview::SearchResultBoxClick);
}

void TQRStandardPreview::ustawPoczatek() {
  setWindowTitle(QStringLiteral("Podgląd raportu: ") + FTytul);
  // The CSV button appears only when the source has data rows behind the report.
  Save2CSV->setVisible(FZrodlo.ma_dane);
  CancelButton->setEnabled(false);
  SpeedButton1->setEnabled(false);
  // Only a graphical mail program: a terminal one would take the till's screen.
  FMail = jest_program_pocztowy();
  if (!FMail) {
    MailPDF->setText(QStringLiteral("E-mail: brak programu"));
    MailPDF->setToolTip(QStringLiteral("Na tym komputerze nie ma graficznego programu pocztowego"));
  }
  // The same 10–400 % range as ustawZoom. An out-of-range zoom in the source is corrected here.
  FRodzajZoomu = FZrodlo.zoom;
  FZoom = std::clamp(FZrodlo.zoom_procent, 10, 400);
  // The actions stay off until the document is complete; the completion path turns them on.
  ustawAkcje(false);
  // Adds thumbnails for the pages that already exist, for example in a finished document.
  dodajMiniatury();
  // A complete source runs the completion path here, because the timer never starts for it.
  if (kompletny()) QRPreviewPageAvailable(dok().pageCount());
  UpdateInfo();
}

// --- Showing ----------------------------------------------------------------------------

void TQRStandardPreview::showEvent(QShowEvent* event) {
  QDialog::showEvent(event);
  // FormShow runs once, on the first show. Later shows, after the window was hidden, keep the
  // operator's choices.
  if (FPokazany) return;
  FPokazany = true;
  FormShow();
}

void TQRStandardPreview::FormShow() {
  // Settings from a composite report take precedence over the source's printout. They are written
  // straight back to the caller's jobs.
  if (FZrodlo.ustawienia_kompozytu) {
    const PrintJob& k = *FZrodlo.ustawienia_kompozytu;
    FWydruk.printer = k.printer;
    FWydruk.tray = k.tray;
    FWydruk.copies = k.copies;
    FWydruk.duplex = k.duplex;
    zapiszUstawienia();
  }
  odswiezDrukarki();
  if (podajnik->currentIndex() < 0) {
    // No tray of the printout's: the printer's own default is chosen as if picked.
    const QString kolejka = drukarka->currentIndex() >= 0 && !drukarka->brak(drukarka->currentIndex())
                                ? drukarka->currentData().toString()
                                : QString();
    const QString domyslny = kolejka.isEmpty() ? QString() : printBackend()->defaultTray(kolejka);
    const int i = domyslny.isEmpty() ? -1 : podajnik->findData(domyslny);
    // Blocked so that podajnikChange does not run. zastosujPodajnik then records the choice in
    // FWydruk itself.
    QSignalBlocker b(podajnik);
    // A default tray that is not in the list gives index -1, which becomes the empty entry 0: the
    // printer picks the tray.
    podajnik->setCurrentIndex(std::max(0, i));
    zastosujPodajnik();
  }
  // ZoomToWidthClick clears FZoomCzytelny, so the readability guard is switched on only after it.
  ZoomToWidthClick();
  // A narrow screen would shrink the page's figures past reading: the page's width, raised to
  // a readable zoom, now or once the first page is laid out.
  FZoomCzytelny = true;
  pilnujCzytelnosci();
  FillCertificateList();
  // The page view gets the focus so the paging keys act on the page from the start.
  QRPreview->setFocus();
}

// --- Printer controls -------------------------------------------------------------------

void TQRStandardPreview::odswiezDrukarki() {
  // Fills the printer list with FWydruk's printer preselected. The trays are read only for a
  // printer actually present; otherwise only the empty tray entry is left.
  drukarka->wypelnij(FWydruk.printer, *printBackend());
  wypelnijPodajniki(drukarka->currentIndex() >= 0 && !drukarka->brak(drukarka->currentIndex())
                        ? drukarka->currentData().toString()
                        : QString());
  zaznaczPodajnik();
  // The blockers keep these writes from calling kopiiChange and dupleksClick, which would write
  // back to FWydruk.
  QSignalBlocker bk(kopii);
  kopii->setValue(std::clamp(FWydruk.copies, 1, 9999));
  QSignalBlocker bd(dupleks);
  dupleks->setChecked(FWydruk.duplex != Duplex::OneSided);
}

// Entry 0 is always an empty label with empty data, meaning the printer's own tray. With no queue
// the list holds just that entry.
void TQRStandardPreview::wypelnijPodajniki(const QString& kolejka) {
  QSignalBlocker b(podajnik);
  podajnik->clear();
  podajnik->addItem(QString(), QString());
  if (kolejka.isEmpty()) return;
  // A tray without a label shows its keyword. The keyword is what is stored in FWydruk.tray.
  for (const Tray& t : printBackend()->trays(kolejka)) podajnik->addItem(t.label.isEmpty() ? t.keyword : t.label, t.keyword);
}

void TQRStandardPreview::zaznaczPodajnik() {
  QSignalBlocker b(podajnik);
  // Both an empty tray and a tray this printer does not offer give -1 (nothing selected). FormShow
  // and cofnijKontrolki then fall back to entry 0.
  podajnik->setCurrentIndex(FWydruk.tray.isEmpty() ? -1 : podajnik->findData(FWydruk.tray));
}

// Puts the controls back to what FWydruk holds when a change is refused during generation. An
// unselected tray shows as the printer's-own entry.
void TQRStandardPreview::cofnijKontrolki() {
  odswiezDrukarki();
  if (podajnik->currentIndex() < 0) {
    QSignalBlocker b(podajnik);
    podajnik->setCurrentIndex(0);
  }
}

void TQRStandardPreview::zapiszUstawienia() {
  // Copies the printer choices into the caller's report and composite jobs when they are given.
  // The job's title is not among the fields copied.
  for (PrintJob* u : {FZrodlo.ustawienia_raportu, FZrodlo.ustawienia_kompozytu}) {
    if (!u) continue;
    u->printer = FWydruk.printer;
    u->tray = FWydruk.tray;
    u->copies = FWydruk.copies;
    u->duplex = FWydruk.duplex;
    u->collate = FWydruk.collate;
    u->firstPage = FWydruk.firstPage;
    u->lastPage = FWydruk.lastPage;
  }
}

void TQRStandardPreview::drukarkaChange(int index) {
  // A change during generation, or an empty selection, is undone by resetting the controls from
  // FWydruk.
  if (!kompletny() || index < 0) {
    cofnijKontrolki();
    return;
  }
  const int kopie = FWydruk.copies;
  FWydruk.printer = drukarka->itemData(index).toString();
  FWydruk.copies = kopie;
  zapiszUstawienia();
  // The new printer's trays; the tray, copies and duplex chosen carry over where they can.
  const QString podajnikWybrany = podajnik->currentData().toString();
  odswiezDrukarki();
  {
    QSignalBlocker b(podajnik);
    // A tray the new printer lacks falls back to entry 0, the printer's own.
    podajnik->setCurrentIndex(std::max(0, podajnik->findData(podajnikWybrany)));
  }
  // Applying all three makes FWydruk and the caller's jobs match the controls after the refill.
  zastosujPodajnik();
  zastosujKopie();
  zastosujDupleks();
  // Moves the focus off the printer list, so klawisz treats the paging keys as meant for the
  // pages.
  if (Tabs->isVisible()) Tabs->setFocus();
}

void TQRStandardPreview::podajnikChange(int) {
  if (!kompletny()) {
    cofnijKontrolki();
    return;
  }
  zastosujPodajnik();
}

void TQRStandardPreview::zastosujPodajnik() {
  // The empty entry (or none) leaves the tray to the printer.
  FWydruk.tray = podajnik->currentIndex() > 0 ? podajnik->currentData().toString() : QString();
  zapiszUstawienia();
}

void TQRStandardPreview::kopiiChange(int) {
  if (!kompletny()) {
    cofnijKontrolki();
    return;
  }
  zastosujKopie();
}

void TQRStandardPreview::zastosujKopie() {
  FWydruk.copies = kopii->value();
  zapiszUstawienia();
}

void TQRStandardPreview::dupleksClick(bool) {
  if (!kompletny()) {
    cofnijKontrolki();
    return;
  }
  zastosujDupleks();
}

// The orientation is the report's, or the loaded file's first page's, and it decides the binding
// edge.
void TQRStandardPreview::zastosujDupleks() {
  ApplyDuplex(FWydruk, dupleks->isChecked(), FReportOrientation == QPageLayout::Portrait);
  zapiszUstawienia();
}

// --- Generation -------------------------------------------------------------------------

Document& TQRStandardPreview::dok() {
  // A loaded page file takes precedence. Otherwise the generator's growing document is used, or,
  // without a generator, the source's own document.
  if (FZaladowanyPlik) return FZaladowany;
  return FZrodlo.generator ? FZrodlo.generator->document() : FZrodlo.dokument;
}

// A const view for the thumbnail delegate. It goes through the same choice of document as dok().
const Document& TQRStandardPreview::dokument() const { return const_cast<TQRStandardPreview*>(this)->dok(); }

bool TQRStandardPreview::kompletny() const {
  // The document counts as whole with a loaded file, with no generator, or once the generator is
  // in any state other than Busy, including after a cancel.
  return FZaladowanyPlik || !FZrodlo.generator || FZrodlo.generator->state() != Generator::State::Busy;
}

void TQRStandardPreview::Generuj() {
  Generator* g = FZrodlo.generator.get();
  // With no generator, or once a file has been loaded, generation has nothing to do and the timer
  // stops.
  if (!g || FZaladowanyPlik) {
    FGeneracja->stop();
    return;
  }
  // The page count before the step shows whether the step added pages.
  const int przed = g->document().pageCount();
  if (g->state() == Generator::State::Busy) g->step();
  QRPreviewProgressUpdate(g->progress());
  // The timer stops as soon as the generator leaves Busy, so this tick is the last one.
  if (g->state() != Generator::State::Busy) FGeneracja->stop();
  // The window is told about new pages, and also on the final tick even if it added none, so the
  // completion path runs once.
  if (g->document().pageCount() != przed || g->state() != Generator::State::Busy)
    QRPreviewPageAvailable(g->document().pageCount());
}

void TQRStandardPreview::QRPreviewProgressUpdate(int procent) {
  // Progress is shown only in steps of at least 5 % over the last value shown. For example, after
  // 20 %, a report of 23 % is skipped and 26 % is shown.
  if (procent < LastProgress + 5) return;
  LastProgress = procent;
  StatusProgress->setText(QString::number(procent) + QLatin1Char('%'));
  ProgressBar->setValue(procent);
}

void TQRStandardPreview::QRPreviewPageAvailable(int strony) {
  // Cancel can be pressed from the first page onward; the completion path disables it again.
  CancelButton->setEnabled(true);
  // FStrona is 0 until a page is selected, so this is true only for the first call that brings
  // pages.
  const bool pierwsza = FStrona == 0 && strony > 0;
  dodajMiniatury();
  if (pierwsza) {
    SelectPage(1);
    // The zoom was measured on no page: the first one's size and text decide it now.
    if (FRodzajZoomu != TZrodloPodgladu::Zoom::Procent) przeliczZoom();
  }
  UpdateInfo();
  // The completion path: it enables the actions, starts the timeout, shows 100 % and returns to
  // page 1.
  if (kompletny()) {
    ustawAkcje(true);
    CancelButton->setEnabled(false);
    timeOut->setEnabled(true);
    StatusProgress->setText(QStringLiteral("100%"));
    ProgressBar->setValue(100);
    SelectPage(1);
    // The zoom is measured again on the finished first page, unless the zoom is a fixed
    // percentage.
    if (FRodzajZoomu != TZrodloPodgladu::Zoom::Procent) przeliczZoom();
    pokazBrakStron();
  } else {
    // While pages are still being made, the actions stay off; ustawAkcje(false) keeps only
    // GotoPageButton enabled.
    ustawAkcje(false);
  }
}

void TQRStandardPreview::pokazBrakStron() {
  // The empty-report label replaces the page view only once generation has finished with no pages.
  const bool pusty = kompletny() && dok().pageCount() == 0;
  BrakStron->setVisible(pusty);
  QRPreview->setVisible(!pusty);
}

void TQRStandardPreview::CancelButtonClick() {
  // The generator leaves Busy, and the timer's next tick runs the completion path with the pages
  // made so far.
  if (FZrodlo.generator) FZrodlo.generator->cancel();
}

QList<QAbstractButton*> TQRStandardPreview::przyciskiAkcji() const {
  return {PrintSetup, Print, LoadReport, SaveReport, Save2CSV, Save2PDF, MailPDF, FindButton, GotoPageButton};
}

// No control is enabled before the document is complete. PDF, saving and mail also need at least
// one page, and mail needs a mail program.
void TQRStandardPreview::ustawAkcje(bool wlaczone) {
  const bool kompletne = kompletny();
  const bool wl = wlaczone && kompletne;
  for (QWidget* w : std::initializer_list<QWidget*>{PrintSetup, Print, ExitButton, drukarka, podajnik, kopii, dupleks,
                                                     Save2CSV, Save2PDF, SaveReport, LoadReport, FindButton,
                                                     copybutton, SpeedButton1})
    w->setEnabled(wl);
  // Nothing to write or send from a report without pages.
  const bool strony = dok().pageCount() > 0;
  for (QWidget* w : std::initializer_list<QWidget*>{Save2PDF, SaveReport}) w->setEnabled(wl && strony);
  MailPDF->setEnabled(wl && FMail && strony);
  // Moving between the pages shown is allowed while more are made.
  GotoPageButton->setEnabled(kompletne ? wl : true);
}

void TQRStandardPreview::pokazBlad(const QString& tekst) { zadaj_pytanie(false, blad(tekst), false); }

// --- Actions ----------------------------------------------------------------------------

void TQRStandardPreview::PrintClick() {
  Akcja akcja(this, Print);
  if (!akcja) return;
  // A copy, so the title set for this printout does not stay in FWydruk.
  PrintJob wydruk = FWydruk;
  wydruk.title = FTytul;
  // A preview cut short shows part of the report; the printout is the whole of it.
  const bool czesc = !FZaladowanyPlik && FZrodlo.generator &&
                     FZrodlo.generator->state() != Generator::State::Complete && FZrodlo.caly_dokument;
  // The whole report is generated again synchronously here, and only in that case.
  const Document calosc = czesc ? FZrodlo.caly_dokument() : Document{};
  // Every physical print goes through the report layer, which records it in the history.
  const Outcome wynik = printDocument(czesc ? calosc : dok(), wydruk);
  // A successful print ends here. Each branch below chooses how to word a failure.
  if (wynik.ok) return;
  // No printer named is no unexpected error: the operator is told where to name one.
  if (wydruk.printer.trimmed().isEmpty() && !FZrodlo.brak_drukarki.isEmpty()) {
    zadaj_pytanie(false, FZrodlo.brak_drukarki, false);
    return;
  }
  // Nor is a printer missing or not ready: the report layer's message names it and why.
  auto backend = printBackend();
  // A print server that did not answer names no printer to choose instead.
  if (backend->serverSilent()) {
    zadaj_pytanie(false, wynik.error, false);
    return;
  }
  // An unnamed printer resolves to the server's default printer; a named one resolves through the
  // backend to its queue.
  const QString kolejka = wydruk.printer.trimmed().isEmpty() ? backend->defaultPrinter()
                                                             : resolvePrinter(wydruk.printer, *backend);
  // With no queue, the operator is also told to pick a printer. A queue that is not ready shows
  // the layer's message as it is. Anything else is shown as an unexpected error.
  if (kolejka.isEmpty())
    zadaj_pytanie(false, wynik.error + QStringLiteral("\r\nWybierz drukarkę na liście u góry okna."), false);
  else if (!backend->queueState(kolejka).ready())
    zadaj_pytanie(false, wynik.error, false);
  else
    pokazBlad(wynik.error);
}

void TQRStandardPreview::PrintSetupClick() {
  // The decision to print is carried out of the block so the Akcja is released first. PrintClick
  // takes its own Akcja, which would fail while this one still held the lock.
  bool drukuj = false;
  {
    Akcja akcja(this, PrintSetup);
    if (!akcja) return;
    auto backend = printBackend();
    // The dialog gets the page count so it can offer a page range.
    TUstawieniaDrukarki okno(FWydruk, *backend, dok().pageCount(), this);
    if (okno.exec() != QDialog::Accepted) return;
    // The dialog's whole choice replaces FWydruk. It then reaches the caller's jobs and the
    // controls.
    FWydruk = okno.wybor();
    zapiszUstawienia();
    odswiezDrukarki();
    if (podajnik->currentIndex() < 0) {
      QSignalBlocker b(podajnik);
      podajnik->setCurrentIndex(0);
    }
    drukuj = FZrodlo.drukuj_po_ustawieniach;
  }
  if (drukuj) PrintClick();
}

void TQRStandardPreview::LoadClick() {
  Akcja akcja(this, LoadReport);
  if (!akcja) return;
  TWyborPliku okno(this, QStringLiteral("Załąduj raport"), QString(), {QStringLiteral("plik raportu (*.QRP)")}, false);
  okno.setObjectName("ZaladujRaport");
  // A cancelled dialog, or one that returns no file, leaves the current document in place.
  if (okno.exec() != QDialog::Accepted || okno.selectedFiles().isEmpty()) return;
  const QString plik = okno.selectedFiles().constFirst();
  if (!QFileInfo(plik).isFile()) {
    zadaj_pytanie(false, QStringLiteral("Plik nie istnieje"), false);
    return;
  }
  QString powod;
  // On failure, powod receives the reason shown to the operator.
  std::optional<Document> strony = loadPageFile(plik, &powod);
  if (!strony) {
    pokazBlad(powod);
    return;
  }
  // From here on, dok() returns the loaded file. The generator is no longer stepped.
  FGeneracja->stop();
  FZaladowany = std::move(*strony);
  FZaladowany.title = QFileInfo(plik).fileName();
  FZaladowanyPlik = true;
  FTytul = FZaladowany.title;
  setWindowTitle(QStringLiteral("Podgląd raportu: ") + FTytul);
  // The first page's orientation decides the duplex binding for the loaded report.
  if (FZaladowany.pageCount() > 0) FReportOrientation = FZaladowany.pages.front().orientation;
  FWidokStrony->dokument = &FZaladowany;
  // Resetting FStrona to 0 makes QRPreviewPageAvailable treat page 1 as the first page and measure
  // the zoom on it.
  FStrona = 0;
  // Thumbnails and search results refer to the old document. They are cleared before new rows are
  // added for the file's pages.
  ThumbGrid->clear();
  SearchResultBox->clear();
  // The loaded file counts as complete, so this runs the completion path and enables the actions.
  QRPreviewPageAvailable(FZaladowany.pageCount());
  przeliczZoom();
}

void TQRStandardPreview::GotoPageButtonClick() {
  Akcja akcja(this, GotoPageButton);
  if (!akcja) return;
  QInputDialog okno(this);
  okno.setObjectName("WybierzStrone");
  okno.setWindowTitle(QStringLiteral("Wybierz stronę od 1 do %1").arg(dok().pageCount()));
  okno.setLabelText(QStringLiteral("Wprowadź numer strony"));
  // The field starts with the current page number.
  okno.setTextValue(QString::number(FStrona));
  okno.setOkButtonText(QStringLiteral("OK"));
  okno.setCancelButtonText(QStringLiteral("Anuluj"));
  if (okno.exec() != QDialog::Accepted) return;
  SelectPage(stronaZTekstu(okno.textValue(), dok().pageCount()));
}

// Accepts a whole number within 1 to the page count after trimming. Anything else gives page 1:
// with 10 pages, "  7 " gives 7, and both "12" and "abc" give 1.
int TQRStandardPreview::stronaZTekstu(const QString& tekst, int liczba_stron) {
  bool liczba = false;
  const int n = tekst.trimmed().toInt(&liczba);
  return liczba && n >= 1 && n <= liczba_stron ? n : 1;
}

void TQRStandardPreview::FindButtonClick() {
  Akcja akcja(this, FindButton);
  if (!akcja) return;
  TSzukajTekstu okno(this);
  // The dialog starts with the text searched last.
  okno.tekst->setText(SearchText->text());
  if (okno.exec() != QDialog::Accepted) return;
  Szukaj(okno.tekst->text(), okno.wielkosc_liter->isChecked());
}

void TQRStandardPreview::Szukaj(const QString& tekst, bool wielkosc_liter) {
  SearchText->setText(tekst);
  SearchResultBox->clear();
  // Empty text finds nothing without asking the document. The document's find returns 0-based page
  // indices.
  const std::vector<int> strony =
      tekst.isEmpty() ? std::vector<int>{} : dok().find(tekst, wielkosc_liter ? Qt::CaseSensitive : Qt::CaseInsensitive);
  for (int s : strony) {
    // Each item shows and stores the page's 1-based number, which SearchResultBoxClick reads back.
    auto* item = new QListWidgetItem(QStringLiteral("Strona %1").arg(s + 1), SearchResultBox);
    item->setData(Qt::UserRole, s + 1);
  }
  // The no-match entry carries no page number, and the list is disabled so it cannot be clicked.
  if (strony.empty()) SearchResultBox->addItem(QStringLiteral("Brak pasującego tekstu"));
  SearchResultBox->setEnabled(!strony.empty());
  // A hidden panel is shown for the results. The splitter is refreshed before the zoom is
  // measured, so the page view's new width counts.
  if (!Tabs->isVisible()) {
    Tabs->show();
    Splitter->refresh();
    przeliczZoom();
  }
  // The last tab is the results tab when search is on.
  Tabs->setCurrentIndex(Tabs->count() - 1);
}

// An item without a page number, or a null item, goes to page 1.
void TQRStandardPreview::SearchResultBoxClick(QListWidgetItem* item) {
  bool ok = false;
  const int s = item ? item->data(Qt::UserRole).toInt(&ok) : 0;
  SelectPage(ok && s >= 1 ? s : 1);
}

void TQRStandardPreview::copybuttonClick() {
  // Nothing is copied while pages are still being made or before any page is selected.
  if (!kompletny() || FStrona < 1) return;
  QGuiApplication::clipboard()->setImage(renderPage(dok(), FStrona - 1, 150));
}

// --- Pages and zoom ---------------------------------------------------------------------

void TQRStandardPreview::UpdateInfo() {
  // Reads, for example, "Strona 3 z 10". With no pages yet, it says whether the report is empty or
  // still being prepared.
  if (dok().pageCount() > 0)
    StatusPage->setText(QStringLiteral("Strona %1 z %2").arg(FStrona).arg(dok().pageCount()));
  else
    StatusPage->setText(kompletny() ? QStringLiteral("Brak stron") : QStringLiteral("Przygotowanie stron…"));
  StatusZoom->setText(QString::number(FZoom) + QLatin1Char('%'));
  StatusTitle->setText(FTytul);
}

void TQRStandardPreview::SelectPage(int strona) {
  const int liczba = dok().pageCount();
  // An empty document leaves FStrona as it was, which may be 0.
  if (liczba == 0) return;
  // Out-of-range requests are pulled to the first or last page; for example, 0 gives 1.
  FStrona = std::clamp(strona, 1, liczba);
  // The page view is pointed at dok() again, because a loaded file may have replaced the document.
  FWidokStrony->dokument = &dok();
  FWidokStrony->strona = FStrona - 1;
  FWidokStrony->zoom = FZoom;
  FWidokStrony->odswiez();
  oznaczNajmniejszyTekst();
  // A newly selected page is shown from its top.
  QRPreview->verticalScrollBar()->setValue(0);
  // The row exists only once its thumbnail has been added. The blocker stops ThumbGridSelectCell
  // from calling back into this method.
  if (FStrona <= ThumbGrid->count()) {
    QSignalBlocker b(ThumbGrid);
    ThumbGrid->setCurrentRow(FStrona - 1);
  }
  pilnujCzytelnosci();
  UpdateInfo();
}

void TQRStandardPreview::FirstPageClick() { SelectPage(1); }
void TQRStandardPreview::PrevPageClick() { SelectPage(std::max(1, FStrona - 1)); }
void TQRStandardPreview::NextPageClick() { SelectPage(std::min(dok().pageCount(), FStrona + 1)); }
void TQRStandardPreview::LastPageClick() { SelectPage(dok().pageCount()); }
void TQRStandardPreview::ThumbGridSelectCell(int row) {
  if (row >= 0) SelectPage(row + 1);
}

void TQRStandardPreview::ustawZoom(int procent) {
  // The zoom is stored within 10–400 % whatever was asked for.
  FZoom = std::clamp(procent, 10, 400);
  FWidokStrony->zoom = FZoom;
  FWidokStrony->odswiez();
  oznaczNajmniejszyTekst();
  // The three zoom buttons show as checked only when they match the zoom kind in use; 100 % also
  // needs the zoom to be exactly 100.
  ZoomFit->setChecked(FRodzajZoomu == TZrodloPodgladu::Zoom::CalaStrona);
  ZoomToWidth->setChecked(FRodzajZoomu == TZrodloPodgladu::Zoom::Szerokosc);
  Zoom100->setChecked(FRodzajZoomu == TZrodloPodgladu::Zoom::Procent && FZoom == 100);
  UpdateInfo();
}

void TQRStandardPreview::oznaczNajmniejszyTekst() {
  // What a look at the window shows: the smallest text of the shown page, in pixels.
  QRPreview->setProperty("najmniejszy_tekst", najmniejszyTekst(dok(), std::max(0, FStrona - 1)) * FZoom / 100.0);
}

void TQRStandardPreview::przeliczZoom() {
  // The page's size at 100 % plus the 8-pixel grey border on each side.
  const QSize strona100 = pikseleStrony(dok(), std::max(0, FStrona - 1), 100) + QSize(16, 16);
  // The space left once a vertical scroll bar's width is kept aside, so a scroll bar that appears
  // does not change the fit. For example, a 1000-pixel view less a 16-pixel bar leaves 984, and an
  // A4 page of 794 + 16 = 810 pixels gives a width zoom of int(100 × 984 ÷ 810) = 121.
  const QSize miejsce = QRPreview->maximumViewportSize() - QSize(QRPreview->verticalScrollBar()->sizeHint().width(), 0);
  switch (FRodzajZoomu) {
    case TZrodloPodgladu::Zoom::CalaStrona:
      // Whole page: the smaller of the width and height ratios, so the page fits both ways.
      ustawZoom(int(100.0 * std::min(double(miejsce.width()) / strona100.width(),
                                     double(miejsce.height()) / strona100.height())));
      break;
    case TZrodloPodgladu::Zoom::Szerokosc:
      ustawZoom(int(100.0 * miejsce.width() / strona100.width()));
      break;
    case TZrodloPodgladu::Zoom::Procent:
      // A fixed percentage is applied again as it stands, which re-sizes the page view.
      ustawZoom(FZoom);
      break;
  }
  pilnujCzytelnosci();
}

void TQRStandardPreview::pilnujCzytelnosci() {
  // The readability guard is off once the operator has chosen a zoom with a zoom button or the
  // menu.
  if (!FZoomCzytelny) return;
  const double tekst = najmniejszyTekst(dok(), std::max(0, FStrona - 1));
  // A page without text has nothing to keep readable.
  if (tekst <= 0) return;
  // The zoom at which the smallest text reaches the minimum pixel height, rounded up and capped at
  // 400. With a smallest text of 6 pixels at 100 %, a minimum of 9 gives 150.
  const int czytelny = std::min(400, int(std::ceil(100.0 * platform::ui::kMinimumTextPixels / tekst)));
  // Only ever raised: a page turned (landscape to portrait) keeps the zoom it had.
  if (FZoom >= czytelny) return;
  // A side panel that would leave less than half the page's width in view (a wide page on a
  // narrow screen: the amounts out of sight) makes room for the page at the first look; its
  // button brings it back.
  const int widok = QRPreview->maximumViewportSize().width() - QRPreview->verticalScrollBar()->sizeHint().width();
  // This happens once per window. With a view 700 pixels wide and a page 1500 wide at the readable
  // zoom, 1400 < 1500 and the panel gives way. The przeliczZoom call below re-enters this method
  // with the panel hidden, so it does not loop.
  if (!FPanelUstapil && Tabs->isVisible() && 2 * widok < pikseleStrony(dok(), std::max(0, FStrona - 1), czytelny).width()) {
    FPanelUstapil = true;
    Tabs->hide();
    Splitter->refresh();
    przeliczZoom();
    return;
  }
  // Switching to a fixed percentage keeps the raised zoom when the window is resized.
  FRodzajZoomu = TZrodloPodgladu::Zoom::Procent;
  ustawZoom(czytelny);
}

void TQRStandardPreview::ZoomToFitClick() {
  // Choosing a zoom by hand switches the readability guard off for the rest of the window's life.
  FZoomCzytelny = false;
  FRodzajZoomu = TZrodloPodgladu::Zoom::CalaStrona;
  przeliczZoom();
}

void TQRStandardPreview::ZoomToWidthClick() {
  FZoomCzytelny = false;
  FRodzajZoomu = TZrodloPodgladu::Zoom::Szerokosc;
  przeliczZoom();
}

void TQRStandardPreview::ZoomTo100Click() { ZoomMenuClick(100); }

void TQRStandardPreview::ZoomMenuClick(int procent) {
  FZoomCzytelny = false;
  FRodzajZoomu = TZrodloPodgladu::Zoom::Procent;
  ustawZoom(procent);
}

void TQRStandardPreview::resizeEvent(QResizeEvent* event) {
  QDialog::resizeEvent(event);
  // Width and whole-page zoom follow the window's size. A fixed percentage is applied again
  // unchanged.
  przeliczZoom();
}

// --- Thumbnails -------------------------------------------------------------------------

void TQRStandardPreview::dodajMiniatury() {
  // Rows are appended only for pages without one, counting from the rows already present. Signals
  // are blocked so a new row cannot select a page.
  QSignalBlocker b(ThumbGrid);
  for (int s = ThumbGrid->count(); s < dok().pageCount(); ++s) {
    auto* item = new QListWidgetItem(ThumbGrid);
    item->setData(Qt::UserRole, s + 1);
    item->setToolTip(QStringLiteral("Strona %1").arg(s + 1));
  }
}

void TQRStandardPreview::ResizeThumb() {
  // The width is the viewport less 20 pixels, but never below 40. The items are laid out again
  // only when the width actually changes, so the delegate is asked for new sizes.
  const int szerokosc = std::max(40, ThumbGrid->viewport()->width() - 20);
  if (szerokosc == ThumbDrawWidth) return;
  ThumbDrawWidth = szerokosc;
  ThumbGrid->doItemsLayout();
}

void TQRStandardPreview::hideThumbsClick() {
  // Toggles the panel. It never shows when neither thumbnails nor search are enabled.
  Tabs->setVisible((ShowThumbs || ShowSearch) && !Tabs->isVisible());
  Splitter->refresh();  // the page view takes the panel's room before the zoom is measured
  przeliczZoom();
  UpdateInfo();
}

// --- Keys and wheel ---------------------------------------------------------------------

bool TQRStandardPreview::eventFilter(QObject* obiekt, QEvent* event) {
  auto* widget = qobject_cast<QWidget*>(obiekt);
  // The filter sees events for the whole application. Anything outside this window passes through
  // untouched.
  if (!widget || widget->window() != this) return QDialog::eventFilter(obiekt, event);
  // Every key press in this window goes to klawisz, whose answer decides whether the key is
  // consumed.
  if (event->type() == QEvent::KeyPress) return klawisz(static_cast<QKeyEvent*>(event));
  // Presses, moves and releases on the page or its viewport drag the page.
  if ((widget == FWidokStrony || widget == QRPreview->viewport()) && przeciagnij(widget, event)) return true;
  if (event->type() == QEvent::Wheel) {
    if (widget == QRPreview->viewport()) {
      const int delta = static_cast<QWheelEvent*>(event)->angleDelta().y();
      // Over the page, each wheel event moves one line. Past the top or bottom it turns the page,
      // and it is ignored while pages are still being made.
      if (delta != 0 && kompletny()) {
        przewinWiersz(delta < 0);
        return true;
      }
    }
    // The wheel over either list, or over one of its children, gives that list the focus, so the
    // keys follow the list the operator is looking at.
    if (obiekt == ThumbGrid || obiekt == SearchResultBox || widget->parent() == ThumbGrid ||
        widget->parent() == SearchResultBox)
      widget->setFocus();
  }
  // The thumbnail width is measured after the resize has reached the list's viewport, hence the
  // zero-delay call.
  if (event->type() == QEvent::Resize && (obiekt == ThumbGrid)) QTimer::singleShot(0, this, [this] { ResizeThumb(); });
  return QDialog::eventFilter(obiekt, event);
}

// A finger on the page moves it as paper is moved: a press and a drag scroll the view.
bool TQRStandardPreview::przeciagnij(QWidget* widget, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* e = static_cast<QMouseEvent*>(event);
      // Only the left button, which is also what a touch arrives as, starts a drag.
      if (e->button() != Qt::LeftButton) return false;
      FPrzeciaga = true;
      // Positions are global, so the page moving under the finger does not shift the reference
      // point.
      FPrzeciaganieOd = e->globalPosition().toPoint();
      FPrzewiniecieOd = {QRPreview->horizontalScrollBar()->value(), QRPreview->verticalScrollBar()->value()};
      widget->setCursor(Qt::ClosedHandCursor);
      QRPreview->setFocus(Qt::MouseFocusReason);  // the keys move the page touched
      return true;
    }
    case QEvent::MouseMove: {
      auto* e = static_cast<QMouseEvent*>(event);
      if (!FPrzeciaga || !(e->buttons() & Qt::LeftButton)) return false;
      // The page follows the finger. For example, starting from a scroll value of 200, a drag 30
      // pixels down sets the value to 170.
      const QPoint przesuniecie = e->globalPosition().toPoint() - FPrzeciaganieOd;
      QRPreview->horizontalScrollBar()->setValue(FPrzewiniecieOd.x() - przesuniecie.x());
      QRPreview->verticalScrollBar()->setValue(FPrzewiniecieOd.y() - przesuniecie.y());
      return true;
    }
    case QEvent::MouseButtonRelease:
      // A release counts only when it ends a drag this filter started.
      if (!FPrzeciaga || static_cast<QMouseEvent*>(event)->button() != Qt::LeftButton) return false;
      FPrzeciaga = false;
      widget->unsetCursor();
      return true;
    default:
      return false;
  }
}

bool TQRStandardPreview::klawisz(QKeyEvent* e) {
  QWidget* fokus = focusWidget();
  // Keys typed into the toolbar's lists and dialogs over the preview are theirs.
  if (QApplication::activeModalWidget() && QApplication::activeModalWidget() != this) return false;
  // While generating, Esc is swallowed without closing the window, and every other key passes on.
  if (!kompletny()) return e->key() == Qt::Key_Escape;
  if (e->key() == Qt::Key_Escape) {
    // close() goes through closeEvent, which refuses while pages are being made.
    close();
    return true;
  }
  // The focus is on the page, the thumbnails or something inside the page view.
  const bool wPodgladzie = fokus == QRPreview || fokus == ThumbGrid || (fokus && QRPreview->isAncestorOf(fokus));
  const bool wPanelu = !fokus || fokus == Tabs || Tabs->isAncestorOf(fokus) || wPodgladzie;
  // Keys with the focus in the toolbar, for example in the printer list or the copies box, are
  // left to that control.
  if (!wPanelu) return false;
  const bool ctrl = e->modifiers() & Qt::ControlModifier;
  switch (e->key()) {
    case Qt::Key_PageUp: ctrl ? FirstPageClick() : PrevPageClick(); break;
    case Qt::Key_PageDown: ctrl ? LastPageClick() : NextPageClick(); break;
    case Qt::Key_Home: FirstPageClick(); break;
    case Qt::Key_End: LastPageClick(); break;
    case Qt::Key_Up: przewinWiersz(false); break;
    case Qt::Key_Down: przewinWiersz(true); break;
    default: return false;
  }
  // After a paging key, the focus moves from the page or the thumbnails to the panel. With the
  // panel hidden, the focus is cleared.
  if (wPodgladzie) {
    if (Tabs->isVisible())
      Tabs->setFocus();
    else if (fokus)
      fokus->clearFocus();
  }
  return true;
}

void TQRStandardPreview::przewinWiersz(bool wDol) {
  QScrollBar* pasek = QRPreview->verticalScrollBar();
  if (wDol) {
    if (pasek->value() < pasek->maximum()) {
      // Scrolls by one step of the scroll bar. Only at the bottom does the next page come, and
      // SelectPage shows it from its top.
      pasek->setValue(pasek->value() + pasek->singleStep());
    } else if (FStrona < dok().pageCount()) {
      SelectPage(FStrona + 1);
    }
  } else {
    if (pasek->value() > pasek->minimum()) {
      pasek->setValue(pasek->value() - pasek->singleStep());
    } else if (FStrona > 1) {
      SelectPage(FStrona - 1);
      // Going back shows the previous page from its bottom, as reading upward continues there.
      pasek->setValue(pasek->maximum());
    }
  }
}

// --- Closing ----------------------------------------------------------------------------

void TQRStandardPreview::closeEvent(QCloseEvent* event) {
  // Pages still being made stay on screen; the operator cancels first.
  if (!kompletny()) {
    // A close during generation is refused.
    event->ignore();
    return;
  }
  FGeneracja->stop();
  QDialog::closeEvent(event);
}

void TQRStandardPreview::done(int result) {
  // Accepting or rejecting during generation is refused as well, so every path out of the dialog
  // waits for the document.
  if (!kompletny()) return;
  FGeneracja->stop();
  QDialog::done(result);
}

// Esc's default handling goes through done and obeys the same rule.
void TQRStandardPreview::reject() { done(QDialog::Rejected); }

void TQRStandardPreview::ExitClick() { close(); }

// --- Saving and exports -----------------------------------------------------------------

namespace {

// The same settings key ApplyDuplex reads. It holds the last export format chosen.
const QString kUstawienia = QStringLiteral("Software\\BRIMAL\\");

QString bladZapisu(const QString& tekst) { return QStringLiteral("Błąd zapisu pliku: ") + tekst; }

// Linux locks nothing against other programs: a file is "in use" only when it cannot be
// opened for reading and writing.
bool zajety(const QString& plik) {
  // A file that does not exist yet is not in use.
  if (!QFileInfo::exists(plik)) return false;
  QFile f(plik);
  // ExistingOnly keeps the check from creating the file. A read-only file counts as in use too.
  return !f.open(QIODevice::ReadWrite | QIODevice::ExistingOnly);
}

}  // namespace

namespace {

// The folder a save dialog opens in: the user's documents, else the home folder.
QString katalogDokumentow() {
  const QString dokumenty = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  // Falls back to the home folder when the documents location is unknown or is not a folder.
  return !dokumenty.isEmpty() && QFileInfo(dokumenty).isDir() ? dokumenty : QDir::homePath();
}

}  // namespace

QString TQRStandardPreview::zapiszJako(const char* nazwa, const QString& tytul, const QStringList& filtry,
                                       const QString& plik_bez_rozszerzenia, int* wpis) {
  // The dialog is parented to the active window, so it opens over any dialog above the preview.
  TWyborPliku okno(qApp->activeWindow() ? qApp->activeWindow() : this, tytul, katalogDokumentow(), filtry, true);
  okno.setObjectName(nazwa);
  // wpis is 1-based. A null or out-of-range value selects the first filter.
  const QString wybrany = filtry.value(wpis && *wpis >= 1 && *wpis <= filtry.size() ? *wpis - 1 : 0);
  okno.selectNameFilter(wybrany);
  // The entry chosen decides the format: the dialog completes a bare name with its extension
  // (and itself turns the suggested name's extension to the entry chosen).
  okno.setDefaultSuffix(rozszerzenie_filtra(wybrany));
  // Suggests the title-based name with the chosen filter's extension.
  okno.selectFile(plik_bez_rozszerzenia + QLatin1Char('.') + rozszerzenie_filtra(wybrany));
  if (okno.exec() != QDialog::Accepted || okno.selectedFiles().isEmpty()) return {};
  // Reports the filter the operator ended on, 1-based. A filter not found in the list gives 1.
  if (wpis) *wpis = std::max(1, int(filtry.indexOf(okno.selectedNameFilter())) + 1);
  // Checked and asked about in the dialog; a name given otherwise is checked here.
  return okno.potwierdz();
}

void TQRStandardPreview::SaveClick() {
  Akcja akcja(this, SaveReport);
  if (!akcja) return;
  const auto filtry = exportFilters();
  // Entry 1 is the native page file. The export filters follow in order, so entry n ≥ 2 maps to
  // filtry[n − 2].
  QStringList lista{QStringLiteral("plik raportu (*.QRP)")};
  for (const auto& f : filtry) lista << QStringLiteral("%1 (*.%2)").arg(f->description(), f->extension());
  // The stored choice is clamped to the list, so a format that is no longer offered falls back
  // within range.
  int wpis = std::clamp(odczytaj_rej_integer(kUstawienia, QStringLiteral("Ustawienia"), QStringLiteral("FiltrExportu"), 1),
                        1, int(lista.size()));
  const QString plik = zapiszJako("ZapiszRaport", QStringLiteral("Zapisz raport"), lista,
                                  nazwa_pliku(FTytul), &wpis);
  if (plik.isEmpty()) return;
  if (zajety(plik)) {
    zadaj_pytanie(false, QStringLiteral("Plik jest obecnie w użyciu lub tylko do odczytu - zapis anulowany"), false);
    return;
  }
  // The format is remembered only after the target file has passed the in-use check.
  zapisz_rej_integer(kUstawienia, QStringLiteral("Ustawienia"), QStringLiteral("FiltrExportu"), wpis);
  QString powod;
  if (wpis == 1) {
    if (!savePageFile(dok(), plik, &powod)) pokazBlad(powod);
    return;
  }
  const auto& f = filtry[size_t(wpis - 2)];
  // Only the PDF filter gets the report's title.
  if (auto* pdf = dynamic_cast<PdfExportFilter*>(f.get())) pdf->setTitle(FTytul);
  const Outcome wynik = exportDocument(dok(), *f, plik);
  if (!wynik.ok) pokazBlad(wynik.error);
}

void TQRStandardPreview::Save2CSVClick() {
  Akcja akcja(this, Save2CSV);
  if (!akcja) return;
  QStringList linie;
  // Appends the lines of each data set in turn. podglad_kompozytu has already dropped repeated
  // sets.
  for (const RowSet& d : FZrodlo.dane) CsvAddDataSet(linie, d);
  if (linie.isEmpty()) {
    zadaj_pytanie(false, QStringLiteral("Brak danych do wyeksportowania."), false);
    return;
  }
  const QString plik = zapiszJako("ZapiszCSV", FTytul, {QStringLiteral("Plik CSV (*.csv)")},
                                  nazwa_pliku(FTytul));
  if (plik.isEmpty()) return;
  // Runs before the file is written.
  noteCsvSaved(plik);
  QByteArray bajty;
  // Each line is converted to CP1250, where characters it lacks are lost, and ends with CRLF.
  for (const QString& l : linie) bajty += platform::cp1250::encodeLossy(l) + "\r\n";
  QString powod;
  if (!saveUserFile(plik, bajty, &powod)) {
    zadaj_pytanie(false, bladZapisu(QDir::toNativeSeparators(plik) + QStringLiteral(": ") + powod), false);
    return;
  }
  // A file that was saved but cannot be opened here is still reported as saved, with where it is.
  if (!otworz_plik(plik))
    zadaj_pytanie(false,
                  QStringLiteral("Zapisano plik %1.\r\nNa tym komputerze nie ma programu, który by go otworzył.")
                      .arg(QDir::toNativeSeparators(plik)),
                  false);
}

bool TQRStandardPreview::zapiszPdf(const QString& plik) {
  PdfExportFilter filtr;
  filtr.setTitle(FTytul);
  const int wpis = certyfikaty->currentIndex();
  // Index 0 (unsigned) and -1 (no choice) leave the PDF unsigned. Index n signs with certificate n
  // − 1.
  if (wpis >= 1 && wpis <= int(FCertyfikaty.size())) filtr.SetSignerCert(FCertyfikaty[size_t(wpis - 1)]);
  const Outcome wynik = exportDocument(dok(), filtr, plik);
  if (wynik.ok) return true;
  // A failed signing and an empty report say so themselves.
  const bool wlasny = wynik.error.startsWith(QStringLiteral("Błąd podpisywania")) || wynik.error == emptyDocumentMessage();
  zadaj_pytanie(false, wlasny ? wynik.error : bladZapisu(wynik.error), false);
  return false;
}

void TQRStandardPreview::Save2PDFClick() {
  Akcja akcja(this, Save2PDF);
  if (!akcja) return;
  const QString plik = zapiszJako("ZapiszPDF", FTytul, {QStringLiteral("Plik PDF (*.pdf)")},
                                  nazwa_pliku(FTytul));
  if (plik.isEmpty()) return;
  TAkcjaPdf zapis(QLatin1Char('x'));
  zapiszPdf(plik);
}

void TQRStandardPreview::MailPDFClick() {
  Akcja akcja(this, MailPDF);
  if (!akcja) return;
  // The folder is made once per window and reused for later mails. The destructor deletes it.
  if (!FKatalogPoczty) {
    // A folder of our own (0700): a shared temporary folder lets others foresee the name.
    FKatalogPoczty = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/ostrelia-poczta-XXXXXX"));
    if (!FKatalogPoczty->isValid()) {
      // The reason is computed before the reset, so it is shown with the write-error prefix even
      // though no folder exists.
      const QString powod = QStringLiteral("nie można utworzyć folderu tymczasowego w %1").arg(QDir::toNativeSeparators(QDir::tempPath()));
      FKatalogPoczty.reset();
      zadaj_pytanie(false, bladZapisu(powod), false);
      return;
    }
  }
  const QString plik = QDir(FKatalogPoczty->path()).filePath(nazwa_pliku(FTytul) + QStringLiteral(".pdf"));
  {
    // The scope ends the TAkcjaPdf object's life right after the export, before the mail is sent.
    TAkcjaPdf poczta(QLatin1Char('m'));
    if (!zapiszPdf(plik)) return;
  }
  // The PDF is listed so the destructor deletes it, even if the mail fails.
  TmpFiles.append(plik);
  if (!SendMapiMail(this, FTytul, QString(), {plik}, QString()))
    zadaj_pytanie(false, QStringLiteral("Błąd wysyłania."), false);
}

void TQRStandardPreview::FillCertificateList() {
  QSignalBlocker b(certyfikaty);
  // Re-reads the certificates from the certificate folder each time it runs. The combo box's index
  // n ≥ 1 maps to FCertyfikaty[n − 1].
  FCertyfikaty = listCertificates(platform::paths::certificateFolder());
  certyfikaty->clear();
  certyfikaty->addItem(QStringLiteral("Nie podpisany"));
  // Certificates that need a password are marked "(hasło)" until opened.
  for (const Certificate& c : FCertyfikaty) certyfikaty->addItem(c.needsPassword ? c.name + QStringLiteral(" (hasło)") : c.name);
  certyfikaty->setCurrentIndex(-1);
  // The list can be used only when at least one certificate was found beyond the unsigned entry.
  certyfikaty->setEnabled(certyfikaty->count() > 1);
  // With the index at -1, this only resets the PDF button to its unsigned text.
  if (certyfikaty->isEnabled()) certyfikatyChange(certyfikaty->currentIndex());
}

void TQRStandardPreview::certyfikatyChange(int index) {
  // Only a certificate that still needs a password prompts; one already opened is used as it is.
  if (index >= 1 && index <= int(FCertyfikaty.size()) && FCertyfikaty[size_t(index - 1)].needsPassword) {
    Certificate& c = FCertyfikaty[size_t(index - 1)];
    QInputDialog okno(this);
    okno.setObjectName("HasloCertyfikatu");
    okno.setWindowTitle(QStringLiteral("Hasło certyfikatu"));
    okno.setLabelText(QStringLiteral("Podaj hasło do pliku %1").arg(QFileInfo(c.file).fileName()));
    okno.setTextEchoMode(QLineEdit::Password);
    okno.setOkButtonText(QStringLiteral("OK"));
    okno.setCancelButtonText(QStringLiteral("Anuluj"));
    std::optional<Certificate> otwarty;
    QString powod;
    if (okno.exec() == QDialog::Accepted) {
      otwarty = openCertificate(c.file, okno.textValue().toUtf8(), &powod);
      // A certificate that opens but is not usable, for example without a private key, is rejected
      // with a message naming the file.
      if (otwarty && !otwarty->usable()) {
        otwarty.reset();
        powod = QStringLiteral("Certyfikat %1 jest nieważny lub nie ma klucza prywatnego.").arg(QFileInfo(c.file).fileName());
      }
      if (!otwarty) zadaj_pytanie(false, powod, false);
    }
    QSignalBlocker b(certyfikaty);
    if (otwarty) {
      // The opened certificate replaces the entry, so the password is not asked again and the mark
      // is dropped.
      c = *otwarty;
      certyfikaty->setItemText(index, c.name);
    } else {
      // A cancelled prompt or a failed opening returns the choice to unsigned.
      certyfikaty->setCurrentIndex(0);
      index = 0;
    }
  }
  const bool podpis = index >= 1;
  // The PDF button shows a tick when the PDF will be signed.
  Save2PDF->setText(podpis ? QStringLiteral("PDF ✓") : QStringLiteral("PDF"));
  Save2PDF->setToolTip(podpis ? QStringLiteral("Zapis dokument w formacie  PDF (podpisany)")
                              : QStringLiteral("Zapis dokument w formacie  PDF"));
  if (Tabs->isVisible()) Tabs->setFocus();
}

// --- The program's preview --------------------------------------------------------------

TZrodloPodgladu podglad_raportu(std::shared_ptr<Report> raport) {
  TZrodloPodgladu z;
  // The generator works on the shared report. caly_dokument captures the same pointer, so the
  // report stays alive for a full reprint.
  z.generator = std::make_shared<Generator>(raport);
  z.orientacja = raport->orientation;
  // The CSV button depends on this flag. The report's rows go into dane as its single data set.
  z.ma_dane = raport->rows.size() > 0;
  z.dane.push_back(raport->rows);
  z.caly_dokument = [raport] { return generate(raport); };
  return z;
}

TZrodloPodgladu podglad_kompozytu(const CompositeReport& kompozyt) {
  TZrodloPodgladu z;
  z.generator = std::make_shared<Generator>(kompozyt);
  // The first part's orientation stands for the whole composite, for example for the duplex edge.
  if (!kompozyt.parts.empty() && kompozyt.parts.front()) z.orientacja = kompozyt.parts.front()->orientation;
  for (const auto& r : kompozyt.parts) {
    if (!r) continue;
    z.ma_dane = z.ma_dane || r->rows.size() > 0;
    // A part laid out over another's rows (a sign-off page) adds no second block of them.
    const bool ta_sama = std::any_of(z.dane.begin(), z.dane.end(), [&](const RowSet& d) {
      return d.columns == r->rows.columns && d.rows == r->rows.rows;
    });
    if (!ta_sama) z.dane.push_back(r->rows);
  }
  // The composite is copied into the lambda, so the whole document can be generated after the
  // caller's object is gone.
  z.caly_dokument = [kompozyt] { return generate(kompozyt); };
  return z;
}

namespace {

void otworz(TZrodloPodgladu zrodlo, bool modalny) {
  auto* okno = new TQRStandardPreview(std::move(zrodlo));
  // A modal preview blocks until it is closed and is then deleted here. A non-modal one deletes
  // itself when closed.
  if (modalny) {
    okno->setWindowModality(Qt::ApplicationModal);
    okno->exec();
    delete okno;
  } else {
    okno->setAttribute(Qt::WA_DeleteOnClose);
    okno->show();
  }
}

// The report layer's preview of a whole document: the printer choices go back to the
// caller's printout when the preview is modal (a window left open keeps its own).
class PodgladWydruku final : public PreviewPresenter {
 public:
  // The document and the job are copied into the source. Only a modal preview gets a pointer back
  // to the caller's job. The method reports success in every case.
  bool show(Document& document, PrintJob& job, bool modal, QString*) override {
    TZrodloPodgladu z;
    z.dokument = document;
    z.wydruk = job;
    if (document.pageCount() > 0) z.orientacja = document.pages.front().orientation;
    if (modal) z.ustawienia_raportu = &job;
    otworz(std::move(z), modal);
    return true;
  }
};

}  // namespace

Outcome pokaz_podglad(TZrodloPodgladu zrodlo, bool modalny) {
  // The report hooks are told that a preview was opened, when any are installed.
  if (auto h = reportHooks()) h->previewed();
  otworz(std::move(zrodlo), modalny);
  // Always returns success, with no error and a code of 0.
  return {true, {}, 0};
}

// From then on, the report layer's previews open this window.
void zainstaluj_podglad_wydruku() { installPreviewPresenter(std::make_shared<PodgladWydruku>()); }
