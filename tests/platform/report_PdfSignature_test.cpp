// PDF files of the exports: page sizes, title and producer, and the signature checked by
// tools of their own (pdfsig, openssl cms) on certificates made by the openssl command.

#include "platform/report/Certificates.h"
#include "platform/report/PdfSignature.h"
#include "platform/report/Output.h"
#include "platform/report/PdfWriter.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

using namespace platform::report;
using testenv::sh;

namespace {

// Builds one page of the given size in millimetres, holding a single 60 by 8 mm text op placed 10
// mm from the top left. The op's font is an index into d's font table, so the page must be pushed
// into that same document.
Page page(double wMm, double hMm, QPageLayout::Orientation o, const QString& text, Document& d) {
  Page p;
  p.size = QSizeF(mmToUnits(wMm), mmToUnits(hMm));
  p.orientation = o;
  PageOp op;
  op.rect = QRectF(mmToUnits(10), mmToUnits(10), mmToUnits(60), mmToUnits(8));
  op.text = text;
  op.font = d.fontIndex(FontSpec::points(11));
  p.ops.push_back(op);
  return p;
}

// Portrait A4, landscape A4 and a receipt-wide custom page.
Document threePages() {
  // Points are millimetres times 72/25.4. 210 by 297 mm gives the 595 by 841 that pdfinfo reports,
  // and the 80 mm receipt width gives about 226.8, which the first test expects as 226.
  Document d;
  d.title = "Raport dobowy";
  d.pages.push_back(page(210, 297, QPageLayout::Portrait, "Zażółć gęślą jaźń", d));
  d.pages.push_back(page(297, 210, QPageLayout::Landscape, "Strona pozioma", d));
  d.pages.push_back(page(80, 297, QPageLayout::Portrait, "Paragon", d));
  return d;
}

// The open is not checked, so a missing file reads as an empty array, and the comparisons that use
// it fail.
QByteArray readAll(const QString& path) {
  QFile f(path);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// ASSERT_TRUE in a void helper returns only from this function on failure; the calling test
// carries on with no bytes written.
void writeAll(const QString& path, const QByteArray& bytes) {
  QFile f(path);
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
}

// v is the offset of the '<' that opens the hex signature, which is also the length of the first
// signed range. b is where the second range starts, just past the closing '>'.
struct Signed {
  qsizetype v = 0, b = 0;
  QByteArray der;  // the signature without its "0" padding
};

Signed extract(const QByteArray& pdf) {
  Signed s;
  // Only the first three ByteRange numbers are captured, and /Contents must follow the array
  // directly for a match.
  const auto m = QRegularExpression(R"(/ByteRange\[0 (\d+) (\d+) (\d+)\]/Contents +<)").match(QString::fromLatin1(pdf));
  // With no match, v and b stay zero, which the callers' checks on s.v catch.
  if (!m.hasMatch()) return s;
  s.v = m.captured(1).toLongLong();
  s.b = m.captured(2).toLongLong();
  // The hex digits lie between the '<' at v and the '>' at b - 1, hence the start v + 1 and the
  // length b - v - 2.
  const QByteArray der = QByteArray::fromHex(pdf.mid(s.v + 1, s.b - s.v - 2));
  // The DER's own length says where the padding starts.
  const auto* p = reinterpret_cast<const unsigned char*>(der.constData());
  // DER long-form length: 0x82 means two length bytes follow, so 30 82 05 10 gives 4 + 0x510 =
  // 1300 bytes in all. 0x83 takes three length bytes, and any smaller byte is the content length
  // itself, plus two for tag and length.
  const int len = p[1] == 0x82 ? 4 + (p[2] << 8 | p[3]) : p[1] == 0x83 ? 5 + (p[2] << 16 | p[3] << 8 | p[4]) : 2 + p[1];
  s.der = der.left(len);
  return s;
}

// Each test gets a fresh certs folder with a signer opened from signer.p12 using an empty
// password. The tests also read ca.pem, ca.key and signer.pem from that folder.
class PdfFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = testenv::makeFolder("certs");
    ASSERT_TRUE(testenv::makeSigner(dir, "Kasa Testowa"));
    auto c = openCertificate(dir + "/signer.p12", {});
    ASSERT_TRUE(c);
    signer = *c;
  }
  QString dir;
  Certificate signer;
};

}  // namespace

