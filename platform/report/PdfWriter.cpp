/*
 * Turns a laid-out Document into PDF bytes with QPdfWriter, painting each page through paintPage.
 * The writer's resolution is kUnitsPerInch, so document units are the writer's device pixels.
 * writePdf on a device checks the page range, sets each page's layout before that page starts, and
 * fails when painting cannot begin or a page cannot be added. The path overload renders into
 * memory and saves with saveUserFile. writePdfFile also refuses an empty document, chooses a title
 * and runs the bytes through finishPdf before anything is saved.
 */
#include "platform/report/PdfWriter.h"

#include "platform/report/UserFile.h"
#include "platform/report/Output.h"
#include "platform/report/PdfSignature.h"

#include <QBuffer>
#include <QFileInfo>

#include <QFile>
#include <QPainter>
#include <QPdfWriter>

#include <cmath>

namespace platform::report {
namespace {

QPageLayout layoutOf(const Page& page) {
  // Whole points of the size in hundredths of a millimetre, multiplied before dividing.
  auto points = [](double units) {
    // Units become hundredths of a millimetre, rounded. Multiplying by 72 before dividing by 2540
    // keeps precision, and integer division then truncates: 210 mm gives 21000 × 72 / 2540 =
    // 595.27, so 595 points.
    const long long hundredths = std::llround(unitsToMm(units) * 100);
    return static_cast<int>(hundredths * 72 / 2540);
  };
  QSize pt(points(page.size.width()), points(page.size.height()));
  // page.size is the sheet as it lies, already turned for landscape by the generator, while
  // QPageSize takes it upright and the layout's orientation turns it again.
  if (page.orientation == QPageLayout::Landscape) pt.transpose();
  // ExactMatch keeps the computed size instead of snapping to a nearby standard paper; zero
  // margins leave the whole sheet paintable.
  return QPageLayout(QPageSize(pt, QString(), QPageSize::ExactMatch), page.orientation, QMarginsF(0, 0, 0, 0));
}

}  // namespace

bool writePdf(const Document& document, QIODevice& out, int firstPage, int lastPage) {
  // A negative or too large lastPage means the last page: with 5 pages, -1 becomes 4.
  if (lastPage < 0 || lastPage >= document.pageCount()) lastPage = document.pageCount() - 1;
  if (firstPage < 0) firstPage = 0;
  // An empty document lands here too: lastPage becomes -1, which is less than firstPage 0.
  if (firstPage > lastPage) return false;
  QPdfWriter pdf(&out);
  pdf.setResolution(static_cast<int>(kUnitsPerInch));
  pdf.setTitle(document.title);
  pdf.setCreator(QStringLiteral("OstreliaPXD"));
  // Set before painter.begin so the first page already has its own size.
  pdf.setPageLayout(layoutOf(document.pages[static_cast<size_t>(firstPage)]));
  QPainter painter;
  if (!painter.begin(&pdf)) return false;
  for (int p = firstPage; p <= lastPage; ++p) {
    if (p > firstPage) {
      // The layout must change before newPage, since the new page takes the layout in force when
      // it is made.
      pdf.setPageLayout(layoutOf(document.pages[static_cast<size_t>(p)]));
      if (!pdf.newPage()) return false;
    }
    // At the writer's resolution this rectangle is the page size in document units.
    const QRectF full = pdf.pageLayout().fullRectPixels(pdf.resolution());
    paintPage(document, p, painter, QRectF(QPointF(0, 0), full.size()));
  }
  // Ending the painter finishes the PDF, so its result is the result of the whole write.
  return painter.end();
}

bool writePdf(const Document& document, const QString& path, QString* error) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  // This default covers a failure of writePdf, where saveUserFile is never reached.
  QString reason = QStringLiteral("nie można utworzyć dokumentu PDF");
  if (!writePdf(document, buffer) || !saveUserFile(path, bytes, &reason)) {
    if (error) *error = QStringLiteral("Nie można zapisać pliku PDF %1: %2").arg(path, reason);
    return false;
  }
  return true;
}

bool writePdfFile(const Document& document, const QString& path, const QString& title, const Certificate* signer,
                  const QString& certificateFolder, QString* error) {
  if (document.pageCount() == 0) {
    if (error) *error = emptyDocumentMessage();
    return false;
  }
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  if (!writePdf(document, buffer)) {
    if (error) *error = QStringLiteral("Nie można utworzyć dokumentu PDF.");
    return false;
  }
  // The buffer is closed before finishPdf appends to the same byte array.
  buffer.close();
  QString tytul = title.isEmpty() ? document.title : title;
  // A path ending in "Raport_roczny.pdf" gives the title "Raport roczny".
  if (tytul.isEmpty()) tytul = QFileInfo(path).completeBaseName().replace(QLatin1Char('_'), QLatin1Char(' '));
  // finishPdf writes its own message into error.
  if (!finishPdf(bytes, tytul, signer, certificateFolder, error)) return false;
  QString reason;
  // The file is written only once the PDF is complete and finished.
  if (saveUserFile(path, bytes, &reason)) return true;
  if (error) *error = QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, reason);
  return false;
}

}  // namespace platform::report
