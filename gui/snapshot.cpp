/*
 * Names, places and writes still pictures of a camera: one function builds a timestamped file
 * name, one picks a starting folder, and one encodes a frame to disk, reporting failure as text
 * instead of throwing.
 */
#include "gui/snapshot.h"

#include "core/recordingplaces.h"

#include <opencv2/imgcodecs.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

QString snapshot_file_name(const QString& camera, const QDateTime& when)
{
    // Both texts go into a single arg() call, so a "%2" inside a camera's name is not taken for a
    // place marker.
    return QStringLiteral("camera_%1_%2.png")
        .arg(recording_places::safe_name(camera), when.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QString snapshot_folder()
{
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

QString write_snapshot(const Frame& frame, const QString& path)
{
    // For an extension it has no encoder for, imwrite throws instead of returning false, so both
    // ways of failing have to end as a text.
    try {
        // The kept picture, converted at full size now that it is asked for.
        const cv::Mat picture = frame.to_bgr();
        if (picture.empty())
            return QStringLiteral("the picture could not be converted");
        if (cv::imwrite(QFile::encodeName(path).toStdString(), picture))
            return {};
        return QStringLiteral("could not write %1").arg(path);
    } catch (const cv::Exception& e) {
        return QString::fromStdString(e.err.empty() ? e.what() : e.err);
    } catch (const std::exception& e) {
        return QString::fromLocal8Bit(e.what());
    }
}
