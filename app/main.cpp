// zembrel: the window that lists the file names embedded in a file.

#include <exception>

#include "main_window.h"
#include "zembrel_application.h"

int main(int argc, char* argv[]) {
  ZembrelApplication app(argc, argv);
  try {
    TForm1 Form1;
    Form1.show();
    return app.exec();
  } catch (...) {
    app.showException(std::current_exception());
  }
  return 0;
}
