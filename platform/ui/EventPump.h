#pragma once
// Lets a window paint while an operation runs, without letting the operator start
// another one: timers, paints and other non-input events are processed; keyboard, mouse
// and touch input waits until the operation returns to the event loop.

class QWidget;

namespace platform::ui {

// Processes pending non-input events once. Input already queued, from the window system
// or posted, is held back and delivered afterwards, in order, through the event loop.
// Input for `accepting` (a window of the wait itself, e.g. its cancel button) is let through,
// and so is input for a modal window opened meanwhile, which would otherwise stand unanswerable.
void processNonInputEvents(const QWidget* accepting = nullptr);

// True while the screen's thread runs events inside a wait (a slow call, a lock, a card
// payment's slices): work that starts on its own (a timer's) comes back after the wait, so
// it neither opens a window the wait's held input could not reach nor lengthens the wait.
bool insideWait();

// Marks events run by hand inside a wait that lets input through (a card payment's slices).
class WaitSlice {
 public:
  WaitSlice();
  ~WaitSlice();
  WaitSlice(const WaitSlice&) = delete;
  WaitSlice& operator=(const WaitSlice&) = delete;
};

// Keeps the screen alive for about ms while a wait shows no window: processes non-input
// events once, then sleeps for at most a short slice, so the wait notices its end soon.
void keepScreenAlive(int ms);

}  // namespace platform::ui
