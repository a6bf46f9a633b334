// Recordings of the RTSP test server's cameras, read back with ffprobe: the
// packets as they came, in Matroska files that play, whatever happens.
#include "stream/packettap.h"
#include "stream/recorder.h"
#include "stream/streamthread.h"
#include "support/clipprobe.h"
#include "support/encodedpictures.h"
#include "support/rtspserverprocess.h"

extern "C" {
#include <libavcodec/codec_id.h>
}

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using namespace std::chrono_literals;

namespace
{

QStringList clips_in(const QString& folder)
{
    QStringList clips;
    for (const QString& name : QDir(folder).entryList({"*.mkv"}, QDir::Files, QDir::Name))
        clips << QDir(folder).filePath(name);
    return clips;
}

// Each packet after the one before, and the first a key picture.
bool starts_with_a_key_and_rises(const ClipFacts& clip)
{
    if (clip.pictures.isEmpty() || !clip.pictures.first().key)
        return false;
    for (int i = 1; i < clip.pictures.size(); ++i)
        if (clip.pictures[i].time <= clip.pictures[i - 1].time)
            return false;
    return true;
}

// The longest step between pictures, seconds.
double longest_step(const ClipFacts& clip)
{
    double longest = 0;
    for (int i = 1; i < clip.pictures.size(); ++i)
        longest = std::max(longest, clip.pictures[i].time - clip.pictures[i - 1].time);
    return longest;
}

} // namespace

class TestRecording : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ten_seconds_make_a_clip_that_plays();
    void a_recording_begins_before_its_press();
    void a_new_file_after_the_set_length();
    void a_new_size_makes_a_new_file();
    void a_folder_that_cannot_be_made_is_told();
    void a_clip_cut_short_plays_up_to_its_end();

private:
    std::unique_ptr<RtspServerProcess> _server;
};

void TestRecording::initTestCase()
{
    _server = std::make_unique<RtspServerProcess>(
        QStringList{"--mount", "/cam=640x360@25", "--mount", "/sound=640x360@25:h264+pcma@1000"});
    QVERIFY2(_server->started(), qPrintable(_server->error()));
}

void TestRecording::ten_seconds_make_a_clip_that_plays()
{
    // With its sound: the camera sends PCMA, which goes into the same file.
    QTemporaryDir folder;
    StreamThread pictures(_server->url("/sound"), {640, 360});
    QSignalSpy first(&pictures, &StreamThread::first_frame_received);
    pictures.start_streaming();
    QVERIFY(first.wait(20000));
    Recorder recorder({folder.path(), 30min, _server->url("/sound")}, pictures.tap());
    QSignalSpy started(&recorder, &Recorder::file_started);
    QSignalSpy failed(&recorder, &Recorder::failed);
    recorder.start_recording();
    QVERIFY(started.wait(10000));
    QTRY_VERIFY_WITH_TIMEOUT(recorder.recorded() >= 10s, 30000);
    recorder.stop_recording();
    QVERIFY(!recorder.isRunning());
    QCOMPARE(failed.count(), 0);
    const QStringList clips = clips_in(folder.path());
    QCOMPARE(clips.size(), 1);
    QCOMPARE(clips.first(), started.first().first().toString());
    // "2026-12-18 14-03-22.mkv"
    QVERIFY2(QFileInfo(clips.first())
                 .fileName()
                 .contains(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d-\d\d-\d\d\.mkv$)")),
             qPrintable(clips.first()));
    const ClipFacts clip = probe_clip(clips.first());
    QVERIFY(clip.read);
    QCOMPARE(clip.codec, QStringLiteral("h264"));
    QCOMPARE(clip.width, 640);
    QCOMPARE(clip.height, 360);
    QVERIFY2(clip.duration >= 9 && clip.duration <= 11, qPrintable(QString::number(clip.duration)));
    QVERIFY(starts_with_a_key_and_rises(clip));
    QCOMPARE(clip.sound_codec, QStringLiteral("pcm_alaw"));
    // Sound for most of its length: 50 packets a second.
    QVERIFY2(clip.sound_packets > 50 * 7, qPrintable(QString::number(clip.sound_packets)));
    pictures.stop_streaming();
}

void TestRecording::a_recording_begins_before_its_press()
{
    // The camera sends a key picture each second; pressed half a second or
    // more after one, the clip begins with it: up to one key interval before
    // the press.
    QTemporaryDir folder;
    StreamThread pictures(_server->url("/cam"), {640, 360});
    pictures.set_decoding(false);
    pictures.start_streaming();
    const auto tap = pictures.tap();
    QTRY_VERIFY_WITH_TIMEOUT(tap->kept_span() >= 500ms, 20000);
    const auto kept = tap->kept_span();
    QElapsedTimer pressed;
    pressed.start();
    Recorder recorder({folder.path(), 30min, {}}, tap);
    recorder.start_recording();
    QTRY_VERIFY_WITH_TIMEOUT(pressed.elapsed() >= 3000, 10000);
    const double wall = pressed.elapsed() / 1000.0;
    recorder.stop_recording();
    const ClipFacts clip = probe_clip(clips_in(folder.path()).value(0));
    QVERIFY(clip.read);
    QVERIFY(starts_with_a_key_and_rises(clip));
    // Read in batches, as nothing shows it, but every picture kept: 25 a
    // second.
    QVERIFY2(longest_step(clip) < 0.06, qPrintable(QString::number(longest_step(clip))));
    // Its length is what came after the press and what the tap kept of
    // before, within a picture or two and the last packets in flight.
    const double before = clip.duration - wall;
    QVERIFY2(
        before >= std::chrono::duration<double>(kept).count() - 0.2 && before <= 1.2,
        qPrintable(QStringLiteral("%1 s before the press, %2 kept").arg(before).arg(kept.count())));
    pictures.stop_streaming();
}

