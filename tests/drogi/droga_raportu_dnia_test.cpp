// The day's sales report from the sales history: previewed, saved as a PDF signed with the
// operator's certificate, and printed on the report printer.
#include "tests/drogi/DrogiStolikaIRaportu.h"

#include "reports/podglad_wydruku.h"
#include "tests/support/TestCertificates.h"

#include <QComboBox>
#include <QDate>
#include <QDir>
#include <QLocale>
#include <QFileDialog>
#include <QLineEdit>

#include <gtest/gtest.h>

using platform::ui::ModalDriver;

namespace {

class DrogaRaportuDnia : public drogi::DrogiStolikaIRaportu {
 protected:
  void SetUp() override {
    DrogiStolikaIRaportu::SetUp();
    // The operator's certificate where the preview offers them.
    katalog = testenv::makeFolder(QStringLiteral("podpis"));
    ASSERT_TRUE(testenv::makeSigner(katalog, QStringLiteral("Kasa Testowa")));
    QDir().mkpath(platform::paths::certificateFolder());
    ASSERT_TRUE(QFile::copy(katalog + QStringLiteral("/signer.p12"), platform::paths::certificateFolder() + QStringLiteral("/kasa.p12")));
  }
  QString katalog;
};

TEST_F(DrogaRaportuDnia, PreviewedSavedAsASignedPdfAndPrinted) {
  const QString pdf = katalog + QStringLiteral("/sprzedaz.pdf");
  uruchom([&] {
    // The day: a Coca-Cola (category 3) and a medicinal water (category 5), both in cash.
    sprzedaj_za_gotowke(3);
    sprzedaj_za_gotowke(5);

    drogi::Skrypt d;
    d.expect(QStringLiteral("This_lista")).click(QStringLiteral("drukuj_sprzedaz"));
    d.expect(QStringLiteral("TQRStandardPreview"))
        .waitUntil(QStringLiteral("pages made"), [](QWidget* o) { return static_cast<TQRStandardPreview*>(o)->kompletny(); })
        .run([](QWidget* o) {
          auto* p = static_cast<TQRStandardPreview*>(o);
          EXPECT_TRUE(p->drukarka->currentText().startsWith("raporty")) << p->drukarka->currentText().toStdString();
          // The operator picks the certificate beside the PDF button.
          const int i = p->certyfikaty->findText(QStringLiteral("Kasa Testowa"));
          ASSERT_GE(i, 0);
          p->certyfikaty->setCurrentIndex(i);
          emit p->certyfikaty->activated(i);
        })
        .click(QStringLiteral("Save2PDF"));
    d.expect(QStringLiteral("ZapiszPDF")).run([&](QWidget* o) {
      o->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(pdf);
      static_cast<QDialog*>(o)->done(QDialog::Accepted);
    });
    d.expect(QStringLiteral("TQRStandardPreview")).click(QStringLiteral("Print")).press(QStringLiteral("QRPreview"), Qt::Key_Escape);
    d.expect(QStringLiteral("This_lista")).click(QStringLiteral("wyjdz1"));
    akcja(d, PXD_brimal->historia_sprzedazy);
  });

  // The PDF carries a valid signature of the chosen certificate, over the day's figures.
  const QString podpis = testenv::sh(katalog, QStringLiteral("pdfsig sprzedaz.pdf"));
  EXPECT_TRUE(podpis.contains("Signature is Valid") && podpis.contains("Kasa Testowa")) << podpis.toStdString();
  EXPECT_TRUE(podpis.contains("Total document signed")) << podpis.toStdString();
  const QString tekst = drogi::tekst_pdf(pdf);
  EXPECT_TRUE(tekst.contains("PARAGONY (wszystkie)")) << tekst.toStdString();
  EXPECT_TRUE(tekst.contains("12,00")) << tekst.toStdString();
  // The printout reached the report printer's queue whole.
  const auto zadania = drogi::zadania_kolejki("raporty");
  ASSERT_EQ(zadania.size(), 1) << qPrintable(cups.log());
  EXPECT_EQ(zadania[0].stan, IPP_JSTATE_COMPLETED) << qPrintable(cups.log());
  EXPECT_EQ(zadania[0].tytul, QStringLiteral("Sprzedaż Rejestr: PA - Paragony - bar. Z dnia %1.")
                                 .arg(QLocale(QLocale::Polish).toString(QDate::currentDate(), QStringLiteral("d MMMM yyyy"))));
  const QString wydruk = drogi::tekst_pdf(cups.outputFile(QStringLiteral("raporty")));
  EXPECT_TRUE(wydruk.contains("PARAGONY (wszystkie)") && wydruk.contains("12,00")) << wydruk.toStdString();
  // The print history: the preview, the signed PDF and the print.
  EXPECT_EQ(zapytaj("select D.RODZAJ, D.DRUKARKA, D.KOPII from WYD_HIS_DRUKARKA D order by D.ID"),
            "P;null;0|X;sprzedaz.pdf;0|W;raporty;1");
}

}  // namespace
