#pragma once
// Base of the borderless touch dialogs: centred on the screen, modal results 1 (confirm)
// and 2 (cancel), and no push button acting as a default button, so Enter reaches the
// dialog's own key handling instead of clicking whatever button has the focus.

#include <QDialog>
#include <QFont>

namespace platform::ui {

class TouchDialog : public QDialog {
  Q_OBJECT

 public:
  static constexpr int Confirmed = 1;
  static constexpr int Cancelled = 2;

  explicit TouchDialog(QWidget* parent = nullptr);

  // Closing the window (or Escape) cancels, as the cancel picture does.
  void reject() override;

 protected:
  void showEvent(QShowEvent* event) override;
};

// The touch windows' Arial of this many pixels, bold unless told.
QFont touchFont(int pixels, bool bold = true);

}  // namespace platform::ui
