// The preview's exports driven through its buttons: the save dialog's formats each read
// back by a reader of its own, the CSV of the rows, the PDF signed or not, and the e-mail.

#include "common/data/bazy_operacje_historia.h"
#include "common/helpers/funkcje.h"
#include "platform/core/Cp1250.h"
#include "platform/core/Paths.h"
#include "platform/report/ExportFilters.h"
#include "platform/report/PageFile.h"
#include "platform/report/UserFile.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Questions.h"
#include "reports/podglad_wydruku.h"
#include "reports/podglad_wydruku_eksport.h"
#include "reports/podglad_wydruku_okna.h"
#include "tests/support/FakeDesktop.h"
#include "tests/support/JakoZwykleKonto.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QXmlStreamReader>

#include <map>

#include <sys/stat.h>
#include <unistd.h>

using namespace platform::report;
using platform::db::Variant;
using platform::ui::ModalDriver;
using platform::ui::ScriptedQuestions;
using testenv::sh;

namespace {

class Haki final : public ReportHooks {
 public:
  QStringList zdarzenia;
  void printed(int, int) override {}
  void previewed() override {}
  void exported(const ExportFilter& f, const QString& path) override {
    // "+podpis" is added when the filter signs, so a signed PDF reads "pdf+podpis kasa.pdf".
    zdarzenia << f.extension() + (f.signs() ? "+podpis" : "") + " " + QFileInfo(path).fileName();
  }
  void csvSaved(const QString& path) override { zdarzenia << "csv " + QFileInfo(path).fileName(); }
};

// Builds a report whose columns are NAZWA, CENA and LOGO: a row text "Wiersz i", a price of raw
// 125000, which the CSV shows as 12,50, and bytes starting with a PNG signature. Only NAZWA is
// placed in a detail band 10 high, so 40 rows fill two pages.
std::shared_ptr<Report> raport(int wiersze) {
  auto r = std::make_shared<Report>();
  r->title = "Raport: dzienny";
  r->rows.columns = {"NAZWA", "CENA", "LOGO"};
  for (int i = 1; i <= wiersze; ++i)
    r->rows.rows.push_back({Variant(QString("Wiersz %1").arg(i)), Variant(platform::Currency::fromRaw(125000)),
                            Variant(QByteArray("\x89PNG"))});
  r->addBand(BandKind::Detail, 10).elements.push_back(Element::data({0, 0, 100, 8}, "NAZWA"));
  return r;
}

// A file that cannot be opened reads as empty bytes, which then fails the comparisons that follow.
QByteArray czytaj(const QString& plik) {
  QFile f(plik);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// The file dialog accepts the name typed (the entry chosen first, when given).
std::function<void(QWidget*)> wybierz(const QString& plik, const QString& filtr = {}) {
  // The filter entry is chosen before the name is typed. The dialog is ended with done(Accepted);
  // the tests that need the dialog's own checks on a name call accept instead.
  return [plik, filtr](QWidget* o) {
    auto* f = static_cast<QFileDialog*>(o);
    if (!filtr.isEmpty()) f->selectNameFilter(filtr);
    f->findChild<QLineEdit*>("fileNameEdit")->setText(plik);
    static_cast<QDialog*>(f)->done(QDialog::Accepted);
  };
}

// Runs the event loop for up to 20 ms at a time until warunek holds. It gives up after 10 s and
// returns false, so the caller's assertion fails instead of the test hanging.
bool czekaj(const std::function<bool()>& warunek) {
  QElapsedTimer t;
  t.start();
  while (!warunek()) {
    if (t.elapsed() > 10000) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class Eksport : public ::testing::Test {
 protected:
  void SetUp() override {
    // The hooks are installed before any preview is built, so every export in the test reaches
    // haki.
    installReportHooks(haki);
    // Each test its own files: one left by another (the e-mail's trace) must not count.
    QDir(testenv::root() + "/eksport").removeRecursively();
    katalog = testenv::makeFolder("eksport");
    // Restored in TearDown, so a change a test makes to PATH does not reach the next test.
    sciezka = qgetenv("PATH");
    // Entry 1 is remembered, so each save dialog starts on "plik raportu (*.QRP)", as one test
    // checks.
    zapisz_rej_integer("Software\\BRIMAL\\", "Ustawienia", "FiltrExportu", 1);
    // Files the preview would open are recorded in otwarte instead of being started; returning
    // true reports the open as done.
    ustaw_otwieranie_plikow([this](const QString& p) {
      otwarte << p;
      return true;
    });
  }
  void TearDown() override {
    // Both are cleared here because the opener captures this and the hooks point at this fixture's
    // haki, which are destroyed after the test.
    installReportHooks(nullptr);
    ustaw_otwieranie_plikow(nullptr);
    qputenv("PATH", sciezka);
  }
  // Shows a preview of raport(wiersze) and waits up to 10 s for it to report kompletny. The wait
  // is only an EXPECT, so the window is returned even when it times out.
  std::unique_ptr<TQRStandardPreview> okno(int wiersze = 40) {
    auto w = std::make_unique<TQRStandardPreview>(podglad_raportu(raport(wiersze)));
    w->show();
    EXPECT_TRUE(czekaj([&] { return w->kompletny(); }));
    return w;
  }
  // -1 when the setting is missing.
  int filtrExportu() { return odczytaj_rej_integer("Software\\BRIMAL\\", "Ustawienia", "FiltrExportu", -1); }

  std::shared_ptr<Haki> haki = std::make_shared<Haki>();
  QString katalog;
  QByteArray sciezka;
  QStringList otwarte;
  // Answers every question the preview asks. No answers are queued, so each question returns
  // false, which an overwrite question takes as "no".
  ScriptedQuestions pytania;
  // Declared after pytania, so it is destroyed first and the seam never points at a question
  // object that is gone.
  platform::ui::ScopedSeam<platform::ui::Questions> seam{pytania};
};


// A table whose totals line leaves its first column empty, under a title across the page.
Document kasa() {
  auto r = std::make_shared<Report>();
  r->title = "Kasa";
  r->rows.columns = {"NAZWA", "GOTOWKA", "KARTA", "DZIEN", "ILOSC"};
  r->rows.rows = {{"Masaż", "28,00 zł", "5,00 zł", "15.03.2026", "3"}, {"Sauna", "1 028,50 zł", "-5,00 zł", "16.03.2026", "1"}};
  const Qt::Alignment prawo = Qt::AlignRight | Qt::AlignVCenter;
  // The title label is 190 wide, spanning the page above every column.
  r->addBand(BandKind::Title, 10).elements.push_back(Element::label({0, 0, 190, 8}, "KASA DNIA", Style::points(14, true, Qt::AlignHCenter)));
  r->addBand(BandKind::ColumnHeader, 6);
  r->addBand(BandKind::Detail, 6);
  Band& n = r->bands[1];
  Band& d = r->bands[2];
  const char* naglowki[] = {"Opis", "Gotówka", "Karta", "Dzień", "Ilość"};
  const char* pola[] = {"NAZWA", "GOTOWKA", "KARTA", "DZIEN", "ILOSC"};
  for (int i = 0; i < 5; ++i) {
    const bool kwota = i == 1 || i == 2;
    // Headers start at 1 + 30i and data at 30i; for example "Gotówka" covers 31..59 over data at
    // 30..59, so each header stays within its own column. Columns 1 and 2, the amounts, are
    // right-aligned.
    n.elements.push_back(Element::label({1.0 + 30 * i, 0, 28, 6}, naglowki[i], Style::points(9, true, kwota ? prawo : Qt::AlignLeft)));
    d.elements.push_back(Element::data({0.0 + 30 * i, 0, 29, 6}, pola[i], Style::points(9, false, kwota ? prawo : Qt::AlignLeft)));
  }
  // The summary has nothing at x 0, so the first column of the totals line is empty. Its labels
  // sit at 30 and 60, under cash and card; 1 056,50 zł is 28,00 plus 1 028,50.
  Band& suma = r->addBand(BandKind::Summary, 6);
  suma.elements.push_back(Element::label({30, 0, 29, 6}, "1 056,50 zł", Style::points(9, true, prawo)));
  suma.elements.push_back(Element::label({60, 0, 29, 6}, "0,00 zł", Style::points(9, true, prawo)));
  return generate(r);
}

struct Komorka {
  QString typ;  // "s" text, "n" number, "" none
  QString wartosc;
  QString styl;
};

// An XLSX worksheet read from its XML: cell reference -> cell, texts resolved.
std::map<QString, Komorka> arkusz(const QString& plik, const QString& katalog) {
  // The shared strings are read first, so a cell of type "s" can be resolved through its index.
  QStringList teksty;
  QXmlStreamReader s(sh(katalog, "unzip -p '" + plik + "' xl/sharedStrings.xml"));
  while (!s.atEnd())
    if (s.readNext() == QXmlStreamReader::StartElement && s.name() == u"t") teksty << s.readElementText();
  std::map<QString, Komorka> komorki;
  QXmlStreamReader x(sh(katalog, "unzip -p '" + plik + "' xl/worksheets/sheet1.xml"));
  QString ref;
  while (!x.atEnd()) {
    if (x.readNext() != QXmlStreamReader::StartElement) continue;
    if (x.name() == u"c") {
      ref = x.attributes().value("r").toString();
      // Only t="s" counts as text; any other cell, with or without a t attribute, is kept as "n".
      // A cell with no v keeps an empty value.
      komorki[ref] = {x.attributes().value("t") == u"s" ? "s" : "n", {}, x.attributes().value("s").toString()};
    } else if (x.name() == u"v") {
      const QString v = x.readElementText();
      // A v belongs to the last c seen. Its text is either the index of a shared string (an index
      // out of range gives an empty text) or the number as written.
      komorki[ref].wartosc = komorki[ref].typ == "s" ? teksty.value(v.toInt()) : v;
    }
  }
  return komorki;
}

// A SpreadsheetML file's rows: each cell as "Type:value/style", "-" for an empty one.
std::vector<QStringList> arkuszXml(const QString& plik) {
  QFile f(plik);
  f.open(QIODevice::ReadOnly);
  QXmlStreamReader x(&f);
  std::vector<QStringList> wiersze;
  QString styl;
  while (!x.atEnd()) {
    const auto t = x.readNext();
    // Each Row starts a new list and each Cell adds "-", which its Data later replaces, so a cell
    // without Data stays "-".
    if (t == QXmlStreamReader::StartElement && x.name() == u"Row") wiersze.emplace_back();
    if (t == QXmlStreamReader::StartElement && x.name() == u"Cell") {
      // The style is kept from the Cell because Data carries none; it is added as "/style".
      styl = x.attributes().value("ss:StyleID").toString();
      wiersze.back() << "-";
    }
    if (t == QXmlStreamReader::StartElement && x.name() == u"Data") {
      const QString typ = x.attributes().value("ss:Type").toString();
      wiersze.back().last() = typ + ":" + x.readElementText() + (styl.isEmpty() ? "" : "/" + styl);
    }
  }
  EXPECT_FALSE(x.hasError()) << x.errorString().toStdString();
  return wiersze;
}

}  // namespace

// "\r\n" becomes a single blank, as do "\n\r", a lone "\r" and a lone "\n". Each of the nine
// forbidden characters becomes "_" and leading dots are removed, so "Raport: dzienny\r\n2026"
// gives "Raport_ dzienny 2026".
TEST(SafeFileName, LineBreaksBecomeBlanksAndForbiddenCharactersUnderscores) {
  const std::vector<std::pair<QString, QString>> przypadki{
      {"Raport: dzienny\r\n2026", "Raport_ dzienny 2026"},
      {"a\n\rb\rc\nd", "a b c d"},
      {"\\/:*?\"<>|", "_________"},
      {"..ukryty", "ukryty"},
      {"zwykły tytuł.pdf", "zwykły tytuł.pdf"},
  };
  for (const auto& [tytul, plik] : przypadki) EXPECT_EQ(SafeFileName(tytul).toStdString(), plik.toStdString());
  // 300 letters ż are 600 UTF-8 bytes; the name must be cut to at most 200 bytes and still keep
  // ".pdf".
  const QString dlugi = SafeFileName(QString(300, QChar(u'ż')) + ".pdf");
  EXPECT_LE(dlugi.toUtf8().size(), 200);
  EXPECT_TRUE(dlugi.endsWith(".pdf"));
}

TEST(CsvQuote, QuotesFormulasSignsSeparatorsQuotesAndLineBreaks) {
  struct Przypadek {
    const char* wartosc;
    bool wymuszony;
    const char* wynik;
  };
  // A leading "-" or "=" forces quotes but a leading "+" does not. A quote is doubled, and the
  // separator ";" or a CR or LF forces quotes. wymuszony quotes even an empty value.
  const std::vector<Przypadek> przypadki{
      {"5", false, "5"},
      {"-5", false, "\"-5\""},
      {"=SUMA(A1:A2)", false, "\"=SUMA(A1:A2)\""},
      {"a\"b", false, "\"a\"\"b\""},
      {"a;b", false, "\"a;b\""},
      {"x\ny", false, "\"x\ny\""},
      {"x\ry", false, "\"x\ry\""},
      {"+48", false, "+48"},
      {"", true, "\"\""},
      {"NAZWA", true, "\"NAZWA\""},
  };
  for (const Przypadek& p : przypadki) EXPECT_EQ(CsvQuote(p.wartosc, p.wymuszony).toStdString(), p.wynik) << p.wartosc;
}

namespace {

// Rows of every kind a report holds, each data set's lines as they are written.
QStringList probneLinie() {
  // The columns are text containing the separator, bytes, a double, a currency, a quantity, a
  // datetime at midnight, a UTC datetime and a time.
  RowSet a;
  a.columns = {"NAZWA", "LOGO", "KWOTA", "CENA", "ILOSC", "KIEDY", "OD", "GODZINA"};
  // Currency raw values have four decimals: 126000 gives 12,60, and the quantity 1250 gives 0,125
  // while 30000 gives 3,00. The negative -1000000 gives -100,00, which is quoted for its sign.
  a.rows = {{"Masaż; klasyczny", QByteArray("\x01\x02"), 1234.5, Variant(platform::Currency::fromRaw(126000)),
             Variant(platform::Currency::fromRaw(1250)), QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
             QDateTime(QDate(2026, 3, 1), QTime(14, 5, 9), Qt::UTC), QTime(7, 30, 15)},
            {Variant::null(), Variant::null(), -2.25, Variant(platform::Currency::fromRaw(-1000000)),
             Variant(platform::Currency::fromRaw(30000)), Variant::null(), Variant::null(), Variant::null()}};
  // A data set with no rows writes no block, not even its header: only the blocks of a and b
  // appear, separated by one empty line.
  RowSet pusty;
  pusty.columns = {"X"};
  RowSet b;
  b.columns = {"ID"};
  b.rows = {{7}};
  QStringList linie;
  CsvAddDataSet(linie, a);
  CsvAddDataSet(linie, pusty);
  CsvAddDataSet(linie, b);
  return linie;
}

// Amounts as the program shows them (decimal comma, two decimals; a quantity keeps its own),
// dates and times without a zone; binary columns left out; one block per data set with rows.
const QStringList kProbneLinie{
    "\"NAZWA\";\"KWOTA\";\"CENA\";\"ILOSC\";\"KIEDY\";\"OD\";\"GODZINA\";",
    "\"Masaż; klasyczny\";1234,5;12,60;0,125;01.03.2026;01.03.2026 14:05:09;07:30:15;",
    ";\"-2,25\";\"-100,00\";3,00;;;;",
    "",
    "\"ID\";",
    "7;",
};

}  // namespace

TEST(CsvAddDataSet, OneBlockPerDataSetWithoutBinaryColumnsAsTheProgramShowsThem) {
  EXPECT_EQ(probneLinie().join("\n").toStdString(), kProbneLinie.join("\n").toStdString());
}

// A shell's locale (a C locale under "su -", or another language's) changes nothing: each
// runs in a copy of this test program started under it.
TEST(CsvAddDataSet, TheLinesAreTheSameUnderAnyLocale) {
  struct Przypadek {
    const char* locale;
    QChar przecinek;  // the locale's own decimal separator, which the lines do not take
  };
  // Only de_DE has a comma as its decimal point; C and en_US use a dot, so both kinds of separator
  // are tried.
  for (const Przypadek& p : {Przypadek{"C", '.'}, Przypadek{"en_US.UTF-8", '.'}, Przypadek{"de_DE.UTF-8", ','}}) {
    SCOPED_TRACE(p.locale);
    QProcess kopia;
    auto env = QProcessEnvironment::systemEnvironment();
    // Every variable that can choose the locale is set to the same name.
    for (const char* zmienna : {"LC_ALL", "LC_NUMERIC", "LC_TIME", "LANG"}) env.insert(zmienna, p.locale);
    env.insert("OSTRELIA_CSV_PRZECINEK", QString(p.przecinek));
    kopia.setProcessEnvironment(env);
    kopia.setProcessChannelMode(QProcess::MergedChannels);
    // The child runs only the disabled test, which is enabled for this run alone; it passes when
    // the exit code is 0 and gtest reports one test passed.
    kopia.start(QCoreApplication::applicationFilePath(),
                {"--gtest_filter=CsvAddDataSet.DISABLED_LinesUnderTheLocaleOfTheShell", "--gtest_also_run_disabled_tests"});
    ASSERT_TRUE(kopia.waitForFinished(60000));
    const QString wyjscie = QString::fromUtf8(kopia.readAll());
    EXPECT_EQ(kopia.exitCode(), 0) << wyjscie.toStdString();
    EXPECT_TRUE(wyjscie.contains("[  PASSED  ] 1 test")) << wyjscie.toStdString();
  }
}

// The copy started by the test above.
TEST(CsvAddDataSet, DISABLED_LinesUnderTheLocaleOfTheShell) {
  const QString przecinek = qEnvironmentVariable("OSTRELIA_CSV_PRZECINEK");
  // Run without the variable set, the test skips.
  if (przecinek.isEmpty()) GTEST_SKIP() << "started only by TheLinesAreTheSameUnderAnyLocale";
  // Checks that the child really runs under the locale it was asked for, since otherwise comparing
  // the lines would prove nothing.
  ASSERT_EQ(QString(QLocale::system().decimalPoint()), przecinek) << "not under the locale asked for";
  EXPECT_EQ(probneLinie().join("\n").toStdString(), kProbneLinie.join("\n").toStdString());
}

// The daily report's sign-off page is laid out over the sales rows: its CSV has them once.
TEST(CsvAddDataSet, ACompositeGivesEachDataSetOnce) {
  auto sprzedaz = raport(2);
  auto podpisy = raport(2);
  podpisy->title = "Podpisy";
  auto inne = raport(1);
  CompositeReport k;
  // Three parts but two data sets are expected: the sales part's two rows and the other part's
  // one. podpisy, built from the same rows as sprzedaz, adds none.
  k.parts = {sprzedaz, inne, podpisy};
  const TZrodloPodgladu z = podglad_kompozytu(k);
  ASSERT_EQ(z.dane.size(), 2u);
  EXPECT_EQ(z.dane[0].size(), 2);
  EXPECT_EQ(z.dane[1].size(), 1);
}

TEST(TabularExports, EachTextStaysInItsColumnAndSpreadsheetsHoldNumbersAndDates) {
  const Document d = kasa();
  const QString katalog = testenv::makeFolder("kolumny");
  struct Format {
    std::shared_ptr<ExportFilter> filtr;
    std::function<void(const QString&)> sprawdz;
  };
  const std::vector<Format> formaty{
      {std::make_shared<XlsxExportFilter>(), [&](const QString& p) {
         auto k = arkusz(p, katalog);
         // Row 1 holds the title; the headers are in row 2.
         EXPECT_EQ(k["A2"].wartosc, "Opis");
         EXPECT_EQ(k["B2"].wartosc, "Gotówka");
         // The totals line: nothing under "Opis", the cash total under "Gotówka", as numbers.
         EXPECT_EQ(k.count("A5"), 0u);
         EXPECT_EQ(k["B5"].typ, "n");
         // The totals label "1 056,50 zł" is written as the number 1056.5, and "-5,00 zł" of the
         // Sauna row becomes -5.
         EXPECT_EQ(k["B5"].wartosc.toDouble(), 1056.5);
         EXPECT_EQ(k["C5"].wartosc.toDouble(), 0.0);
         EXPECT_EQ(k["C4"].wartosc.toDouble(), -5.0);
         EXPECT_EQ(k["E3"].typ, "n");
         EXPECT_EQ(k["E3"].wartosc, "3");
         EXPECT_EQ(k["A3"].typ, "s");
         // 15 March 2026 as a spreadsheet's day number, shown as a date.
         EXPECT_EQ(k["D3"].typ, "n");
         // 1 January 2026 is day 46023; adding 59 days for January and February and 14 more gives
         // 46096.
         EXPECT_EQ(k["D3"].wartosc, "46096");
         const QString style = sh(katalog, "unzip -p '" + p + "' xl/styles.xml");
         EXPECT_TRUE(style.contains("formatCode=\"#,##0.00\\ &quot;zł&quot;\"")) << style.toStdString();
         EXPECT_TRUE(style.contains("formatCode=\"dd.mm.yyyy\"")) << style.toStdString();
         // Money and dates get different, non-empty styles: "#,##0.00 zł" and "dd.mm.yyyy".
         EXPECT_NE(k["B5"].styl, k["D3"].styl);
         EXPECT_FALSE(k["B5"].styl.isEmpty());
       }},
      {std::make_shared<XmlSpreadsheetExportFilter>(), [&](const QString& p) {
         EXPECT_EQ(sh(katalog, "xmllint --noout '" + p + "' && echo ok").trimmed(), "ok");
         const auto w = arkuszXml(p);
         // Five rows: the title, the headers, the two data rows and the totals.
         ASSERT_EQ(w.size(), 5u);
         EXPECT_EQ(w[1].join("|"), "String:Opis|String:Gotówka|String:Karta|String:Dzień|String:Ilość");
         // "28,00 zł" becomes the plain number 28 with the kwota style, and the date becomes an
         // ISO datetime with the data style.
         EXPECT_EQ(w[2].join("|"), "String:Masaż|Number:28/kwota|Number:5/kwota|DateTime:2026-03-15T00:00:00.000/data|Number:3");
         EXPECT_EQ(w[4].join("|"), "-|Number:1056.5/kwota|Number:0/kwota");
       }},
      {std::make_shared<TextExportFilter>(), [&](const QString& p) {
         const QStringList linie = QString::fromUtf8(czytaj(p)).split('\n');
         ASSERT_GE(linie.size(), 5) << czytaj(p).toStdString();
         EXPECT_EQ(linie[1], "Opis\tGotówka\tKarta\tDzień\tIlość");
         // Text keeps each value as shown, with tabs between columns; the empty first column
         // leaves the line starting with a tab.
         EXPECT_EQ(linie[4], "\t1 056,50 zł\t0,00 zł");
       }},
      {std::make_shared<RtfExportFilter>(), [&](const QString& p) {
         EXPECT_TRUE(czytaj(p).contains("\\par\n\\tab 1 056,50 z\\u322?\\tab 0,00 z\\u322?\\par")) << czytaj(p).toStdString();
         EXPECT_TRUE(sh(katalog, "unrtf --text '" + p + "' 2>&1").contains("1 056,50 z"));
       }},
  };
  for (const Format& f : formaty) {
    SCOPED_TRACE(f.filtr->extension().toStdString());
    const QString plik = katalog + "/kasa." + f.filtr->extension();
    QString blad;
    ASSERT_TRUE(f.filtr->exportTo(d, plik, &blad)) << blad.toStdString();
    f.sprawdz(plik);
  }
}

// A file that cannot be written is named with the reason, in Polish, in every format.
TEST(TabularExports, AFailedWriteNamesTheFileAndWhyInPolish) {
  const Document d = kasa();
  const QString folder = testenv::root() + "/nie-ma-takiego";
  for (const auto& f : exportFilters()) {
    SCOPED_TRACE(f->extension().toStdString());
    const QString plik = folder + "/kasa." + f->extension();
    QString blad;
    // The folder does not exist, so every filter must fail and name both the file and the missing
    // folder.
    EXPECT_FALSE(f->exportTo(d, plik, &blad));
    EXPECT_TRUE(blad.startsWith("Nie można zapisać pliku ")) << blad.toStdString();
    EXPECT_TRUE(blad.contains(plik)) << blad.toStdString();
    EXPECT_TRUE(blad.endsWith("folder " + folder + " nie istnieje")) << blad.toStdString();
  }
}

namespace {

// The file's permission bits; -1 when it is not there.
int tryb(const QString& plik) {
  struct stat st {};
  // lstat reports a link itself rather than its target, and 07777 keeps only the permission bits,
  // so a file written 0600 reads 0600 and a link still in place would read 0777.
  return ::lstat(QFile::encodeName(plik).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

}  // namespace

// Another account reads nothing the user saved: every format is written 0600, also in place
// of a file that let others read it, and a link in its place is replaced, not written through.
TEST(TabularExports, EveryFileWrittenIsTheUsersAlone) {
  const Document d = kasa();
  const QString folder = testenv::makeFolder("prywatne");
  // With umask 022, a file created with default permissions would be 0644; finding 0600 shows the
  // writer sets the mode itself.
  const mode_t maska = ::umask(022);
  std::vector<std::pair<QString, std::function<bool(const QString&, QString*)>>> zapisy;
  for (const auto& f : exportFilters())
    zapisy.emplace_back(f->extension(), [&d, f](const QString& p, QString* e) { return f->exportTo(d, p, e); });
  // The page file and the CSV writer are checked alongside every export filter.
  zapisy.emplace_back("QRP", [&d](const QString& p, QString* e) { return savePageFile(d, p, e); });
  zapisy.emplace_back("csv", [](const QString& p, QString* e) { return saveUserFile(p, "\"A\";\r\n", e); });
  const QString cudzy = folder + "/cudzy.txt";
  for (const auto& [rozszerzenie, zapisz] : zapisy) {
    // Each writer meets three starting states: no file, a 0644 file, and a link to cudzy.
    for (const char* przed : {"none", "0644 file", "link"}) {
      SCOPED_TRACE(rozszerzenie.toStdString() + ", " + przed);
      // left(4) gives "none", "0644" or "link", so each state has a file of its own.
      const QString plik = folder + "/kasa-" + QString(przed).left(4) + "." + rozszerzenie;
      QFile::remove(plik);
      {
        // cudzy is rewritten every round, so a write through an earlier link would show up in the
        // check below.
        QFile f(cudzy);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("cudzy");
      }
      if (std::string(przed) == "0644 file") {
        QFile f(plik);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther));
      }
      // The link must be replaced by a file of its own: cudzy still reads "cudzy" and lstat sees
      // 0600, not a link.
      if (std::string(przed) == "link") ASSERT_TRUE(QFile::link(cudzy, plik));
      QString blad;
      ASSERT_TRUE(zapisz(plik, &blad)) << blad.toStdString();
      EXPECT_EQ(tryb(plik), 0600);
      // The document has one page, so no file for a second page may appear.
      if (rozszerzenie == "png") EXPECT_EQ(tryb(PngExportFilter::pagePath(plik, 1)), -1);  // one page only
      EXPECT_EQ(czytaj(cudzy), "cudzy");
      // A name ending in a dot followed by six letters or digits would be a temporary file left
      // behind.
      EXPECT_TRUE(QDir(folder).entryList(QDir::Files | QDir::Hidden).filter(QRegularExpression("\\.[A-Za-z0-9]{6}$")).isEmpty())
          << "no temporary file left";
    }
  }
  ::umask(maska);
}

TEST_F(Eksport, EachFormatOfTheSaveDialogIsReadBackByItsOwnReader) {
  auto w = okno(40);
  struct Format {
    const char* plik;
    std::function<void(const QString&)> sprawdz;
  };
  const std::vector<Format> formaty{
      {"raport.QRP", [](const QString& p) {
         auto d = loadPageFile(p);
         ASSERT_TRUE(d);
         // 40 rows give two pages.
         EXPECT_EQ(d->pageCount(), 2);
       }},
      {"raport.html", [this](const QString& p) {
         EXPECT_EQ(sh(katalog, "xmllint --noout '" + p + "' && echo ok").trimmed(), "ok");
         EXPECT_TRUE(czytaj(p).contains("Wiersz 40"));
       }},
      {"raport.xlsx", [this](const QString& p) {
         EXPECT_TRUE(sh(katalog, "unzip -t '" + p + "'").contains("No errors detected"));
         EXPECT_TRUE(sh(katalog, "unzip -p '" + p + "' xl/sharedStrings.xml | xmllint --format -").contains("Wiersz 40"));
         EXPECT_TRUE(sh(katalog, "unzip -p '" + p + "' xl/workbook.xml").contains("Strona 2"));
       }},
      {"raport.txt", [](const QString& p) { EXPECT_TRUE(czytaj(p).contains("Wiersz 1\n")); }},
      {"raport.rtf", [this](const QString& p) {
         const QString t = sh(katalog, "unrtf --text '" + p + "' 2>&1");
         EXPECT_TRUE(t.contains("Wiersz 40")) << t.toStdString();
       }},
      {"raport.png", [](const QString& p) {
         QImage pierwsza(p), druga(PngExportFilter::pagePath(p, 1));
         // A4 is 210 mm wide: 210 / 25.4 × 150 ≈ 1240 pixels.
         EXPECT_EQ(pierwsza.width(), 1240);  // A4 at 150 dpi
         EXPECT_FALSE(druga.isNull());
       }},
      {"raport.pdf", [this](const QString& p) {
         EXPECT_TRUE(sh(katalog, "pdftotext '" + p + "' -").contains("Wiersz 40"));
         EXPECT_TRUE(sh(katalog, "pdfinfo '" + p + "'").contains("Raport: dzienny"));
       }},
      {"raport.xml", [this](const QString& p) {
         EXPECT_EQ(sh(katalog, "xmllint --noout '" + p + "' && echo ok").trimmed(), "ok");
         EXPECT_TRUE(czytaj(p).contains("<Data ss:Type=\"String\">Wiersz 40</Data>"));
       }},
  };
  // Each suffix's entry as the dialog lists it; entries count from 1 in this order, so xlsx is 3
  // and rtf is 5.
  const std::map<QString, QString> wpisy{{"QRP", "plik raportu (*.QRP)"}, {"html", "Plik HTML (*.html)"}, {"xlsx", "Arkusz Excel (*.xlsx)"}, {"txt", "Plik tekstowy (*.txt)"}, {"rtf", "Plik RTF (*.rtf)"}, {"png", "Obraz PNG strony (*.png)"}, {"pdf", "Plik PDF (*.pdf)"}, {"xml", "Arkusz XML (*.xml)"}};
  for (const Format& f : formaty) {
    SCOPED_TRACE(f.plik);
    const QString plik = katalog + "/" + f.plik;
    ModalDriver d;
    // "ZapiszRaport" is the object name of the save dialog behind SaveReport.
    d.expect("ZapiszRaport").run(wybierz(plik, wpisy.at(QFileInfo(plik).suffix())));
    w->SaveReport->click();
    ASSERT_TRUE(d.finished()) << d.report().toStdString();
    ASSERT_TRUE(QFileInfo::exists(plik));
    f.sprawdz(plik);
  }
  // Every file was new, so no save asked anything.
  EXPECT_TRUE(pytania.texts().isEmpty()) << pytania.texts().join("|").toStdString();
  // Eight formats give seven events.
  EXPECT_EQ(haki->zdarzenia.size(), 7) << haki->zdarzenia.join("|").toStdString();  // the page file is no export
  EXPECT_TRUE(w->SaveReport->isEnabled());
}

TEST_F(Eksport, TheChosenEntryIsRememberedAndGivesANameWithoutExtensionItsOwn) {
  auto w = okno(5);
  ModalDriver d;
  d.expect("ZapiszRaport").run([&](QWidget* o) {
    auto* f = static_cast<QFileDialog*>(o);
    EXPECT_EQ(f->windowTitle(), "Zapisz raport");
    // Entry 1, as remembered in SetUp.
    EXPECT_EQ(f->selectedNameFilter(), "plik raportu (*.QRP)");  // entry 1 at first
    // The default suffix is cleared, so the name stays bare and the preview must add ".rtf" from
    // the entry.
    f->setDefaultSuffix(QString());
    f->selectNameFilter("Plik RTF (*.rtf)");
    f->findChild<QLineEdit*>("fileNameEdit")->setText(katalog + "/bez_rozszerzenia");
    static_cast<QDialog*>(f)->done(QDialog::Accepted);
  });
  w->SaveReport->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(QFileInfo::exists(katalog + "/bez_rozszerzenia.rtf"));
  // RTF is the fifth entry; it is remembered and the next dialog opens on it.
  EXPECT_EQ(filtrExportu(), 5);
  d.expect("ZapiszRaport").run([&](QWidget* o) {
    EXPECT_EQ(static_cast<QFileDialog*>(o)->selectedNameFilter(), "Plik RTF (*.rtf)");
    // Rejecting writes nothing.
    static_cast<QDialog*>(o)->reject();
  });
  w->SaveReport->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
}

// The user picks the spreadsheet in the list and types a bare name, or keeps another
// format's extension: the entry picked decides what is written.
TEST_F(Eksport, TheEntryPickedDecidesTheFormatAndTheDialogOpensInTheDocuments) {
  auto w = okno(5);
  const QString dokumenty = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  const QString folder = QFileInfo(dokumenty).isDir() ? dokumenty : QDir::homePath();
  struct Przypadek {
    const char* wpisany;
    const char* zapisany;
  };
  // A bare "arkusz" gets ".xlsx", while "arkusz2.pdf" keeps ".pdf" and gets ".xlsx" added, because
  // the entry decides the format.
  for (const Przypadek& p : {Przypadek{"arkusz", "arkusz.xlsx"}, Przypadek{"arkusz2.pdf", "arkusz2.pdf.xlsx"}}) {
    SCOPED_TRACE(p.wpisany);
    ModalDriver d;
    d.expect("ZapiszRaport").run([&](QWidget* o) {
      auto* f = static_cast<QFileDialog*>(o);
      EXPECT_EQ(QDir(f->directory()).absolutePath(), QDir(folder).absolutePath());
      auto* lista = f->findChild<QComboBox*>("fileTypeCombo");
      ASSERT_TRUE(lista);
      const int xlsx = lista->findText("Arkusz Excel (*.xlsx)");
      ASSERT_GE(xlsx, 0);
      lista->setCurrentIndex(xlsx);
      // setCurrentIndex alone emits neither signal, so both are emitted by hand, as a pick by the
      // user emits them.
      emit lista->activated(xlsx);  // as a user's pick does
      emit lista->textActivated(lista->itemText(xlsx));
      // The suggested name follows the entry.
      EXPECT_EQ(QFileInfo(f->selectedFiles().value(0)).fileName(), "Raport_ dzienny.xlsx");
      f->findChild<QLineEdit*>("fileNameEdit")->setText(katalog + "/" + p.wpisany);
      static_cast<QDialog*>(f)->done(QDialog::Accepted);
    });
    w->SaveReport->click();
    ASSERT_TRUE(d.finished()) << d.report().toStdString();
    const QString plik = katalog + "/" + p.zapisany;
    ASSERT_TRUE(QFileInfo::exists(plik)) << QDir(katalog).entryList().join("|").toStdString();
    EXPECT_TRUE(sh(katalog, "unzip -t '" + plik + "'").contains("No errors detected"));
    EXPECT_EQ(filtrExportu(), 3);
  }
  // The name completed after the dialog is asked about before it is written over ("no" here).
  const QByteArray bylo = czytaj(katalog + "/arkusz2.pdf.xlsx");
  ModalDriver d;
  // The name is completed after the dialog, to arkusz2.pdf.xlsx, which exists. pytania has no
  // answer for the question, so the file is kept as it was and only the two saves of the loop are
  // recorded.
  d.expect("ZapiszRaport").run(wybierz(katalog + "/arkusz2.pdf", "Arkusz Excel (*.xlsx)"));
  w->SaveReport->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania.texts(), QStringList{"Plik " + katalog + "/arkusz2.pdf.xlsx już istnieje.\r\nCzy chcesz go zastąpić?"});
  EXPECT_EQ(czytaj(katalog + "/arkusz2.pdf.xlsx"), bylo);
  EXPECT_EQ(haki->zdarzenia.size(), 2) << haki->zdarzenia.join("|").toStdString();
}

// A report without pages: every format refuses it alike, and the preview offers no saving.
TEST_F(Eksport, AReportWithoutPagesIsNotExportedInAnyFormat) {
  // A default Document has no pages.
  const Document pusty;
  for (const auto& f : exportFilters()) {
    SCOPED_TRACE(f->extension().toStdString());
    const QString plik = katalog + "/pusty." + f->extension();
    // Every filter must refuse with the same message and create no file.
    const Outcome w = exportDocument(pusty, *f, plik);
    EXPECT_FALSE(w.ok);
    EXPECT_EQ(w.error, "Raport nie ma żadnej strony - nie ma czego zapisać.");
    EXPECT_FALSE(QFileInfo::exists(plik));
  }
  EXPECT_TRUE(haki->zdarzenia.isEmpty()) << haki->zdarzenia.join("|").toStdString();

  auto r = raport(0);
  // Zero rows and printIfEmpty false give a document with no pages, so every saving button is
  // disabled.
  r->printIfEmpty = false;
  TQRStandardPreview w(podglad_raportu(r));
  w.show();
  ASSERT_TRUE(czekaj([&] { return w.kompletny(); }));
  ASSERT_EQ(w.dokument().pageCount(), 0);
  EXPECT_FALSE(w.Save2PDF->isEnabled());
  EXPECT_FALSE(w.SaveReport->isEnabled());
  EXPECT_FALSE(w.MailPDF->isEnabled());
}

// The save dialog hands the operator a folder and a name only: no menu of file operations, no
// deleting or new folders, no hidden files, none of the program's folders listed, and a name
// typed into one of them (or through a link to one) is refused while the dialog stays open.
TEST_F(Eksport, TheSaveDialogOffersNoFileManagementAndRefusesTheProgramsFolders) {
  const QString dane = platform::paths::userDataFolder();
  const QString ustawienia = QFileInfo(platform::paths::userRegistryFile()).absolutePath();
  // The planted files sit in the program's data and settings folders, plus an old PDF, a hidden
  // file, a hidden folder and a subfolder of katalog.
  for (const QString& f : {dane + "/OSTRELIA.FDB", ustawienia + "/registry.ini", katalog + "/stary.pdf",
                           katalog + "/.ukryty.pdf", katalog + "/.ukryty/w.pdf", katalog + "/raporty/r.pdf"}) {
    QDir().mkpath(QFileInfo(f).path());
    QFile p(f);
    ASSERT_TRUE(p.open(QIODevice::WriteOnly));
    p.write("stary");
  }
  // Links in katalog to the program's data and program folders; neither may be listed or accepted.
  ASSERT_TRUE(QFile::link(dane, katalog + "/dane"));
  const QString program = platform::paths::programFolder();
  QDir().mkpath(program);
  ASSERT_TRUE(QFile::link(program, katalog + "/program"));
  auto w = okno(3);
  ModalDriver d;
  QStringList lista;
  d.expect("ZapiszPDF").run([&](QWidget* o) {
    // TWyborPliku is the class of the PDF save dialog.
    auto* f = static_cast<TWyborPliku*>(o);
    f->setDirectory(katalog);
    auto* widok = f->findChild<QListView*>("listView");
    ASSERT_TRUE(widok);
    // The list model fills in the background, so the test waits until at least two entries are in
    // it.
    ASSERT_TRUE(czekaj([&] { return widok->model()->rowCount(widok->rootIndex()) >= 2; }));
    QCoreApplication::processEvents();
    for (int i = 0; i < widok->model()->rowCount(widok->rootIndex()); ++i)
      lista << widok->model()->index(i, 0, widok->rootIndex()).data().toString();
    // No menu on any list, no new folder, and the side shows no whole computer.
    for (QAbstractItemView* v : f->findChildren<QAbstractItemView*>()) {
      // A menu that opened is noted and closed, so the test goes on.
      bool menu_otwarte = false;
      // The timer is started before sendEvent, because a menu run by exec would not return until
      // it is closed.
      QTimer::singleShot(100, f, [&menu_otwarte] {
        if (QWidget* menu = QApplication::activePopupWidget()) {
          menu_otwarte = true;
          menu->close();
        }
      });
      QContextMenuEvent menu(QContextMenuEvent::Mouse, QPoint(5, 5), v->viewport()->mapToGlobal(QPoint(5, 5)));
      QApplication::sendEvent(v->viewport(), &menu);
      QTest::qWait(150);
      EXPECT_FALSE(menu_otwarte) << v->objectName().toStdString();
    }
    // The new-folder button may exist but must not be visible.
    for (QWidget* nowy : f->findChildren<QWidget*>("newFolderButton")) EXPECT_FALSE(nowy->isVisibleTo(f));
    // The side panel may list no place without a local path, and not the root.
    for (const QUrl& u : f->sidebarUrls()) EXPECT_FALSE(u.toLocalFile().isEmpty() || u.toLocalFile() == "/") << u.toString().toStdString();
    // Delete on a file of the list deletes nothing.
    for (int i = 0; i < widok->model()->rowCount(widok->rootIndex()); ++i)
      if (widok->model()->index(i, 0, widok->rootIndex()).data().toString() == "stary.pdf")
        widok->setCurrentIndex(widok->model()->index(i, 0, widok->rootIndex()));
    widok->setFocus();
    // Delete is pressed on stary.pdf, which must still read "stary" afterwards.
    QTest::keyClick(widok, Qt::Key_Delete);
    // Typed: the program's folders, through a link too, and hidden places are refused.
    auto* nazwa = f->findChild<QLineEdit*>("fileNameEdit");
    // Nine names, each refused with a message containing "należy do programu"; these are the first
    // nine questions.
    for (const QString& wpisany : {dane + "/OSTRELIA.FDB", dane + "/nowy.pdf", ustawienia + "/registry.ini",
                                   katalog + "/dane/raport.pdf", katalog + "/program/raport.pdf", katalog + "/.ukryty.pdf",
                                   katalog + "/.ukryty/w.pdf", katalog + "/.ukryty", dane}) {
      nazwa->setText(wpisany);
      // accept runs the dialog's checks, and a refused name leaves the dialog visible.
      f->accept();
      EXPECT_TRUE(f->isVisible()) << wpisany.toStdString();
    }
    // An existing file is asked about ("no" keeps the dialog open), then a new one is taken.
    nazwa->setText(katalog + "/stary.pdf");
    // stary.pdf exists: the overwrite question gets no answer, which counts as "no", so the dialog
    // stays open.
    f->accept();
    EXPECT_TRUE(f->isVisible());
    nazwa->setText(katalog + "/nowy.pdf");
    // A new name is accepted, the dialog closes and the PDF is written.
    f->accept();
  });
  w->Save2PDF->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(lista.contains("stary.pdf")) << lista.join("|").toStdString();
  EXPECT_TRUE(lista.contains("raporty")) << lista.join("|").toStdString();
  // Hidden entries and the two links are not listed.
  for (const char* ukryte : {".ukryty.pdf", ".ukryty", "dane", "program"}) EXPECT_FALSE(lista.contains(ukryte)) << ukryte;
  EXPECT_EQ(czytaj(katalog + "/stary.pdf"), "stary");
  EXPECT_EQ(czytaj(dane + "/OSTRELIA.FDB"), "stary");
  EXPECT_EQ(czytaj(ustawienia + "/registry.ini"), "stary");
  EXPECT_FALSE(QFileInfo::exists(dane + "/nowy.pdf"));
  EXPECT_FALSE(QFileInfo::exists(dane + "/raport.pdf"));
  EXPECT_EQ(czytaj(katalog + "/.ukryty.pdf"), "stary");
  EXPECT_TRUE(czytaj(katalog + "/nowy.pdf").startsWith("%PDF-"));
  const QStringList powiedziane = pytania.texts();
  // Nine refusals and one overwrite question.
  ASSERT_EQ(powiedziane.size(), 10) << powiedziane.join("\n").toStdString();
  for (int i = 0; i < 9; ++i) EXPECT_TRUE(powiedziane[i].contains("należy do programu")) << powiedziane[i].toStdString();
  EXPECT_EQ(powiedziane[9], "Plik " + katalog + "/stary.pdf już istnieje.\r\nCzy chcesz go zastąpić?");
  EXPECT_EQ(haki->zdarzenia, QStringList{"pdf nowy.pdf"});
}

// An ordinary account's save into a folder it may not write is refused in the dialog with
// the reason in Polish, as a refused program folder is: the dialog stays open, and another
// place is taken.
TEST_F(Eksport, AFolderTheAccountMayNotWriteKeepsTheDialogOpenWithTheReason) {
  // The account passes through the case's folder to both of its own: one it may not write.
  ASSERT_EQ(::chmod(QFile::encodeName(testenv::root()).constData(), 0711), 0);
  // The case folder was made 0711 above, so the account can pass through it to its two folders.
  const QString zamkniety = katalog + "/zamkniety";
  const QString wlasny = katalog + "/wlasny";
  ASSERT_TRUE(QDir().mkpath(zamkniety));
  ASSERT_TRUE(QDir().mkpath(wlasny));
  // zamkniety stays the creator's folder with mode 0555, so the ordinary account may not write in
  // it.
  ASSERT_EQ(::chmod(QFile::encodeName(zamkniety).constData(), 0555), 0);
  // gid_t(-1) leaves the group unchanged; only the owner changes, to the ordinary account.
  ASSERT_EQ(::chown(QFile::encodeName(wlasny).constData(), testenv::JakoZwykleKonto::uid(), gid_t(-1)), 0);
  auto w = okno(3);
  ModalDriver d;
  d.expect("ZapiszPDF").run([&](QWidget* o) {
    auto* f = static_cast<TWyborPliku*>(o);
    auto* nazwa = f->findChild<QLineEdit*>("fileNameEdit");
    nazwa->setText(zamkniety + "/raport.pdf");
    f->accept();
    EXPECT_TRUE(f->isVisible());
    nazwa->setText(wlasny + "/raport.pdf");
    f->accept();
  });
  {
    // The dialog runs inside the click, so the whole save happens as the ordinary account.
    testenv::JakoZwykleKonto konto;
    w->Save2PDF->click();
  }
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania.texts(), QStringList{"Nie można zapisać pliku " + zamkniety +
                                         "/raport.pdf: brak uprawnień do zapisu w folderze.\r\nWybierz inny folder, np. Dokumenty."});
  EXPECT_FALSE(QFileInfo::exists(zamkniety + "/raport.pdf"));
  EXPECT_TRUE(czytaj(wlasny + "/raport.pdf").startsWith("%PDF-"));
  EXPECT_EQ(haki->zdarzenia, QStringList{"pdf raport.pdf"});
}

// Qt's own parts of the save dialog speak Polish.
TEST_F(Eksport, TheSaveDialogsOwnTextsArePolish) {
  auto w = okno(2);
  ModalDriver d;
  QStringList przyciski;
  d.expect("ZapiszPDF").run([&](QWidget* o) {
    for (QAbstractButton* b : o->findChild<QDialogButtonBox*>()->buttons()) przyciski << b->text();
    static_cast<QDialog*>(o)->reject();
  });
  w->Save2PDF->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  // Qt's own buttons carry the Polish texts, "&Zachowaj" for save.
  EXPECT_EQ(przyciski.join("|"), "&Zachowaj|Anuluj");
}

// A title ending with a dot gives one dot before the extension.
TEST_F(Eksport, TheSuggestedNameHasOneDotBeforeItsExtension) {
  auto r = raport(2);
  // The title ends with a dot, which must not give a second dot before the extension.
  r->title = "Sprzedaż z dnia 15.03.2026.";
  TQRStandardPreview w(podglad_raportu(r));
  w.show();
  ASSERT_TRUE(czekaj([&] { return w.kompletny(); }));
  struct Przypadek {
    const char* okno;
    QToolButton* przycisk;
    const char* nazwa;
  };
  for (const Przypadek& p : {Przypadek{"ZapiszPDF", w.Save2PDF, "Sprzedaż z dnia 15.03.2026.pdf"},
                             Przypadek{"ZapiszCSV", w.Save2CSV, "Sprzedaż z dnia 15.03.2026.csv"}}) {
    ModalDriver d;
    QString nazwa;
    d.expect(p.okno).run([&](QWidget* o) {
      nazwa = static_cast<QFileDialog*>(o)->findChild<QLineEdit*>("fileNameEdit")->text();
      static_cast<QDialog*>(o)->reject();
    });
    p.przycisk->click();
    ASSERT_TRUE(d.finished()) << d.report().toStdString();
    EXPECT_EQ(nazwa, QString::fromUtf8(p.nazwa));
  }
}

TEST_F(Eksport, AReadOnlyTargetIsRefusedAndTheEntryNotRemembered) {
  // Entry 3 is set beforehand, so the test shows that a refused save does not switch it to html,
  // entry 2.
  zapisz_rej_integer("Software\\BRIMAL\\", "Ustawienia", "FiltrExportu", 3);
  auto w = okno(5);
  ModalDriver d;
  // Root may write any file, but no folder can be opened as one.
  QDir().mkpath(katalog + "/zajety.html");
  // A folder named zajety.html cannot be opened as a file, even by an account that may write any
  // file.
  d.expect("ZapiszRaport").run(wybierz(katalog + "/zajety.html", "Plik HTML (*.html)"));
  w->SaveReport->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(pytania.texts(), QStringList{"Plik jest obecnie w użyciu lub tylko do odczytu - zapis anulowany"});
  EXPECT_EQ(filtrExportu(), 3);
  EXPECT_TRUE(haki->zdarzenia.isEmpty());
  // A folder that cannot hold files: the write itself fails, and says so.
  QFile(katalog + "/plik").open(QIODevice::WriteOnly);
  // A plain file named plik makes plik/raport.pdf impossible to write, so the write itself fails.
  d.expect("ZapiszPDF").run(wybierz(katalog + "/plik/raport.pdf"));
  w->Save2PDF->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_EQ(pytania.texts().size(), 2);
  EXPECT_TRUE(pytania.texts()[1].startsWith("Błąd zapisu pliku: ")) << pytania.texts()[1].toStdString();
  // The button is enabled again after the failed save.
  EXPECT_TRUE(w->Save2PDF->isEnabled());
}

TEST_F(Eksport, TheCsvHoldsTheRowsInTheCodePageAndOpensOrSaysThereIsNone) {
  auto w = okno(3);
  ModalDriver d;
  d.expect("ZapiszCSV").run([&](QWidget* o) {
    auto* f = static_cast<QFileDialog*>(o);
    EXPECT_EQ(f->windowTitle(), "Raport: dzienny");
    // The suggested name comes from the title, with ":" replaced by "_".
    EXPECT_EQ(f->findChild<QLineEdit*>("fileNameEdit")->text(), "Raport_ dzienny.csv");
    f->findChild<QLineEdit*>("fileNameEdit")->setText(katalog + "/dane.csv");
    static_cast<QDialog*>(f)->done(QDialog::Accepted);
  });
  w->Save2CSV->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  const QByteArray bajty = czytaj(katalog + "/dane.csv");
  // The file is in the cp1250 code page with CRLF lines. LOGO, a binary column, is left out, and
  // raw 125000 is written as 12,50.
  EXPECT_EQ(platform::cp1250::decode(bajty).toStdString(),
            "\"NAZWA\";\"CENA\";\r\nWiersz 1;12,50;\r\nWiersz 2;12,50;\r\nWiersz 3;12,50;\r\n");
  // Recorded by the opener set in SetUp.
  EXPECT_EQ(otwarte, QStringList{katalog + "/dane.csv"});
  EXPECT_EQ(haki->zdarzenia, QStringList{"csv dane.csv"});

  QFile(katalog + "/plik").open(QIODevice::WriteOnly);  // no folder can be made under a file
  d.expect("ZapiszCSV").run(wybierz(katalog + "/plik/dane.csv"));
  w->Save2CSV->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  ASSERT_EQ(pytania.texts().size(), 1);
  // Which file, and why, in Polish.
  EXPECT_EQ(pytania.texts()[0], "Błąd zapisu pliku: " + katalog + "/plik/dane.csv: " + katalog + "/plik nie jest folderem");
  // A failed save opens nothing.
  EXPECT_EQ(otwarte.size(), 1);

  TZrodloPodgladu z = podglad_raportu(raport(0));
  // The CSV button is used with no rows, so the preview must say there is nothing to export.
  z.ma_dane = true;  // shown, yet nothing to export
  TQRStandardPreview pusty(std::move(z));
  pusty.show();
  ASSERT_TRUE(czekaj([&] { return pusty.kompletny(); }));
  pusty.Save2CSV->click();
  EXPECT_EQ(pytania.texts().last(), "Brak danych do wyeksportowania.");
}

TEST_F(Eksport, APdfIsSignedOnlyWithACertificateChosenAndALockedOneAsksItsPassword) {
  const QString certyfikaty = platform::paths::certificateFolder();
  ASSERT_TRUE(testenv::makeSigner(katalog + "/a", "Kasa Testowa"));
  ASSERT_TRUE(testenv::makeSigner(katalog + "/b", "Kierownik", "tajne"));
  QDir().mkpath(certyfikaty);
  QFile::copy(katalog + "/a/signer.p12", certyfikaty + "/kasa.p12");
  QFile::copy(katalog + "/b/signer.p12", certyfikaty + "/kierownik.p12");
  auto w = okno(5);
  ASSERT_TRUE(w->certyfikaty->isEnabled());
  // Three entries: "Nie podpisany" first, then the two certificates; nothing is chosen at first.
  ASSERT_EQ(w->certyfikaty->count(), 3);
  EXPECT_EQ(w->certyfikaty->currentIndex(), -1);
  EXPECT_EQ(w->certyfikaty->itemText(1), "Kasa Testowa");

  ModalDriver d;
  auto zapisz = [&](const QString& nazwa) {
    d.expect("ZapiszPDF").run(wybierz(katalog + "/" + nazwa));
    w->Save2PDF->click();
    EXPECT_TRUE(d.finished()) << d.report().toStdString();
    return sh(katalog, "pdfsig " + nazwa);
  };
  EXPECT_FALSE(zapisz("nic.pdf").contains("Signature #1"));
  w->certyfikaty->setCurrentIndex(1);
  // activated is emitted by hand, as a pick by the user emits it.
  emit w->certyfikaty->activated(1);
  EXPECT_TRUE(zapisz("kasa.pdf").contains("Signature is Valid"));
  // While a certificate is chosen, the button shows ✓.
  EXPECT_EQ(w->Save2PDF->text(), "PDF ✓");

  // A wrong password sends the list back to "Nie podpisany" and gives one message, so the next PDF
  // is unsigned.
  d.expect("HasloCertyfikatu").run([](QWidget* o) {
    static_cast<QInputDialog*>(o)->setTextValue("zle");
    static_cast<QDialog*>(o)->accept();
  });
  w->certyfikaty->setCurrentIndex(2);
  emit w->certyfikaty->activated(2);
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_EQ(w->certyfikaty->currentIndex(), 0);  // back to "Nie podpisany"
  EXPECT_EQ(pytania.texts().size(), 1);
  EXPECT_FALSE(zapisz("odmowa.pdf").contains("Signature #1"));

  // The right password keeps the choice, and the next PDF is signed.
  d.expect("HasloCertyfikatu").run([](QWidget* o) {
    static_cast<QInputDialog*>(o)->setTextValue("tajne");
    static_cast<QDialog*>(o)->accept();
  });
  w->certyfikaty->setCurrentIndex(2);
  emit w->certyfikaty->activated(2);
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  const QString kierownik = zapisz("kierownik.pdf");
  EXPECT_TRUE(kierownik.contains("Signature is Valid") && kierownik.contains("Kasa Testowa")) << kierownik.toStdString();
  // Only the signed files are recorded with "+podpis".
  EXPECT_EQ(haki->zdarzenia, (QStringList{"pdf nic.pdf", "pdf+podpis kasa.pdf", "pdf odmowa.pdf", "pdf+podpis kierownik.pdf"}));
}

// The PDF of the report goes to the desktop's mail program as an attachment of a new message.
TEST_F(Eksport, MailHandsThePdfToTheEmailProgramAndItGoesWithTheWindow) {
  testenv::FakeDesktop pulpit;
  // FakeDesktop makes "poczta" the mailto handler.
  const QString program = pulpit.program("poczta");
  pulpit.application("poczta.desktop", "poczta %u", "x-scheme-handler/mailto;");
  pulpit.setDefault("x-scheme-handler/mailto", "poczta.desktop");
  QString zalacznik;
  {
    auto w = okno(5);
    ASSERT_TRUE(w->MailPDF->isEnabled());
    EXPECT_EQ(w->MailPDF->text(), "E-mail");
    w->MailPDF->click();
    const auto starty = pulpit.waitForStarts("poczta");
    ASSERT_EQ(starty.size(), 1);
    // The program is started once with one argument: a mailto URL whose subject is the title and
    // whose attach is the PDF.
    ASSERT_EQ(starty[0].size(), 1) << starty[0].join("|").toStdString();
    const QUrl adres(starty[0][0]);
    EXPECT_EQ(adres.scheme(), "mailto");
    const QUrlQuery pola(adres);
    EXPECT_EQ(pola.queryItemValue("subject", QUrl::FullyDecoded), "Raport: dzienny");
    zalacznik = pola.queryItemValue("attach", QUrl::FullyDecoded);
    EXPECT_EQ(QFileInfo(zalacznik).fileName(), "Raport_ dzienny.pdf");
    EXPECT_TRUE(czytaj(zalacznik).startsWith("%PDF-"));
    // 0x0077 covers every group and other permission bit, so the attachment's folder must be the
    // owner's alone.
    EXPECT_EQ(QFileInfo(QFileInfo(zalacznik).path()).permissions() & 0x0077, 0);  // no one else's
    EXPECT_EQ(haki->zdarzenia, QStringList{"pdf Raport_ dzienny.pdf"});
    EXPECT_TRUE(pytania.texts().isEmpty());

    // The program gone since the window opened: the message was not handed over.
    QFile::remove(program);
    // With the program removed since the window opened, the mail cannot be handed over and the
    // operator is told.
    w->MailPDF->click();
    EXPECT_EQ(pytania.texts(), QStringList{"Błąd wysyłania."});
  }
  // When the window goes, the attachment and its folder go with it.
  EXPECT_FALSE(QFileInfo::exists(zalacznik));
  EXPECT_FALSE(QFileInfo::exists(QFileInfo(zalacznik).path()));
}

// A mail program that runs in a terminal would take the till's screen: the button says there
// is none and starts nothing.
TEST_F(Eksport, WithoutAGraphicalMailProgramTheButtonSaysThereIsNone) {
  testenv::FakeDesktop pulpit;
  pulpit.program("mutt");
  pulpit.program("x-terminal-emulator");
  pulpit.entry("mutt.desktop", "Type=Application\nName=Mutt\nExec=mutt %u\nTerminal=true\n"
                               "MimeType=x-scheme-handler/mailto;\n");
  pulpit.setDefault("x-scheme-handler/mailto", "mutt.desktop");
  auto w = okno(5);
  // mutt's entry has Terminal=true, so it does not count as a mail program.
  EXPECT_FALSE(w->MailPDF->isEnabled());
  EXPECT_EQ(w->MailPDF->text(), "E-mail: brak programu");
  // The click handler is called directly, past the disabled button, and still starts neither mutt
  // nor a terminal.
  w->MailPDFClick();
  QThread::msleep(200);
  EXPECT_TRUE(pulpit.starts("mutt").isEmpty());
  EXPECT_TRUE(pulpit.starts("x-terminal-emulator").isEmpty());
  EXPECT_TRUE(haki->zdarzenia.isEmpty());
}

// No spreadsheet, and a terminal that a text viewer would run in: the saved file is named to
// the operator and nothing is started; with a spreadsheet the file opens in it.
TEST_F(Eksport, ACsvWithoutASpreadsheetStartsNoTerminalAndSaysWhereItWasSaved) {
  testenv::FakeDesktop pulpit;
  for (const char* p : {"x-terminal-emulator", "xterm", "run-mailcap", "less", "arkusz"}) pulpit.program(p);
  // xterm's entry takes text/csv and less is the default for it, but both need a terminal.
  pulpit.entry("xterm.desktop", "Type=Application\nName=XTerm\nExec=xterm\nCategories=System;TerminalEmulator;\n"
                                "MimeType=text/csv;text/plain;\n");
  pulpit.entry("less.desktop", "Type=Application\nName=less\nExec=less %f\nTerminal=true\nMimeType=text/csv;\n");
  pulpit.setDefault("text/csv", "less.desktop");
  // Passing nullptr restores the program's own opener, so the desktop's choice is really used.
  ustaw_otwieranie_plikow(nullptr);  // the program's own opener
  auto w = okno(3);
  ModalDriver d;
  d.expect("ZapiszCSV").run(wybierz(katalog + "/dane.csv"));
  w->Save2CSV->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  EXPECT_TRUE(QFileInfo::exists(katalog + "/dane.csv"));
  EXPECT_EQ(pytania.texts(), QStringList{"Zapisano plik " + katalog +
                                         "/dane.csv.\r\nNa tym komputerze nie ma programu, który by go otworzył."});

  pulpit.application("arkusz.desktop", "arkusz %U", "text/csv;");
  pulpit.setDefault("text/csv", "arkusz.desktop");
  d.expect("ZapiszCSV").run(wybierz(katalog + "/dane2.csv"));
  w->Save2CSV->click();
  ASSERT_TRUE(d.finished()) << d.report().toStdString();
  // Once a graphical spreadsheet program is the default, it is started with the file's URL and no
  // message is added.
  EXPECT_EQ(pulpit.waitForStarts("arkusz"), QList<QStringList>{{QUrl::fromLocalFile(katalog + "/dane2.csv").toString()}});
  EXPECT_EQ(pytania.texts().size(), 1);
  QThread::msleep(200);  // what else might have started has had its time
  for (const char* terminal : {"x-terminal-emulator", "xterm", "run-mailcap", "less"})
    EXPECT_TRUE(pulpit.starts(terminal).isEmpty()) << terminal;
}

// A key the PKCS#7 signature cannot use: the writer says why and the mail never starts.
TEST_F(Eksport, AFailedSigningStopsTheMailAndLeavesNoFile) {
  testenv::FakeDesktop pulpit;
  pulpit.program("poczta");
  pulpit.application("poczta.desktop", "poczta %u", "x-scheme-handler/mailto;");
  pulpit.setDefault("x-scheme-handler/mailto", "poczta.desktop");
  const QString certyfikaty = platform::paths::certificateFolder();
  QDir().mkpath(certyfikaty);
  int rc = 0;
  // A self-signed ed25519 certificate and its key, joined into edwards.pem, which the list shows
  // as "Edwards".
  sh(certyfikaty,
     "openssl req -x509 -newkey ed25519 -nodes -keyout k.key -out c.pem -days 5 -subj '/CN=Edwards' && "
     "cat c.pem k.key > edwards.pem && rm c.pem k.key",
     &rc);
  ASSERT_EQ(rc, 0);
  auto w = okno(5);
  ASSERT_EQ(w->certyfikaty->itemText(1), "Edwards");
  w->certyfikaty->setCurrentIndex(1);
  emit w->certyfikaty->activated(1);
  w->MailPDF->click();
  ASSERT_EQ(pytania.texts().size(), 1);
  // The message names the signing step that failed.
  EXPECT_TRUE(pytania.texts()[0].startsWith("Błąd podpisywania pliku.\r\nCryptSignMessage")) << pytania.texts()[0].toStdString();
  QThread::msleep(200);
  EXPECT_TRUE(pulpit.starts("poczta").isEmpty());
  // The button stays enabled after the failure.
  EXPECT_TRUE(w->MailPDF->isEnabled());
}
