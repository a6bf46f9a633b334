#include "app/singleinstance.h"
#include "app/terminationsignals.h"
#include "core/configpaths.h"
#include "gui/mainwindow.h"
#include "secrets/secretpasswordstore.h"
#include "stream/ffmpeglogging.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <unistd.h>

namespace
{

constexpr int RATES_SECONDS = 5;

void describe_application()
{
    QCoreApplication::setApplicationName(QStringLiteral("velmora"));
    QCoreApplication::setApplicationVersion(QStringLiteral(VELMORA_VERSION));
}

// --help, --version and --print-rates: the program has no settings of its own
// on the command line (the toolkit's own options still apply).
QCommandLineParser& command_line_parser()
{
    static QCommandLineParser parser;
    static const bool made = [] {
        parser.setApplicationDescription(
            QStringLiteral("Velmora: watch network (IP) cameras in a grid or in dockable "
                           "panels.\nThe camera list is kept in ~/.velmora/cameras.json."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOption(QCommandLineOption(
            QStringLiteral("print-rates"),
            QStringLiteral("Print every 5 seconds how many pictures the cameras showed.")));
        return true;
    }();
    (void)made;
    return parser;
}

// Help and version are answered without a display (in a terminal, over ssh)
// and before anything is made on disk.
bool asks_help_or_version(int argc, char* argv[])
{
    for (int i = 1; i < argc; ++i) {
        const QByteArray arg(argv[i]);
        if (arg == "-h" || arg == "--help" || arg == "-?" || arg == "--help-all" || arg == "-v" ||
            arg == "--version")
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (asks_help_or_version(argc, argv)) {
        QCoreApplication core(argc, argv);
        describe_application();
        command_line_parser().process(core); // prints and ends the process
        return 0;
    }
    quiet_ffmpeg_logging();
    SecretPasswordStore::launch_no_session_bus();

    QApplication app(argc, argv);
    describe_application();
    // Rejects options it does not know, once the toolkit took its own, and
    // before anything is made on disk.
    command_line_parser().process(app);

    // A folder that cannot be used is told in the window: the program still
    // plays the cameras, and says so again when a save fails.
    QString error;
    const bool config_ready = config_paths::ensure_config_dir(&error);
    if (!config_ready) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        QMessageBox::critical(nullptr, QStringLiteral("Velmora"),
                              error + QStringLiteral(".\n\nCameras added or changed now cannot "
                                                     "be kept for the next start."));
    }
    SingleInstance instance(config_paths::config_dir());
    if (config_ready && !instance.claim())
        return 0; // the running copy comes to the front

    QIcon icon = QIcon::fromTheme(QStringLiteral("velmora"));
    for (QDirIterator it(QStringLiteral(":/velmora/icons"), QDirIterator::Subdirectories);
         it.hasNext();)
        if (const QString path = it.next(); path.endsWith(QLatin1String(".png")))
            icon.addFile(path);
    QApplication::setWindowIcon(icon);

    int code = 0;
    {
        MainWindow window(std::make_unique<SecretPasswordStore>());
        // A logout, a shutdown or Ctrl+C closes the window as its close
        // button does, and ends the event loops of any box still open.
        QObject::connect(&instance, &SingleInstance::activation_requested, &window, [&window] {
            // Out of the taskbar as it was: maximised or full screen stays so.
            window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
            if (!window.isVisible())
                window.show();
            window.raise();
            window.activateWindow();
        });
        // The program ends when the window's close has: that may be a while
        // after the window left the screen (the passwords' keyring may be
        // asking the user), never because no window is visible.
        QApplication::setQuitOnLastWindowClosed(false);
        QObject::connect(&window, &MainWindow::close_finished, &app, &QCoreApplication::quit,
                         Qt::QueuedConnection);
        // How many pictures reached the views, for measuring the program as
        // it runs on a desktop.
        QTimer rates;
        QElapsedTimer since;
        std::int64_t shown_before = 0;
        if (command_line_parser().isSet(QStringLiteral("print-rates"))) {
            since.start();
            QObject::connect(&rates, &QTimer::timeout, &window, [&window, &shown_before, &since] {
                std::int64_t shown = 0;
                int playing = 0;
                for (const auto& cam : window.cameras()) {
                    shown += cam->pictures_shown;
                    playing += cam->thread->isRunning() ? 1 : 0;
                }
                // Over the time that really passed: a timer may fire late.
                const double per_second = double(shown - shown_before) * 1000.0 /
                                          double(std::max<qint64>(1, since.restart()));
                shown_before = shown;
                std::printf("Pictures shown per second: %.1f in all, %.1f a camera (%d playing)\n",
                            per_second, playing ? per_second / playing : 0.0, playing);
                std::fflush(stdout);
            });
            rates.start(RATES_SECONDS * 1000);
        }
        TerminationSignals termination;
        QObject::connect(&termination, &TerminationSignals::termination_requested, &window,
                         [&window] { window.close(); });
        window.show();
        code = app.exec();
    }
    // A worker whose read still blocks is never destroyed while it runs: the
    // process then ends without running destructors.
    if (!StreamThread::wait_for_disposed(3000)) {
        std::fflush(stdout);
        std::fflush(stderr);
        ::_exit(code);
    }
    return code;
}
