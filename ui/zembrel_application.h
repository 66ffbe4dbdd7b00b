#ifndef ZEMBREL_UI_ZEMBREL_APPLICATION_H_
#define ZEMBREL_UI_ZEMBREL_APPLICATION_H_

#include <QApplication>

#include <exception>

// The application object of the window program. An exception that escapes an
// event handler is shown in a message box and the program goes on, instead of
// unwinding through the event loop, which Qt does not allow.
class ZembrelApplication : public QApplication {
  Q_OBJECT

 public:
  ZembrelApplication(int& argc, char** argv);

  // Delivers `event` to `receiver`; returns false after showing an exception
  // that the handler let escape.
  bool notify(QObject* receiver, QEvent* event) override;

  // Shows the message of `error` in a modal message box.
  void showException(const std::exception_ptr& error);
};

#endif  // ZEMBREL_UI_ZEMBREL_APPLICATION_H_