void TestRecording::a_new_file_after_the_set_length()
{
    QTemporaryDir folder;
    StreamThread pictures(_server->url("/cam"), {640, 360});
    pictures.set_decoding(false);
    pictures.start_streaming();
    Recorder recorder({folder.path(), 2s, {}}, pictures.tap());
    QSignalSpy started(&recorder, &Recorder::file_started);
    recorder.start_recording();
    QTRY_VERIFY_WITH_TIMEOUT(started.count() >= 3, 20000);
    recorder.stop_recording();
    const QStringList clips = clips_in(folder.path());
    QVERIFY(clips.size() >= 3);
    // Each whole clip the set length and at most a key interval more, each
    // beginning at a key picture.
    for (int i = 0; i + 1 < clips.size(); ++i) {
        const ClipFacts clip = probe_clip(clips[i]);
        QVERIFY2(clip.duration >= 1.9 && clip.duration <= 3.1,
                 qPrintable(QString::number(clip.duration)));
        QVERIFY(starts_with_a_key_and_rises(clip));
    }
    pictures.stop_streaming();
}

void TestRecording::a_new_size_makes_a_new_file()
{
    // A camera that changes its picture size mid-stream: a new file, each of
    // its size.
    const QList<QByteArray> small = encoded_h264_pictures(320, 180, 10);
    const QList<QByteArray> large = encoded_h264_pictures(640, 360, 10);
    if (small.isEmpty() || large.isEmpty())
        QSKIP("libavcodec here has no H.264 encoder");
    QTemporaryDir folder;
    auto tap = std::make_shared<PacketTap>();
    tap->begin(AV_CODEC_ID_H264, 0, 0, {});
    Recorder recorder({folder.path(), 30min, {}}, tap);
    QSignalSpy started(&recorder, &Recorder::file_started);
    QSignalSpy failed(&recorder, &Recorder::failed);
    recorder.start_recording();
    long long at_us = 0;
    auto send = [&](const QList<QByteArray>& pictures) {
        for (int i = 0; i < pictures.size(); ++i, at_us += 40000)
            tap->take(reinterpret_cast<const std::uint8_t*>(pictures[i].constData()),
                      std::size_t(pictures[i].size()), at_us, i == 0);
    };
    send(small);
    send(large);
    QTRY_VERIFY2(started.count() == 2 || !failed.isEmpty(), "");
    QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(0).toString()));
    QTRY_COMPARE(started.count(), 2);
    QTRY_VERIFY(recorder.recorded() >= 300ms);
    recorder.stop_recording();
    QCOMPARE(clips_in(folder.path()).size(), 2);
    const ClipFacts first = probe_clip(started[0].first().toString());
    const ClipFacts second = probe_clip(started[1].first().toString());
    QCOMPARE(QSize(first.width, first.height), QSize(320, 180));
    QCOMPARE(QSize(second.width, second.height), QSize(640, 360));
    QCOMPARE(first.pictures.size(), 10);
    QVERIFY(starts_with_a_key_and_rises(first) && starts_with_a_key_and_rises(second));
}

void TestRecording::a_folder_that_cannot_be_made_is_told()
{
    // A file where a folder would go: even root cannot make it.
    QTemporaryDir home;
    QFile blocker(home.filePath("Velmora"));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const QString folder = home.filePath("Velmora/Gate");
    auto tap = std::make_shared<PacketTap>();
    Recorder recorder({folder, 30min, {}}, tap);
    QSignalSpy failed(&recorder, &Recorder::failed);
    recorder.start_recording();
    QVERIFY(failed.wait(5000));
    QVERIFY2(failed.first().first().toString().contains(folder),
             qPrintable(failed.first().first().toString()));
    QVERIFY(recorder.wait(5000));
}

void TestRecording::a_clip_cut_short_plays_up_to_its_end()
{
    // The program killed mid-recording (SIGKILL: nothing is finished): the
    // file plays up to within 2 s of the kill.
    QTemporaryDir folder;
    QProcess helper;
    helper.start(QStringLiteral(RECORD_HELPER), {_server->url("/cam"), folder.path()});
    QVERIFY(helper.waitForStarted(5000));
    QByteArray said;
    auto file = [&] {
        said += helper.readAllStandardOutput();
        return QString::fromLocal8Bit(said).section(QStringLiteral("FILE "), 1).trimmed();
    };
    QTRY_VERIFY_WITH_TIMEOUT(!file().isEmpty(), 20000);
    const QString path = file();
    QElapsedTimer recording;
    recording.start();
    QTRY_VERIFY_WITH_TIMEOUT(recording.elapsed() >= 5000, 10000);
    ::kill(pid_t(helper.processId()), SIGKILL);
    QVERIFY(helper.waitForFinished(5000));
    const double recorded = recording.elapsed() / 1000.0;
    const ClipFacts clip = probe_clip(path);
    QVERIFY(clip.read);
    QVERIFY(starts_with_a_key_and_rises(clip));
    QVERIFY2(clip.pictures.last().time >= recorded - 2,
             qPrintable(
                 QStringLiteral("%1 s read of %2 s").arg(clip.pictures.last().time).arg(recorded)));
}

QTEST_GUILESS_MAIN(TestRecording)
#include "test_recording.moc"
