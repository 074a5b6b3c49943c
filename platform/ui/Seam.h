#pragma once
// One replaceable implementation per interface: forms ask Seam<I>::current() for the
// question dialog, a login, a chooser...; the program installs the real window at
// start-up and a test installs a scripted one for the length of a scope.

#include <cstddef>
#include <functional>
#include <mutex>
#include <vector>

namespace platform::ui {

namespace detail {
// Every seam installed at least once: how to read its implementation back as a restorer,
// and how to empty it.
struct SeamSlots {
  std::mutex m;
  std::vector<std::function<std::function<void()>()>> save;
  std::vector<std::function<void()>> clear;
};
inline SeamSlots& seamSlots() {
  static SeamSlots s;
  return s;
}
}  // namespace detail

// What every seam holds now, to be put back later: a seam first installed after this goes
// back to none. A test keeps one for the length of a case, so no window or chooser a case
// installed (the program's start installs the real ones) answers in the next.
class SeamsState {
 public:
  SeamsState() {
    detail::SeamSlots& s = detail::seamSlots();
    std::lock_guard lock(s.m);
    for (const auto& save : s.save) restore_.push_back(save());
  }
  void restore() const {
    detail::SeamSlots& s = detail::seamSlots();
    std::lock_guard lock(s.m);
    for (std::size_t i = 0; i < s.clear.size(); ++i) {
      if (i < restore_.size()) restore_[i]();
      else s.clear[i]();
    }
  }

 private:
  std::vector<std::function<void()>> restore_;
};

template <class Interface>
class Seam {
 public:
  // The installed implementation, or nullptr when none is installed.
  static Interface* current() { return slot(); }
  // Installs impl (nullptr removes it) and returns the one it replaced.
  static Interface* install(Interface* impl) {
    [[maybe_unused]] static const bool known = [] {
      detail::SeamSlots& s = detail::seamSlots();
      std::lock_guard lock(s.m);
      s.save.push_back([] {
        Interface* now = slot();
        return std::function<void()>([now] { slot() = now; });
      });
      s.clear.push_back([] { slot() = nullptr; });
      return true;
    }();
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
