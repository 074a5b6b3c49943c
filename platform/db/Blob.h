#pragma once
#include <QByteArray>
#include <QString>
#include <cstdint>

namespace platform::db {

class Transaction;

// The id of a stored blob (laid out as the server's ISC_QUAD).
struct BlobId {
  std::int32_t high = 0;
  std::uint32_t low = 0;
};

// Blob contents written and read whole, in a started transaction.
class Blob final {
 public:
  static BlobId create(Transaction& transaction, const QByteArray& bytes);
  static QByteArray read(Transaction& transaction, BlobId id);
  // Text in the connection character set (the server converts text blobs to and from it).
  static BlobId createText(Transaction& transaction, const QString& text);
  static QString readText(Transaction& transaction, BlobId id);
};

}  // namespace platform::db
