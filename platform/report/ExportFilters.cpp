/*
 * Writes the recorded document as HTML, XLSX, RTF, PNG page images or an XML spreadsheet. Each
 * filter here builds the whole file in memory (XLSX in a temporary folder) and gives the bytes to
 * save, so a failure reaches the operator the same way for every format. The HTML filter places
 * each text at its recorded rectangle, and the PNG filter draws the pages. The other filters work
 * from Document::textGrid, one row per line and one cell per column. The two spreadsheet filters
 * run each cell through cellOf and share the same number formats, so an amount, count or date
 * becomes a typed value in either file.
 */
#include "platform/report/ExportFilters.h"

#include "platform/report/FileErrors.h"
#include "platform/report/UserFile.h"

#include <QFileInfo>
#include <QBuffer>
#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <xlsxwriter.h>

#include <algorithm>

namespace platform::report {
namespace {

// Puts the target path in front of the reason saveUserFile gives. A null error pointer means the
// caller wants only the flag.
bool save(const QString& path, const QByteArray& bytes, QString* error) {
  QString reason;
  if (saveUserFile(path, bytes, &reason)) return true;
  if (error) *error = QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, reason);
  return false;
}

// Escapes the markup characters so that a title or text cannot break the HTML or SpreadsheetML
// around it.
QString xml(const QString& text) { return text.toHtmlEscaped(); }

// Gives "#rrggbb", because QColor::name defaults to the RGB form, so the alpha of the recorded
// colour is dropped.
QString css(QRgb c) { return QColor::fromRgba(c).name(); }

QByteArray rtfText(const QString& text) {
  QByteArray out;
  for (QChar c : text) {
    const ushort u = c.unicode();
    if (u == '\t') {
      out += "\\tab ";
    } else if (u == '\\' || u == '{' || u == '}') {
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

// A cell as a spreadsheet holds it: amounts and counts as numbers, dates as dates.
struct Cell {
  // The kind tells the writers which member to read: number for Number and Money, when for Date
  // and DateTime, text for Text. The text member always keeps the untrimmed original.
  enum class Kind { Empty, Text, Number, Money, Date, DateTime };
  Kind kind = Kind::Empty;
  QString text;
  double number = 0;
  QDateTime when;
};

// "1 234,50" / "1.234,50" / "-12.5": the last separator followed by one or two digits is the
// decimal one, the others group thousands.
bool parseAmount(QString t, double* value) {
  // Both ordinary and no-break spaces are removed, because either may group thousands.
  t.remove(QLatin1Char(' ')).remove(QChar(0xa0));
  // Accepts either 1–3 digits followed by groups of three with an optional 1–2 digit decimal part,
  // or plain digits with an optional 1–2 digit decimal part; anything else is not an amount.
  static const QRegularExpression shape(QStringLiteral("^-?\\d{1,3}([.,]?\\d{3})*([.,]\\d{1,2})?$|^-?\\d+([.,]\\d{1,2})?$"));
  if (!shape.match(t).hasMatch()) return false;
  const qsizetype point = std::max(t.lastIndexOf(QLatin1Char(',')), t.lastIndexOf(QLatin1Char('.')));
  // The last separator is the decimal point only when at most two digits follow it. "1 234,50"
  // becomes "1234,50", the comma has 2 digits after it, and the digits read as 1234.50. In "1.234"
  // the dot has 3 digits after it, so it groups thousands and the value is 1234.
  const bool decimals = point >= 0 && t.size() - point - 1 <= 2;
  QString digits;
  for (qsizetype i = 0; i < t.size(); ++i) {
    if (t[i] == QLatin1Char(',') || t[i] == QLatin1Char('.')) {
      if (decimals && i == point) digits += QLatin1Char('.');
    } else {
      digits += t[i];
    }
  }
  bool ok = false;
  *value = digits.toDouble(&ok);
  return ok;
}

// Tries money first, then a count or decimal, then a date, and the first match wins; text that is
// only whitespace is Empty, and anything else stays Text.
Cell cellOf(const QString& text) {
  Cell c;
  c.text = text;
  const QString t = text.trimmed();
  if (t.isEmpty()) return c;
  c.kind = Cell::Kind::Text;
  // Matches an amount that ends in a digit before "zł", with optional space before it. "1 234,50
  // zł" gives 1234.5 as Money. If parseAmount rejects the captured part, the cell goes on to the
  // other checks.
  static const QRegularExpression money(QStringLiteral("^(.*\\d)\\s*zł$"));
  if (const auto m = money.match(t); m.hasMatch() && parseAmount(m.captured(1), &c.number)) {
    c.kind = Cell::Kind::Money;
    return c;
  }
  // A count; a number kept with its leading zeros or too long for a double stays text.
  static const QRegularExpression count(QStringLiteral("^-?(0|[1-9]\\d{0,14})$"));
  // Only a comma counts as the decimal separator here, with up to 15 integer digits: "12,75"
  // becomes 12.75, "007" stays text, and "12.75" matches neither pattern.
  static const QRegularExpression decimal(QStringLiteral("^-?\\d{1,15},\\d+$"));
  if (count.match(t).hasMatch() || decimal.match(t).hasMatch()) {
    c.number = QString(t).replace(QLatin1Char(','), QLatin1Char('.')).toDouble();
    c.kind = Cell::Kind::Number;
    return c;
  }
  // Day first, as the reports print dates; ISO dates too.
  static const QRegularExpression date(
      QStringLiteral("^(?:(\\d{1,2})[./-](\\d{1,2})[./-](\\d{4})|(\\d{4})-(\\d{2})-(\\d{2}))(?:[ T](\\d{1,2}):(\\d{2})(?::(\\d{2}))?)?$"));
  if (const auto m = date.match(t); m.hasMatch()) {
    // Group 4 is filled only when the ISO branch matched, so it selects which groups hold the
    // year, month and day.
    const bool iso = !m.captured(4).isEmpty();
    const QDate d = iso ? QDate(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt())
                        : QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    const bool czas = !m.captured(7).isEmpty();
    // Missing seconds read as 0, because captured(9) is then empty and toInt gives 0.
    const QTime h = czas ? QTime(m.captured(7).toInt(), m.captured(8).toInt(), m.captured(9).toInt()) : QTime(0, 0);
    // An impossible date such as "31.02.2024", a year before 1900 or an hour such as 25 leaves the
    // cell as Text. "05.03.2024 14:30" becomes DateTime 2024-03-05 14:30:00.
    if (d.isValid() && d.year() >= 1900 && h.isValid()) {
      c.kind = czas ? Cell::Kind::DateTime : Cell::Kind::Date;
      c.when = QDateTime(d, h);
    }
  }
  return c;
}

// The spreadsheets' number formats of an amount, a date and a moment.
const char* const kMoneyFormat = "#,##0.00\\ \"zł\"";
const char* const kDateFormat = "dd.mm.yyyy";
const char* const kDateTimeFormat = "dd.mm.yyyy\\ hh:mm:ss";

}  // namespace

bool HtmlExportFilter::exportTo(const Document& document, const QString& path, QString* error) {
  QString h = QStringLiteral("<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"pl\">\n<head>\n"
                             "<meta charset=\"utf-8\"/>\n<title>%1</title>\n</head>\n<body style=\"background:#808080\">\n")
                  .arg(xml(document.title));
  // Converts document units to CSS pixels at 96 per inch: a length of kUnitsPerInch units becomes
  // 96 px.
  const double px = 96.0 / kUnitsPerInch;
  for (int p = 0; p < document.pageCount(); ++p) {
    const Page& page = document.pages[static_cast<size_t>(p)];
    h += QStringLiteral("<div class=\"strona\" style=\"position:relative;background:#ffffff;margin:8px auto;"
                        "width:%1px;height:%2px;overflow:hidden\">\n")
             .arg(qRound(page.size.width() * px))
             .arg(qRound(page.size.height() * px));
    for (const PageOp& op : page.ops) {
      // Only text operations go into the HTML, and empty texts are skipped.
      if (op.kind != PageOp::Kind::Text || op.text.isEmpty()) continue;
      // A font index outside the document's font table falls back to a default FontSpec.
      const FontSpec f = op.font >= 0 && op.font < int(document.fonts.size()) ? document.fonts[size_t(op.font)] : FontSpec{};
      // white-space:pre keeps runs of spaces, and the page div's overflow:hidden clips text that
      // runs past the page. When both flags are set, right alignment wins over centring.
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
  // The library writes in a private folder; the bytes then go to the target as every export's do.
  QTemporaryDir folder(QDir::tempPath() + QStringLiteral("/ostrelia-xlsx-XXXXXX"));
  const QString temp = folder.filePath(QStringLiteral("arkusz.xlsx"));
  lxw_workbook_options options{};
  options.constant_memory = LXW_FALSE;
  // The book is null when the folder could not be made or the library could not start the file;
  // either case ends the export before anything is written.
  lxw_workbook* book = folder.isValid() ? workbook_new_opt(temp.toLocal8Bit().constData(), &options) : nullptr;
  if (!book) {
    if (error) *error = QStringLiteral("Nie można zapisać pliku %1: brak miejsca na plik tymczasowy arkusza").arg(path);
    return false;
  }
  lxw_format* money = workbook_add_format(book);
  format_set_num_format(money, kMoneyFormat);
  lxw_format* date = workbook_add_format(book);
  format_set_num_format(date, kDateFormat);
  lxw_format* moment = workbook_add_format(book);
  format_set_num_format(moment, kDateTimeFormat);
  for (int p = 0; p < document.pageCount(); ++p) {
    const QByteArray name = QStringLiteral("Strona %1").arg(p + 1).toUtf8();
    lxw_worksheet* sheet = workbook_add_worksheet(book, name.constData());
    // Each row of the text grid becomes a spreadsheet row with the same index, and each text keeps
    // its column index.
    const std::vector<QStringList> rows = document.textGrid(p);
    for (size_t r = 0; r < rows.size(); ++r)
      for (int c = 0; c < rows[r].size(); ++c) {
        const Cell cell = cellOf(rows[r][c]);
        const auto row = static_cast<lxw_row_t>(r);
        const auto col = static_cast<lxw_col_t>(c);
        switch (cell.kind) {
          case Cell::Kind::Empty:
            break;
          case Cell::Kind::Number:
            worksheet_write_number(sheet, row, col, cell.number, nullptr);
            break;
          case Cell::Kind::Money:
            worksheet_write_number(sheet, row, col, cell.number, money);
            break;
          case Cell::Kind::Date:
          case Cell::Kind::DateTime: {
            const QDate d = cell.when.date();
            const QTime t = cell.when.time();
            // The library takes the calendar fields directly. A Date cell carries midnight, and
            // its format shows only the day.
            lxw_datetime dt{d.year(), d.month(), d.day(), t.hour(), t.minute(), double(t.second())};
            worksheet_write_datetime(sheet, row, col, &dt, cell.kind == Cell::Kind::Date ? date : moment);
            break;
          }
          case Cell::Kind::Text:
            worksheet_write_string(sheet, row, col, cell.text.toUtf8().constData(), nullptr);
            break;
        }
      }
  }
  // workbook_close writes the file and frees the book, so the book must not be used after this
  // line, whether or not it succeeded.
  if (workbook_close(book) != LXW_NO_ERROR) {
    if (error) *error = QStringLiteral("Nie można zapisać pliku %1: nie udało się utworzyć arkusza w folderze tymczasowym").arg(path);
    return false;
  }
  // The finished file is read back so that the target gets it through save, as the other formats
  // do.
  QFile made(temp);
  if (!made.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Nie można zapisać pliku %1: %2").arg(path, fileFailure(made));
    return false;
  }
  return save(path, made.readAll(), error);
}

bool RtfExportFilter::exportTo(const Document& document, const QString& path, QString* error) {
  QByteArray r = "{\\rtf1\\ansi\\ansicpg1250\\deff0\\uc1{\\fonttbl{\\f0\\fswiss Liberation Sans;}}\n"
                 "{\\info{\\title " + rtfText(document.title) + "}}\n\\f0\\fs20\n";
  for (int p = 0; p < document.pageCount(); ++p) {
    if (p > 0) r += "\\page\n";
    // The row is joined with tabs before escaping, so each tab becomes \tab and the texts keep
    // their columns.
    for (const QStringList& row : document.textGrid(p)) r += rtfText(row.join(QLatin1Char('\t'))) + "\\par\n";
  }
  r += "}\n";
  return save(path, r, error);
}

// The first page keeps the chosen path; page index p becomes "base-(p+1).suffix". For example
// "raport.png" at index 1 gives "raport-2.png", and "a.b.png" gives "a.b-2.png".
QString PngExportFilter::pagePath(const QString& path, int page) {
  if (page == 0) return path;
  const QFileInfo info(path);
  return info.dir().filePath(info.completeBaseName() + QStringLiteral("-%1.").arg(page + 1) + info.suffix());
}

// Each page is encoded into memory before it is saved, so a page that fails to encode writes no
// file. Pages saved before a failure stay on disk, and the first failure ends the export.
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
                             "xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">\n <Styles>\n");
  // The style IDs defined here are the ones the cells below refer to. The formats go through xml
  // because they contain quotes.
  x += QStringLiteral("  <Style ss:ID=\"kwota\"><NumberFormat ss:Format=\"%1\"/></Style>\n"
                      "  <Style ss:ID=\"data\"><NumberFormat ss:Format=\"%2\"/></Style>\n"
                      "  <Style ss:ID=\"czas\"><NumberFormat ss:Format=\"%3\"/></Style>\n </Styles>\n")
           .arg(xml(QString::fromUtf8(kMoneyFormat)), xml(QString::fromUtf8(kDateFormat)), xml(QString::fromUtf8(kDateTimeFormat)));
  for (int p = 0; p < document.pageCount(); ++p) {
    x += QStringLiteral(" <Worksheet ss:Name=\"Strona %1\">\n  <Table>\n").arg(p + 1);
    for (const QStringList& row : document.textGrid(p)) {
      x += QStringLiteral("   <Row>");
      for (const QString& text : row) {
        const Cell cell = cellOf(text);
        switch (cell.kind) {
          case Cell::Kind::Empty:
            // An empty cell is still written, because a Cell without an index goes into the next
            // column; dropping it would shift later texts left.
            x += QStringLiteral("<Cell/>");
            break;
          case Cell::Kind::Number:
          case Cell::Kind::Money:
            x += QStringLiteral("<Cell%1><Data ss:Type=\"Number\">%2</Data></Cell>")
                     .arg(cell.kind == Cell::Kind::Money ? QStringLiteral(" ss:StyleID=\"kwota\"") : QString(),
                          QString::number(cell.number, 'g', 15));
            break;
          case Cell::Kind::Date:
          case Cell::Kind::DateTime:
            x += QStringLiteral("<Cell ss:StyleID=\"%1\"><Data ss:Type=\"DateTime\">%2</Data></Cell>")
                     .arg(cell.kind == Cell::Kind::Date ? QStringLiteral("data") : QStringLiteral("czas"),
                          cell.when.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
            break;
          case Cell::Kind::Text:
            x += QStringLiteral("<Cell><Data ss:Type=\"String\">%1</Data></Cell>").arg(xml(cell.text));
            break;
        }
      }
      x += QStringLiteral("</Row>\n");
    }
    x += QStringLiteral("  </Table>\n </Worksheet>\n");
  }
  x += QStringLiteral("</Workbook>\n");
  return save(path, x.toUtf8(), error);
}

// Each call makes new filter objects, so the PDF filter here is unsigned and has no title of its
// own until the caller sets them.
std::vector<std::shared_ptr<ExportFilter>> exportFilters() {
  return {std::make_shared<HtmlExportFilter>(), std::make_shared<XlsxExportFilter>(),
          std::make_shared<TextExportFilter>(), std::make_shared<RtfExportFilter>(),
          std::make_shared<PngExportFilter>(),  std::make_shared<PdfExportFilter>(),
          std::make_shared<XmlSpreadsheetExportFilter>()};
}

}  // namespace platform::report
