#pragma once
// One replaceable implementation per interface: forms ask Seam<I>::current() for the
// question dialog, a login, a chooser...; the program installs the real window at
// start-up and a test installs a scripted one for the length of a scope.

namespace platform::ui {

template <class Interface>
class Seam {
 public:
  // The installed implementation, or nullptr when none is installed.
  static Interface* current() { return slot(); }
  // Installs impl (nullptr removes it) and returns the one it replaced.
  static Interface* install(Interface* impl) {
    Interface* previous = slot();
    slot() = impl;
    return previous;
  }

 private:
  static Interface*& slot() {
    static Interface* instance = nullptr;
    return instance;
  }
};

// Installs an implementation for the lifetime of this object, then puts the previous back.
template <class Interface>
class ScopedSeam {
 public:
  explicit ScopedSeam(Interface& impl) : previous_(Seam<Interface>::install(&impl)) {}
  ~ScopedSeam() { Seam<Interface>::install(previous_); }
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;

 private:
  Interface* previous_;
};

}  // namespace platform::ui
