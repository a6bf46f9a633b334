// The sound's payload formats as cameras send them, packet by packet: each
// row a sequence of RTP packets and the frames that must come out.
#include "rtsp/audiodepacketizer.h"
#include "rtsp/latmpayload.h"
#include "rtsp/mpeg4genericpayload.h"
#include "rtsp/senderreport.h"

#include <QTest>

namespace
{

// Builds one RTP packet: a fixed header of 12 bytes, then the payload. The header's numbers go out
// highest byte first, whatever the machine's own byte order. `type` must stay below 128, since the
// marker shares its byte.
QByteArray rtp(quint16 sequence, quint32 timestamp, bool marker, const QByteArray& payload,
               int type = 97)
{
    QByteArray packet;
    // Version 2 in the top two bits; no padding, no extension and no CSRC list, so the payload
    // starts right at byte 12.
    packet.append(char(0x80));
    // The marker is the top bit: type 97 (0x61) with the marker becomes 0xe1.
    packet.append(char((marker ? 0x80 : 0) | type));
    packet.append(char(sequence >> 8)).append(char(sequence & 0xff));
    // Shifts of 24, 16, 8 and 0: a timestamp of 5000 (0x1388) goes out as 00 00 13 88.
    for (int shift = 24; shift >= 0; shift -= 8)
        packet.append(char((timestamp >> shift) & 0xff));
    // The same SSRC in every packet, so a row's packets read as one source.
    packet.append("\x12\x34\x56\x78", 4);
    return packet + payload;
}

// RFC 3640's AU header section for AAC-hbr (13 bits of size, 3 of index):
// its length in bits, then one header of 16 bits per unit.
QByteArray au_headers(const QList<int>& sizes)
{
    // For {100, 50} the section is 00 20 03 20 01 90: 32 bits of headers, then 100 << 3 = 0x0320
    // and 50 << 3 = 0x0190. The units' data is not part of it; the rows append that themselves.
    QByteArray section;
    const int bits = 16 * int(sizes.size());
    section.append(char(bits >> 8)).append(char(bits & 0xff));
    for (int size : sizes) {
        // A size has to fit 13 bits: 8191 gives 0xfff8, and anything larger would lose its top
        // bits in the two bytes written below.
        const int header = size << 3; // index (delta) 0
        section.append(char(header >> 8)).append(char(header & 0xff));
    }
    return section;
}

QByteArray bytes(int count, char fill)
{
    return QByteArray(count, fill);
}

// A LATM AudioMuxElement of one sub-frame: its length, 255s first.
QByteArray latm_element(const QByteArray& frame)
{
    // 64 is written as 40, 300 as ff 2d (255 + 45) and 600 as ff ff 5a (255 + 255 + 90).
    QByteArray element;
    int left = int(frame.size());
    while (left >= 255) {
        element.append(char(0xff));
        left -= 255;
    }
    // Appended even when nothing is left, because a byte below 255 is what ends the length: 255
    // itself is ff 00.
    element.append(char(left));
    return element + frame;
}

// Describes the track a depacketizer is made for. The default type equals that of rtp(), so a
// row's packets belong to the track unless the row says otherwise. The clock rate is 44100 for
// every codec, PCMA and PCMU included; the timestamps their rows expect are simply those of their
// packets.
AudioTrack track(const std::string& codec, const std::string& fmtp, int type = 97)
{
    AudioTrack audio;
    audio.codec_name = codec;
    audio.payload_type = type;
    audio.clock_rate = 44100;
    audio.fmtp = fmtp;
    return audio;
}

// sizelength and indexlength add up to the 16 bits that au_headers() writes for each unit; the two
// must change together.
const std::string AAC_HBR =
    "streamtype=5;profile-level-id=2;mode=AAC-hbr;config=1208;sizelength=13;indexlength=3;"
    "indexdeltalength=3";
// cpresent=0 says that the configuration is given here and not in the stream. Past its first 15
// bits, 17 of the 32 bits are left: 12 08 and a single 0, which fill three bytes once padded.
const std::string LATM = "cpresent=0;config=40002410";

// Three lists side by side: entry i of each describes the same frame. The frames' contents are not
// recorded, so a row checks how many bytes came out and not which.
struct Frames {
    QList<int> sizes;
    QList<quint32> timestamps;
    QList<bool> after_loss;
};

} // namespace

// Lets a Frames travel through addColumn() and QFETCH as a QVariant. It has to stand at global
// scope, after the complete type, hence outside the unnamed namespace.
Q_DECLARE_METATYPE(Frames)

class TestSoundPayloads : public QObject
{
    Q_OBJECT

private slots:
    void frames_data();
    void frames();
    void configuration_data();
    void configuration();
    void a_flood_is_bounded();
    void sender_reports_data();
    void sender_reports();
};

