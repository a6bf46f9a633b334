/*
 * Runs ffprobe on a clip and turns its JSON report into ClipFacts. The streams are read first,
 * because their indexes decide which packets count as pictures and which as sound. The call blocks
 * until ffprobe ends, and a failure shows as facts whose `read` is still false.
 */
#include "clipprobe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

ClipFacts probe_clip(const QString& path)
{
    ClipFacts facts;
    QProcess ffprobe;
    ffprobe.start(QStringLiteral("ffprobe"),
                  {"-v", "error", "-show_entries",
                   "stream=index,codec_type,codec_name,width,height:format=duration:packet=stream_"
                   "index,pts_time,flags",
                   "-of", "json", path});
    // False both when ffprobe could not be started and when it takes longer than a minute.
    if (!ffprobe.waitForFinished(60000))
        return facts;
    const QJsonObject all = QJsonDocument::fromJson(ffprobe.readAllStandardOutput()).object();
    int picture_index = -1;
    int sound_index = -1;
    for (const QJsonValue& value : all.value(QStringLiteral("streams")).toArray()) {
        const QJsonObject stream = value.toObject();
        const QString type = stream.value(QStringLiteral("codec_type")).toString();
        // The first video and the first audio stream count; later ones are passed over, and so are
        // their packets below.
        if (type == QLatin1String("video") && picture_index < 0) {
            picture_index = stream.value(QStringLiteral("index")).toInt();
            facts.codec = stream.value(QStringLiteral("codec_name")).toString();
            facts.width = stream.value(QStringLiteral("width")).toInt();
            facts.height = stream.value(QStringLiteral("height")).toInt();
        } else if (type == QLatin1String("audio") && sound_index < 0) {
            sound_index = stream.value(QStringLiteral("index")).toInt();
            facts.sound_codec = stream.value(QStringLiteral("codec_name")).toString();
        }
    }
    for (const QJsonValue& value : all.value(QStringLiteral("packets")).toArray()) {
        const QJsonObject packet = value.toObject();
        const int index = packet.value(QStringLiteral("stream_index")).toInt();
        if (index == picture_index)
            facts.pictures << ClipFacts::Packet{
                packet.value(QStringLiteral("pts_time")).toString().toDouble(),
                packet.value(QStringLiteral("flags")).toString().startsWith(QLatin1Char('K'))};
        else if (index == sound_index)
            ++facts.sound_packets;
    }
    const QString duration =
        all.value(QStringLiteral("format")).toObject().value(QStringLiteral("duration")).toString();
    // Some files state no duration. The last picture's time then stands in, which leaves out how
    // long that picture is shown.
    facts.duration = duration.isEmpty() && !facts.pictures.isEmpty() ? facts.pictures.last().time
                                                                     : duration.toDouble();
    // A file with sound alone, or output that is no JSON, leaves the index at -1 and so counts as
    // not read.
    facts.read = picture_index >= 0;
    return facts;
}
