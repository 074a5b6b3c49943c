// The RFID card reader's bytes: cut into frames as they come off the line, each frame made
// the card code the windows look up.
#include "common/helpers/funkcje_szyfry.h"
#include "fuzz/FuzzSupport.h"
#include "platform/io/SerialFrameReader.h"

#include <cstdlib>

OSTRELIA_FUZZ_SET_UP(false)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  platform::io::SerialFrameReader reader;
  qsizetype fed = 0, framed = 0;
  QObject::connect(&reader, &platform::io::SerialFrameReader::frameReceived, [&](const QByteArray& frame) {
    // A frame is never empty nor longer than the reader's limit, and holds only bytes it was fed.
    if (frame.isEmpty() || frame.size() > platform::io::SerialFrameReader::kMaxFrame) std::abort();
    framed += frame.size();
    if (framed > fed) std::abort();
    oczysc_kod_karty(frame);
  });
  // Each piece arrives in one read, as the port hands them over.
  for (const QByteArray& piece : fuzzsupport::replies(data, size)) {
    fed += piece.size();
    reader.feed(piece);
  }
  return 0;
}