// Each row is one run of frames(). The values streamed into a row must follow the order and the
// exact types of the columns, or Qt Test aborts the run.
void TestSoundPayloads::frames_data()
{
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("fmtp");
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<Frames>("frames");

    QTest::newRow("PCMA, a packet each")
        << "PCMA"
        << ""
        << QList<QByteArray>{rtp(1, 0, false, bytes(160, 'a')), rtp(2, 160, false, bytes(160, 'b'))}
        << Frames{{160, 160}, {0, 160}, {false, false}};
    // Sequence 2 is missing. Its frame is not made up: the output has two frames, and the flag
    // marks the one that follows the gap.
    QTest::newRow("a packet lost: the next comes after a loss")
        << "PCMU"
        << ""
        << QList<QByteArray>{rtp(1, 0, false, bytes(160, 'a')), rtp(3, 320, false, bytes(160, 'c'))}
        << Frames{{160, 160}, {0, 320}, {false, true}};
    // 4 arrives behind 5 and gives no frame. 6 then directly follows 5, so it does not count as
    // coming after a loss. The late packet has 80 bytes, so it would show among the sizes if it
    // were let through.
    QTest::newRow("a late packet is dropped")
        << "PCMA"
        << ""
        << QList<QByteArray>{rtp(5, 800, false, bytes(160, 'a')),
                             rtp(4, 640, false, bytes(80, 'b')),
                             rtp(6, 960, false, bytes(160, 'c'))}
        << Frames{{160, 160}, {800, 960}, {false, false}};
    // 96 against the track's 97; an empty Frames means that nothing may come out.
    QTest::newRow("another payload type is not this track's")
        << "PCMA"
        << "" << QList<QByteArray>{rtp(1, 0, false, bytes(160, 'a'), 96)} << Frames{};

    // One packet has one timestamp, so the second unit's is derived: an AAC frame is 1024 samples,
    // and 5000 + 1024 = 6024.
    QTest::newRow("AAC-hbr, two units in a packet")
        << "MPEG4-GENERIC" << QString::fromStdString(AAC_HBR)
        << QList<QByteArray>{rtp(1, 5000, true,
                                 au_headers({100, 50}) + bytes(100, 'x') + bytes(50, 'y'))}
        << Frames{{100, 50}, {5000, 6024}, {false, false}};
    // Both pieces repeat the header with the whole unit's size, 2000, not their own: 1400 + 600
    // complete it. The timestamp stays the same, and the marker is on the last piece.
    QTest::newRow("AAC-hbr, a unit in pieces")
        << "MPEG4-GENERIC" << QString::fromStdString(AAC_HBR)
        << QList<QByteArray>{rtp(1, 5000, false, au_headers({2000}) + bytes(1400, 'x')),
                             rtp(2, 5000, true, au_headers({2000}) + bytes(600, 'x'))}
        << Frames{{2000}, {5000}, {false}};
    // With sequence 2 gone, 1400 + 200 bytes are there of 3000. Sequence 4 directly follows 3 and
    // is whole, yet its frame carries the flag: the loss is remembered until a frame comes out.
    QTest::newRow("AAC-hbr, a piece lost: the unit is dropped, the next is after a loss")
        << "MPEG4-GENERIC" << QString::fromStdString(AAC_HBR)
        << QList<QByteArray>{rtp(1, 5000, false, au_headers({3000}) + bytes(1400, 'x')),
                             rtp(3, 5000, true, au_headers({3000}) + bytes(200, 'x')),
                             rtp(4, 6024, true, au_headers({300}) + bytes(300, 'z'))}
        << Frames{{300}, {6024}, {true}};
    // 01 00 announces 256 bits, 32 bytes of headers, where a single byte follows. The explicit 3
    // keeps the zero bytes in the array.
    QTest::newRow("AAC-hbr, headers longer than the packet")
        << "MPEG4-GENERIC" << QString::fromStdString(AAC_HBR)
        << QList<QByteArray>{rtp(1, 0, true, QByteArray("\x01\x00\x00", 3))} << Frames{};
    // 8191 is the largest size that 13 bits can state. The marker ends the unit with 1000 bytes
    // there, and no frame may come of it.
    QTest::newRow("AAC-hbr, a unit larger than any AAC frame")
        << "MPEG4-GENERIC" << QString::fromStdString(AAC_HBR)
        << QList<QByteArray>{rtp(1, 0, true, au_headers({8191}) + bytes(1000, 'x'))} << Frames{};

    QTest::newRow("LATM, an element a packet")
        << "MP4A-LATM" << QString::fromStdString(LATM)
        << QList<QByteArray>{rtp(1, 0, true, latm_element(bytes(64, 'a'))),
                             rtp(2, 1024, true, latm_element(bytes(300, 'b')))}
        << Frames{{64, 300}, {0, 1024}, {false, false}};
    // The element has 603 bytes, three of them its length: the first packet takes 400, the second
    // the other 203. Only the second has the marker, which ends the element.
    QTest::newRow("LATM, an element over two packets")
        << "MP4A-LATM" << QString::fromStdString(LATM)
        << QList<QByteArray>{rtp(1, 0, false, latm_element(bytes(600, 'a')).left(400)),
                             rtp(2, 0, true, latm_element(bytes(600, 'a')).mid(400))}
        << Frames{{600}, {0}, {false}};
    // The length byte says 128, but 20 bytes follow.
    QTest::newRow("LATM, a length that runs past the element")
        << "MP4A-LATM" << QString::fromStdString(LATM)
        << QList<QByteArray>{rtp(1, 0, true, QByteArray("\x80", 1) + bytes(20, 'a'))} << Frames{};
}

