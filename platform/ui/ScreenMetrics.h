#pragma once
// The screen the touch forms lay themselves out on. Some layouts depend on its width, so a
// test can set it instead of depending on the offscreen platform's default screen.

#include <QRect>

class QWidget;

namespace platform::ui {

class ScreenMetrics {
 public:
  // The usable area: what a test set, else the primary screen's available geometry.
  static QRect available();
  static int width() { return available().width(); }
  static int height() { return available().height(); }

  static void set(const QRect& area);
  static void reset();
};

// Sets a test's screen area for the lifetime of this object.
class ScopedScreenMetrics {
 public:
  explicit ScopedScreenMetrics(const QRect& area);
  ~ScopedScreenMetrics();
  ScopedScreenMetrics(const ScopedScreenMetrics&) = delete;
  ScopedScreenMetrics& operator=(const ScopedScreenMetrics&) = delete;

 private:
  bool hadValue_;
  QRect previous_;
};

// Moves a top-level window to the centre of the usable area.
void centreOnScreen(QWidget* window);

}  // namespace platform::ui
