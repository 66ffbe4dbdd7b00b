#ifndef ZEMBREL_UI_ZEMBREL_APPLICATION_H_
#define ZEMBREL_UI_ZEMBREL_APPLICATION_H_

#include <QApplication>
#include <QTranslator>

#include <exception>
#include <functional>
#include <memory>

class QWidget;

// The application object of the window program. An exception that escapes an
// event handler is shown in a message box and the program goes on, instead of
// unwinding through the event loop, which Qt does not allow.
//
// Qt's own texts (the file chooser, the text area's menu, the buttons of
// message boxes) are shown in Japanese, like the window's, whatever the
// locale, where Qt's Japanese translation is installed.
class ZembrelApplication : public QApplication {
  Q_OBJECT

 public:
  // Exit status of the program when the window could not be started.
  static constexpr int kStartUpFailed = 1;

  // Starts Qt's side of the window program. When Qt cannot start (no
  // display), prints Qt's reason and "zembrel: The window could not start"
  // to stderr and ends the program with kStartUpFailed.
  ZembrelApplication(int& argc, char** argv);

  // Returns true when Qt's Japanese translation was found and installed.
  bool qtTranslated() const { return m_qtTranslated; }

  // Creates the main window with `createWindow` and runs the event loop until
  // the window closes; returns the loop's exit status, or kStartUpFailed after
  // showing an exception that escaped `createWindow`.
  int run(const std::function<std::unique_ptr<QWidget>()>& createWindow);

  // Delivers `event` to `receiver`; returns false after showing an exception
  // that the handler let escape.
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the message of `error` in a modal message box.
  void showException(const std::exception_ptr& error);

 private:
  QTranslator m_qtTranslator;
  bool m_qtTranslated = false;
};

#endif  // ZEMBREL_UI_ZEMBREL_APPLICATION_H_
