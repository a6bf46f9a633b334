// libsecret's GLib headers come first: they use names that Qt defines as macros.
#include <libsecret/secret.h>

#include "secrets/secretpasswordstore.h"

#include <sys/stat.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace
{

// Compared by content in bring_in_line, where this marker is exchanged for the text shown to the
// user.
constexpr const char* LOCKED = PasswordStore::LOCKED;

// With SECRET_SCHEMA_NONE libsecret matches the schema's name as well as the attributes, so
// searches and removals made with it leave other programs' items alone. The entry with a null name
// ends the attribute list.
const SecretSchema* camera_schema()
{
    static const SecretSchema schema = {SecretPasswordStore::SCHEMA_NAME,
                                        SECRET_SCHEMA_NONE,
                                        {
                                            {"ip", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"port", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                                        },
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    return &schema;
}

// Takes over the error: its text is copied before it is freed, so the caller must not touch the
// GError afterwards. A null error, or one without a message, gives the fallback.
std::string take_error(GError* error, const char* fallback)
{
    if (!error)
        return fallback;
    std::string text = error->message ? error->message : fallback;
    g_error_free(error);
    return text;
}

// The table owns copies of its names and values, and the caller releases it. All three attributes
// are set because bring_in_line also removes by them: a smaller set could match the items of
// several cameras.
GHashTable* attributes_of(const PasswordStore::Key& key)
{
    GHashTable* attributes = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
    g_hash_table_insert(attributes, g_strdup("ip"), g_strdup(std::get<0>(key).c_str()));
    g_hash_table_insert(attributes, g_strdup("port"), g_strdup(std::get<1>(key).c_str()));
    g_hash_table_insert(attributes, g_strdup("user"), g_strdup(std::get<2>(key).c_str()));
    return attributes;
}

// An attribute the item lacks reads as empty text, since a std::string cannot be built from the
// null that the lookup returns.
std::string attribute(GHashTable* attributes, const char* name)
{
    const auto* value = static_cast<const char*>(g_hash_table_lookup(attributes, name));
    return value ? value : "";
}

// Whether the error comes from the desktop's prompt for the keyring being
// dismissed, or from a keyring left locked: libsecret's own texts for these
// quote object paths that mean nothing to a user.
bool keyring_not_unlocked(const GError* error)
{
    if (!error)
        return false;
    if (error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED)
        return true;
    const std::string text = error->message ? error->message : "";
    return text.find("locked") != std::string::npos ||
           text.find("dismissed") != std::string::npos ||
           text.find("/org/freedesktop/secrets") != std::string::npos;
}

// The error's text for the user (freeing it).
std::string plain_error(GError* error, const char* fallback)
{
    // The error is examined before take_error frees it. A null one is not taken for a locked
    // keyring and ends in the fallback.
    if (keyring_not_unlocked(error)) {
        g_error_free(error);
        return PasswordStore::NOT_UNLOCKED;
    }
    return take_error(error, fallback);
}

// Returns a reference the caller must release, or null with *error set. The session is opened here
// because secrets travel through it in both directions.
SecretService* service(GCancellable* cancellable, std::string* error)
{
    if (!SecretPasswordStore::session_bus_known()) {
        *error = "there is no desktop session bus to reach it";
        return nullptr;
    }
    GError* gerror = nullptr;
    SecretService* s = secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable, &gerror);
    if (!s)
        *error = take_error(gerror, "the secret store cannot be reached");
    return s;
}

} // namespace

// A non-empty bus address in the environment decides alone; the socket in the runtime directory is
// looked for only without one. Nothing is connected to, so true means that a bus can be tried, not
// that it answers.
bool SecretPasswordStore::session_bus_known()
{
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address)
        return std::string(address) != NO_SESSION_BUS;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat info {
    };
    return runtime && *runtime && ::stat((std::string(runtime) + "/bus").c_str(), &info) == 0 &&
           S_ISSOCK(info.st_mode);
}

