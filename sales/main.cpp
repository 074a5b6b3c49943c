#include <QApplication>
#include <QLabel>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel window(QStringLiteral("OstreliaPXD"));
  window.setObjectName(QStringLiteral("PXD_brimal"));
  window.resize(800, 600);
  window.show();
  return app.exec();
}
