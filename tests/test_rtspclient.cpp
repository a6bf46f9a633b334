/*
 * Checks the parts of the RTSP client on bytes written by hand, and then a whole session against a
 * scripted server. The table tests come in pairs: the _data function lists inputs with the results
 * expected, and the test of the same name runs once for each row. Packets are built by rtp(), the
 * start-coded units expected from them by nal(), and interleaved() wraps a packet as it travels on
 * the RTSP connection. The tests keep no state in the class, so each can run alone and in any
 * order.
 */
#include "rtsp/interleavedframe.h"
#include "rtsp/rtpdepacketizer.h"
#include "rtsp/rtspauthorization.h"
#include "rtsp/rtspheaders.h"
#include "rtsp/rtspresponse.h"
#include "rtsp/sessiondescription.h"
#include "stream/streamsource.h"
#include "support/encodedpictures.h"
#include "support/scriptedrtspserver.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTest>

namespace
{

using Units = QList<QByteArray>;

// The depacketizer's output carries a four-byte start code before each unit, and the expected
// values are built to match: nal("\x65\x88") is 00 00 00 01 65 88. The length 4 is given because
// the code begins with zeros, which would end a plain C string at once.
QByteArray nal(const QByteArray& bytes)
{
    return QByteArray("\0\0\0\1", 4) + bytes;
}

// An RTP packet: version 2, the given header bits, then the payload.
QByteArray rtp(quint16 sequence, quint32 timestamp, bool marker, const QByteArray& payload,
               int type = 96, quint8 first = 0x80)
{
    // Makes the fixed twelve bytes of header, numbers with their high byte first, and puts the
    // payload behind them. A "first" of 0x80 is version 2 and nothing else; 0xb0 adds the padding
    // and extension bits, and 0x40 is version 1, which is not accepted.
    QByteArray packet;
    packet.append(char(first));
    // The marker is the top bit above the seven of the payload type: 96 with the marker is 0xe0.
    packet.append(char((marker ? 0x80 : 0) | type));
    packet.append(char(sequence >> 8)).append(char(sequence & 0xff));
    for (int shift = 24; shift >= 0; shift -= 8)
        packet.append(char((timestamp >> shift) & 0xff));
    packet.append("\x12\x34\x56\x78", 4); // SSRC
    return packet + payload;
}

// RTSP's frame for a packet on its own connection: a dollar sign, the channel, then the length in
// two bytes, high byte first. A packet of 300 bytes gets 01 2c. The length field ends at 65535.
QByteArray interleaved(const QByteArray& packet, int channel = 0)
{
    QByteArray frame;
    frame.append('$').append(char(channel));
    frame.append(char(packet.size() >> 8)).append(char(packet.size() & 0xff));
    return frame + packet;
}

// A picture as a camera packs it: the marker bit on the last packet.
QList<QByteArray> packed_picture(const QByteArray& picture, quint16 first_sequence)
{
    // The packets share one time stamp and are numbered without a gap, so the marker is the one
    // sign that the picture is complete. The cast lets the sequence number wrap after 65535, as
    // RTP's does.
    const QList<QByteArray> payloads = h264_payloads(picture, 400);
    QList<QByteArray> packets;
    for (int i = 0; i < payloads.size(); ++i)
        packets << rtp(quint16(first_sequence + i), 3600, i + 1 == payloads.size(), payloads[i]);
    return packets;
}

// Finds the number that an answer has to repeat. The search heeds upper and lower case; 5 is the
// length of "CSeq:", and atoi skips the space and stops at the line's end, so "CSeq: 3" gives 3.
// Without the header it is 0.
int cseq_of(const std::string& request)
{
    const auto at = request.find("CSeq:");
    return at == std::string::npos ? 0 : std::atoi(request.c_str() + at + 5);
}

} // namespace

// Each test makes the objects it needs, so there is nothing to set up or clear away between them.
// Qt Test finds the tests as private slots and pairs a table with its test by the _data ending; a
// slot renamed alone loses its rows.
class TestRtspClient : public QObject
{
    Q_OBJECT

private slots:
    void depacketizer_data();
    void depacketizer();
    void key_pictures_data();
    void key_pictures();
    void session_description_data();
    void session_description();
    void audio_track_data();
    void audio_track();
    void resolve_control_data();
    void resolve_control();
    void response_parse_data();
    void response_parse();
    void pictures_not_taken_are_bounded();
    void digest_and_basic_sign_in();
    void digest_algorithms_data();
    void digest_algorithms();
    void picture_decoded_with_its_last_packet();
    void session_header_data();
    void session_header();
    void transport_channels_data();
    void transport_channels();
    void interleaved_frames_data();
    void interleaved_frames();
    void the_servers_own_requests_are_answered();
};

