#ifndef ZEMBREL_UI_MAIN_WINDOW_H_
#define ZEMBREL_UI_MAIN_WINDOW_H_

#include <QElapsedTimer>
#include <QMainWindow>
#include <QMargins>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <string>

class QAction;
class QDropEvent;
class QFileDialog;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QProgressDialog;
class MemoSink;

namespace scan {
struct ScanProgress;
}

// The one window of Zembrel: a menu to open a file, close the window and copy
// the report, and the text area Memo1 that shows the report of the last scan.
//
// A scan runs on the window's thread. While it runs, the window keeps
// repainting, shows a progress dialog with a Cancel button once the scan has
// taken more than about half a second, and runs no other command.
class TForm1 : public QMainWindow {
  Q_OBJECT

 public:
  // Characters that Copy puts on the clipboard at most, line breaks included.
  static constexpr int CopyLimit = 20000;

  // Asks the user for a file; returns its name, or an empty string when the
  // user cancelled.
  using FileChooser = std::function<QString()>;

  explicit TForm1(QWidget* parent = nullptr);
  ~TForm1() override;

  // Replaces OpenDialog1 as the file chooser of Open, so that tests need no
  // modal dialog; an empty chooser restores OpenDialog1.
  void setFileChooser(FileChooser chooser);

  // Does what Open does once the chooser has answered `fileName`: a file name
  // becomes ScanPath, an empty one keeps the last; then scans ScanPath into
  // Memo1. Does nothing while a scan runs.
  void scanFile(const QString& fileName);

  // Scans `path` (the file's name as the system takes it) as Open does with
  // that file chosen, once the event loop runs again: a file dropped or given
  // on the command line is scanned after the window has shown. Does nothing
  // when a scan runs by then.
  void scanPathSoon(const std::string& path);

  // Returns the path of the file last chosen, as the scan gets it; empty
  // until a file has been chosen.
  const std::string& scanPath() const { return ScanPath; }

  // Returns true once Open has run since the window was created.
  bool scanDone() const { return ScanDone; }

  // Returns true while a scan runs.
  bool isScanning() const { return m_scanning; }

 protected:
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  // While the progress dialog is up, swallows the clicks and keys meant for
  // this window, as a modal dialog would, but lets the window be closed; and
  // undoes a minimise of either window.
  bool eventFilter(QObject* watched, QEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void showEvent(QShowEvent* event) override;

 private slots:
  void Open1Click();
  void Close1Click();
  void CopytoClipboard1Click();

 private:
  void createForm();
  // Sizes the window so that its frame measures 435 x 300 with `frame` around
  // the client area, and Memo1 fills its place in the form.
  void applyFormGeometry(const QMargins& frame);
  // Fits the form to the window's frame once the platform has put one around
  // the window: some do when the window is created, a window manager only
  // after the window is shown.
  void fitToFrame();
  // Returns the file chosen in OpenDialog1, or an empty string on cancel.
  QString executeOpenDialog();
  // Returns true when `watched` belongs to this window and not to a window of
  // its own, such as the progress dialog.
  bool inThisWindow(const QObject* watched) const;
  // Accepts a drag that carries a local file as a copy, unless a scan runs.
  void acceptFileDrag(QDropEvent* event);
  // Does what scanFile() does, with the file name given as bytes; an empty
  // one keeps ScanPath.
  void openPath(const std::string& path);
  // Tells the user, without a modal box, that Copy took only the first
  // `copied` characters of `total`.
  void showCutNotice(int copied, int total);
  // Runs ScanAndReport(ScanPath, Memo1) with a progress callback.
  void runScan();
  // The scan's progress callback; returns false once the user cancelled.
  bool scanProgress(const scan::ScanProgress& progress);
  void showProgress(const scan::ScanProgress& progress);
  // Shows the window and the progress dialog again after a minimise.
  void unminimize();

  QPlainTextEdit* Memo1 = nullptr;
  QMenuBar* File = nullptr;
  QMenu* File1 = nullptr;
  QAction* Open1 = nullptr;
  QAction* N1 = nullptr;
  QAction* Close1 = nullptr;
  QAction* CopytoClipboard1 = nullptr;
  // Created when Open first needs it; it then remembers its folder.
  QFileDialog* OpenDialog1 = nullptr;
  // Says that Copy cut the report; created at the first cut.
  QLabel* CutNotice1 = nullptr;
  QTimer m_cutNoticeTimer;

  std::unique_ptr<MemoSink> m_sink;
  FileChooser m_chooseFile;
  std::string ScanPath;
  bool ScanDone = false;

  // The window's frame has been measured and the form sized to fit it.
  bool m_frameFitted = false;

  bool m_scanning = false;
  bool m_cancelRequested = false;
  bool m_closeRequested = false;
  QElapsedTimer m_scanClock;
  QElapsedTimer m_sinceEvents;
  std::unique_ptr<QProgressDialog> m_progressDialog;
};

#endif  // ZEMBREL_UI_MAIN_WINDOW_H_
