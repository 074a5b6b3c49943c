#include "platform/report/ExportFilters.h"

#include "platform/report/FileErrors.h"

#include <QFileInfo>
#include <QBuffer>
#include <QDir>
#include <QSaveFile>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>

namespace platform::report {
namespace {

bool save(const QString& path, const QByteArray& bytes, QString* error) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    if (error) *error = QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, fileFailure(file));
    return false;
  }
  return true;
}

QString xml(const QString& text) { return text.toHtmlEscaped(); }

QString css(QRgb c) { return QColor::fromRgba(c).name(); }

QByteArray rtfText(const QString& text) {
  QByteArray out;
  for (QChar c : text) {
    const ushort u = c.unicode();
    if (u == '\\' || u == '{' || u == '}') {
      out += '\\';
      out += char(u);
    } else if (u >= 0x20 && u < 0x80) {
      out += char(u);
    } else {
      out += "\\u" + QByteArray::number(static_cast<short>(u)) + "?";
    }
  }
  return out;
}

}  // namespace

bool HtmlExportFilter::exportTo(const Document& document, const QString& path, QString* error) {
  QString h = QStringLiteral("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"pl\">\n<head>\n"
                             "<meta charset=\"utf-8\"/>\n<title>%1</title>\n</head>\n<body style=\"background:#808080\">\n")
                  .arg(xml(document.title));
  const double px = 96.0 / kUnitsPerInch;
  for (int p = 0; p < document.pageCount(); ++p) {
    const Page& page = document.pages[static_cast<size_t>(p)];
    h += QStringLiteral("<div class=\"strona\" style=\"position:relative;background:#ffffff;margin:8px auto;"
                        "width:%1px;height:%2px;overflow:hidden\">\n")
             .arg(qRound(page.size.width() * px))
             .arg(qRound(page.size.height() * px));
    for (const PageOp& op : page.ops) {
      if (op.kind != PageOp::Kind::Text || op.text.isEmpty()) continue;
      const FontSpec f = op.font >= 0 && op.font < int(document.fonts.size()) ? document.fonts[size_t(op.font)] : FontSpec{};
      h += QStringLiteral("<span style=\"position:absolute;left:%1px;top:%2px;width:%3px;white-space:pre;"
                          "font-family:'%4';font-size:%5px;color:%6;%7%8text-align:%9\">%10</span>\n")
               .arg(qRound(op.rect.left() * px))
               .arg(qRound(op.rect.top() * px))
               .arg(qRound(op.rect.width() * px))
               .arg(xml(f.family))
               .arg(qRound(f.pixelSize * px))
               .arg(css(op.color))
               .arg(f.bold ? QStringLiteral("font-weight:bold;") : QString())
               .arg(f.italic ? QStringLiteral("font-style:italic;") : QString())
               .arg(op.align & Qt::AlignRight ? "right" : op.align & Qt::AlignHCenter ? "center" : "left")
               .arg(xml(op.text));
    }
    h += QStringLiteral("</div>\n");
  }
  h += QStringLiteral("</body>\n</html>\n");
  return save(path, h.toUtf8(), error);
}

bool XlsxExportFilter::exportTo(const Document& document, const QString& path, QString* error) {
  // The library writes in place: a file in the target's folder first, then renamed over it.
  const QString temp = path + QStringLiteral(".tmp-xlsx");
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  lxw_workbook* book = workbook_new_opt(temp.toLocal8Bit().constData(), &options);
  if (!book) {
    if (error) *error = QStringLiteral("Nie można zapisać pliku %1: nie można utworzyć arkusza").arg(path);
    return false;
  }
  for (int p = 0; p < document.pageCount(); ++p) {
    const QByteArray name = QStringLiteral("Strona %1").arg(p + 1).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());
    const std::vector<QStringList> rows = document.textRows(p);
    for (size_t r = 0; r < rows.size(); ++r)
      for (int c = 0; c < rows[r].size(); ++c)
        worksheet_write_string(sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c),
                               rows[r][c].toUtf8().constData(), nullptr);
  }
  const lxw_error rc = workbook_close(book);
  if (rc != LXW_NO_ERROR || (QFileInfo::exists(path) && !QFile::remove(path)) || !QFile::rename(temp, path)) {
    QFile::remove(temp);
    if (error)
      *error = QStringLiteral("Nie można zapisać pliku %1: %2")
                   .arg(path, rc != LXW_NO_ERROR ? QString::fromUtf8(lxw_strerror(rc)) : QStringLiteral("brak uprawnień"));
    return false;
  }
  return true;
}

bool RtfExportFilter::exportTo(const Document& document, const QString& path, QString* error) {
  QByteArray r = "{\\rtf1\\ansi\\ansicpg1250\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Liberation Sans;}}\n"
                 "{\\info{\\title " + rtfText(document.title) + "}}\n\\f0\\fs20\n";
  for (int p = 0; p < document.pageCount(); ++p) {
    if (p > 0) r += "\\page\n";
    for (const QStringList& row : document.textRows(p)) r += rtfText(row.join(QLatin1Char('\t'))) + "\\par\n";
  }
  r += "}\n";
  return save(path, r, error);
}

QString PngExportFilter::pagePath(const QString& path, int page) {
  if (page == 0) return path;
  const QFileInfo info(path);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral("-%1.").arg(page + 1) + info.suffix());
}

bool PngExportFilter::exportTo(const Document& document, const QString& path, QString* error) {
  for (int p = 0; p < document.pageCount(); ++p) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!renderPage(document, p, 150).save(&buffer, "PNG")) {
      if (error) *error = QStringLiteral("Nie można utworzyć obrazu strony %1.").arg(p + 1);
      return false;
    }
    if (!save(pagePath(path, p), png, error)) return false;
  }
  return true;
}

bool XmlSpreadsheetExportFilter::exportTo(const Document& document, const QString& path, QString* error) {
  QString x = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<?mso-application progid=\"Excel.Sheet\"?>\n"
                             "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\" "
                             "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n");
  for (int p = 0; p < document.pageCount(); ++p) {
    x += QStringLiteral(" <Worksheet ss:Name=\"Strona %1\">\n  <Table>\n").arg(p + 1);
    for (const QStringList& row : document.textRows(p)) {
      x += QStringLiteral("   <Row>");
      for (const QString& cell : row) x += QStringLiteral("<Cell><Data ss:Type=\"String\">%1</Data></Cell>").arg(xml(cell));
      x += QStringLiteral("</Row>\n");
    }
    x += QStringLiteral("  </Table>\n </Worksheet>\n");
  }
  x += QStringLiteral("</Workbook>\n");
  return save(path, x.toUtf8(), error);
}

std::vector<std::shared_ptr<ExportFilter>> exportFilters() {
  return {std::make_shared<HtmlExportFilter>(), std::make_shared<XlsxExportFilter>(),
          std::make_shared<TextExportFilter>(), std::make_shared<RtfExportFilter>(),
          std::make_shared<PngExportFilter>(),  std::make_shared<PdfExportFilter>(),
          std::make_shared<XmlSpreadsheetExportFilter>()};
}

}  // namespace platform::report