// Pushes all of a row's packets before it takes the first frame, so a row's frames must fit in
// what the depacketizer holds back for its reader.
void TestSoundPayloads::frames()
{
    QFETCH(QString, codec);
    QFETCH(QString, fmtp);
    QFETCH(QList<QByteArray>, packets);
    QFETCH(Frames, frames);
    AudioDepacketizer depacketizer(track(codec.toStdString(), fmtp.toStdString()));
    // Checked first, so that a row expecting no frames passes because of its packets and not
    // because the track could not be read at all.
    QVERIFY(depacketizer.usable());
    for (const QByteArray& packet : packets)
        depacketizer.push(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                          std::size_t(packet.size()));
    Frames out;
    AudioFrame frame;
    while (depacketizer.pop(frame)) {
        out.sizes << int(frame.data.size());
        out.timestamps << frame.timestamp;
        out.after_loss << frame.after_loss;
    }
    QCOMPARE(out.sizes, frames.sizes);
    QCOMPARE(out.timestamps, frames.timestamps);
    QCOMPARE(out.after_loss, frames.after_loss);
}

// `usable` and `config` are judged apart: a track may announce a configuration and still be
// unreadable.
void TestSoundPayloads::configuration_data()
{
    // The decoder's configuration each format announces, and formats whose
    // parameters leave no way to read their frames.
    QTest::addColumn<QString>("codec");
    QTest::addColumn<QString>("fmtp");
    QTest::addColumn<bool>("usable");
    QTest::addColumn<QByteArray>("config");
    QTest::newRow("AAC-hbr") << "MPEG4-GENERIC" << QString::fromStdString(AAC_HBR) << true
                             << QByteArray("\x12\x08", 2);
    // No sizelength or indexlength: the mode alone has to supply them. The codec's name in small
    // letters and the space after the semicolon must be accepted too.
    QTest::newRow("AAC-hbr by its mode alone")
        << "mpeg4-generic"
        << "mode=AAC-hbr; config=1210" << true << QByteArray("\x12\x10", 2);
    // The configuration is still handed out; what is missing is the way to split a packet into
    // units.
    QTest::newRow("mpeg4-generic without sizes")
        << "MPEG4-GENERIC"
        << "config=1210" << false << QByteArray("\x12\x10", 2);
    // One bad digit voids the whole configuration: the 12 before it is not kept. The mode is good,
    // so the configuration alone makes the track unusable.
    QTest::newRow("mpeg4-generic with a config that is no hex")
        << "MPEG4-GENERIC"
        << "mode=AAC-hbr; config=12g0" << false << QByteArray();
    // The StreamMuxConfig's AudioSpecificConfig starts 15 bits in.
    QTest::newRow("LATM") << "MP4A-LATM" << QString::fromStdString(LATM) << true
                          << QByteArray("\x12\x08\x00", 3);
    QTest::newRow("LATM with its configuration in band") << "MP4A-LATM"
                                                         << "cpresent=1" << false << QByteArray();
    // The bits that count the programs start from zero; the 1 in 4010 makes them two.
    QTest::newRow("LATM of two programs") << "MP4A-LATM"
                                          << "cpresent=0;config=40102410" << false << QByteArray();
    QTest::newRow("PCMA") << "PCMA"
                          << "" << true << QByteArray();
}