// An entry of "units" is a whole picture, which may hold several units one after another, and
// "damaged" has one flag for each picture. Both lists are compared in full, so a picture too many
// fails as well as one too few.
void TestRtspClient::depacketizer_data()
{
    QTest::addColumn<bool>("h265");
    QTest::addColumn<QList<QByteArray>>("packets");
    QTest::addColumn<Units>("units");
    QTest::addColumn<QList<bool>>("damaged");

    // The literals are cut behind the last hex escape because "abc" are hex digits too: written in
    // one piece, they would be read as part of the escape.
    QTest::newRow("one unit, marker") << false
                                      << QList<QByteArray>{rtp(1, 1000, true,
                                                               "\x65"
                                                               "abc")}
                                      << Units{nal("\x65"
                                                   "abc")}
                                      << QList<bool>{false};
    // 0x7c has type 28, a fragment. The next byte holds the start bit, the end bit and the real
    // type: 0x85 starts a type 5, 0x05 goes on with it, 0x45 ends it. The unit's own header is put
    // together from both: 0x60 of the first byte and the 5 give 0x65.
    QTest::newRow("FU-A in three") << false
                                   << QList<QByteArray>{rtp(1, 1000, false,
                                                            "\x7c\x85"
                                                            "ab"),
                                                        rtp(2, 1000, false,
                                                            "\x7c\x05"
                                                            "cd"),
                                                        rtp(3, 1000, true,
                                                            "\x7c\x45"
                                                            "ef")}
                                   << Units{nal("\x65"
                                                "abcdef")}
                                   << QList<bool>{false};
    // 0x18 is type 24, several units in one packet, each behind a length of two bytes. The size 13
    // is given because of the zeros inside: 1 byte of type and three times 2 + 2.
    QTest::newRow("STAP-A") << false
                            << QList<QByteArray>{rtp(
                                   1, 1000, true,
                                   QByteArray(
                                       "\x18\x00\x02\x67\x42\x00\x02\x68\xce\x00\x02\x65\x88", 13))}
                            << Units{nal("\x67\x42") + nal("\x68\xce") + nal("\x65\x88")}
                            << QList<bool>{false};
    // Parameter sets apart from their picture, as some cameras send them,
    // go with the next picture rather than to the decoder alone.
    QTest::newRow("parameter sets with the marker bit")
        << false
        << QList<QByteArray>{rtp(1, 1000, true, "\x67\x42"), rtp(2, 1000, true, "\x68\xce"),
                             rtp(3, 1000, true, "\x65\x88")}
        << Units{nal("\x67\x42") + nal("\x68\xce") + nal("\x65\x88")} << QList<bool>{false};
    // The first packet is a picture of its own. The two behind it share its time stamp but belong
    // to what follows, so they wait, and the step from 1000 to 4600 must not push them out alone:
    // they come with the key picture.
    QTest::newRow("parameter sets with the last picture's time stamp")
        << false
        << QList<QByteArray>{rtp(1, 1000, true, "\x41\x01"), rtp(2, 1000, false, "\x06\x05"),
                             rtp(3, 1000, false, "\x67\x42"), rtp(4, 4600, true, "\x65\x88")}
        << Units{nal("\x41\x01"), nal("\x06\x05") + nal("\x67\x42") + nal("\x65\x88")}
        << QList<bool>{false, false};
    // Sequence number 3 is missing between the start and the end of a fragmented unit, so that
    // unit cannot be put together. The whole one before it in the same picture is still handed on,
    // and the picture is marked as damaged.
    QTest::newRow("a lost fragment drops its unit only") << false
                                                         << QList<QByteArray>{rtp(1, 1000, false,
                                                                                  "\x41"
                                                                                  "xy"),
                                                                              rtp(2, 1000, false,
                                                                                  "\x7c\x85"
                                                                                  "ab"),
                                                                              rtp(4, 1000, true,
                                                                                  "\x7c\x45"
                                                                                  "ef")}
                                                         << Units{nal("\x41"
                                                                      "xy")}
                                                         << QList<bool>{true};
    // The first packet has no marker, so its picture ends when the second brings time stamp 4600.
    // The second has the marker and ends its own, so one push makes two pictures ready.
    QTest::newRow("no marker: a new time stamp ends the picture")
        << false
        << QList<QByteArray>{rtp(1, 1000, false,
                                 "\x65"
                                 "a"),
                             rtp(2, 4600, true,
                                 "\x41"
                                 "b")}
        << Units{nal("\x65"
                     "a"),
                 nal("\x41"
                     "b")}
        << QList<bool>{false, false};
    // The test takes type 96, and this packet has 97: nothing comes out, not even an empty
    // picture.
    QTest::newRow("another payload type is ignored") << false
                                                     << QList<QByteArray>{rtp(1, 1000, true,
                                                                              "\x65"
                                                                              "a",
                                                                              97)}
                                                     << Units{} << QList<bool>{};
    // The extension is 8 bytes: a profile, a length of one 32-bit word, and that word, "EXTN". At
    // the end the last byte says how many are padding, itself included, so 00 02 takes off two.
    // What is left is the unit alone.
    QTest::newRow("header extension and padding")
        << false
        << QList<QByteArray>{rtp(1, 1000, true,
                                 QByteArray("\xbe\xde\x00\x01"
                                            "EXTN",
                                            8) +
                                     "\x65"
                                     "abc" +
                                     QByteArray("\x00\x02", 2),
                                 96, 0xb0)}
        << Units{nal("\x65"
                     "abc")}
        << QList<bool>{false};
    // The first is shorter than the twelve bytes of a header, the second has version 1.
    QTest::newRow("not RTP") << false
                             << QList<QByteArray>{QByteArray("\x80\x60", 2),
                                                  rtp(1, 1, true, "\x65", 96, 0x40)}
                             << Units{} << QList<bool>{};
    // H.265 has a two-byte header with the type in bits 1 to 6 of the first: 0x62 is type 49, a
    // fragment. The third byte holds start, end and the real type, 0x93 and 0x53 both with 19. Put
    // back in its place, 19 gives 0x26, and the second header byte stays 0x01.
    QTest::newRow("H.265 fragments") << true
                                     << QList<QByteArray>{rtp(1, 1000, false,
                                                              "\x62\x01\x93"
                                                              "ab"),
                                                          rtp(2, 1000, true,
                                                              "\x62\x01\x53"
                                                              "cd")}
                                     << Units{nal("\x26\x01"
                                                  "abcd")}
                                     << QList<bool>{false};
    // 0x60 is type 48, several units in one packet. Behind the two header bytes stand two units of
    // three bytes, each after its length, which makes 2 + 5 + 5 = 12.
    QTest::newRow("H.265 aggregate")
        << true
        << QList<QByteArray>{rtp(
               1, 1000, true, QByteArray("\x60\x01\x00\x03\x40\x01\x0c\x00\x03\x26\x01\x01", 12))}
        << Units{nal("\x40\x01\x0c") + nal("\x26\x01\x01")} << QList<bool>{false};
}

void TestRtspClient::depacketizer()
{
    QFETCH(bool, h265);
    QFETCH(QList<QByteArray>, packets);
    QFETCH(Units, units);
    QFETCH(QList<bool>, damaged);
    RtpDepacketizer depacketizer(h265 ? RtpDepacketizer::Codec::H265
                                      : RtpDepacketizer::Codec::H264);
    // The type that rtp() gives unless told otherwise; packets of another type are passed over.
    depacketizer.set_payload_type(96);
    Units got;
    QList<bool> got_damaged;
    RtpDepacketizer::AccessUnit unit;
    for (const QByteArray& packet : packets) {
        depacketizer.push(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                          std::size_t(packet.size()));
        // A picture is out as soon as the packet that ends it is in.
        while (depacketizer.pop(unit)) {
            got << QByteArray(reinterpret_cast<const char*>(unit.data.data()),
                              qsizetype(unit.data.size()));
            got_damaged << unit.damaged;
        }
    }
    // The packets are pushed one at a time and emptied out in between, so the order here is the
    // order in which the pictures became ready.
    QCOMPARE(got, units);
    QCOMPARE(got_damaged, damaged);
}

