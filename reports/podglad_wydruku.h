#pragma once
// The program's print preview: the pages of a report (generated a page at a time while
// the window is open) or of a page file, with the choice of printer, tray, copies and
// two-sided printing for the printout, thumbnails, text search and the page file.

#include "platform/report/Certificates.h"
#include "platform/report/Output.h"
#include "platform/report/Page.h"
#include "platform/report/PrintBackend.h"
#include "platform/report/Report.h"
#include "reports/podglad_wydruku_okna.h"

#include <QDialog>
#include <QPageLayout>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QAbstractButton;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QListWidget;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QScrollArea;
class QSpinBox;
class QSplitter;
class QTabWidget;
class QTemporaryDir;
class QTimer;
class QToolButton;
class TTimeOut;
class TStronaPodgladu;

// What a preview shows and where its printer choices go.
struct TZrodloPodgladu {
  enum class Zoom { CalaStrona, Szerokosc, Procent };

  // Pages generated while the window is open; without one, the document below is whole.
  std::shared_ptr<platform::report::Generator> generator;
  platform::report::Document dokument;
  // The pending printout's settings (the printer object's).
  platform::report::PrintJob wydruk;
  // The report's own printer settings and, for a report of a composite, the composite's:
  // every choice is stored in both, and the composite's are where the preview starts.
  // Both must outlive the window (a modeless preview is given none).
  platform::report::PrintJob* ustawienia_raportu = nullptr;
  platform::report::PrintJob* ustawienia_kompozytu = nullptr;
  QPageLayout::Orientation orientacja = QPageLayout::Portrait;
  // The report (or a part of its composite) has rows to export as CSV.
  bool ma_dane = false;
  // The rows behind the report: its own, or each part's of its composite in order.
  std::vector<platform::report::RowSet> dane;
  // At most this many pages are generated for the preview (0: all).
  int strony_w_podgladzie = 0;
  bool miniatury = true;
  bool szukanie = true;
  Zoom zoom = Zoom::Procent;
  int zoom_procent = 100;
  // The report prints at once after its printer set-up is confirmed.
  bool drukuj_po_ustawieniach = false;
  // The whole document made again for a print when the preview stopped early (its page
  // limit or cancel); without it the pages shown are printed.
  std::function<platform::report::Document()> caly_dokument;
  // What a print without a printer tells: which setting names it and where it is set.
  QString brak_drukarki;
};

// A report whose printer setting is empty could not be printed: the setting and where to set it.
QString brak_drukarki_raportow();
// The failure of a report's print as told to the operator.
QString blad_drukowania_raportu(const QString& drukarka, const QString& blad);

// A preview of the report made while shown, with its orientation, rows and whole print.
TZrodloPodgladu podglad_raportu(std::shared_ptr<platform::report::Report> raport);
TZrodloPodgladu podglad_kompozytu(const platform::report::CompositeReport& kompozyt);

// Two-sided printing of the printout: off is one-sided; on binds at the long edge for
// portrait pages or when DuplexPoziomy180 is 1, else at the short edge.
void ApplyDuplex(platform::report::PrintJob& wydruk, bool wlaczony, bool pionowo);
// The 1 (one-sided), 2 (long edge) or 3 (short edge) the printer settings keep.
int tryb_dupleksu(const platform::report::PrintJob& wydruk);

class TQRStandardPreview : public QDialog {
  Q_OBJECT

 public:
  explicit TQRStandardPreview(TZrodloPodgladu zrodlo, QWidget* owner = nullptr);
  ~TQRStandardPreview() override;

  // The pending printout as chosen now.
  const platform::report::PrintJob& wydruk() const { return FWydruk; }
  const platform::report::Document& dokument() const;
  bool kompletny() const;
  int biezacaStrona() const { return FStrona; }
  int zoom() const { return FZoom; }
  // A file deleted when the window goes.
  void dodajPlikTymczasowy(const QString& sciezka) { TmpFiles.append(sciezka); }

  void UpdateInfo();
  void SelectPage(int strona);
  void ResizeThumb();

  // Toolbar.
  TListaDrukarek* drukarka;
  QComboBox* podajnik;
  QSpinBox* kopii;
  QCheckBox* dupleks;
  QToolButton* PrintSetup;
  QToolButton* Print;
  QToolButton* LoadReport;
  QToolButton* SaveReport;
  QToolButton* Save2CSV;
  QComboBox* certyfikaty;
  QToolButton* Save2PDF;
  QToolButton* MailPDF;
  QToolButton* CancelButton;
  QToolButton* ZoomFit;
  QToolButton* ZoomToWidth;
  QToolButton* Zoom100;
  QToolButton* SpeedButton1;
  QMenu* ZoomMenu;
  QToolButton* FirstPage;
  QToolButton* PreviousPage;
  QToolButton* nextPage;
  QToolButton* LastPage;
  QToolButton* GotoPageButton;
  QToolButton* FindButton;
  QToolButton* hideThumbs;
  QToolButton* copybutton;
  QToolButton* ExitButton;
  // Side panel, page view and status bar.
  QSplitter* Splitter;
  QTabWidget* Tabs;
  QListWidget* ThumbGrid;
  QGroupBox* SearchGroup;
  QLabel* SearchText;
  QListWidget* SearchResultBox;
  QScrollArea* QRPreview;
  // Said in place of the page view by a report without pages.
  QLabel* BrakStron;
  QProgressBar* ProgressBar;
  QLabel* StatusProgress;
  QLabel* StatusPage;
  QLabel* StatusZoom;
  QLabel* StatusTitle;
  TTimeOut* timeOut;

