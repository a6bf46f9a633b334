#include "configpaths.h"
#include "mainwindow.h"
#include "secretpasswordstore.h"
#include "stream/capturelogging.h"
#include "stream/captureoptions.h"

#include <QApplication>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QString error;
    if (!config_paths::ensure_config_dir(&error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    quiet_capture_logging();
    apply_capture_options();

    QApplication app(argc, argv);
    int code = 0;
    {
        MainWindow window(std::make_unique<SecretPasswordStore>());
        window.show();
        code = app.exec();
    }
    // A worker whose read still blocks is never destroyed while it runs, and
    // an opener still inside the capture library must not see it torn down:
    // the process then ends without running destructors.
    if (!StreamThread::wait_for_disposed(3000) || StreamThread::openers_running() > 0) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    return code;
}
