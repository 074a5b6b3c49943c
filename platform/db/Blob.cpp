/*
 * Writes and reads blob contents whole. Each call starts the transaction if it is inactive, then
 * does its server work inside fb::onServer on the transaction's attachment, copying the id between
 * BlobId and ISC_QUAD with memcpy. The text variants only add encoding and decoding through the
 * attachment's connection character set.
 */
#include "platform/db/Blob.h"

#include "platform/db/FirebirdApi.h"
#include "platform/db/Transaction.h"

#include <algorithm>
#include <cstring>

namespace platform::db {

using namespace Firebird;

// The memcpy copies in both directions rely on this to move the id unchanged.
static_assert(sizeof(BlobId) == sizeof(ISC_QUAD));

BlobId Blob::create(Transaction& transaction, const QByteArray& bytes) {
  transaction.startIfInactive();
  ISC_QUAD quad{};
  fb::onServer(*transaction.attachment(), [&] {
    fb::Status st;
    IBlob* b = transaction.attachment()->handle()->createBlob(&st, transaction.handle(), &quad, 0, nullptr);
    try {
      // Segments are limited to 64 kB.
      for (qsizetype off = 0; off < bytes.size(); off += 32768) {
        // A 70000-byte array, for example, goes as segments of 32768, 32768 and 4464 bytes; an
        // empty array writes no segment.
        const auto n = static_cast<unsigned>(std::min<qsizetype>(32768, bytes.size() - off));
        b->putSegment(&st, n, bytes.constData() + off);
      }
      b->close(&st);  // releases on success
    } catch (...) {
      // A blob that was left open is cancelled; when even that fails, its interface is released
      // instead.
      try {
        fb::Status st2;
        b->cancel(&st2);
      } catch (const FbException&) {
        b->release();
      }
      throw;
    }
  });
  BlobId id;
  std::memcpy(static_cast<void*>(&id), &quad, sizeof id);
  return id;
}

QByteArray Blob::read(Transaction& transaction, BlobId id) {
  transaction.startIfInactive();
  ISC_QUAD quad;
  std::memcpy(&quad, &id, sizeof quad);
  QByteArray out;
  fb::onServer(*transaction.attachment(), [&] {
    fb::Status st;
    IBlob* b = transaction.attachment()->handle()->openBlob(&st, transaction.handle(), &quad, 0, nullptr);
    try {
      char segment[32768];
      for (;;) {
        unsigned got = 0;
        const int rc = b->getSegment(&st, sizeof segment, segment, &got);
        // RESULT_OK and RESULT_SEGMENT both deliver got bytes; any other result, such as the end
        // of the blob, ends the loop.
        if (rc != IStatus::RESULT_OK && rc != IStatus::RESULT_SEGMENT) break;
        out.append(segment, got);
      }
      b->close(&st);
    } catch (...) {
      b->release();
      throw;
    }
  });
  return out;
}

BlobId Blob::createText(Transaction& transaction, const QString& text) {
  transaction.startIfInactive();
  return create(transaction, transaction.attachment()->encode(text));
}

QString Blob::readText(Transaction& transaction, BlobId id) {
  const QByteArray b = read(transaction, id);
  return transaction.attachment()->decode(b.constData(), static_cast<std::size_t>(b.size()));
}

}  // namespace platform::db
