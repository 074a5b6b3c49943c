#pragma once
// Update archives (zip, tar, gzip, bzip2 and the like) unpacked with libarchive. No
// entry may land outside the target folder: absolute names, "..", links leading out
// and paths through links are refused, as is anything larger than the size limit.

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>

namespace qnv {

class ArchiveUnpacker final {
 public:
  // Every entry of every archive together may not exceed this many bytes.
  static constexpr qint64 kDefaultLimitBytes = qint64(8) << 30;

  explicit ArchiveUnpacker(const std::atomic<bool>* stop = nullptr, qint64 limitBytes = kDefaultLimitBytes)
      : stop_(stop), limit_(limitBytes) {}

  // Opens an archive; raises std::runtime_error when it cannot be read.
  void Open(const QString& archive);
  void Close();
  // The names of its first two entries at most ("\" read as "/"): enough to tell a
  // container of one item.
  const QStringList& Items() const { return items_; }
  // The bytes its files take once unpacked, as their headers say (a size not given
  // counts as nothing).
  qint64 UnpackedSize() const;
  // Extracts one entry as the file target.
  void ExtractItem(const QString& item, const QString& target);
  // Extracts every entry under folder. onItem is told each entry's name before it is
  // written, so a failure can name it. Raises on the first refused or failed entry.
  void ExtractAll(const QString& folder, const std::function<void(const QString&)>& onItem = {});

 private:
  QString archive_;
  QStringList items_;
  const std::atomic<bool>* stop_;
  qint64 limit_;
};

// The entry name made safe to join to a folder, or an empty text when it is not
// (absolute, with "..", with a control character, or empty).
QString SafeEntryName(const QString& name);

}  // namespace qnv
