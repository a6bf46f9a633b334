// A camera's sound played from the RTSP test server to a sound server of the
// test's own (PulseAudio with a null sink), heard on the sink's monitor.
#include "sound/soundoutput.h"
#include "stream/cameratiming.h"
#include "stream/soundthread.h"
#include "stream/streamthread.h"
#include "support/rtspserverprocess.h"
#include "support/soundserver.h"

#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

using namespace std::chrono_literals;

namespace
{

// The tone at `frequency` fills the last fifth of a second on the sink.
bool hears(const SoundServer& sound, double frequency)
{
    // A single look at the sink, true or false at that moment; a caller that waits for a tone has
    // to ask again and again.
    return SoundServer::tone_share(sound.recent(200ms), frequency) > 0.6;
}

// Looks back over the same fifth of a second, so a tone that has just ended still counts until it
// has left that stretch. The limit is above zero, so a faint remainder passes as silence.
bool silent(const SoundServer& sound)
{
    return SoundServer::level(sound.recent(200ms)) < 0.002;
}

// Hands out an output that is already started. The callback keeps the bare pointer `problems`, so
// a list passed in must outlive the output.
std::shared_ptr<SoundOutput> make_output(QStringList* problems = nullptr)
{
    auto output =
        std::make_shared<SoundOutput>(SoundOutput::Identity{"Velmora", "velmora", "Test camera"},
                                      [problems](const std::string& text) {
                                          // Without a list the texts are dropped, as in all the
                                          // tests here.
                                          if (problems)
                                              *problems << QString::fromStdString(text);
                                      });
    output->start();
    return output;
}

} // namespace

class TestSoundThread : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void each_payload_plays_its_tone_data();
    void each_payload_plays_its_tone();
    void sound_that_cannot_be_played_ends_with_its_reason_data();
    void sound_that_cannot_be_played_ends_with_its_reason();
    void a_stop_silences_at_once();
    void the_pictures_session_sets_up_no_sound_data();
    void the_pictures_session_sets_up_no_sound();

private:
    // Both servers are made once and shared by all tests, so sound still on the sink and the
    // counts of the RTSP server carry over from one test to the next. A test waits for silence or
    // compares with an earlier count where that matters.
    std::unique_ptr<SoundServer> _sound;
    std::unique_ptr<RtspServerProcess> _server;
};

// A failure here makes Qt Test skip the tests, so they can use both servers without checking them.
void TestSoundThread::initTestCase()
{
    _sound = std::make_unique<SoundServer>();
    QVERIFY2(_sound->started(), qPrintable(_sound->error()));
    // A mount names its path, the picture's size and rate, then the codecs; the number after the
    // sound's codec is its tone in Hz, 700 for /pcmu. /mute has no sound, and /amr names no tone.
    _server = std::make_unique<RtspServerProcess>(
        QStringList{"--mount", "/pcma=320x180@25:h264+pcma@1000",
                    "--mount", "/pcmu=320x180@25:h264+pcmu@700",
                    "--mount", "/aac=320x180@25:h264+aac@1000",
                    "--mount", "/latm=320x180@25:h264+latm@800",
                    "--mount", "/g726=320x180@25:h264+g726@1000",
                    "--mount", "/l16=320x180@25:h264+l16@1000",
                    "--mount", "/opus=320x180@25:h264+opus@1000",
                    "--mount", "/amr=320x180@25:h264+amr",
                    "--mount", "/mute=320x180@25",
                    "--mount", "/mjpeg=320x180@25:mjpeg+pcma@1000"});
    QVERIFY2(_server->started(), qPrintable(_server->error()));
}

