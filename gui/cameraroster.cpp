#include "gui/cameraroster.h"

#include "core/cameralistmerge.h"
#include "core/configpaths.h"
#include "core/console.h"
#include "core/passwordsnotkept.h"
#include "core/windowsettings.h"

#include <QDeadlineTimer>
#include <QTimer>

#include <algorithm>

namespace
{

const QString KEPT_IN_MEMORY = QStringLiteral(
    ". They are kept in memory until Velmora closes and are not written to any file.");

} // namespace

CameraRoster::CameraRoster(const QString& list_file, std::unique_ptr<PasswordStore> passwords,
                           QObject* parent)
    : QObject(parent), _store(list_file, std::move(passwords))
{
    // The store tells from a thread of its own; the roster hears it in turn.
    _store.on_passwords_stored([this](bool stored, const std::string& error) {
        QMetaObject::invokeMethod(
            this,
            [this, stored, text = QString::fromStdString(error)] {
                passwords_stored(stored, text);
            },
            Qt::QueuedConnection);
    });
}

std::shared_ptr<CameraEntry> CameraRoster::create(const CameraConfig& record)
{
    auto cam = std::make_shared<CameraEntry>(record);
    emit entry_created(cam);
    return cam;
}

std::shared_ptr<CameraEntry> CameraRoster::add(const CameraConfig& record)
{
    auto cam = create(record);
    _cameras.push_back(cam);
    return cam;
}

void CameraRoster::load()
{
    CameraStore::Loaded loaded = _store.load();
    if (loaded.passwords_locked) {
        // The desktop asks the user to unlock the keyring meanwhile; the
        // passwords are filled in when they come.
        _store.read_passwords(
            [this](bool read, const std::map<PasswordStore::Key, std::string>& found) {
                QMetaObject::invokeMethod(
                    this, [this, read, found] { passwords_unlocked(read, found); },
                    Qt::QueuedConnection);
            });
    } else if (!loaded.password_problem.empty()) {
        report_password_store_problem(loaded.password_problem);
    }
    if (!loaded.list_problem.empty())
        emit problem(
            QStringLiteral("Camera list unreadable"),
            QStringLiteral("The camera list %1 could not be read: %2.\n\nIt is kept as %3 when "
                           "the list is next saved, so that it can be mended by hand.")
                .arg(_store.list_path(), QString::fromStdString(loaded.list_problem),
                     _store.kept_list_path()));
    for (const CameraConfig& record : loaded.records)
        add(record);
    if (loaded.credentials_taken)
        emit told(QStringLiteral("cameras.json held passwords in camera addresses: "
                                 "they move to the desktop's secret store at the "
                                 "next save"),
                  4000);
    else if (loaded.passwords_locked)
        emit told(QStringLiteral("The desktop's keyring is locked: the camera "
                                 "passwords come once it is unlocked"),
                  15000);
    else if (loaded.complete)
        emit told(QStringLiteral("Loaded %1 cameras").arg(_cameras.size()), 4000);
}

void CameraRoster::passwords_unlocked(bool read,
                                      const std::map<PasswordStore::Key, std::string>& found)
{
    // A close gave the read up (the prompt still open): nothing to fill in
    // or to say on the way out.
    if (_closing || _settled)
        return;
    std::vector<std::string> missing;
    int filled = 0;
    for (const auto& cam : _cameras) {
        if (record_text(cam->settings, "user", "").empty() ||
            !record_text(cam->settings, "password", "").empty())
            continue;
        const auto it = read ? found.find(PasswordStore::key_of(cam->settings)) : found.end();
        if (it == found.end()) {
            missing.push_back(cam->display_name().toStdString());
            continue;
        }
        // A camera that tried without its password (and may have given up
        // on it) starts again with it; one not started stays so.
        CameraConfig record = cam->settings;
        record["password"] = it->second;
        cam->apply_settings(record);
        ++filled;
    }
    if (filled > 0)
        emit told(QStringLiteral("Camera passwords read from the desktop's keyring"), 4000);
    if (!read && !missing.empty())
        report_password_store_problem(
            "The desktop's keyring was not unlocked, so the camera passwords of " +
            names_in_words(missing) +
            " were not read: type them again with Edit, or unlock the keyring and start "
            "Velmora again.");
}

