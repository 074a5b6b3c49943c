// The page file (".QRP") a user opens in the preview: read, its texts searched and dumped,
// its first pages painted, and written again.
#include "fuzz/FuzzSupport.h"
#include "platform/report/PageFile.h"

#include <cstdlib>

using namespace platform::report;

OSTRELIA_FUZZ_SET_UP(true)

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::optional<Document> d = decodePages(fuzzsupport::bytes(data, size));
  if (!d) return 0;
  d->dump();
  d->find(QStringLiteral("Razem"));
  for (int page = 0; page < std::min(d->pageCount(), 2); ++page) renderPage(*d, page, 4);
  // What was read is written again as a file that reads back whole.
  const std::optional<Document> again = decodePages(encodePages(*d));
  if (!again || again->pageCount() != d->pageCount() || again->fonts.size() != d->fonts.size()) std::abort();
  return 0;
}
