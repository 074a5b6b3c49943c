#pragma once
// Lets a window paint while an operation runs, without letting the operator start
// another one: timers, paints and other non-input events are processed; keyboard, mouse
// and touch input waits until the operation returns to the event loop.

class QWidget;

namespace platform::ui {

// Processes pending non-input events once. Input already queued, from the window system
// or posted, is held back and delivered afterwards, in order, through the event loop.
// Input for `accepting` (a window of the wait itself, e.g. its cancel button) is let through.
void processNonInputEvents(const QWidget* accepting = nullptr);

// Keeps the screen alive for about ms while a wait shows no window: processes non-input
// events once, then sleeps for at most a short slice, so the wait notices its end soon.
void keepScreenAlive(int ms);

}  // namespace platform::ui