// The units are given as a decoder gets them, start codes included. Both lengths of start code are
// used, since a stream may mix them.
void TestRtspClient::key_pictures_data()
{
    QTest::addColumn<bool>("h265");
    QTest::addColumn<QByteArray>("unit");
    QTest::addColumn<bool>("key");

    const QByteArray sc4("\0\0\0\1", 4);
    const QByteArray sc3("\0\0\1", 3);
    // H.264: the type is the header's low five bits.
    QTest::newRow("h264 IDR") << false << sc4 + "\x65\x88" << true;
    // The key picture comes third and behind a three-byte start code, so the search has to go on
    // past the parameter sets and know the short form too.
    QTest::newRow("h264 SPS PPS IDR")
        << false << sc4 + "\x67\x42" + sc4 + "\x68\xce" + sc3 + "\x65\x88" << true;
    QTest::newRow("h264 non-IDR slice") << false << sc4 + "\x41\x9a" << false;
    QTest::newRow("h264 SPS alone") << false << sc4 + "\x67\x42" << false;
    // Two zeros followed by 5 are no start code, so neither the 5 nor the 0x65 behind it is a
    // header. The size is given because of the zeros.
    QTest::newRow("h264 5 in a payload, not a header")
        << false << sc4 + QByteArray("\x41\x00\x00\x05\x65", 5) << false;
    // H.265: the type is bits 1..6 of the first header byte; 16..21 are IRAP.
    QTest::newRow("h265 IDR_W_RADL") << true << sc4 + QByteArray("\x26\x01", 2) << true;
    // 0x2a shifted right by one is 21, the upper end of the range; 0x26 above gives 19.
    QTest::newRow("h265 CRA") << true << sc4 + QByteArray("\x2a\x01", 2) << true;
    QTest::newRow("h265 trailing picture") << true << sc4 + QByteArray("\x02\x01", 2) << false;
    QTest::newRow("h265 VPS alone") << true << sc4 + QByteArray("\x40\x01", 2) << false;
    // Read by the H.264 rule, 0x26 has type 6, not 5: the answer depends on the codec passed in,
    // not on the bytes alone.
    QTest::newRow("h264 rule on h265 IDR") << false << sc4 + QByteArray("\x26\x01", 2) << false;
    QTest::newRow("empty") << false << QByteArray() << false;
    // There is no byte left for a header, and the search must stop there instead of reading on.
    QTest::newRow("start code at the end") << false << sc3 << false;
}

void TestRtspClient::key_pictures()
{
    QFETCH(bool, h265);
    QFETCH(QByteArray, unit);
    QFETCH(bool, key);
    QCOMPARE(RtpDepacketizer::holds_key_picture(
                 h265 ? RtpDepacketizer::Codec::H265 : RtpDepacketizer::Codec::H264,
                 reinterpret_cast<const std::uint8_t*>(unit.constData()), std::size_t(unit.size())),
             key);
}

// The codec travels through the table as an int, cast from the parser's enum. "control" is the
// video stream's own address and "session_control" the one given before the first media line; the
// parser must not mix them up.
void TestRtspClient::session_description_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("codec");
    QTest::addColumn<int>("payload_type");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("session_control");
    QTest::addColumn<QByteArray>("parameter_sets");

    const QString head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nt=0 0\r\na=control:*\r\n";
    // The two sets stand in one field with a comma between them and other fields around it. They
    // come out decoded, in the order given and each with a start code, ready to go to a decoder.
    QTest::newRow("H.264 with its parameter sets")
        << head + "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                  "a=fmtp:96 packetization-mode=1;sprop-parameter-sets=Z0IAHpWgKA9k,aM4G4g==;"
                  "profile-level-id=42001e\r\na=control:stream=0\r\n"
        << int(SessionDescription::Codec::H264) << 96 << "stream=0"
        << "*"
        << nal(QByteArray::fromBase64("Z0IAHpWgKA9k")) + nal(QByteArray::fromBase64("aM4G4g=="));
    // The audio stream comes first with a control of its own, which must not be taken for the
    // video's. H.265 has a field for each of its three sets, here with spaces between the fields;
    // they are joined as VPS, SPS, PPS.
    QTest::newRow("H.265, audio first")
        << head + "m=audio 0 RTP/AVP 0\r\na=control:audio\r\nm=video 0 RTP/AVP 97\r\n"
                  "a=rtpmap:97 H265/90000\r\na=fmtp:97 sprop-vps=QAE=; sprop-sps=QgE=; "
                  "sprop-pps=RAE=\r\n"
                  "a=control:rtsp://cam/video\r\n"
        << int(SessionDescription::Codec::H265) << 97 << "rtsp://cam/video"
        << "*" << nal("\x40\x01") + nal("\x42\x01") + nal("\x44\x01");
    // No session part here, so the session's control stays empty, and the lines end in a bare LF.
    // A codec the client does not unpack itself is still reported with its payload type and
    // control.
    QTest::newRow("MJPEG is left to the library")
        << "m=video 0 RTP/AVP 26\na=rtpmap:26 JPEG/90000\na=control:trackID=1\n"
        << int(SessionDescription::Codec::Other) << 26 << "trackID=1"
        << "" << QByteArray();
    // Without a video stream the type is -1 and the control empty, although the session's own
    // control is still read.
    QTest::newRow("no video") << head + "m=audio 0 RTP/AVP 0\r\n"
                              << int(SessionDescription::Codec::None) << -1 << ""
                              << "*" << QByteArray();
}

void TestRtspClient::session_description()
{
    QFETCH(QString, text);
    QFETCH(int, codec);
    QFETCH(int, payload_type);
    QFETCH(QString, control);
    QFETCH(QString, session_control);
    QFETCH(QByteArray, parameter_sets);
    const SessionDescription parsed = SessionDescription::parse(text.toStdString());
    QCOMPARE(int(parsed.codec), codec);
    QCOMPARE(parsed.payload_type, payload_type);
    QCOMPARE(QString::fromStdString(parsed.control), control);
    QCOMPARE(QString::fromStdString(parsed.session_control), session_control);
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(parsed.parameter_sets.data()),
                        qsizetype(parsed.parameter_sets.size())),
             parameter_sets);
}

