#include "zembrel_application.h"

#include <QLibraryInfo>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <cstdio>
#include <cstdlib>

namespace {

QtMessageHandler previousHandler = nullptr;

// Qt's message handler while the application object is being made. Qt ends
// a start-up that fails (no display, no platform plugin) with a fatal
// message and abort(); the program ends with its own status instead.
void startUpMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (previousHandler != nullptr) {
    previousHandler(type, context, message);
  } else {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
  if (type != QtFatalMsg) return;
  std::fputs("zembrel: The window could not start\n", stderr);
  // Nothing of the half-made application object is torn down.
  std::_Exit(ZembrelApplication::kStartUpFailed);
}

// Watches Qt's messages until the application object is made; returns
// `argc`, so that it can run before QApplication's constructor.
int& watchStartUp(int& argc) {
  previousHandler = qInstallMessageHandler(startUpMessage);
  return argc;
}

}  // namespace

ZembrelApplication::ZembrelApplication(int& argc, char** argv)
    : QApplication(watchStartUp(argc), argv) {
  qInstallMessageHandler(previousHandler);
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
