#include "zembrel_application.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QString>
#include <QWidget>

ZembrelApplication::ZembrelApplication(int& argc, char** argv) : QApplication(argc, argv) {
  setApplicationName(QStringLiteral("zembrel"));
  // Lets a desktop match the window with its desktop entry and that entry's icon.
  setDesktopFileName(QStringLiteral("io.github.zembrel.Zembrel"));
  // Debian ships it in qt6-translations-l10n; without it Qt's texts stay English.
  m_qtTranslated = m_qtTranslator.load(QStringLiteral("qtbase_ja"),
                                       QLibraryInfo::path(QLibraryInfo::TranslationsPath)) &&
                   installTranslator(&m_qtTranslator);
}

int ZembrelApplication::run(const std::function<std::unique_ptr<QWidget>()>& createWindow) {
  std::unique_ptr<QWidget> window;
  try {
    window = createWindow();
  } catch (...) {
    showException(std::current_exception());
    return kStartUpFailed;
  }
  return exec();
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