void TestRtspClient::audio_track_data()
{
    // The first audio stream, its payload by rtpmap or by RFC 3551's static
    // types, and the words the user reads.
    QTest::addColumn<QString>("media");
    QTest::addColumn<QString>("codec");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("channels");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("fmtp");
    QTest::addColumn<QString>("facts");
    // No rtpmap line: the name, the 8000 Hz and the single channel follow from number 8 alone.
    QTest::newRow("PCMA by its static type") << "m=audio 0 RTP/AVP 8\r\na=control:trackID=2\r\n"
                                             << "PCMA" << 8000 << 1 << "trackID=2"
                                             << ""
                                             << "PCMA 8 kHz mono";
    QTest::newRow("PCMU named")
        << "m=audio 0 RTP/AVP 0\r\na=rtpmap:0 PCMU/8000\r\na=control:audio\r\n"
        << "PCMU" << 8000 << 1 << "audio"
        << ""
        << "PCMU 8 kHz mono";
    // The fmtp text is kept as it came, without the payload number in front. The words for the
    // user turn 44100 into 44.1 kHz, two channels into stereo and the long name into AAC.
    QTest::newRow("AAC-hbr with its configuration")
        << "m=audio 0 RTP/AVP 97\r\na=rtpmap:97 MPEG4-GENERIC/44100/2\r\n"
           "a=fmtp:97 streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1210; "
           "sizeLength=13; indexLength=3; indexDeltaLength=3\r\na=control:stream=1\r\n"
        << "MPEG4-GENERIC" << 44100 << 2 << "stream=1"
        << "streamtype=5; profile-level-id=15; mode=AAC-hbr; config=1210; sizeLength=13; "
           "indexLength=3; indexDeltaLength=3"
        << "AAC 44.1 kHz stereo";
    // The media line offers 96 and 8, and the first one counts; the rtpmap of the other must not
    // overwrite its name or rate.
    QTest::newRow("G.726 at 22.05 kHz, a later format ignored")
        << "m=audio 0 RTP/AVP 96 8\r\na=rtpmap:96 G726-32/22050\r\na=rtpmap:8 PCMA/8000\r\n"
        << "G726-32" << 22050 << 1 << ""
        << ""
        << "G.726 22.05 kHz mono";
    QTest::newRow("Opus, six channels") << "m=audio 0 RTP/AVP 111\r\na=rtpmap:111 opus/48000/6\r\n"
                                        << "opus" << 48000 << 6 << ""
                                        << ""
                                        << "Opus 48 kHz 6 channels";
    // The second stream has a control and the first has none: the control has to stay empty, not
    // be filled from the stream behind it.
    QTest::newRow("a second audio stream is not taken")
        << "m=audio 0 RTP/AVP 0\r\nm=audio 0 RTP/AVP 8\r\na=control:second\r\n"
        << "PCMU" << 8000 << 1 << ""
        << ""
        << "PCMU 8 kHz mono";
    // The rate has twenty digits, more than a 64-bit number holds, and is held at 1000000. A
    // channel count of 0 becomes 1.
    QTest::newRow("a rate past all sense is held")
        << "m=audio 0 RTP/AVP 96\r\na=rtpmap:96 L16/99999999999999999999/0\r\n"
        << "L16" << 1000000 << 1 << ""
        << ""
        << "L16 1000 kHz mono";
    // What is added here is a second video stream. The audio keeps its starting values, rate 0 and
    // one channel, and the words for the user are not asked for.
    QTest::newRow("no audio") << "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                              << "" << 0 << 1 << ""
                              << ""
                              << "";
}

void TestRtspClient::audio_track()
{
    QFETCH(QString, media);
    QFETCH(QString, codec);
    QFETCH(int, rate);
    QFETCH(int, channels);
    QFETCH(QString, control);
    QFETCH(QString, fmtp);
    QFETCH(QString, facts);
    // The video stream comes before the text of each row and has a control of its own, so audio
    // lines that leaked into the video's fields would show in the two checks on them.
    const QString head = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=Session\r\nt=0 0\r\n"
                         "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\na=control:video\r\n";
    const SessionDescription parsed =
        SessionDescription::parse(QString(head + media).toStdString());
    // The video stream is found as before, whatever follows it.
    QCOMPARE(int(parsed.codec), int(SessionDescription::Codec::H264));
    QCOMPARE(QString::fromStdString(parsed.control), QStringLiteral("video"));
    const AudioTrack& audio = parsed.audio;
    // An empty codec in the row stands for no audio at all.
    QCOMPARE(audio.present(), !codec.isEmpty());
    QCOMPARE(QString::fromStdString(audio.codec_name), codec);
    QCOMPARE(audio.clock_rate, rate);
    QCOMPARE(audio.channels, channels);
    QCOMPARE(QString::fromStdString(audio.control), control);
    QCOMPARE(QString::fromStdString(audio.fmtp), fmtp);
    if (audio.present())
        QCOMPARE(QString::fromStdString(audio.facts_text()), facts);
}

// A relative control is joined to the base with exactly one slash, whether the base ends in one or
// not. An absolute one is taken as it stands, its scheme in capitals too, and the star means the
// base itself.
void TestRtspClient::resolve_control_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("resolved");
    QTest::newRow("relative") << "rtsp://h:554/live"
                              << "trackID=1"
                              << "rtsp://h:554/live/trackID=1";
    QTest::newRow("base ends in a slash") << "rtsp://h/live/"
                                          << "stream=0"
                                          << "rtsp://h/live/stream=0";
    QTest::newRow("absolute") << "rtsp://h/live/"
                              << "RTSP://other/v"
                              << "RTSP://other/v";
    QTest::newRow("the whole session") << "rtsp://h/live"
                                       << "*"
                                       << "rtsp://h/live";
}

void TestRtspClient::resolve_control()
{
    QFETCH(QString, base);
    QFETCH(QString, control);
    QFETCH(QString, resolved);
    // The two colons reach the free function; without them the name would mean this test's own
    // slot.
    QCOMPARE(QString::fromStdString(::resolve_control(base.toStdString(), control.toStdString())),
             resolved);
}

