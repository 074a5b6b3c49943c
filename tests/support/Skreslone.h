#pragma once
// What a printout shows struck out, as the kitchen reads an earlier order.

#include "platform/report/Page.h"

#include <QStringList>

namespace testenv {

// The texts printed struck out, in page order.
inline QStringList skreslone(const platform::report::Document& d) {
  QStringList t;
  for (const platform::report::Page& p : d.pages)
    for (const platform::report::PageOp& op : p.ops)
      if (op.kind == platform::report::PageOp::Kind::Text && d.fonts[static_cast<size_t>(op.font)].strikeOut) t << op.text;
  return t;
}

}  // namespace testenv
