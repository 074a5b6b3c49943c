/*
 * Turns report rows into semicolon-separated CSV lines with values in the program's fixed format,
 * makes file names from titles, and decides whether a save path is hidden or lies in one of the
 * program's own folders. The save check resolves folder links before comparing with the list from
 * miejsca_programu, so a path reached through a link is judged by where it really lands. Opening a
 * saved file goes through one replaceable function object kept in a function-local static:
 * ustaw_otwieranie_plikow assigns it and otworz_plik calls it. E-mail is handed to the desktop's
 * mail program when one is found.
 */
#include "reports/podglad_wydruku_eksport.h"

#include "platform/core/DesktopOpen.h"
#include "platform/core/Paths.h"
#include "platform/report/FileErrors.h"

#include <QDir>
#include <QFileInfo>

#include <QWidget>

using platform::db::Variant;

namespace {

bool otworz_na_pulpicie(const QString& plik) { return platform::desktop::openFile(plik); }

// The hook lives in a function-local static, so it exists before first use;
// ustaw_otwieranie_plikow assigns into it and every later otworz_plik call sees that replacement
// until it is set again.
std::function<bool(const QString&)>& otwieranie() {
  static std::function<bool(const QString&)> f = otworz_na_pulpicie;
  return f;
}

// Up to 15 significant digits, so 0.1 stays "0.1". A value the 'g' form would write with an
// exponent (1e20 gives "1e+20") is written fixed with four decimals instead. The point then
// becomes a comma, so 2.5 gives "2,5".
QString liczba(double v) {
  QString s = QString::number(v, 'g', 15);
  if (s.contains(QLatin1Char('e'))) s = QString::number(v, 'f', 4);
  return s.replace(QLatin1Char('.'), QLatin1Char(','));
}

// The value as the program shows it, whatever the locale it runs under: numbers with the
// decimal comma (amounts with two decimals), dates and times as Polish writes them.
QString tekst(const Variant& v) {
  const QString data = QStringLiteral("dd.MM.yyyy");
  const QString czas = QStringLiteral("HH:mm:ss");
  switch (v.type()) {
    case Variant::Type::Unassigned:
    case Variant::Type::Null:
      return {};
    case Variant::Type::Integer:
      return QString::number(v.toInt64());
    // Trailing zeros are chopped only while more than two digits follow the comma: "12,3400"
    // becomes "12,34", and "12,3450" becomes "12,345".
    case Variant::Type::Currency: {
      // Two decimals, more only for a quantity that has them.
      QString s = v.toCurrency().toString(4, QLatin1Char(','));
      while (s.endsWith(QLatin1Char('0')) && s.size() - s.indexOf(QLatin1Char(',')) > 3) s.chop(1);
      return s;
    }
    case Variant::Type::Double:
      return liczba(v.toDouble());
    case Variant::Type::Date:
      return v.toDate().toString(data);
    // No zone: a spreadsheet would not read it as a time.
    case Variant::Type::Time:
      return v.toTime().toString(czas);
    // A value at exactly midnight is shown as the date alone, so a date stored as a date-time does
    // not gain " 00:00:00".
    case Variant::Type::DateTime: {
      const QDateTime t = v.toDateTime();
      return t.time() == QTime(0, 0) ? t.date().toString(data) : t.date().toString(data) + QLatin1Char(' ') + t.time().toString(czas);
    }
    // Every other type, text included, goes through the variant's own conversion.
    default:
      return v.toString();
  }
}

// True when any row holds bytes in that column, so one such row is enough to drop the column from
// the CSV; rows shorter than the column are passed over.
bool binarna(const platform::report::RowSet& dane, int kolumna) {
  for (const auto& w : dane.rows)
    if (kolumna < int(w.size()) && w[size_t(kolumna)].type() == Variant::Type::Bytes) return true;
  return false;
}

}  // namespace

QString SafeFileName(const QString& tytul) {
  QString s = tytul;
  // The two-character pairs are replaced before the single characters, so each CR LF or LF CR pair
  // becomes one blank rather than two.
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
    // A dot within the last ten characters is taken as the extension, and the character just
    // before it is removed; otherwise the last character is. A 250-byte "raport…pdf" loses
    // characters in front of ".pdf" one at a time until its UTF-8 form is at most 200 bytes.
    // Multi-byte letters count for more than one byte.
    const int wytnij = kropka > 0 && s.size() - kropka <= 10 ? kropka - 1 : s.size() - 1;
    s.remove(wytnij, 1);
  }
  return s;
}

// Each folder is listed both as its cleaned absolute path and, when it exists, as its canonical
// path, so either spelling matches. The registry and certificate entries contribute the folders
// that hold them.
QStringList miejsca_programu() {
  namespace paths = platform::paths;
  QStringList miejsca;
  for (const QString& m : {paths::userDataFolder(), QFileInfo(paths::certificateFolder()).absolutePath(),
                           QFileInfo(paths::userRegistryFile()).absolutePath(),
                           QFileInfo(paths::machineRegistryFile()).absolutePath(), paths::programFolder(),
                           paths::userRuntimeFolder(), paths::lockFolder()}) {
    // QDir with an empty path means the current folder, which would otherwise be listed.
    if (m.isEmpty()) continue;
    miejsca << QDir::cleanPath(QDir(m).absolutePath());
    // Reached through a link too.
    const QString prawdziwe = QFileInfo(m).canonicalFilePath();
    if (!prawdziwe.isEmpty()) miejsca << prawdziwe;
  }
  miejsca.removeDuplicates();
  return miejsca;
}

