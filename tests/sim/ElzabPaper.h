#pragma once
#include <QList>
#include <QString>
#include <QStringList>

namespace sim {

// A receipt as a simulated Elzab printer keeps it. Amounts in grosze.
struct ElzabLine {
  QString name;
  QString rate;      // the bracketed rate description
  QString letter;    // the VAT letter, A to G
  QString quantity;  // as the printer shows it: "2", "2.5"
  QString unit;
  qint64 price = 0;
  qint64 value = 0;
};

struct ElzabPayment {
  QString name;
  int code = 0;  // the escape protocol's form code; the numbered one for the other protocol
  qint64 amount = 0;
};

struct ElzabReceipt {
  QList<ElzabLine> lines;
  QString nip;
  QStringList info;  // extra lines under the receipt
  QList<ElzabPayment> payments;
  qint64 total = 0;
};

// What a simulated printer has printed, as plain text; also appended to a file when set.
class PaperRoll {
 public:
  void setFile(const QString& path) { file_ = path; }
  void print(const QStringList& lines);
  QString text() const { return text_; }

  static QStringList receipt(const ElzabReceipt& r);
  static QString amount(qint64 grosze);

 private:
  QString file_;
  QString text_;
};

}  // namespace sim