// An address already set stays as it is. Once this one is set, session_bus_known() answers false
// and service() returns before calling libsecret. Changing the environment can race with getenv in
// other threads, so this belongs before they start.
void SecretPasswordStore::launch_no_session_bus()
{
    if (!session_bus_known())
        ::setenv("DBUS_SESSION_BUS_ADDRESS", NO_SESSION_BUS, 1);
}

SecretPasswordStore::SecretPasswordStore(std::chrono::milliseconds deadline)
    : _deadline(deadline), _cancel(g_cancellable_new())
{
    // Started in the body, once the mutex, the condition variable and the flags that the loop uses
    // have been built.
    _storer = std::thread([this] { storing_loop(); });
}

SecretPasswordStore::~SecretPasswordStore()
{
    {
        std::unique_lock<std::mutex> guard(_lock);
        // A store under way (the window waited for it at the close, if the
        // user let it) is given a while to finish; then it is given up.
        _wake.wait_for(guard, FINISH_WAIT, [this] { return !_wanted && !_storing; });
        // Set under the lock, so that the storing thread cannot miss it between testing its
        // condition and going to sleep.
        _quit = true;
    }
    // The cancel makes a libsecret call still waiting on a prompt return; without it the join
    // could last as long as the prompt. The cancellable is released only after the join, as the
    // thread uses it until then.
    g_cancellable_cancel(_cancel);
    _wake.notify_all();
    _storer.join();
    g_object_unref(_cancel);
}

// The handler is called on the storing thread. The loop copies it when a store ends, so one set
// during a store receives that store's outcome.
void SecretPasswordStore::set_outcome_handler(OutcomeHandler handler)
{
    std::lock_guard<std::mutex> guard(_lock);
    _outcome = std::move(handler);
}

// Turns false just before the outcome handler is called, because the loop clears _storing first.
// An unlocking read counts too while it runs.
bool SecretPasswordStore::pending() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _wanted.has_value() || _storing;
}

void SecretPasswordStore::give_up()
{
    {
        // The flag is set before the cancel, so the loop finds it when the cancelled call returns.
        // Neither the flag nor the cancellable is renewed: later stores of this object also end as
        // given up.
        std::lock_guard<std::mutex> guard(_lock);
        _wanted.reset();
        _given_up = true;
    }
    // libsecret dismisses a prompt it is waiting on when its call is cancelled.
    g_cancellable_cancel(_cancel);
    _wake.notify_all();
}

// Only one read can wait: a second request replaces the first, whose handler is then not called.
// The handler runs on the storing thread, without the lock.
void SecretPasswordStore::read_unlocking(ReadHandler found)
{
    {
        std::lock_guard<std::mutex> guard(_lock);
        _read_wanted = std::move(found);
    }
    _wake.notify_all();
}

// Holds the lock except around libsecret calls and handlers, so store() and pending() do not wait
// for a prompt. A waiting read goes before a waiting store, and quitting goes before both,
// dropping what still waits.
void SecretPasswordStore::storing_loop()
{
    std::unique_lock<std::mutex> guard(_lock);
    for (;;) {
        _wake.wait(guard, [this] { return _quit || _wanted.has_value() || _read_wanted; });
        if (_quit)
            return;
        if (_read_wanted) {
            // The desktop may ask the user to unlock: no deadline here.
            const ReadHandler found = std::move(_read_wanted);
            // A moved-from std::function may still hold a target, and the wait above would then
            // take it for a new request.
            _read_wanted = nullptr;
            _storing = true;
            guard.unlock();
            std::string error;
            const auto read = read_all(_cancel, true, &error);
            found(read.has_value(), read ? *read : std::map<Key, std::string>());
            guard.lock();
            _storing = false;
            // Wakes the destructor too, which waits on the same condition for _storing to clear.
            _wake.notify_all();
            continue;
        }
        const std::map<Key, std::string> wanted = std::move(*_wanted);
        const std::set<Key> kept = _wanted_kept;
        // Moving the map out leaves the optional engaged. Without the reset the loop would store
        // an empty set next, and the test for newer passwords below would always find some.
        _wanted.reset();
        _storing = true;
        guard.unlock();
        std::string error;
        bool stored = bring_in_line(wanted, kept, &error);
        guard.lock();
        // Also covers a store that completed just before the cancel reached it: the user gave it
        // up, so it is not reported as stored.
        if (_given_up) {
            stored = false;
            error = "given up";
        }
        // Only the outcome of the newest passwords matters to the user.
        const bool newest = !_wanted.has_value();
        // Copied under the lock and called without it, so the handler may itself call store() or
        // pending(). If passwords B arrive while A is being stored, A's outcome is dropped and the
        // loop goes round for B.
        const OutcomeHandler outcome = _outcome;
        _storing = false;
        if (newest && outcome) {
            guard.unlock();
            outcome(stored, error);
            guard.lock();
        }
        _wake.notify_all();
    }
}

