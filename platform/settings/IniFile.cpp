/*
 * Keeps an INI file as a list of lines, each with its original text, so lines that are never
 * touched are written back unchanged. reload decodes the bytes, notes the newline style and
 * whether the file ends in a newline, and sorts each line into section, entry or other. Lookups
 * scan the list: a section runs from its header to the next header, and names compare without
 * regard to case. Writers edit or insert lines and set modified_, and save encodes the joined text
 * as it was found and replaces the file through QSaveFile.
 */
#include "platform/settings/IniFile.h"

#include "platform/core/Cp1250.h"
#include "platform/core/Paths.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QDir>

namespace platform::settings {
namespace {

bool sameName(const QString& a, const QString& b) {
  return a.compare(b, Qt::CaseInsensitive) == 0;
}

}  // namespace

IniFile::IniFile(QString path) : path_(std::move(path)) { reload(); }

void IniFile::reload() {
  lines_.clear();
  modified_ = false;
  QFile f(path_);
  if (!f.open(QIODevice::ReadOnly)) return;
  QByteArray bytes = f.readAll();

  QString text;
  // A UTF-8 byte order mark is stripped from the text and remembered, so save writes it back.
  if (bytes.startsWith("\xEF\xBB\xBF")) {
    encoding_ = Encoding::Utf8WithBom;
    text = QString::fromUtf8(bytes.mid(3));
  } else {
    // A stateless decoder reports invalid UTF-8 through hasError once the whole buffer is decoded;
    // pure ASCII passes and is taken as Utf8, and only bytes that are not valid UTF-8 fall back to
    // CP1250.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    text = utf8.decode(bytes);
    if (utf8.hasError()) {
      encoding_ = Encoding::Cp1250;
      text = cp1250::decode(bytes);
    } else {
      encoding_ = Encoding::Utf8;
    }
  }

  // One CRLF anywhere makes save end every line, kept or new, with CRLF.
  newline_ = text.contains(QLatin1String("\r\n")) ? QStringLiteral("\r\n") : QStringLiteral("\n");
  endsWithNewline_ = text.isEmpty() || text.endsWith('\n');
  QStringList raw = text.split('\n');
  // Splitting "a\nb\n" gives "a", "b" and an empty last piece, which is dropped; empty text gives
  // one empty piece, also dropped, so no lines.
  if (endsWithNewline_ && !raw.isEmpty()) raw.removeLast();
  for (QString l : raw) {
    if (l.endsWith('\r')) l.chop(1);
    Line line;
    line.text = l;
    const QString t = l.trimmed();
    // A header such as "[ Main ]" gives the name Main, trimmed inside the brackets.
    if (t.startsWith('[') && t.endsWith(']')) {
      line.kind = Line::Section;
      line.name = t.mid(1, t.size() - 2).trimmed();
    } else if (!t.isEmpty() && !t.startsWith(';') && !t.startsWith('#') && t.contains('=')) {
      // Only the first '=' splits, so "a = b=c" gives name a and value "b=c".
      const int eq = t.indexOf('=');
      line.kind = Line::Entry;
      line.name = t.left(eq).trimmed();
      line.value = t.mid(eq + 1).trimmed();
    }
    lines_.push_back(std::move(line));
  }
}

int IniFile::findSection(const QString& section) const {
  for (size_t i = 0; i < lines_.size(); ++i)
    if (lines_[i].kind == Line::Section && sameName(lines_[i].name, section)) return int(i);
  return -1;
}

int IniFile::sectionEnd(int sectionLine) const {
  size_t i = size_t(sectionLine) + 1;
  while (i < lines_.size() && lines_[i].kind != Line::Section) ++i;
  return int(i);
}

int IniFile::findEntry(int sectionLine, const QString& key) const {
  // A missing section (-1 from findSection) is passed through, so callers can chain the two
  // lookups.
  if (sectionLine < 0) return -1;
  const int end = sectionEnd(sectionLine);
  for (int i = sectionLine + 1; i < end; ++i)
    if (lines_[i].kind == Line::Entry && sameName(lines_[i].name, key)) return i;
  return -1;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
  const int e = findEntry(findSection(section), key);
  return e < 0 ? def : lines_[e].value;
}

int IniFile::readInteger(const QString& section, const QString& key, int def) const {
  const int e = findEntry(findSection(section), key);
  if (e < 0) return def;
  QString v = lines_[e].value;
  bool ok = false;
  // A 0x prefix reads hex, so "0x1F" gives 31; a value that does not parse, such as "12abc" or an
  // empty one, yields def.
  int n = v.startsWith(QLatin1String("0x"), Qt::CaseInsensitive) ? v.mid(2).toInt(&ok, 16)
                                                                   : v.toInt(&ok, 10);
  return ok ? n : def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
  return readInteger(section, key, def ? 1 : 0) != 0;
}

void IniFile::addSection(const QString& section) {
  if (findSection(section) >= 0) return;
  // A blank line separates the new header from a last line that has text; an empty file, or one
  // already ending in a blank line, gets none.
  if (!lines_.empty() && !lines_.back().text.trimmed().isEmpty()) {
    Line blank;
    blank.dirty = true;
    lines_.push_back(blank);
  }
  Line head;
  head.kind = Line::Section;
  head.name = section;
  head.text = '[' + section + ']';
  head.dirty = true;
  lines_.push_back(head);
  modified_ = true;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
  int s = findSection(section);
  if (s < 0) {
    addSection(section);
    s = int(lines_.size()) - 1;
  }
  const int e = findEntry(s, key);
  if (e >= 0) {
    // Values read from the file are trimmed, so a new value with surrounding spaces never matches
    // and is always rewritten; an identical unpadded value leaves the file unmodified.
    if (lines_[e].value == value.trimmed() && lines_[e].value == value) return;
    lines_[e].value = value;
    lines_[e].text = lines_[e].name + '=' + value;
    lines_[e].dirty = true;
    modified_ = true;
    return;
  }
  // New keys go after the section's last entry, before its trailing blank lines.
  int at = sectionEnd(s);
  // Example: header at 0, entries at 1 and 2, a blank at 3 and the next header at 4: sectionEnd
  // gives 4, the loop backs up to 3, and the entry lands at 3.
  while (at - 1 > s && lines_[at - 1].kind == Line::Other && lines_[at - 1].text.trimmed().isEmpty())
    --at;
  Line entry;
  entry.kind = Line::Entry;
  entry.name = key;
  entry.value = value;
  entry.text = key + '=' + value;
  entry.dirty = true;
  lines_.insert(lines_.begin() + at, entry);
  modified_ = true;
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
  writeString(section, key, QString::number(value));
}

void IniFile::writeBool(const QString& section, const QString& key, bool value) {
  writeString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::sectionExists(const QString& section) const { return findSection(section) >= 0; }

bool IniFile::valueExists(const QString& section, const QString& key) const {
  return findEntry(findSection(section), key) >= 0;
}

QStringList IniFile::sections() const {
  QStringList out;
  for (const Line& l : lines_)
    if (l.kind == Line::Section) out << l.name;
  return out;
}

QStringList IniFile::keys(const QString& section) const {
  QStringList out;
  const int s = findSection(section);
  if (s < 0) return out;
  const int end = sectionEnd(s);
  for (int i = s + 1; i < end; ++i)
    if (lines_[i].kind == Line::Entry) out << lines_[i].name;
  return out;
}

void IniFile::deleteKey(const QString& section, const QString& key) {
  const int e = findEntry(findSection(section), key);
  if (e < 0) return;
  lines_.erase(lines_.begin() + e);
  modified_ = true;
}

void IniFile::eraseSection(const QString& section) {
  const int s = findSection(section);
  if (s < 0) return;
  lines_.erase(lines_.begin() + s, lines_.begin() + sectionEnd(s));
  modified_ = true;
}

bool IniFile::save() {
  QString text;
  for (size_t i = 0; i < lines_.size(); ++i) {
    text += lines_[i].text;
    // Every line but the last gets a newline; the last gets one only when the file ended with one
    // or has changed, so an untouched file without a final newline is written back without it.
    if (i + 1 < lines_.size() || endsWithNewline_ || modified_) text += newline_;
  }
  QByteArray bytes;
  switch (encoding_) {
    case Encoding::Utf8WithBom:
      bytes = "\xEF\xBB\xBF" + text.toUtf8();
      break;
    case Encoding::Utf8:
      bytes = text.toUtf8();
      break;
    case Encoding::Cp1250: {
      auto enc = cp1250::encode(text);
      // An empty result means some character has no CP1250 form; save then fails before touching
      // the file.
      if (!enc) return false;
      bytes = *enc;
      break;
    }
  }
  const QString folder = QFileInfo(path_).absolutePath();
  if (private_ && !QFileInfo::exists(folder)) {
    if (!paths::ensureFolder(folder, true)) return false;
  } else {
    QDir().mkpath(folder);
  }
  QSaveFile out(path_);
  if (!out.open(QIODevice::WriteOnly)) return false;
  // Set on the new file before a byte is written, whatever mode the old one had.
  if (private_ && !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
    out.cancelWriting();
    return false;
  }
  if (out.write(bytes) != bytes.size()) {
    out.cancelWriting();
    return false;
  }
  // On any failure modified_ stays set, so the changes remain pending.
  if (!out.commit()) return false;
  modified_ = false;
  return true;
}

}  // namespace platform::settings