// "taken" is what parse() gives back: the number of bytes used up, 0 when more have to come, and
// -1 when this cannot be RTSP. What lies behind the bytes taken is left for the next read.
// "status" and "body" count only in rows that take something.
void TestRtspClient::response_parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");

    // The header's name is in small letters here and in the usual spelling in the rows below: it
    // has to be found either way, or the body's four bytes would be left behind.
    const QByteArray answer = "RTSP/1.0 200 OK\r\nCSeq: 2\r\ncontent-length: 4\r\n\r\nv=0\n";
    QTest::newRow("whole, a packet after it") << answer + "$\x00\x00\x01"
                                                          "x"
                                              << int(answer.size()) << 200 << QByteArray("v=0\n");
    QTest::newRow("body not all here") << answer.left(answer.size() - 1) << 0 << 0 << QByteArray();
    QTest::newRow("head not all here")
        << QByteArray("RTSP/1.0 401 Unauth") << 0 << 0 << QByteArray();
    // A request instead of an answer is taken whole as well: 34 bytes for its first line, 9 for
    // CSeq and 2 for the empty line. It is told from an answer by its status of 0.
    QTest::newRow("a request of the server's")
        << QByteArray("GET_PARAMETER rtsp://c/ RTSP/1.0\r\nCSeq: 9\r\n\r\n") << 45 << 0
        << QByteArray();
    // The head is 43 bytes with single line ends and the body 4, which makes 47; the dollar sign
    // behind belongs to the next frame.
    QTest::newRow("lines ending in LF")
        << QByteArray("RTSP/1.0 200 OK\nCSeq: 2\nContent-Length: 4\n\nv=0\n$") << 47 << 200
        << QByteArray("v=0\n");
    QTest::newRow("lines ending in CR")
        << QByteArray("RTSP/1.0 200 OK\rCSeq: 2\rContent-Length: 4\r\rv=0\n$") << 47 << 200
        << QByteArray("v=0\n");
    // The last CR may be the first half of a line end, and four bytes of body are announced, so
    // nothing is taken yet.
    QTest::newRow("a CR at the end, its LF and the body still to come")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 2\r\nContent-Length: 4\r\n\r") << 0 << 0
        << QByteArray();
    // With no body to come the answer is complete at the CR and is not held back for an LF: 17 + 9
    // + 1 = 27 bytes.
    QTest::newRow("a CR at the end of an answer without a body")
        << QByteArray("RTSP/1.0 200 OK\r\nCSeq: 2\r\n\r") << 27 << 200 << QByteArray();
    QTest::newRow("not RTSP") << QByteArray("hello there\r\n\r\n") << -1 << 0 << QByteArray();
    // Capital letters could be the beginning of a method, but the byte 0x80 cannot go on with one,
    // so this is turned down without waiting for a line end.
    QTest::newRow("binary after capitals") << QByteArray("RTP\x80\x60") << -1 << 0 << QByteArray();
    QTest::newRow("no status") << QByteArray("RTSP/1.0 OK\r\n\r\n") << -1 << 0 << QByteArray();
}

void TestRtspClient::response_parse()
{
    QFETCH(QByteArray, input);
    QFETCH(int, taken);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    RtspResponse response;
    QCOMPARE(int(RtspResponse::parse(input.toStdString(), response)), taken);
    // With 0 or -1 there is no answer to look at, so the rest of the row is not compared.
    if (taken <= 0)
        return;
    QCOMPARE(response.status, status);
    QCOMPARE(QByteArray::fromStdString(response.body), body);
    // Asked for in small letters while the rows write "CSeq": header names are looked up without
    // regard to case.
    QCOMPARE(response.header("cseq").empty(), false);
    if (status == 0)
        QVERIFY(!response.method.empty());
}

void TestRtspClient::pictures_not_taken_are_bounded()
{
    // A flood of pictures that nobody takes: at most PENDING_MAX wait, and
    // after the overflow the stream starts again at a key picture.
    RtpDepacketizer depacketizer(RtpDepacketizer::Codec::H264);
    // The packets are numbered without a gap and each is a whole picture, so none of the flood is
    // dropped for a lost packet. Each is 14 bytes: twelve of header and two of payload.
    quint16 sequence = 1;
    for (quint32 i = 0; i < 1000; ++i)
        depacketizer.push(reinterpret_cast<const std::uint8_t*>(
                              rtp(sequence++, 1000 + i, true, "\x41\x01").constData()),
                          14);
    const QByteArray key = rtp(sequence++, 9000, true, "\x65\x88");
    const QByteArray after = rtp(sequence++, 9001, true, "\x41\x02");
    int taken = 0;
    RtpDepacketizer::AccessUnit unit;
    // Empties the queue, so that what is popped further down can come only from the packets pushed
    // after this.
    while (depacketizer.pop(unit))
        ++taken;
    QVERIFY(taken <= int(RtpDepacketizer::PENDING_MAX));
    // Dropped back: pictures before the next key one are not handed on.
    depacketizer.push(reinterpret_cast<const std::uint8_t*>(after.constData()), 14);
    QVERIFY(!depacketizer.pop(unit));
    depacketizer.push(reinterpret_cast<const std::uint8_t*>(key.constData()), 14);
    QVERIFY(depacketizer.pop(unit));
    QVERIFY(unit.key);
}