TEST_F(PdfFiles, AnUnsignedFileHasEveryPageInItsOwnSizeWithTitleAndProducer) {
  const QString pdf = dir + "/raport.pdf";
  QString error;
  // A null certificate writes the file unsigned, which the pdfsig check at the end confirms.
  ASSERT_TRUE(writePdfFile(threePages(), pdf, {}, nullptr, {}, &error)) << error.toStdString();
  const QString info = sh(dir, "pdfinfo -f 1 -l 3 raport.pdf");
  EXPECT_TRUE(info.contains(QRegularExpression("Pages:\\s+3\\n"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Page\\s+1 size:\\s+595 x 841 pts"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Page\\s+2 size:\\s+841 x 595 pts"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Page\\s+3 size:\\s+226 x 841 pts"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Title:\\s+Raport dobowy\\n"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QRegularExpression("Producer:\\s+brimal\\n"))) << info.toStdString();
  const QString text = sh(dir, "pdftotext raport.pdf -");
  EXPECT_TRUE(text.contains("Zażółć gęślą jaźń")) << text.toStdString();
  // The font is embedded, as the subset of its glyphs in use: the file stays small.
  const QString fonts = sh(dir, "pdffonts raport.pdf");
  // The last word matched is pdffonts' emb column, so yes means the font is embedded.
  EXPECT_TRUE(fonts.contains(QRegularExpression("LiberationSans\\s+CID TrueType\\s+Identity-H\\s+yes"))) << fonts.toStdString();
  EXPECT_LT(QFileInfo(pdf).size(), 40000);
  EXPECT_EQ(sh(dir, "pdfsig raport.pdf").contains("Signature #1"), false);
}

TEST_F(PdfFiles, WithoutATitleTheFileNameNamesTheDocument) {
  Document d = threePages();
  d.title.clear();
  ASSERT_TRUE(writePdfFile(d, dir + "/raport_dzienny_kasy.pdf", {}, nullptr, {}, nullptr));
  // The title falls back to the file name, without its extension and with underscores turned to
  // blanks.
  EXPECT_TRUE(sh(dir, "pdfinfo raport_dzienny_kasy.pdf").contains(QRegularExpression("Title:\\s+raport dzienny kasy\\n")));
}

TEST_F(PdfFiles, ASignedFileVerifiesAndFailsOnceOneByteChanges) {
  const QString pdf = dir + "/podpisany.pdf";
  QString error;
  // Passing the signer and the chain folder dir turns signing on.
  ASSERT_TRUE(writePdfFile(threePages(), pdf, {}, &signer, dir, &error)) << error.toStdString();
  const QString ok = sh(dir, "pdfsig podpisany.pdf");
  EXPECT_TRUE(ok.contains("Signature is Valid")) << ok.toStdString();
  EXPECT_TRUE(ok.contains("adbe.pkcs7.sha1")) << ok.toStdString();
  EXPECT_TRUE(sh(dir, "pdfinfo podpisany.pdf").contains(QRegularExpression("Pages:\\s+3\\n")));

  const QByteArray bytes = readAll(pdf);
  const Signed s = extract(bytes);
  ASSERT_GT(s.v, 0);
  // The hex area holds whole bytes: its b - v - 2 digits must be even, so b - v is even too.
  EXPECT_EQ((s.b - s.v) % 2, 0);
  EXPECT_EQ(bytes[s.b - 1], '>');
  // The reserved area is larger than the signature, and the rest is filled with '0'. extract trims
  // that filling using the DER length.
  EXPECT_TRUE(bytes.mid(s.v + 1, s.b - s.v - 2).endsWith("000"));  // padded with "0"
  // Hex digits are written in upper case only.
  EXPECT_EQ(bytes.mid(s.v + 1, s.b - s.v - 2), bytes.mid(s.v + 1, s.b - s.v - 2).toUpper());
  writeAll(dir + "/sig.der", s.der);
  int rc = -1;
  // -out writes the content the signature wraps; rc is 0 only when the signature and the chain up
  // to ca.pem check out.
  const QString verify = sh(dir, "openssl cms -verify -inform DER -in sig.der -CAfile ca.pem -out tresc.bin 2>&1", &rc);
  EXPECT_EQ(rc, 0) << verify.toStdString();
  // The message embeds the SHA-1 digest of both ranges, signed with SHA-1, with the chain.
  const QByteArray ranges = bytes.left(s.v) + bytes.mid(s.b);
  EXPECT_EQ(readAll(dir + "/tresc.bin"), QCryptographicHash::hash(ranges, QCryptographicHash::Sha1));
  const QString dump = sh(dir, "openssl cms -cmsout -print -inform DER -in sig.der");
  EXPECT_TRUE(dump.contains("digest_algorithm: \n") || dump.contains("sha1")) << dump.toStdString();
  const QString certs = sh(dir, "openssl pkcs7 -inform DER -in sig.der -print_certs -noout");
  // The embedded chain carries both the signer and the test CA.
  EXPECT_TRUE(certs.contains("CN = Kasa Testowa") && certs.contains("CN = Testowe CA")) << certs.toStdString();

  QByteArray changed = bytes;
  // at + 2 is the 'r' of the /Producer key, so one signed byte changes while the file length and
  // the byte range stay as they were.
  const qsizetype at = changed.indexOf("/Producer");  // inside the signed range
  changed[at + 2] = 'X';
  writeAll(dir + "/zmieniony.pdf", changed);
  const QString bad = sh(dir, "pdfsig zmieniony.pdf");
  EXPECT_FALSE(bad.contains("Signature is Valid")) << bad.toStdString();
  // The digest stored in the signature no longer matches the changed ranges.
  EXPECT_NE(QCryptographicHash::hash(changed.left(s.v) + changed.mid(s.b), QCryptographicHash::Sha1),
            readAll(dir + "/tresc.bin"));
}

TEST_F(PdfFiles, AFailedSigningLeavesNoFileAndSaysSo) {
  Certificate wrongKey = signer;
  auto other = openCertificate(dir + "/ca.pem", {});
  ASSERT_TRUE(other);
  wrongKey.key = nullptr;
  QFile ca(dir + "/ca.key");
  ASSERT_TRUE(ca.open(QIODevice::ReadOnly));
  // para.pem is ca.key followed by signer.pem: a PEM file whose key does not belong to its
  // certificate.
  QFile::copy(dir + "/ca.key", dir + "/para.pem");
  QFile pair(dir + "/para.pem");
  pair.open(QIODevice::Append);
  pair.write(readAll(dir + "/signer.pem"));
  pair.close();
  auto mismatched = openCertificate(dir + "/para.pem", {});  // the signer's certificate with the CA's key
  ASSERT_TRUE(mismatched && mismatched->key);
  QString error;
  // Opening gave a key, yet signing must fail, and the writer must leave no partial file behind.
  EXPECT_FALSE(writePdfFile(threePages(), dir + "/zly.pdf", {}, &*mismatched, dir, &error));
  // Only the fixed Polish first line and its CRLF are checked, not the detail after them.
  EXPECT_TRUE(error.startsWith("Błąd podpisywania pliku.\r\n")) << error.toStdString();
  EXPECT_FALSE(QFileInfo::exists(dir + "/zly.pdf"));
  // An empty document is refused with its own message before any file is created.
  EXPECT_FALSE(writePdfFile(Document{}, dir + "/pusty.pdf", {}, nullptr, {}, &error));
  EXPECT_EQ(error, emptyDocumentMessage());
  EXPECT_FALSE(QFileInfo::exists(dir + "/pusty.pdf"));
}

// The byte range text may come out odd against the placeholder: a blank keeps the hex even.
TEST(PdfSigning, TheHexAreaStaysEvenWhereverThePlaceholderStands) {
  const QString dir = testenv::makeFolder("certs");
  ASSERT_TRUE(testenv::makeSigner(dir, "Kasa"));
  auto signer = openCertificate(dir + "/signer.p12", {});
  ASSERT_TRUE(signer);
  // 870 to 876 carry the position of "<" across 999 to 1000.
  for (int pad : {0, 1, 2, 3, 97, 870, 871, 872, 873, 874, 875, 876, 16380, 16381}) {
    SCOPED_TRACE(pad);
    TPDFPodpis p(*signer, {signer->cert});
    ASSERT_TRUE(p.DodajPodpis(1, "<</Type /Catalog>>", 2, 5, QDateTime::currentDateTimeUtc()));
    // pad filler bytes come first, so the placeholder object from DodajPodpis lands at a shifted
    // offset; Podpisz then signs it in place.
    QByteArray pdf = QByteArray(pad, 'x') + p.obiekty().back().second + "\nxref\n";
    const qsizetype size = pdf.size();
    ASSERT_TRUE(p.Podpisz(pdf)) << p.Blad().toStdString();
    // The placeholder is overwritten in place and the length stays the same, so the offsets
    // written into the byte range stay valid.
    EXPECT_EQ(pdf.size(), size);
    const Signed s = extract(pdf);
    EXPECT_EQ((s.b - s.v) % 2, 0);
    EXPECT_EQ(pdf[s.v], '<');
    // These are the '>' closing the hex, then the dictionary's '>>' and a newline.
    EXPECT_EQ(pdf.mid(s.b - 1, 4), ">>>\n");
    // The third number is the length of the second range, from b to the end of the file.
    EXPECT_TRUE(pdf.contains(QStringLiteral("/ByteRange[0 %1 %2 %3]").arg(s.v).arg(s.b).arg(size - s.b).toLatin1()));
  }
  TPDFPodpis p(*signer, {signer->cert});
  ASSERT_TRUE(p.DodajPodpis(1, "<<>>", 2, 5, QDateTime::currentDateTimeUtc()));
  // The end marker's text lost: the string's close ")>>" still ends the area.
  QByteArray inny = "<</Podpis$$$(" + QByteArray(8000, '0') + "XXXXXXXXX)>>\n";
  ASSERT_TRUE(p.Podpisz(inny)) << p.Blad().toStdString();
  // The ')' became the hex's closing '>', and the X's were overwritten by hex digits.
  EXPECT_TRUE(inny.endsWith("0>>>\n"));
  EXPECT_FALSE(inny.contains("XXXXXXXXX"));
  // Without a '$$$(' start marker there is nowhere to put the signature.
  QByteArray none = "<</Type /Sig>>";
  EXPECT_FALSE(p.Podpisz(none));
  // 200 places cannot hold the DER signature; Blad then names the failing step as
  // CryptSignMessage.
  QByteArray tooSmall = "<</Podpis$$$(" + QByteArray(200, '0') + "$$$Podpis)>>";
  EXPECT_FALSE(p.Podpisz(tooSmall));
  EXPECT_EQ(p.Blad(), "CryptSignMessage");
}

// Only certificates valid now and holding their own key are offered; a file locked by a
// password is offered by its name and opens with that password only.
TEST(CertificateStore, OffersValidCertificatesWithKeysAndAsksForLockedOnes) {
  // Folder a holds a signer with the friendly name 'Kasa Testowa'. Folder b holds one locked by
  // the password 'tajne' with no friendly name, whose CN the last checks show is also 'Kasa
  // Testowa'.
  const QString dir = testenv::makeFolder("store");
  ASSERT_TRUE(testenv::makeSigner(dir + "/a", "Kasa Testowa"));
  ASSERT_TRUE(testenv::makeSigner(dir + "/b", "", "tajne"));
  QFile::copy(dir + "/a/signer.p12", dir + "/kasa.p12");
  QFile::copy(dir + "/b/signer.p12", dir + "/zamkniety.p12");
  QFile::copy(dir + "/a/ca.pem", dir + "/tylko_certyfikat.pem");  // no key
  // Two more files that must never be offered: a certificate without a key, and bytes that are not
  // a certificate at all.
  writeAll(dir + "/uszkodzony.p12", "to nie jest certyfikat");
  QFile pem(dir + "/klucz_i_certyfikat.pem");  // the CN names a PEM pair
  ASSERT_TRUE(pem.open(QIODevice::WriteOnly));
  pem.write(readAll(dir + "/b/signer.pem") + readAll(dir + "/b/signer.key"));
  pem.close();

  struct Case {
    int daysFromNow;
    QStringList offered;
  };
  // The expected order is that of the file names kasa.p12, klucz_i_certyfikat.pem and
  // zamkniety.p12. The locked file is offered at every date.
  const std::vector<Case> cases{
      {0, {"Kasa Testowa", "Kasa Testowa", "zamkniety"}},  // the PEM pair's CN is the same
      {-2, {"zamkniety"}},                                  // not yet valid
      {40, {"zamkniety"}},                                  // expired
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.daysFromNow);
    QStringList names;
    // Listing is judged at a moment shifted by daysFromNow. A '?' is appended when a password is
    // needed, so the comparison checks needsPassword as well.
    for (const Certificate& cert : listCertificates(dir, QDateTime::currentDateTimeUtc().addDays(c.daysFromNow)))
      names << cert.name + (cert.needsPassword ? "?" : "");
    QStringList expected;
    for (const QString& n : c.offered) expected << (n == "zamkniety" ? n + "?" : n);
    EXPECT_EQ(names.join('|').toStdString(), expected.join('|').toStdString());
  }
  bool wrong = false;
  // A wrong password fails and sets the flag through the last pointer.
  EXPECT_FALSE(openCertificate(dir + "/zamkniety.p12", "zle", nullptr, &wrong));
  EXPECT_TRUE(wrong);
  auto opened = openCertificate(dir + "/zamkniety.p12", "tajne", nullptr, &wrong);
  ASSERT_TRUE(opened);
  EXPECT_TRUE(opened->usable());
  EXPECT_EQ(opened->name, "Kasa Testowa");  // no friendly name: the CN
  // The chain is the opened certificate plus the CA found in dir.
  EXPECT_EQ(certificateChain(*opened, dir).size(), 2u);
}
