#include "platform/report/PdfWriter.h"

#include "platform/report/FileErrors.h"

#include <QFile>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>

namespace platform::report {
namespace {

QPageLayout layoutOf(const Page& page) {
  QSizeF mm(unitsToMm(page.size.width()), unitsToMm(page.size.height()));
  if (page.orientation == QPageLayout::Landscape) mm.transpose();
  return QPageLayout(QPageSize(mm, QPageSize::Millimeter, QString(), QPageSize::ExactMatch), page.orientation,
                     QMarginsF(0, 0, 0, 0));
}

}  // namespace

bool writePdf(const Document& document, QIODevice& out, int firstPage, int lastPage) {
  if (lastPage < 0 || lastPage >= document.pageCount()) lastPage = document.pageCount() - 1;
  if (firstPage < 0) firstPage = 0;
  if (firstPage > lastPage) return false;
  QPdfWriter pdf(&out);
  pdf.setResolution(static_cast<int>(kUnitsPerInch));
  pdf.setTitle(document.title);
  pdf.setCreator(QStringLiteral("OstreliaPXD"));
  pdf.setPageLayout(layoutOf(document.pages[static_cast<size_t>(firstPage)]));
  QPainter painter;
  if (!painter.begin(&pdf)) return false;
  for (int p = firstPage; p <= lastPage; ++p) {
    if (p > firstPage) {
      pdf.setPageLayout(layoutOf(document.pages[static_cast<size_t>(p)]));
      if (!pdf.newPage()) return false;
    }
    const QRectF full = pdf.pageLayout().fullRectPixels(pdf.resolution());
    paintPage(document, p, painter, QRectF(QPointF(0, 0), full.size()));
  }
  return painter.end();
}

bool writePdf(const Document& document, const QString& path, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || !writePdf(document, file) || !file.commit()) {
    if (error) *error = QStringLiteral("Nie można zapisać pliku PDF %1: %2").arg(path, fileFailure(file));
    return false;
  }
  return true;
}

}  // namespace platform::report
