// Start All to each camera's first picture on screen: 16 healthy cameras,
// then 4 that accept the connection and never answer beside 12 healthy ones
// (which must all play, and keep playing); with a key picture at every PLAY
// and with one each second.
#include "framepathsupport.h"

#include "gui/gridpager.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>
#include <QUrl>

#include <cstdio>

using namespace bench;

namespace
{

// Start All to the first picture of every camera in the list at `urls`; the
// figures are those of the cameras whose URL is healthy. Returns the seconds
// to the last healthy camera's first picture (-1 when one never played), and
// sets `kept_playing` to whether every healthy camera still presented
// pictures in the `hold_s` seconds after that.
double opening_round(const std::vector<QString>& urls, const std::vector<bool>& healthy,
                     double hold_s, bool* kept_playing)
{
    QByteArray json = "[";
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const QUrl parsed(urls[i]);
        json +=
            QStringLiteral(R"(%1{"ip":"%2","port":%3,"stream_path":"%4","resolution":[640,360]})")
                .arg(i ? "," : "")
                .arg(parsed.host())
                .arg(parsed.port())
                .arg(parsed.path().mid(1))
                .toUtf8();
    }
    QDir().mkpath(QDir::homePath() + "/.velmora");
    QFile file(QDir::homePath() + "/.velmora/cameras.json");
    file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    file.write(json + "]");
    file.close();

    MainWindow window;
    // Every camera on one page: each one is seen, so each one decodes.
    window.pager()->set_cells_per_page(16);
    window.show();
    std::vector<std::optional<Clock::time_point>> first(urls.size());
    std::vector<int> presented(urls.size(), 0);
    QObject watch;
    for (std::size_t i = 0; i < urls.size(); ++i)
        QObject::connect(window.cameras()[i]->thread.get(), &StreamThread::frame_received, &watch,
                         [&, i] {
                             ++presented[i];
                             if (!first[i])
                                 first[i] = Clock::now();
                         });
    const auto start = Clock::now();
    window.start_all();
    auto all_played = [&] {
        for (std::size_t i = 0; i < urls.size(); ++i)
            if (healthy[i] && !first[i])
                return false;
        return true;
    };
    wait_until(all_played, 30000);
    double last = 0;
    for (std::size_t i = 0; i < urls.size(); ++i)
        if (healthy[i])
            last = first[i]
                       ? std::max(last, std::chrono::duration<double>(*first[i] - start).count())
                       : -1;
    if (last >= 0 && kept_playing) {
        std::vector<int> before = presented;
        wait_until([] { return false; }, int(hold_s * 1000));
        *kept_playing = true;
        for (std::size_t i = 0; i < urls.size(); ++i)
            if (healthy[i] && presented[i] - before[i] < int(hold_s * 20))
                *kept_playing = false;
    }
    window.stop_all();
    return all_played() ? last : -1;
}

int opening_mode(int rounds, bool key_on_play)
{
    QProcess server;
    QStringList arguments{"--mount", "/live=640x360@25"};
    if (key_on_play)
        arguments << "--key-on-play";
    const QString live = start_test_server(server, arguments);
    if (live.isEmpty())
        return 1;
    // Hung cameras: listeners that accept at the kernel and never answer.
    std::vector<std::unique_ptr<QTcpServer>> silent;
    for (int i = 0; i < 4; ++i) {
        silent.push_back(std::make_unique<QTcpServer>());
        silent.back()->listen(QHostAddress::LocalHost);
    }
    std::printf("%s\n", key_on_play ? "the camera starts every session with a key frame"
                                    : "a key frame every second, whenever a session starts");
    std::printf("%-26s %6s %12s %12s %14s\n", "cameras", "rounds", "median (s)", "max (s)",
                "kept playing");
    for (const bool with_hung : {false, true}) {
        std::vector<QString> urls;
        std::vector<bool> healthy;
        for (int i = 0; i < 16; ++i) {
            const bool hung = with_hung && i % 4 == 0;
            urls.push_back(hung ? QStringLiteral("rtsp://127.0.0.1:%1/live")
                                      .arg(silent[std::size_t(i / 4)]->serverPort())
                                : live);
            healthy.push_back(!hung);
        }
        std::vector<double> lasts;
        bool kept = true;
        for (int r = 0; r < rounds; ++r) {
            bool kept_now = false;
            lasts.push_back(
                opening_round(urls, healthy, with_hung ? 5 : 0, with_hung ? &kept_now : nullptr));
            kept = kept && (!with_hung || kept_now);
        }
        std::printf("%-26s %6d %12.2f %12.2f %14s\n",
                    with_hung ? "4 hung + 12 healthy" : "16 healthy", rounds,
                    percentile(lasts, 0.5), *std::max_element(lasts.begin(), lasts.end()),
                    with_hung ? (kept ? "yes" : "NO") : "");
        std::fflush(stdout);
    }
    server.closeWriteChannel();
    server.waitForFinished(5000);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    BenchApp bench_app(argc, argv);
    opening_mode(5, true);
    return opening_mode(5, false);
}