// The responses expected are worked out here with Qt's MD5 and compared with those in the header,
// so a mistake in the client's own digest cannot confirm itself.
void TestRtspClient::digest_and_basic_sign_in()
{
    auto md5 = [](const QByteArray& text) {
        return QCryptographicHash::hash(text, QCryptographicHash::Md5).toHex();
    };
    auto field = [](const std::string& header, const char* name) {
        const QRegularExpression pattern(QStringLiteral("%1=\"?([^\",]*)").arg(name));
        return pattern.match(QString::fromStdString(header)).captured(1).toUtf8();
    };
    // User, realm and password. Both digest challenges below use the realm "cam", so they share
    // this first half.
    const QByteArray ha1 = md5("viewer:cam:p@ss/#");

    // Digest preferred to basic; without qop, the RFC 2069 response.
    RtspAuthorization plain({"Basic realm=\"cam\"", "Digest realm=\"cam\", nonce=\"n0\""}, "viewer",
                            "p@ss/#");
    QVERIFY(plain.valid());
    const std::string signed_plain = plain.header("DESCRIBE", "rtsp://c/live");
    // The method and the address are part of the hash, so a header made for DESCRIBE does not fit
    // another request; one has to be made for each.
    QCOMPARE(field(signed_plain, "response"), md5(ha1 + ":n0:" + md5("DESCRIBE:rtsp://c/live")));
    QCOMPARE(field(signed_plain, "uri"), QByteArray("rtsp://c/live"));

    // With qop=auth: the client's nonce and the count go into the response.
    RtspAuthorization counted({"Digest realm=\"cam\",qop=\"auth\",nonce=\"n1\",opaque=\"o\""},
                              "viewer", "p@ss/#");
    // The client picks the cnonce itself, so the test reads it back from the header before it can
    // work out the response. The count has eight digits and begins at 1, and "opaque" goes back as
    // it came.
    const std::string signed_counted = counted.header("SETUP", "rtsp://c/live/t1");
    QCOMPARE(field(signed_counted, "nc"), QByteArray("00000001"));
    QCOMPARE(field(signed_counted, "opaque"), QByteArray("o"));
    QCOMPARE(field(signed_counted, "response"),
             md5(ha1 + ":n1:00000001:" + field(signed_counted, "cnonce") +
                 ":auth:" + md5("SETUP:rtsp://c/live/t1")));
    QVERIFY(!QByteArray::fromStdString(signed_counted).contains("p@ss"));

    RtspAuthorization basic({"Basic realm=\"cam\""}, "viewer", "p@ss/#");
    QCOMPARE(QByteArray::fromStdString(basic.header("PLAY", "rtsp://c/")),
             "Basic " + QByteArray("viewer:p@ss/#").toBase64());

    // Only integrity protection offered: not something this client signs.
    RtspAuthorization integrity({"Digest realm=\"cam\", nonce=\"n\", qop=\"auth-int\""}, "u", "p");
    // Not valid, yet told apart from a challenge that is merely unknown, as wants_integrity() says
    // why no sign-in is possible.
    QVERIFY(!integrity.valid());
    QVERIFY(integrity.wants_integrity());
    // A hash the client does not know must not be signed with another one in its place.
    QVERIFY(!RtspAuthorization({"Digest realm=\"cam\", nonce=\"n\", algorithm=SHA-512"}, "u", "p")
                 .valid());

    // A stale nonce: the next request carries the new one, counted anew.
    QVERIFY(counted.take({"Digest realm=\"cam\",qop=\"auth\",nonce=\"n2\",stale=TRUE"}));
    QVERIFY(counted.stale());
    // The count belongs to the nonce, not to the object: it was 1 for n1 and is 1 again for n2.
    // Going on to 2 would claim a use of n2 that the camera never saw.
    const std::string renewed = counted.header("PLAY", "rtsp://c/live");
    QCOMPARE(field(renewed, "nonce"), QByteArray("n2"));
    QCOMPARE(field(renewed, "nc"), QByteArray("00000001"));
}

void TestRtspClient::digest_algorithms_data()
{
    QTest::addColumn<QStringList>("challenges");
    QTest::addColumn<QString>("algorithm");

    QTest::newRow("MD5-sess")
        << QStringList{"Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess, qop=\"auth\""}
        << "MD5-sess";
    QTest::newRow("SHA-256")
        << QStringList{"Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256, qop=\"auth\""}
        << "SHA-256";
    // The camera offers both kinds of protection here, and the client takes plain "auth"; the
    // check of "qop" at the end of the test holds it to that.
    QTest::newRow("SHA-256-sess") << QStringList{"Digest realm=\"r\", nonce=\"n\", "
                                                 "algorithm=SHA-256-sess, qop=\"auth,auth-int\""}
                                  << "SHA-256-sess";
    // The strongest stands last, behind Basic and MD5, so taking the first one that works would
    // fail.
    QTest::newRow("the strongest of several")
        << QStringList{"Basic realm=\"r\"",
                       "Digest realm=\"r\", nonce=\"n\", algorithm=MD5, qop=\"auth\"",
                       "Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256, qop=\"auth\""}
        << "SHA-256";
}

void TestRtspClient::digest_algorithms()
{
    QFETCH(QStringList, challenges);
    QFETCH(QString, algorithm);
    std::vector<std::string> offered;
    for (const QString& challenge : challenges)
        offered.push_back(challenge.toStdString());
    RtspAuthorization authorization(offered, "viewer", "p@ss/#");
    QVERIFY(authorization.valid());
    const QString header = QString::fromStdString(authorization.header("DESCRIBE", "rtsp://c/"));
    auto field = [&](const QString& name) {
        return QRegularExpression(QStringLiteral("%1=\"?([^\",]*)").arg(name))
            .match(header)
            .captured(1);
    };
    QCOMPARE(field("algorithm"), algorithm);
    // Matches the -sess form as well: the ending changes what is hashed, not the hash.
    const auto method =
        algorithm.startsWith("SHA-256") ? QCryptographicHash::Sha256 : QCryptographicHash::Md5;
    auto h = [&](const QString& text) {
        return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), method).toHex());
    };
    // RFC 7616 3.4.1, and 3.4.2 for the -sess forms.
    QString ha1 = h("viewer:r:p@ss/#");
    // In the -sess forms the first half is hashed again with the nonce and the client's own nonce,
    // so it depends on the header just made and has to be worked out after it.
    if (algorithm.endsWith("-sess"))
        ha1 = h(ha1 + ":n:" + field("cnonce"));
    const QString expected =
        h(ha1 + ":n:" + field("nc") + ":" + field("cnonce") + ":auth:" + h("DESCRIBE:rtsp://c/"));
    QCOMPARE(field("response"), expected);
    QCOMPARE(field("qop"), QStringLiteral("auth"));
}

