#pragma once
// What every fuzz target shares: a private folder for settings, locks and data, a Qt
// application object, and the input cut into the replies a device gives in turn.

#include <QByteArray>
#include <QList>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace fuzzsupport {

// The mark between two replies in an input: a device's replies, one per request.
inline constexpr char kSeparator[] = "~|~";

// Call once from LLVMFuzzerInitialize: HOME, XDG folders, registries, locks and the
// program folder in a fresh temporary folder (removed at exit), Qt offscreen, and a
// QCoreApplication (a QGuiApplication for targets that paint).
void setUpProcess(int* argc, char*** argv, bool gui = false);
// The process's temporary folder.
QString root();

QByteArray bytes(const uint8_t* data, size_t size);
// The input's replies, split at kSeparator.
QList<QByteArray> replies(const uint8_t* data, size_t size);
QByteArray joinReplies(const QList<QByteArray>& replies);

}  // namespace fuzzsupport

// A target's LLVMFuzzerInitialize when setting up the process is all it needs.
#define OSTRELIA_FUZZ_SET_UP(gui)                                \
  extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) { \
    fuzzsupport::setUpProcess(argc, argv, gui);                  \
    return 0;                                                    \
  }