void CameraRoster::take_in(const std::vector<CameraConfig>& records)
{
    // Cameras that stay keep their entry, worker and views; the others come
    // and go as the list says.
    std::vector<std::shared_ptr<CameraEntry>> taken;
    std::vector<bool> used(_cameras.size(), false);
    for (const CameraConfig& record : records) {
        const CameraConfig identity = camera_identity(record);
        std::shared_ptr<CameraEntry> entry;
        for (std::size_t i = 0; i < _cameras.size() && !entry; ++i)
            if (!used[i] && camera_identity(_cameras[i]->settings) == identity) {
                used[i] = true;
                entry = _cameras[i];
            }
        taken.push_back(entry ? entry : create(record));
    }
    for (std::size_t i = 0; i < _cameras.size(); ++i) {
        if (used[i])
            continue;
        _cameras[i]->stop();
        emit entry_leaving(*_cameras[i]);
    }
    _cameras = std::move(taken);
    emit replaced();
}

bool CameraRoster::save()
{
    // Someone changed the list file meanwhile: their change is taken in
    // first, and saved with ours, never overwritten.
    const CameraStore::OutsideChange outside = _store.outside_change();
    if (outside.changed) {
        std::vector<CameraConfig> ours;
        for (const auto& cam : _cameras)
            ours.push_back(cam->settings);
        take_in(merge_camera_lists(_store.base(), ours, outside.records));
    } else if (!outside.problem.empty()) {
        emit told(QStringLiteral("The camera list was changed on disk and cannot be "
                                 "read; it is kept beside the list"),
                  4000);
    }
    std::vector<const CameraConfig*> records;
    for (const auto& cam : _cameras)
        records.push_back(&cam->settings);
    const CameraStore::Saved saved = _store.save(records);
    // A store in the background tells how it went later, even one that
    // fails at once: the close waits to hear it.
    _password_outcome_due = _password_outcome_due || saved.outcome_due;
    if (!saved.password_problem.empty())
        report_password_store_problem(saved.password_problem);
    if (!saved.written) {
        // Said in the window too: a camera added now would be gone at the
        // next start, and the user must know.
        _last_save_error = QString::fromStdString(saved.error);
        emit told(QStringLiteral("Failed to save cameras: ") + _last_save_error, 4000);
        return false;
    }
    _last_save_error.clear();
    emit told(outside.changed ? QStringLiteral("Cameras saved, with the changes made on disk")
                              : QStringLiteral("Cameras saved"),
              outside.changed ? 4000 : 2000);
    return true;
}

void CameraRoster::remove(const std::shared_ptr<CameraEntry>& cam)
{
    cam->stop();
    emit entry_leaving(*cam);
    // A worker still running after its stop is handed to StreamThread::dispose
    // when the last reference to the entry goes.
    const auto it = std::find(_cameras.begin(), _cameras.end(), cam);
    if (it != _cameras.end())
        _cameras.erase(it);
}

bool CameraRoster::move(int from, int to)
{
    const int n = int(_cameras.size());
    if (from < 0 || to < 0 || from >= n || to >= n || from == to)
        return false;
    auto first = _cameras.begin();
    if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    else
        std::rotate(first + to, first + from, first + from + 1);
    return true;
}

void CameraRoster::start_all()
{
    for (const auto& cam : _cameras)
        cam->start_or_resume();
}