void TestRtspClient::picture_decoded_with_its_last_packet()
{
    // value() gives an empty picture when the list is empty, which is the case without an encoder,
    // and the test is then skipped rather than failed.
    const QList<QByteArray> pictures = encoded_h264_pictures(320, 240, 1);
    const QByteArray picture = pictures.value(0);
    if (picture.isEmpty())
        QSKIP("this FFmpeg has no H.264 encoder to make the test's picture");
    QByteArray stream;
    const QList<QByteArray> packets = packed_picture(picture, 100);
    // The picture has to be spread over several packets; with just one there would be no last
    // packet to wait for.
    QVERIFY(packets.size() > 3);
    for (const QByteArray& packet : packets)
        stream += interleaved(packet);
    // The last thing sent is on the RTCP channel. It must not be taken for video, nor be what the
    // picture was waiting for.
    stream += interleaved("RTCP, ignored", 1);

    // A camera that sends one picture after PLAY and then nothing: the
    // picture must come out of what it sent, without waiting for another.
    const std::string sdp = "v=0\r\no=- 1 1 IN IP4 127.0.0.1\r\ns=One\r\nt=0 0\r\na=control:*\r\n"
                            "m=video 0 RTP/AVP 96\r\na=rtpmap:96 H264/90000\r\n"
                            "a=fmtp:96 packetization-mode=1\r\na=control:track1\r\n";
    // Plays the camera: it answers each request by its first word. The lambda holds the
    // description and the stream by reference, so both have to be declared before the server and
    // outlive it.
    ScriptedRtspServer camera([&](const std::string& request) {
        // Repeats the request's number, by which RTSP matches an answer to its request.
        std::string answer =
            "RTSP/1.0 200 OK\r\nCSeq: " + std::to_string(cseq_of(request)) + "\r\n";
        if (request.rfind("OPTIONS", 0) == 0)
            return ScriptedRtspServer::send(
                answer + "Public: OPTIONS, DESCRIBE, SETUP, PLAY, TEARDOWN, GET_PARAMETER\r\n\r\n");
        if (request.rfind("DESCRIBE", 0) == 0)
            return ScriptedRtspServer::send(answer + "Content-Type: application/sdp\r\n" +
                                            "Content-Length: " + std::to_string(sdp.size()) +
                                            "\r\n\r\n" + sdp);
        if (request.rfind("SETUP", 0) == 0)
            return ScriptedRtspServer::send(
                answer + "Session: 5E55;timeout=60\r\n"
                         "Transport: RTP/AVP/TCP;unicast;interleaved=0-1\r\n\r\n");
        // The packets go out in the same piece as the answer, so the client has to keep what it
        // reads behind the empty line and treat it as media.
        if (request.rfind("PLAY", 0) == 0)
            return ScriptedRtspServer::send(answer + "Session: 5E55\r\n\r\n" +
                                            stream.toStdString());
        // What is left, TEARDOWN among it, gets a plain 200 without a body.
        return ScriptedRtspServer::send(answer + "\r\n");
    });
    QVERIFY(camera.listening());
    const std::string url = "rtsp://127.0.0.1:" + std::to_string(camera.port()) + "/cam";

    // A read that ends at its time-out gives what the stream holds back,
    // too late: the picture must come before it.
    constexpr int READ_TIMEOUT_MS = 20000;
    // Stays true for the whole test, so nothing but the time-outs can end the opening or the read
    // early.
    std::atomic<bool> running{true};
    auto opened = StreamSource::open(url, running, 5000, READ_TIMEOUT_MS);
    QVERIFY2(opened.stream, open_failure_text(opened.failure).c_str());
    Frame frame;
    QElapsedTimer reading;
    reading.start();
    QVERIFY(opened.stream->read(frame));
    // The point of the test: a picture that comes at the time-out would pass the read above but
    // not this check.
    QVERIFY(reading.elapsed() < READ_TIMEOUT_MS);
    QCOMPARE(frame.cols, 320);
    QCOMPARE(frame.rows, 240);
    QCOMPARE(opened.stream->counters().pictures, 1);
    QCOMPARE(QString::fromStdString(opened.stream->codec_name()), QStringLiteral("h264"));
    // Closing the stream sends the TEARDOWN, so it is closed before the requests are looked at;
    // otherwise the list below would be one short.
    opened.stream.reset();

    QStringList methods;
    for (const std::string& request : camera.requests()) {
        const QString text = QString::fromStdString(request);
        methods << text.section(QLatin1Char(' '), 0, 0);
        QVERIFY2(text.contains(QStringLiteral("\r\nUser-Agent: Velmora/")), qPrintable(text));
    }
    // The exact list, so an extra request fails as well. The outer brackets keep the commas in the
    // braces from being read as further arguments of the macro.
    QCOMPARE(methods, (QStringList{"OPTIONS", "DESCRIBE", "SETUP", "PLAY", "TEARDOWN"}));
    const QString setup = QString::fromStdString(camera.requests()[2]);
    // The description gave the control as "track1", relative to the address that was opened. The
    // requests can be picked by number because their order has just been checked.
    QVERIFY(setup.startsWith(QString::fromStdString("SETUP " + url + "/track1 RTSP/1.0")));
    // The id is sent back alone: the ";timeout=60" that came with it in the SETUP answer is not
    // part of it.
    QVERIFY(
        QString::fromStdString(camera.requests()[4]).contains(QStringLiteral("Session: 5E55\r\n")));
}

void TestRtspClient::session_header_data()
{
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("timeout"); // -1: none given
    QTest::newRow("id alone") << "12345678"
                              << "12345678" << -1;
    QTest::newRow("with its time-out") << "abc;timeout=30"
                                       << "abc" << 30;
    // Spaces around the id, the name and the number are dropped, and the name is matched in
    // whatever case it is written.
    QTest::newRow("spaces and another case") << " abc ; Timeout = 60 "
                                             << "abc" << 60;
    QTest::newRow("among other parameters") << "abc;foo=1;TIMEOUT=5"
                                            << "abc" << 5;
    // Zero is treated as if no time-out were given, so it cannot be used as an interval. The id is
    // kept all the same, as it is in the row below.
    QTest::newRow("a time-out of nothing") << "abc;timeout=0"
                                           << "abc" << -1;
    QTest::newRow("a time-out that is no number") << "abc;timeout=x"
                                                  << "abc" << -1;
}

void TestRtspClient::session_header()
{
    QFETCH(QString, header);
    QFETCH(QString, id);
    QFETCH(int, timeout);
    const rtsp_headers::Session session = rtsp_headers::parse_session(header.toStdString());
    QCOMPARE(QString::fromStdString(session.id), id);
    // An absent time-out is turned into the table's -1.
    QCOMPARE(session.timeout_s.value_or(-1), timeout);
}

