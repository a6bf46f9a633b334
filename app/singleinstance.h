#pragma once

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

// One copy of the program per configuration folder (per user): a second
// start asks the running copy to come to the front, and ends. Two copies
// would each write the camera list, and the last to save would drop the
// other's cameras.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    explicit SingleInstance(const QString& config_dir, QObject* parent = nullptr);

    // True when this process is now the one copy; false when another copy
    // runs, which has then been asked to come to the front.
    bool claim();

signals:
    // Another start asked this copy to come to the front.
    void activation_requested();

private:
    QLockFile _lock;
    QLocalServer _server;
    QString _name;
};
