#pragma once
#include <QString>
#include <QStringList>
#include <vector>

namespace platform::settings {

// An INI file read and written the way the programs' own files are: section and key
// names without regard to case, values taken whole (never split at commas, only the
// spaces around them trimmed), the encoding kept as found (UTF-8, else CP1250), line
// endings and untouched lines kept, and the file saved whole through a temporary file
// and a rename, so a crash never leaves half a file.
class IniFile final {
 public:
  enum class Encoding { Utf8, Utf8WithBom, Cp1250 };

  // Reads the file when it exists; a missing file is an empty one.
  explicit IniFile(QString path);

  const QString& path() const { return path_; }
  Encoding encoding() const { return encoding_; }
  // Encoding for a file that did not exist yet (UTF-8 unless set).
  void setEncoding(Encoding e) { encoding_ = e; }
  // A private file (it may hold keys and passwords) is saved 0600 in a folder made 0700.
  void setPrivate(bool p) { private_ = p; }

  QString readString(const QString& section, const QString& key, const QString& def = {}) const;
  int readInteger(const QString& section, const QString& key, int def) const;
  // "1"/"0" as written by the programs; any other integer reads as true unless 0.
  bool readBool(const QString& section, const QString& key, bool def) const;

  void writeString(const QString& section, const QString& key, const QString& value);
  void writeInteger(const QString& section, const QString& key, int value);
  void writeBool(const QString& section, const QString& key, bool value);

  // Adds an empty section when it is missing.
  void addSection(const QString& section);
  bool sectionExists(const QString& section) const;
  bool valueExists(const QString& section, const QString& key) const;
  QStringList sections() const;
  QStringList keys(const QString& section) const;
  void deleteKey(const QString& section, const QString& key);
  void eraseSection(const QString& section);

  bool isModified() const { return modified_; }
  // Writes the whole file atomically; false (and the file untouched) on failure or when a
  // value cannot be held by the file's encoding.
  bool save();
  // Re-reads the file, dropping unsaved changes.
  void reload();

 private:
  struct Line {
    enum Kind { Section, Entry, Other } kind = Other;
    QString text;     // the line as found (kept when untouched)
    QString name;     // section or key name as spelled in the file
    QString value;    // entry value, trimmed
    bool dirty = false;
  };

  int findSection(const QString& section) const;
  int findEntry(int sectionLine, const QString& key) const;
  int sectionEnd(int sectionLine) const;

  QString path_;
  bool private_ = false;
  Encoding encoding_ = Encoding::Utf8;
  QString newline_ = QStringLiteral("\n");
  bool endsWithNewline_ = true;
  std::vector<Line> lines_;
  bool modified_ = false;
};

}  // namespace platform::settings
