#pragma once
#include <QString>
#include <QStringList>
#include <optional>

namespace platform::settings {

// The Windows registry as the programs use it, kept in an INI file: one section per key
// path ("Software\BRIMAL\Ostrelia\Sprzedaz"), one line per named value, every value a
// string. Key paths and value names are compared without regard to case and keep the
// spelling they were first written with. A file is parsed once and again only after it
// changed (by this process or another); each write is a locked read-modify-write, so
// several processes can share one file.
class Registry final {
 public:
  enum class Root { CurrentUser, LocalMachine };

  // The current user's file is written private to the user (0600, its folder 0700).
  explicit Registry(Root root);
  // A registry kept in the given file.
  static Registry atFile(const QString& file);

  const QString& file() const { return file_; }

  bool keyExists(const QString& key) const;
  bool createKey(const QString& key);
  std::optional<QString> readValue(const QString& key, const QString& name) const;
  // Creates the key when missing.
  bool writeValue(const QString& key, const QString& name, const QString& value);
  bool deleteValue(const QString& key, const QString& name);
  // Removes the key with all its subkeys.
  bool deleteKey(const QString& key);
  QStringList valueNames(const QString& key) const;
  // Names of the direct subkeys.
  QStringList subkeys(const QString& key) const;

  // "a\\b\" + "c" → "a\b\c": separators collapsed, no leading or trailing one.
  static QString normalizeKey(const QString& key);
  static QString joinKey(const QString& key, const QString& sub);

 private:
  explicit Registry(QString file) : file_(std::move(file)) {}
  QString file_;
  // The user's own file holds terminal keys and the mail password: 0600 in a 0700 folder.
  bool private_ = false;
};

}  // namespace platform::settings