// The work runs on the caller's thread and must pass the cancellable to its blocking calls, or the
// deadline has no effect. The result is the work's own, even if the cancel comes just as it
// succeeds.
bool SecretPasswordStore::run_with_deadline(const std::function<bool(GCancellable*)>& work)
{
    GCancellable* cancellable = g_cancellable_new();
    std::mutex lock;
    std::condition_variable done_changed;
    bool done = false;
    // The watchdog cancels a call that takes too long; the call then returns.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> guard(lock);
        // The condition is tested before sleeping, so work that ends before the watchdog gets here
        // does not cost the whole deadline.
        if (!done_changed.wait_for(guard, _deadline, [&] { return done; }))
            g_cancellable_cancel(cancellable);
    });
    const bool ok = work(cancellable);
    {
        std::lock_guard<std::mutex> guard(lock);
        done = true;
    }
    done_changed.notify_all();
    // The watchdog refers to this function's locals and must end before they do.
    watchdog.join();
    g_object_unref(cancellable);
    return ok;
}

// An empty map means that the store was read and holds nothing; no value means that it could not
// be read, with the reason in *error. Callers rely on the difference before they remove items.
std::optional<std::map<PasswordStore::Key, std::string>>
SecretPasswordStore::read_all(GCancellable* cancellable, bool unlock, std::string* error)
{
    SecretService* s = service(cancellable, error);
    if (!s)
        return std::nullopt;
    // No attributes are asked for, so the search matches each item of the schema.
    GHashTable* any = g_hash_table_new(g_str_hash, g_str_equal);
    GError* gerror = nullptr;
    GList* items = secret_service_search_sync(
        s, camera_schema(), any,
        static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS |
                                       (unlock ? SECRET_SEARCH_UNLOCK : 0)),
        cancellable, &gerror);
    g_hash_table_unref(any);
    g_object_unref(s);
    // The error decides, not the list: a search that finds nothing also returns a null list.
    if (gerror) {
        *error = plain_error(gerror, "the secret store cannot be searched");
        return std::nullopt;
    }

    std::map<Key, std::string> found;
    bool locked = false;
    for (GList* node = items; node; node = node->next) {
        auto* item = static_cast<SecretItem*>(node->data);
        if (secret_item_get_locked(item)) {
            locked = true;
            continue;
        }
        GHashTable* attributes = secret_item_get_attributes(item);
        const Key key{attribute(attributes, "ip"), attribute(attributes, "port"),
                      attribute(attributes, "user")};
        g_hash_table_unref(attributes);
        if (SecretValue* value = secret_item_get_secret(item)) {
            gsize length = 0;
            const gchar* bytes = secret_value_get(value, &length);
            // Built from the length, so the bytes need no terminator and may contain a zero.
            found[key] = std::string(bytes, length);
            secret_value_unref(value);
        } else {
            locked = true; // listed but not readable: not "no password"
        }
    }
    g_list_free_full(items, g_object_unref);
    // One unreadable item fails the whole read. With A readable and B locked, returning A alone
    // would make B look like a camera without a password.
    if (locked) {
        *error = LOCKED;
        return std::nullopt;
    }
    return found;
}

