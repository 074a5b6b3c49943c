#pragma once
// The card reader of a window that chooses by card: the port is a child of the window named
// "SerialPortNG1", free whenever the window hides or goes; a card read while the window's
// message shows is dropped, so holding a card twice asks one question.

#include <QObject>
#include <QString>
#include <functional>

class QByteArray;
class QWidget;
namespace platform::io {
class SerialFrameReader;
}

class CzytnikOkna : public QObject {
 public:
  // Each card read while no message shows goes to przyjmij.
  CzytnikOkna(QWidget* okno, std::function<void(const QByteArray&)> przyjmij);
  ~CzytnikOkna() override;

  platform::io::SerialFrameReader* port() const { return port_; }
  // The reader named in the settings; the window works without it when it cannot open.
  void otworz();

  // A message of the window (of that size, or the usual one); cards read meanwhile are dropped.
  void informuj(const QString& tekst, int rozmiar);
  void informuj(const QString& tekst);

 protected:
  bool eventFilter(QObject* obiekt, QEvent* zdarzenie) override;

 private:
  platform::io::SerialFrameReader* port_;
  bool komunikat_ = false;
};