void CameraRoster::stop_all()
{
    // All are asked first, so they wind down together rather than in turn.
    std::vector<StreamThread*> running;
    for (const auto& cam : _cameras) {
        // A switch under way is given up; its worker winds down on its own.
        cam->abandon_switch();
        // One that gave up after the camera's refusals is stopped too: its
        // view then says so rather than "Edit to fix".
        if (cam->thread->isRunning() || cam->thread->given_up()) {
            cam->thread->request_stop();
            running.push_back(cam->thread.get());
        }
    }
    QDeadlineTimer deadline(StreamThread::STOP_WAIT_MS);
    for (StreamThread* worker : running)
        worker->stop_streaming(int(deadline.remainingTime()));
}

std::vector<int> CameraRoster::playing_places() const
{
    std::vector<int> playing;
    for (std::size_t i = 0; i < _cameras.size(); ++i)
        if (_cameras[i]->thread->isRunning())
            playing.push_back(int(i));
    return playing;
}

std::vector<std::string> CameraRoster::cameras_with_passwords() const
{
    std::vector<std::string> names;
    for (const auto& cam : _cameras)
        if (!record_text(cam->settings, "password", "").empty())
            names.push_back(cam->display_name().toStdString());
    return names;
}

void CameraRoster::report_password_store_problem(const std::string& text)
{
    if (_password_problem_reported)
        return;
    _password_problem_reported = true;
    print_console_line("Password store unavailable: " + text);
    emit problem(QStringLiteral("Camera passwords"), QString::fromStdString(text));
}

void CameraRoster::passwords_stored(bool stored, const QString& error)
{
    if (!_store.passwords_pending())
        _password_outcome_due = false;
    if (_settled)
        return;
    const std::vector<std::string> cameras = cameras_with_passwords();
    // A store that failed with no password to keep lost nothing.
    if (!stored && cameras.empty())
        stored = true;
    const PasswordLoss loss = error == QLatin1String(PasswordStore::NOT_UNLOCKED)
                                  ? PasswordLoss::NotUnlocked
                                  : PasswordLoss::Failed;
    const QString lost =
        QString::fromStdString(passwords_not_kept_text(loss, cameras, error.toStdString()));
    if (!stored && _closing) {
        // The window is gone: no box to hold the way out.
        tell_passwords_lost(lost, int(cameras.size()));
    } else if (!stored && loss == PasswordLoss::NotUnlocked) {
        // The user said no to the desktop's prompt: one plain box.
        emit problem(QStringLiteral("Camera passwords not kept"), lost + KEPT_IN_MEMORY);
    } else if (!stored) {
        report_password_store_problem(QString(lost + KEPT_IN_MEMORY).toStdString());
    }
    if (_closing && !passwords_outstanding())
        settle();
}

void CameraRoster::tell_passwords_lost(const QString& text, int cameras)
{
    print_console_line(text.toStdString() + (cameras == 1 ? "; type it" : "; type them") +
                       " again with Edit at the next start.");
    // The next start says it in its status bar.
    const QString path = config_paths::window_settings_file();
    WindowSettings settings = WindowSettings::load(path);
    settings.passwords_lost = text;
    settings.save(path);
}

bool CameraRoster::passwords_outstanding() const
{
    return _store.passwords_pending() || _password_outcome_due;
}

void CameraRoster::wait_for_passwords(std::chrono::milliseconds bound)
{
    _closing = true;
    if (!_password_wait) {
        _password_wait = new QTimer(this);
        _password_wait->setSingleShot(true);
        connect(_password_wait, &QTimer::timeout, this, [this] {
            const std::vector<std::string> cameras = cameras_with_passwords();
            _store.give_up_storing_passwords();
            if (!cameras.empty())
                tell_passwords_lost(QString::fromStdString(
                                        passwords_not_kept_text(PasswordLoss::NoAnswer, cameras)),
                                    int(cameras.size()));
            settle();
        });
    }
    _password_wait->start(bound);
}

void CameraRoster::settle()
{
    if (_settled)
        return;
    closed();
    emit passwords_settled();
}

void CameraRoster::closed()
{
    _settled = true;
    if (_password_wait)
        _password_wait->stop();
}