bool SecretPasswordStore::complete(CameraConfig& element, std::string* error)
{
    const auto it = element.find("password");
    if (it == element.end() || !it->is_string() || !it->get<std::string>().empty())
        return true;
    if (!_load_tried) {
        // Set before the read, so a store that does not answer costs one deadline per load, not
        // one per camera: with eight cameras and 5 seconds, 5 seconds and not 40.
        _load_tried = true;
        run_with_deadline([this](GCancellable* cancellable) {
            _loaded = read_all(cancellable, false, &_load_error);
            return _loaded.has_value();
        });
    }
    if (!_loaded) {
        *error = _load_error;
        _unknown.insert(key_of(element));
        return false;
    }
    // A key the store does not hold leaves the password empty and still counts as success: the
    // store was read and has none.
    if (const auto stored = _loaded->find(key_of(element)); stored != _loaded->end())
        *it = stored->second;
    return true;
}

bool SecretPasswordStore::store(const std::vector<const CameraConfig*>& records, std::string* error)
{
    (void)error; // the outcome goes to the handler
    std::map<Key, std::string> wanted_items = wanted(records);
    // Later loads in this run ask the store again.
    _load_tried = false;
    // The load's fields and _unknown are used without the lock, as the storing thread does not
    // touch them. complete() and store() therefore belong on one thread.
    _loaded.reset();
    // A camera whose password the load could not read still has one in the
    // store: a save (which may unlock the store) must not take it for one
    // the user emptied.
    std::set<Key> kept;
    for (const CameraConfig* record : records)
        if (_unknown.count(key_of(*record)) && record_text(*record, "password", "").empty())
            kept.insert(key_of(*record));
    {
        std::lock_guard<std::mutex> guard(_lock);
        _wanted = std::move(wanted_items); // replaces any that waits
        // Replaced under the same lock as the passwords, so the loop takes a matching pair.
        _wanted_kept = std::move(kept);
    }
    _wake.notify_all();
    // Means only that the request was taken.
    return true;
}

// Stores what is new or changed, then removes what is no longer wanted. With A=1, B=2, C=3 present
// and A=1, B=5 wanted, A is skipped, B is stored and C is removed, unless C is in the kept set.
bool SecretPasswordStore::bring_in_line(const std::map<Key, std::string>& wanted_items,
                                        const std::set<Key>& kept, std::string* error)
{
    GCancellable* cancellable = _cancel;
    // No deadline: the desktop may be asking the user.
    const auto present = read_all(cancellable, true, error);
    if (!present) {
        if (*error == LOCKED)
            *error = PasswordStore::NOT_UNLOCKED;
        return false; // nothing is removed from a store that cannot be read
    }
    // read_all released its own reference, so another is taken for the writes.
    SecretService* s = service(cancellable, error);
    if (!s)
        return false;
    bool ok = true;
    for (const auto& [key, password] : wanted_items) {
        if (const auto it = present->find(key); it != present->end() && it->second == password)
            continue;
        GHashTable* attributes = attributes_of(key);
        SecretValue* value =
            secret_value_new(password.data(), gssize(password.size()), "text/plain");
        const std::string label =
            "Velmora camera " + std::get<2>(key) + "@" + std::get<0>(key) + ":" + std::get<1>(key);
        GError* gerror = nullptr;
        if (!secret_service_store_sync(s, camera_schema(), attributes, SECRET_COLLECTION_DEFAULT,
                                       label.c_str(), value, cancellable, &gerror)) {
            // One prompt dismissed ends the store: the next password would
            // only ask again.
            *error = plain_error(gerror, "the secret store refused a password");
            ok = false;
        }
        secret_value_unref(value);
        g_hash_table_unref(attributes);
        if (!ok)
            break;
    }
    // Removal comes after the stores and is skipped once anything has failed, so a refused
    // password does not also cost the user old ones.
    for (const auto& [key, password] : *present) {
        if (!ok || wanted_items.count(key) || kept.count(key))
            continue;
        GHashTable* attributes = attributes_of(key);
        GError* gerror = nullptr;
        secret_service_clear_sync(s, camera_schema(), attributes, cancellable, &gerror);
        g_hash_table_unref(attributes);
        // The call returns false both on failure and when nothing matched; only the error tells
        // them apart.
        if (gerror) {
            *error = take_error(gerror, "the secret store did not remove a password");
            ok = false;
        }
    }
    g_object_unref(s);
    return ok;
}
