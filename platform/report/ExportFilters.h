#pragma once
// The export filters the preview's save dialog offers, each writing its own format from
// the recorded pages' texts (the PDF and the page images draw the pages themselves).

#include "platform/report/Output.h"

#include <memory>
#include <vector>

namespace platform::report {

// Each page as a block of texts at their places.
class HtmlExportFilter : public ExportFilter {
 public:
  QString description() const override { return QStringLiteral("Plik HTML"); }
  QString extension() const override { return QStringLiteral("html"); }
  bool exportTo(const Document& document, const QString& path, QString* error) override;
};

// A worksheet per page, a row per line of text, each text in its column's cell (XLSX);
// amounts and counts are numbers, dates dates.
class XlsxExportFilter : public ExportFilter {
 public:
  QString description() const override { return QStringLiteral("Arkusz Excel"); }
  QString extension() const override { return QStringLiteral("xlsx"); }
  bool exportTo(const Document& document, const QString& path, QString* error) override;
};

// The pages' lines, each text in its column after tabs, a page break between pages.
class RtfExportFilter : public ExportFilter {
 public:
  QString description() const override { return QStringLiteral("Plik RTF"); }
  QString extension() const override { return QStringLiteral("rtf"); }
  bool exportTo(const Document& document, const QString& path, QString* error) override;
};

// Each page drawn as an image: "name.png" for the first, "name-2.png" and on for the next.
class PngExportFilter : public ExportFilter {
 public:
  QString description() const override { return QStringLiteral("Obraz PNG strony"); }
  QString extension() const override { return QStringLiteral("png"); }
  bool exportTo(const Document& document, const QString& path, QString* error) override;
  static QString pagePath(const QString& path, int page);
};

// The XML spreadsheet (SpreadsheetML): as the XLSX, in one XML file.
class XmlSpreadsheetExportFilter : public ExportFilter {
 public:
  QString description() const override { return QStringLiteral("Arkusz XML"); }
  QString extension() const override { return QStringLiteral("xml"); }
  bool exportTo(const Document& document, const QString& path, QString* error) override;
};

// The filters in the save dialog's order: HTML, spreadsheet, text, RTF, page images, PDF,
// XML spreadsheet.
std::vector<std::shared_ptr<ExportFilter>> exportFilters();

}  // namespace platform::report
