#ifndef ZEMBREL_UI_BLOCKED_CLOSE_FILTER_H_
#define ZEMBREL_UI_BLOCKED_CLOSE_FILTER_H_

#include <QAbstractNativeEventFilter>
#include <QPointer>

#include <cstdint>

class QByteArray;
class QWidget;

// Lets the window manager close a window that a modal dialog blocks.
//
// Qt drops a window system's request to close a window while a modal dialog
// blocks it; only a close() from the program gets through. Zembrel's main
// window must still close during a scan, when the progress dialog is modal
// to it. Installed with QCoreApplication::installNativeEventFilter(), this
// filter takes the X11 window manager's WM_DELETE_WINDOW message for the
// window and closes it with close() instead. On other platforms it lets
// every event through.
class BlockedCloseFilter : public QAbstractNativeEventFilter {
 public:
  // Watches for close requests to `window`, a top-level window.
  explicit BlockedCloseFilter(QWidget* window);

  // Returns true, having asked the window to close, for the window manager's
  // close request to the window; false for every other event.
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  QPointer<QWidget> m_window;
  // The X11 atoms of the message; 0 where there is no X11 display.
  std::uint32_t m_protocolsAtom = 0;
  std::uint32_t m_deleteWindowAtom = 0;
};

#endif  // ZEMBREL_UI_BLOCKED_CLOSE_FILTER_H_