 public slots:
  void drukarkaChange(int index);
  void podajnikChange(int index);
  void kopiiChange(int value);
  void dupleksClick(bool checked);
  void PrintClick();
  void PrintSetupClick();
  void LoadClick();
  void SaveClick();
  void Save2CSVClick();
  void Save2PDFClick();
  void MailPDFClick();
  void certyfikatyChange(int index);
  void FillCertificateList();
  void ZoomToFitClick();
  void ZoomToWidthClick();
  void ZoomTo100Click();
  void ZoomMenuClick(int procent);
  void FirstPageClick();
  void PrevPageClick();
  void NextPageClick();
  void LastPageClick();
  void GotoPageButtonClick();
  void FindButtonClick();
  void SearchResultBoxClick(QListWidgetItem* item);
  void hideThumbsClick();
  void copybuttonClick();
  void CancelButtonClick();
  void ExitClick();
  void ThumbGridSelectCell(int row);
  // One more page of the report; the generation timer calls it.
  void Generuj();

 public:
  // The pages holding the text, each listed as "Strona n"; the search tab comes to the front.
  void Szukaj(const QString& tekst, bool wielkosc_liter);
  // The input of "go to page" as it is taken: anything but a page number gives page 1.
  static int stronaZTekstu(const QString& tekst, int liczba_stron);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 public:
  void done(int result) override;
  void reject() override;

 private:
  class Akcja;
  void zbudujPasek();
  void zbudujWidok();
  void ustawPoczatek();
  void FormShow();
  void odswiezDrukarki();
  void wypelnijPodajniki(const QString& kolejka);
  void zaznaczPodajnik();
  void cofnijKontrolki();
  void zapiszUstawienia();
  void zastosujPodajnik();
  void zastosujKopie();
  void zastosujDupleks();
  void QRPreviewPageAvailable(int strony);
  void QRPreviewProgressUpdate(int procent);
  void ustawAkcje(bool wlaczone);
  void ustawZoom(int procent);
  void przeliczZoom();
  void pilnujCzytelnosci();
  bool przeciagnij(QWidget* widget, QEvent* event);
  void pokazBrakStron();
  void oznaczNajmniejszyTekst();
  void dodajMiniatury();
  bool klawisz(QKeyEvent* event);
  void przewinWiersz(bool wDol);
  void pokazBlad(const QString& tekst);
  // A save dialog in the user's documents folder offering the title as the name; the chosen
  // file (empty when cancelled) with the chosen entry's extension, and that entry (from 1).
  QString zapiszJako(const char* nazwa, const QString& tytul, const QStringList& filtry, const QString& plik_bez_rozszerzenia,
                     int* wpis = nullptr);
  // The document as a PDF, signed with the certificate chosen; false with the message shown.
  bool zapiszPdf(const QString& plik);
  platform::report::Document& dok();
  QList<QAbstractButton*> przyciskiAkcji() const;

  TZrodloPodgladu FZrodlo;
  platform::report::PrintJob FWydruk;
  platform::report::Document FZaladowany;
  bool FZaladowanyPlik = false;
  QString FTytul;
  QPageLayout::Orientation FReportOrientation;
  bool ShowThumbs;
  bool ShowSearch;
  int FStrona = 0;
  int FZoom = 100;
  TZrodloPodgladu::Zoom FRodzajZoomu = TZrodloPodgladu::Zoom::Procent;
  // The zoom is the opening one (no zoom of the operator's): every page shown keeps its
  // smallest text readable.
  bool FZoomCzytelny = false;
  // The side panel made room for a wide page at the first look (once).
  bool FPanelUstapil = false;
  // A finger (the mouse's left button) dragging the page: where it went down and the scroll
  // bars' values then.
  bool FPrzeciaga = false;
  QPoint FPrzeciaganieOd;
  QPoint FPrzewiniecieOd;
  int LastProgress = 0;
  bool FWAkcji = false;
  bool FPokazany = false;
  bool FMail = false;
  int ThumbDrawWidth = 120;
  QTimer* FGeneracja;
  TStronaPodgladu* FWidokStrony;
  QStringList TmpFiles;
  // The certificates of the list's entries after the first.
  std::vector<platform::report::Certificate> FCertyfikaty;
  // Where mailed PDFs wait: private to the user, gone with the window.
  std::unique_ptr<QTemporaryDir> FKatalogPoczty;
};

// The preview of a report generated page by page while shown; the print history is told.
platform::report::Outcome pokaz_podglad(TZrodloPodgladu zrodlo, bool modalny = true);
// Makes this window the program's print preview.
void zainstaluj_podglad_wydruku();