// `frequency` must be the tone that initTestCase() gave the mount; `facts` is the text that
// playing() is to carry.
void TestSoundThread::each_payload_plays_its_tone_data()
{
    QTest::addColumn<QString>("mount");
    QTest::addColumn<double>("frequency");
    QTest::addColumn<QString>("facts");
    QTest::newRow("PCMA") << "/pcma" << 1000.0 << "PCMA 8 kHz mono";
    QTest::newRow("PCMU") << "/pcmu" << 700.0 << "PCMU 8 kHz mono";
    QTest::newRow("AAC, RFC 3640") << "/aac" << 1000.0 << "AAC 44.1 kHz mono";
    QTest::newRow("AAC, LATM") << "/latm" << 800.0 << "AAC 44.1 kHz mono";
    QTest::newRow("G.726") << "/g726" << 1000.0 << "G.726 8 kHz mono";
    QTest::newRow("L16") << "/l16" << 1000.0 << "L16 16 kHz mono";
    QTest::newRow("Opus") << "/opus" << 1000.0 << "Opus 48 kHz stereo";
}

void TestSoundThread::each_payload_plays_its_tone()
{
    QFETCH(QString, mount);
    QFETCH(double, frequency);
    QFETCH(QString, facts);
    // G.726, L16 and Opus follow each other with the same 1000 Hz: without this wait, the rest of
    // one row's tone could pass for the next one's.
    QVERIFY(silent(*_sound) || QTest::qWaitFor([this] { return silent(*_sound); }, 5000));
    auto output = make_output();
    auto timing = std::make_shared<CameraTiming>();
    SoundThread sound(_server->url(mount), output, timing);
    // The spies are made before the thread starts, so that no early signal is missed.
    QSignalSpy playing(&sound, &SoundThread::playing);
    QSignalSpy failed(&sound, &SoundThread::failed);
    sound.start_sound();
    // Written out in place of QTRY_VERIFY so that a failure can print where the sound got stuck:
    // received, decoded, played, dropped or waiting.
    if (!QTest::qWaitFor([&] { return hears(*_sound, frequency); }, 10000)) {
        // Fetched once, so that the level and the share describe the same stretch of sound.
        const auto heard = _sound->recent(200ms);
        qWarning() << "level" << SoundServer::level(heard) << "share"
                   << SoundServer::tone_share(heard, frequency) << "decoded"
                   << sound.frames_decoded() << "played" << output->pacer().counts().played
                   << "dropped" << output->pacer().counts().dropped << "waited"
                   << output->pacer().counts().waited;
        QFAIL("no tone");
    }
    QCOMPARE(failed.count(), 0);
    // (A busy machine may lose the session once, and play it again.)
    QVERIFY(!playing.isEmpty());
    QCOMPARE(playing.first().first().toString(), facts);
    // The pictures' delay is the sound's while it plays, and off after.
    QVERIFY(timing->delay().has_value());
    // The checks below do not wait: when stop_sound() returns, the thread must have ended and the
    // delay must be gone.
    sound.stop_sound();
    QVERIFY(!sound.isRunning());
    QVERIFY(!timing->delay().has_value());
}

// The two ways to have nothing to play: a track whose codec cannot be decoded, and no track at
// all. Each has its own text for the user.
void TestSoundThread::sound_that_cannot_be_played_ends_with_its_reason_data()
{
    QTest::addColumn<QString>("mount");
    QTest::addColumn<QString>("text");
    QTest::newRow("a codec not read") << "/amr"
                                      << "Sound: cannot decode AMR";
    QTest::newRow("no sound track") << "/mute"
                                    << "This camera sends no sound";
}

void TestSoundThread::sound_that_cannot_be_played_ends_with_its_reason()
{
    QFETCH(QString, mount);
    QFETCH(QString, text);
    auto output = make_output();
    SoundThread sound(_server->url(mount), output, std::make_shared<CameraTiming>());
    QSignalSpy failed(&sound, &SoundThread::failed);
    // Taken before the start, because the server's count includes the sessions of earlier tests.
    // The /amr row expects exactly one more; for /mute the count is not compared.
    const int teardowns = _server->count("TEARDOWN");
    sound.start_sound();
    QVERIFY(failed.wait(10000));
    QCOMPARE(failed.first().first().toString(), text);
    // Nobody calls stop_sound() here: the thread has to end by itself after its failure.
    QVERIFY(sound.wait(5000));
    // A session that was set up is ended.
    if (mount == "/amr")
        QTRY_COMPARE(_server->count("TEARDOWN"), teardowns + 1);
}

