// Records a camera until it is killed, as the program does: for the test of
// a recording cut short. Prints "FILE <path>" when its first file begins.
//   record_helper URL FOLDER
#include "stream/recorder.h"
#include "stream/streamthread.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    if (argc < 3)
        return 2;
    StreamThread pictures(QString::fromLocal8Bit(argv[1]), {1280, 720});
    // Nothing decoded, as for a recording of a stream nobody sees.
    pictures.set_decoding(false);
    pictures.start_streaming();
    Recorder recorder({QString::fromLocal8Bit(argv[2]), std::chrono::minutes(30), {}},
                      pictures.tap());
    QObject::connect(&recorder, &Recorder::file_started, &app, [](const QString& path) {
        std::printf("FILE %s\n", qPrintable(path));
        std::fflush(stdout);
    });
    recorder.start_recording();
    return app.exec();
}
