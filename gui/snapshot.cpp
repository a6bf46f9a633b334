#include "gui/snapshot.h"

#include <opencv2/imgcodecs.hpp>

#include <QFile>

QString snapshot_file_name(const QString& ip, const QDateTime& when)
{
    return QStringLiteral("camera_%1_%2.png")
        .arg(ip, when.toString(QStringLiteral("yyyyMMdd_HHmmss")));
}

QString write_snapshot(const Frame& frame, const QString& path)
{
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