void TestSoundThread::a_stop_silences_at_once()
{
    auto output = make_output();
    SoundThread sound(_server->url("/pcma"), output, std::make_shared<CameraTiming>());
    sound.start_sound();
    QTRY_VERIFY_WITH_TIMEOUT(hears(*_sound, 1000), 10000);
    sound.stop_sound();
    // Comes after the stop, when the thread can add nothing more: what is still queued is thrown
    // away and not played to its end. `output` lives on through the check, so the silence is not
    // due to its destruction.
    output->pacer().clear();
    QTRY_VERIFY_WITH_TIMEOUT(silent(*_sound), 5000);
}

// One row for each of the two clients that may fetch the pictures, since each has to leave the
// sound out in its own way.
void TestSoundThread::the_pictures_session_sets_up_no_sound_data()
{
    QTest::addColumn<QString>("mount");
    QTest::newRow("H.264, the program's own client") << "/pcma";
    QTest::newRow("MJPEG, libavformat") << "/mjpeg";
}

void TestSoundThread::the_pictures_session_sets_up_no_sound()
{
    // A camera nobody listens to sends no sound: the picture's session sets
    // up its picture alone; the sound, once wanted, has a session that sets
    // up the sound alone.
    QFETCH(QString, mount);
    // The server lists the SETUPs of its whole life; mid(before) leaves those of this test.
    const int before = int(_server->setups().size());
    StreamThread pictures(_server->url(mount), {320, 180});
    QSignalSpy first(&pictures, &StreamThread::first_frame_received);
    QSignalSpy errors(&pictures, &StreamThread::error_signal);
    pictures.start_streaming();
    // On a timeout the message is the first error the worker reported, or empty if it reported
    // none.
    QVERIFY2(first.wait(20000),
             qPrintable(errors.isEmpty() ? QString() : errors.first().first().toString()));
    QStringList setups = _server->setups().mid(before);
    QCOMPARE(setups.size(), 1);
    // On these mounts stream=0 is the picture and stream=1 the sound.
    QVERIFY2(setups.first().endsWith("stream=0"), qPrintable(setups.first()));
    // The worker knows the sound is there all the same.
    QTRY_COMPARE(pictures.facts().sound, std::string("PCMA 8 kHz mono"));

    // The pictures keep running meanwhile, so the sound's session is opened beside theirs.
    auto output = make_output();
    SoundThread sound(_server->url(mount), output, std::make_shared<CameraTiming>());
    QSignalSpy playing(&sound, &SoundThread::playing);
    QSignalSpy failed(&sound, &SoundThread::failed);
    QSignalSpy retrying(&sound, &SoundThread::retrying);
    sound.start_sound();
    // If nothing plays, the message is the final failure if there is one, else the first reason
    // for a retry, else empty.
    QVERIFY2(playing.wait(20000),
             qPrintable(failed.isEmpty()
                            ? (retrying.isEmpty() ? QString() : retrying.first().first().toString())
                            : failed.first().first().toString()));
    // `setups` is a copy from before the sound started, so it is fetched anew. Two entries now:
    // the sound's session has not set up the picture a second time.
    setups = _server->setups().mid(before);
    QCOMPARE(setups.size(), 2);
    QVERIFY2(setups.last().endsWith("stream=1"), qPrintable(setups.last()));
    sound.stop_sound();
    pictures.stop_streaming();
}

QTEST_GUILESS_MAIN(TestSoundThread)
#include "test_soundthread.moc"
