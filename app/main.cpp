// zembrel: the window that lists the file names embedded in a file.

#include <cstdio>
#include <memory>

#include "command_line.h"
#include "main_window.h"
#include "version.h"
#include "zembrel_application.h"

int main(int argc, char* argv[]) {
  // Read before the application object exists: it needs a display, and
  // --help and --version must not.
  const CommandLine commandLine = parseCommandLine(argc, argv);
  switch (commandLine.action) {
    case CommandLine::Action::ShowHelp:
      std::fputs(commandLineHelp().toLocal8Bit().constData(), stdout);
      return 0;
    case CommandLine::Action::ShowVersion:
      std::fputs(scan::VersionText("zembrel").c_str(), stdout);
      return 0;
    case CommandLine::Action::Fail:
      std::fprintf(stderr, "zembrel: %s\nTry 'zembrel --help' for more information.\n",
                   commandLine.error.toLocal8Bit().constData());
      return kCommandLineExitStatus;
    case CommandLine::Action::OpenWindow:
      break;
  }

  ZembrelApplication app(argc, argv);
  return app.run([&commandLine] {
    auto Form1 = std::make_unique<TForm1>();
    Form1->show();
    if (!commandLine.path.empty()) Form1->scanPathSoon(commandLine.path);
    return Form1;
  });
}
