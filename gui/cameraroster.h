#pragma once

#include "core/cameraconfig.h"
#include "core/camerastore.h"
#include "gui/cameraentry.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTimer;

// The cameras as a whole: the list of entries in the user's order, the list
// file's load, merge and save, the start and stop of all of them, and what
// the password store says about their passwords. It shows nothing itself:
// what the user is to read comes out of `told` (a status line) and `problem`
// (a box), and entries that come and go are announced for the window to
// give them views.
class CameraRoster : public QObject
{
    Q_OBJECT

public:
    // `list_file` is the list's path; `passwords` may be null, and then
    // passwords live in memory only.
    CameraRoster(const QString& list_file, std::unique_ptr<PasswordStore> passwords,
                 QObject* parent = nullptr);

    const std::vector<std::shared_ptr<CameraEntry>>& entries() const { return _cameras; }

    // Reads the list file; the entries are announced one by one.
    void load();
    // The entry of a new camera, with its idle worker, at the list's end.
    std::shared_ptr<CameraEntry> add(const CameraConfig& record);
    // Stops the camera and takes it off the list.
    void remove(const std::shared_ptr<CameraEntry>& cam);
    // Moves the camera at place `from` to place `to` (the others close up
    // behind it); false when either place is not on the list.
    bool move(int from, int to);
    // Writes the list, with any change made on disk meanwhile taken in
    // first. False when the list could not be written (told, and kept in
    // last_save_error()).
    bool save();
    const QString& last_save_error() const { return _last_save_error; }

    void start_all();
    // Lets go of every entry (the window's end).
    void clear() { _cameras.clear(); }
    // Stops every running worker together, within one STOP_WAIT_MS in all.
    void stop_all();
    // The places of the cameras that play.
    std::vector<int> playing_places() const;

    // Whether the store still has passwords to keep, or an outcome to tell.
    bool passwords_outstanding() const;
    // The close waits at most `bound` for the store, then gives it up;
    // passwords_settled comes either way. Nothing more is told in boxes.
    void wait_for_passwords(std::chrono::milliseconds bound);
    // The close ended: later outcomes of the store are not heard.
    void closed();

signals:
    // A new entry (at load, add or a merge), before it is on the list.
    void entry_created(const std::shared_ptr<CameraEntry>& cam);
    // An entry leaves the list (removed, or gone in a merge).
    void entry_leaving(CameraEntry& cam);
    // A merge changed the list: the views are to be made anew.
    void replaced();
    void told(const QString& text, int ms);
    void problem(const QString& title, const QString& text);
    // The close may end: the passwords were kept, lost or given up.
    void passwords_settled();

private:
    // Makes the cameras these records: entries of the same camera stay as
    // they are, the others are added or removed.
    void take_in(const std::vector<CameraConfig>& records);
    std::shared_ptr<CameraEntry> create(const CameraConfig& record);
    // The password store told how the passwords of a save went.
    void passwords_stored(bool stored, const QString& error);
    // The passwords read once the keyring was unlocked, or none.
    void passwords_unlocked(bool read, const std::map<PasswordStore::Key, std::string>& found);
    // Said once per run: passwords could not be kept.
    void report_password_store_problem(const std::string& text);
    // The passwords of this run are lost: said on standard output and at the
    // next start.
    void tell_passwords_lost(const QString& text, int cameras);
    void settle();
    // The cameras whose passwords this run holds, by the names users know.
    std::vector<std::string> cameras_with_passwords() const;

    std::vector<std::shared_ptr<CameraEntry>> _cameras;
    CameraStore _store;
    QString _last_save_error;
    bool _password_problem_reported = false;
    // A save handed passwords to the store, whose outcome is not heard yet.
    bool _password_outcome_due = false;
    bool _closing = false;
    bool _settled = false;
    QTimer* _password_wait = nullptr;
};