namespace {

// The match needs a '/' after the folder, so "/data/app" covers "/data/app/x" but not
// "/data/apple".
bool w_miejscu(const QString& sciezka, const QStringList& miejsca) {
  for (const QString& m : miejsca)
    if (sciezka == m || sciezka.startsWith(m.endsWith(QLatin1Char('/')) ? m : m + QLatin1Char('/'))) return true;
  return false;
}

// Any component starting with a dot counts: "/home/u/.config/x.csv" is hidden, "/home/u/a.b/x.csv"
// is not.
bool ukryta(const QString& sciezka) {
  for (const QString& czesc : sciezka.split(QLatin1Char('/'), Qt::SkipEmptyParts))
    if (czesc.startsWith(QLatin1Char('.'))) return true;
  return false;
}

// The path with the links of its folders resolved, as far as they exist.
QString prawdziwa(const QString& sciezka) {
  // Walks up until some ancestor exists, canonicalises it and appends the missing rest unchanged.
  // For "/link/new/f", where only "/link" exists and points to "/real", the result is
  // "/real/new/f". An empty canonicalFilePath marks a part that does not exist yet.
  QString przed = QDir::cleanPath(QDir(sciezka).absolutePath());
  QString reszta;
  while (!przed.isEmpty() && przed != QLatin1String("/")) {
    const QString c = QFileInfo(przed).canonicalFilePath();
    if (!c.isEmpty()) return QDir::cleanPath(c + reszta);
    reszta.prepend(QLatin1Char('/') + QFileInfo(przed).fileName());
    przed = QFileInfo(przed).absolutePath();
  }
  return QDir::cleanPath(QDir(sciezka).absolutePath());
}

}  // namespace

bool miejsce_zastrzezone(const QString& sciezka, const QStringList& miejsca) {
  // Both the typed path and the one with its folder's links resolved are tested for hidden parts
  // and program folders, so either way of reaching a protected place refuses.
  const QString czysta = QDir::cleanPath(QDir(sciezka).absolutePath());
  // The file itself is replaced, never written through: its folder is what counts.
  const QFileInfo plik(czysta);
  const QString gdzie = prawdziwa(plik.absolutePath()) + QLatin1Char('/') + plik.fileName();
  // A folder is gone into, through its link too.
  const QString folder = plik.isDir() ? plik.canonicalFilePath() : QString();
  return ukryta(czysta) || ukryta(gdzie) || w_miejscu(czysta, miejsca) || w_miejscu(gdzie, miejsca) ||
         (!folder.isEmpty() && (ukryta(folder) || w_miejscu(folder, miejsca)));
}

// The program-place test comes first. Only outside those places is the platform's writability
// check asked, and an empty reason from it means the file may be written.
QString odmowa_zapisu(const QString& plik) {
  QString powod;
  if (miejsce_zastrzezone(plik))
    powod = QStringLiteral("to miejsce jest ukryte albo należy do programu (jego dane, ustawienia lub pliki)");
  else
    powod = platform::report::writeDenied(plik);
  if (powod.isEmpty()) return {};
  return QStringLiteral("Nie można zapisać pliku %1: %2.\r\nWybierz inny folder, np. Dokumenty.")
      .arg(QDir::toNativeSeparators(plik), powod);
}

// Trailing dots and blanks are stripped so that appending an extension gives "Raport.csv" for the
// title "Raport.", not "Raport..csv".
QString nazwa_pliku(const QString& tytul) {
  QString s = SafeFileName(tytul);
  while (s.endsWith(QLatin1Char('.')) || s.endsWith(QLatin1Char(' '))) s.chop(1);
  return s;
}

// A value that needs no quoting is returned as it is. Otherwise inner quotes are doubled inside
// the outer ones: -5 becomes "-5" in quotes, and a"b becomes "a""b" in quotes.
QString CsvQuote(const QString& wartosc, bool wymuszony) {
  const bool cudzyslow = wymuszony || wartosc.startsWith(QLatin1Char('=')) || wartosc.startsWith(QLatin1Char('-')) ||
                         wartosc.contains(QLatin1Char(';')) || wartosc.contains(QLatin1Char('"')) ||
                         wartosc.contains(QLatin1Char('\r')) || wartosc.contains(QLatin1Char('\n'));
  if (!cudzyslow) return wartosc;
  QString s = wartosc;
  s.replace(QStringLiteral("\""), QStringLiteral("\"\""));
  return QLatin1Char('"') + s + QLatin1Char('"');
}

// An empty row set adds nothing, not even a header. The indexes kept in kolumny make every row
// skip the same binary columns as the header, and a short row gets empty cells, so each line has
// the same count of ';'. Header names are always quoted.
void CsvAddDataSet(QStringList& linie, const platform::report::RowSet& dane) {
  if (dane.rows.empty()) return;
  if (!linie.isEmpty()) linie << QString();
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
    for (int k : kolumny) linia += CsvQuote(k < int(w.size()) ? tekst(w[size_t(k)]) : QString(), false) + QLatin1Char(';');
    linie << linia;
  }
}

bool SendMapiMail(QWidget*, const QString& temat, const QString& tresc, const QStringList& pliki,
                  const QString& odbiorca) {
  // When no mail program is found, false is returned without composing anything.
  const auto program = platform::desktop::mailProgram();
  return program && platform::desktop::composeMail(*program, temat, tresc, pliki, odbiorca);
}

bool jest_program_pocztowy() { return platform::desktop::mailProgram().has_value(); }

void ustaw_otwieranie_plikow(std::function<bool(const QString&)> otworz) {
  // An empty function puts the desktop opener back, so otworz_plik never calls an empty
  // std::function.
  otwieranie() = otworz ? std::move(otworz) : otworz_na_pulpicie;
}

bool otworz_plik(const QString& plik) { return otwieranie()(plik); }
