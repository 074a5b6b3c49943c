#include "reports/podglad_wydruku_eksport.h"

#include "platform/core/DesktopOpen.h"

#include <QLocale>
#include <QWidget>

using platform::db::Variant;

namespace {

bool otworz_na_pulpicie(const QString& plik) { return platform::desktop::openFile(plik); }

std::function<bool(const QString&)>& otwieranie() {
  static std::function<bool(const QString&)> f = otworz_na_pulpicie;
  return f;
}

QString liczba(double v, const QLocale& l) {
  QString s = QString::number(v, 'g', 15);
  if (s.contains(QLatin1Char('e'))) s = QString::number(v, 'f', 4);
  return s.replace(QLatin1Char('.'), l.decimalPoint());
}

// The value as the system's formats show it (the report's own formats are the program's).
QString tekst(const Variant& v, const QLocale& l) {
  switch (v.type()) {
    case Variant::Type::Unassigned:
    case Variant::Type::Null:
      return {};
    case Variant::Type::Integer:
      return QString::number(v.toInt64());
    case Variant::Type::Currency:
    case Variant::Type::Double:
      return liczba(v.toDouble(), l);
    case Variant::Type::Date:
      return l.toString(v.toDate(), QLocale::ShortFormat);
    // Short formats: the long ones carry a time zone no spreadsheet reads as a time.
    case Variant::Type::Time:
      return l.toString(v.toTime(), QLocale::ShortFormat);
    case Variant::Type::DateTime: {
      const QDateTime t = v.toDateTime();
      const QString data = l.toString(t.date(), QLocale::ShortFormat);
      return t.time() == QTime(0, 0) ? data : data + QLatin1Char(' ') + l.toString(t.time(), QLocale::ShortFormat);
    }
    default:
      return v.toString();
  }
}

bool binarna(const platform::report::RowSet& dane, int kolumna) {
  for (const auto& w : dane.rows)
    if (kolumna < int(w.size()) && w[size_t(kolumna)].type() == Variant::Type::Bytes) return true;
  return false;
}

}  // namespace

QString SafeFileName(const QString& tytul) {
  QString s = tytul;
  s.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
  s.replace(QStringLiteral("\n\r"), QStringLiteral(" "));
  s.replace(QLatin1Char('\r'), QLatin1Char(' '));
  s.replace(QLatin1Char('\n'), QLatin1Char(' '));
  for (QChar c : QStringLiteral("\\/:*?\"<>|")) s.replace(c, QLatin1Char('_'));
  s.remove(QChar(0));
  while (s.startsWith(QLatin1Char('.'))) s.remove(0, 1);
  // A name of more than 255 bytes cannot be made: the end (its extension) is kept.
  while (s.toUtf8().size() > 200) {
    const int kropka = s.lastIndexOf(QLatin1Char('.'));
    const int wytnij = kropka > 0 && s.size() - kropka <= 10 ? kropka - 1 : s.size() - 1;
    s.remove(wytnij, 1);
  }
  return s;
}

QString nazwa_pliku(const QString& tytul) {
  QString s = SafeFileName(tytul);
  while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' '))) s.chop(1);
  return s;
}

QString CsvQuote(const QString& wartosc, bool wymuszony) {
  const bool cudzyslow = wymuszony || wartosc.startsWith(QLatin1Char('=')) || wartosc.startsWith(QLatin1Char('-')) ||
                         wartosc.contains(QLatin1Char(';')) || wartosc.contains(QLatin1Char('"')) ||
                         wartosc.contains(QLatin1Char('\r')) || wartosc.contains(QLatin1Char('\n'));
  if (!cudzyslow) return wartosc;
  QString s = wartosc;
  s.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return QLatin1Char('"') + s + QLatin1Char('"');
}

void CsvAddDataSet(QStringList& linie, const platform::report::RowSet& dane) {
  if (dane.rows.empty()) return;
  if (!linie.isEmpty()) linie << QString();
  const QLocale l = QLocale::system();
  std::vector<int> kolumny;
  QString naglowek;
  for (int k = 0; k < dane.columns.size(); ++k) {
    if (binarna(dane, k)) continue;
    kolumny.push_back(k);
    naglowek += CsvQuote(dane.columns[k], true) + QLatin1Char(';');
  }
  linie << naglowek;
  for (const auto& w : dane.rows) {
    QString linia;
    for (int k : kolumny) linia += CsvQuote(k < int(w.size()) ? tekst(w[size_t(k)], l) : QString(), false) + QLatin1Char(';');
    linie << linia;
  }
}

bool SendMapiMail(QWidget*, const QString& temat, const QString& tresc, const QStringList& pliki,
                  const QString& odbiorca) {
  const auto program = platform::desktop::mailProgram();
  return program && platform::desktop::composeMail(*program, temat, tresc, pliki, odbiorca);
}

bool jest_program_pocztowy() { return platform::desktop::mailProgram().has_value(); }

void ustaw_otwieranie_plikow(std::function<bool(const QString&)> otworz) {
  otwieranie() = otworz ? std::move(otworz) : otworz_na_pulpicie;
}

bool otworz_plik(const QString& plik) { return otwieranie()(plik); }