void TestRtspClient::transport_channels_data()
{
    QTest::addColumn<QString>("transport");
    QTest::addColumn<int>("rtp"); // -1: not over the RTSP connection
    QTest::addColumn<int>("rtcp");
    QTest::newRow("as asked") << "RTP/AVP/TCP;unicast;interleaved=0-1" << 0 << 1;
    QTest::newRow("other channels") << "RTP/AVP/TCP;unicast;interleaved=2-3" << 2 << 3;
    // A single channel is the one for RTP, and RTCP gets the next: 4 gives 4 and 5.
    QTest::newRow("one channel named") << "RTP/AVP/TCP;interleaved=4" << 4 << 5;
    // TCP without channels falls back to 0 and 1, while the row below, which is UDP, gives no
    // channels at all.
    QTest::newRow("TCP, none named") << "RTP/AVP/TCP;unicast" << 0 << 1;
    QTest::newRow("UDP instead") << "RTP/AVP;unicast;client_port=5000-5001" << -1 << -1;
}

void TestRtspClient::transport_channels()
{
    QFETCH(QString, transport);
    QFETCH(int, rtp);
    QFETCH(int, rtcp);
    const auto channels = rtsp_headers::interleaved_channels(transport.toStdString());
    // Whether there is a value is compared first; the channels are read only if there is one.
    QCOMPARE(channels.has_value(), rtp >= 0);
    if (channels) {
        QCOMPARE(channels->rtp, rtp);
        QCOMPARE(channels->rtcp, rtcp);
    }
}

// Three results: a frame, bytes that may still become one, and bytes that are none. The last two
// differ in what a reader does next, wait for more or stop treating the dollar sign as a frame's
// beginning.
void TestRtspClient::interleaved_frames_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("found");
    QTest::addColumn<int>("length");
    const QByteArray rtp("\x80\x60\x00\x01", 4);
    const auto frame = [](char channel, const QByteArray& packet) -> QByteArray {
        return QByteArray(1, '$') + channel + char(packet.size() >> 8) +
               char(packet.size() & 0xff) + packet;
    };
    using Found = InterleavedFrame::Found;
    QTest::newRow("an RTP packet") << frame(0, rtp + "abcd") << int(Found::Frame) << 8;
    QTest::newRow("RTCP on its channel") << frame(1, rtp) << int(Found::Frame) << 4;
    QTest::newRow("the header cut") << QByteArray("$\0\0", 3) << int(Found::Incomplete) << 0;
    // The frame is 4 + 8 = 12 bytes, and nine of them are here: the header can be read and tells
    // that three are to come.
    QTest::newRow("the packet cut")
        << frame(0, rtp + "abcd").left(9) << int(Found::Incomplete) << 0;
    // The test listens on channels 0 and 1, so channel 6 is turned down although the packet itself
    // is well formed.
    QTest::newRow("another session's channel") << frame(6, rtp) << int(Found::NotFrame) << 0;
    QTest::newRow("not RTP version 2")
        << frame(0, QByteArray("\x40\x60\x00\x01", 4)) << int(Found::NotFrame) << 0;
    // The length says 2. The "xx" behind it gives the buffer more bytes than the frame needs, so
    // the answer is about the length and not about bytes still to come.
    QTest::newRow("shorter than an RTP header")
        << frame(0, QByteArray("\x80\x60", 2)) + "xx" << int(Found::NotFrame) << 0;
}

void TestRtspClient::interleaved_frames()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, found);
    QFETCH(int, length);
    InterleavedFrame frame;
    QCOMPARE(int(InterleavedFrame::read(bytes.constData(), std::size_t(bytes.size()), 0, 1, frame)),
             found);
    // The frame's fields are looked at only when one was found.
    if (found == int(InterleavedFrame::Found::Frame)) {
        QCOMPARE(int(frame.length), length);
        // The size counts the four bytes in front as well, so it is the step to whatever follows
        // in the buffer.
        QCOMPARE(frame.size(), std::size_t(4 + length));
        // The packet begins behind those four bytes. QCOMPARE reads both sides as text, so it
        // compares them up to the first zero byte.
        QCOMPARE(reinterpret_cast<const char*>(frame.packet), bytes.constData() + 4);
    }
}

void TestRtspClient::the_servers_own_requests_are_answered()
{
    // Parses the camera's request as the client would and gives the text of the client's reply, so
    // each check below covers both steps.
    const auto answer = [](const std::string& text, const std::string& session) {
        RtspResponse request;
        RtspResponse::parse(text, request);
        return QString::fromStdString(request.client_answer(session));
    };
    const QString options = answer("OPTIONS * RTSP/1.0\r\nCSeq: 7\r\n\r\n", "s1");
    QVERIFY2(options.startsWith("RTSP/1.0 200 OK\r\nCSeq: 7\r\n"), qPrintable(options));
    // The list offers just what the client answers with 200, as the checks around it show; a
    // method added to one has to be added to the other.
    QVERIFY(options.contains("Public: OPTIONS, GET_PARAMETER\r\n"));
    QVERIFY(options.contains("Session: s1\r\n"));
    // The empty line has to be there, or the camera would go on waiting for more headers.
    QVERIFY(options.endsWith("\r\n\r\n"));
    QVERIFY(answer("GET_PARAMETER rtsp://cam/ RTSP/1.0\r\nCSeq: 8\r\n\r\n", {})
                .startsWith("RTSP/1.0 200 OK\r\nCSeq: 8\r\n"));
    // What the client does not do is said so, not agreed to.
    QVERIFY(answer("SET_PARAMETER rtsp://cam/ RTSP/1.0\r\nCSeq: 9\r\nContent-Length: 5\r\n\r\n"
                   "a: b\n",
                   {})
                .startsWith("RTSP/1.0 501 Not Implemented\r\nCSeq: 9\r\n"));
    // ANNOUNCE is refused like SET_PARAMETER above, with and without a body alike.
    QVERIFY(
        answer("ANNOUNCE rtsp://cam/ RTSP/1.0\r\nCSeq: 10\r\n\r\n", {}).startsWith("RTSP/1.0 501"));
}

// No application object is made, so the code tested here has to work without Qt's event loop.
QTEST_APPLESS_MAIN(TestRtspClient)
#include "test_rtspclient.moc"
