/*
 * The usable screen area comes from a test's override when one is set, else from the primary
 * screen, else from a fixed 1024x768. The scoped setter saves whether an override existed and its
 * value, and puts back exactly that.
 */
#include "platform/ui/ScreenMetrics.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <optional>

namespace platform::ui {
namespace {

std::optional<QRect>& override() {
  static std::optional<QRect> area;
  return area;
}

}  // namespace

QRect ScreenMetrics::available() {
  if (override()) return *override();
  if (QScreen* s = QGuiApplication::primaryScreen()) return s->availableGeometry();
  return QRect(0, 0, 1024, 768);
}

void ScreenMetrics::set(const QRect& area) { override() = area; }

void ScreenMetrics::reset() { override().reset(); }

ScopedScreenMetrics::ScopedScreenMetrics(const QRect& area)
    : hadValue_(override().has_value()), previous_(override().value_or(QRect())) {
  ScreenMetrics::set(area);
}

ScopedScreenMetrics::~ScopedScreenMetrics() {
  if (hadValue_)
    ScreenMetrics::set(previous_);
  else
    ScreenMetrics::reset();
}

void centreOnScreen(QWidget* window) {
  if (!window) return;
  const QRect area = ScreenMetrics::available();
  // A window that is not yet shown may have no valid frame size, so its size hint is centred
  // instead.
  const QSize size = window->frameGeometry().size().isValid() ? window->size() : window->sizeHint();
  window->move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
}

}  // namespace platform::ui