void TestSoundPayloads::configuration()
{
    QFETCH(QString, codec);
    QFETCH(QString, fmtp);
    QFETCH(bool, usable);
    QFETCH(QByteArray, config);
    AudioDepacketizer depacketizer(track(codec.toStdString(), fmtp.toStdString()));
    QCOMPARE(depacketizer.usable(), usable);
    // Held in a variable, because the QByteArray below copies from its memory.
    const std::vector<std::uint8_t> got = depacketizer.decoder_config();
    // An empty vector may give a null pointer; with a size of 0 that makes an empty QByteArray,
    // equal to the rows' QByteArray().
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(got.data()), int(got.size())), config);
}

void TestSoundPayloads::a_flood_is_bounded()
{
    // A camera that sends faster than anyone reads: the oldest frames go.
    AudioDepacketizer depacketizer(track("PCMA", ""));
    // The sequence runs from 0 without a gap and nothing is popped meanwhile, so the limit alone
    // decides which frames are missing at the end.
    for (int i = 0; i < 1000; ++i) {
        const QByteArray packet = rtp(quint16(i), quint32(i * 160), false, bytes(160, 'a'));
        depacketizer.push(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                          std::size_t(packet.size()));
    }
    int kept = 0;
    AudioFrame frame;
    quint32 first = 0;
    while (depacketizer.pop(frame)) {
        if (kept++ == 0)
            first = frame.timestamp;
    }
    QCOMPARE(kept, int(AudioDepacketizer::PENDING_MAX));
    // The newest PENDING_MAX frames are left, so the first one popped is that of packet 1000 -
    // PENDING_MAX, at 160 ticks a packet. With a limit of 100, say, it would be packet 900, at
    // 144000.
    QCOMPARE(first, quint32((1000 - AudioDepacketizer::PENDING_MAX) * 160));
}

// An RTCP packet states its length in 32-bit words less one: the report's 6 means 28 bytes, the
// SDES's 2 means 12. The arrays are given their sizes because their zero bytes would otherwise end
// them early.
void TestSoundPayloads::sender_reports_data()
{
    QTest::addColumn<QByteArray>("packet");
    QTest::addColumn<bool>("found");
    QTest::addColumn<quint64>("ntp");
    QTest::addColumn<quint32>("rtp");
    // A sender report (28 bytes, no report blocks), then an SDES.
    const QByteArray report("\x80\xc8\x00\x06"
                            "\x11\x22\x33\x44"
                            "\xe5\x00\x00\x01\x80\x00\x00\x00"
                            "\x00\x01\x00\x00"
                            "\x00\x00\x00\x10\x00\x00\x10\x00",
                            28);
    const QByteArray sdes("\x81\xca\x00\x02\x11\x22\x33\x44\x01\x00\x00\x00", 12);
    QTest::newRow("sender report and SDES")
        << report + sdes << true << (quint64(0xe5000001) << 32 | 0x80000000) << 0x10000u;
    // The receiver report's length of 1 puts the sender report at byte 8, so the search has to
    // step from packet to packet.
    QTest::newRow("a receiver report first")
        << QByteArray("\x80\xc9\x00\x01\x11\x22\x33\x44", 8) + report << true
        << (quint64(0xe5000001) << 32 | 0x80000000) << 0x10000u;
    QTest::newRow("receiver report alone")
        << QByteArray("\x80\xc9\x00\x01\x11\x22\x33\x44", 8) << false << quint64(0) << 0u;
    // The 20 bytes still hold the NTP and RTP times, but the length claims 28: a cut report is
    // refused whole.
    QTest::newRow("a length past the end") << report.left(20) << false << quint64(0) << 0u;
    // 0x40 has version 1 in its top two bits, where RTP and RTCP have 2.
    QTest::newRow("another version")
        << QByteArray("\x40\xc8\x00\x06", 4) + report.mid(4) << false << quint64(0) << 0u;
}

void TestSoundPayloads::sender_reports()
{
    QFETCH(QByteArray, packet);
    QFETCH(bool, found);
    QFETCH(quint64, ntp);
    QFETCH(quint32, rtp);
    const auto report = SenderReport::find(
        reinterpret_cast<const std::uint8_t*>(packet.constData()), std::size_t(packet.size()));
    QCOMPARE(report.has_value(), found);
    // There is no report to look into; reading an empty optional would be undefined.
    if (!found)
        return;
    QCOMPARE(quint64(report->ntp), ntp);
    QCOMPARE(quint32(report->rtp), rtp);
    QCOMPARE(report->ssrc, 0x11223344u);
    // The low half of the NTP time is a fraction of 2^32: 0x80000000 is half a second. A double
    // holds the sum exactly, and every row with a report uses the same one.
    QCOMPARE(report->ntp_seconds(), double(0xe5000001u) + 0.5);
}

QTEST_GUILESS_MAIN(TestSoundPayloads)
#include "test_soundpayloads.moc"
