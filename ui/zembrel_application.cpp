#include "zembrel_application.h"

#include <QMessageBox>
#include <QString>

ZembrelApplication::ZembrelApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("zembrel"));
  // Lets a desktop match the window with its desktop entry and that entry's icon.
  setDesktopFileName(QStringLiteral("io.github.zembrel.Zembrel"));
}

bool ZembrelApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    showException(std::current_exception());
    return false;
  }
}

void ZembrelApplication::showException(const std::exception_ptr& error) {
  QString message;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    message = QString::fromLocal8Bit(e.what());
  } catch (...) {
    message = QStringLiteral("予期しないｴﾗｰが発生しました");
  }
  QMessageBox::critical(activeWindow(), QStringLiteral("Zembrel"), message);
}
