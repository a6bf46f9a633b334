/*
 * Fetches and posts over plain HTTP with libcurl, under limits on size, total time and silence.
 * Each call builds a Transfer, which owns the curl handle and sets the options that both kinds of
 * request share; the call adds its own and then runs perform. Meanwhile curl passes the body to
 * collect and reports progress to watch, and either can end the exchange. The flags they leave
 * tell perform which error to give. When the setup fails, the handle stays null and perform
 * returns the reason.
 */
#include "discovery/httpfetch.h"

#include <curl/curl.h>

#include <cctype>
#include <mutex>

namespace
{

// One exchange's handle and state; the handle is released with it.
struct Transfer {
    Transfer(const std::string& url, std::chrono::milliseconds timeout,
             const std::atomic<bool>* abort);
    ~Transfer() { curl_easy_cleanup(curl); }
    // A copy would clean up the same handle twice. The handle also keeps this object's address for
    // its callbacks, so a Transfer must stay where it was made.
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    // Runs the exchange once the caller has added its own settings.
    HttpFetch perform();

    CURL* curl = nullptr;
    std::string error; // why there is no handle
    std::string body;
    std::chrono::steady_clock::time_point last_progress;
    // Starts at -1 so that the first progress report, even one of 0 bytes, counts as new and
    // restarts the stall clock.
    curl_off_t last_received = -1;
    std::chrono::milliseconds stall_limit{0};
    const std::atomic<bool>* abort = nullptr;
    bool stalled = false;
    bool too_large = false;
};

// Returning less than size * count makes curl end with a write error, which perform replaces with
// a clearer text when too_large is set.
size_t collect(char* data, size_t size, size_t count, void* user)
{
    auto* t = static_cast<Transfer*>(user);
    // Checked before appending, so the body stays within the limit even when the server announced
    // no length. A body of exactly the limit is accepted.
    if (t->body.size() + size * count > HTTP_BODY_LIMIT) {
        t->too_large = true;
        return 0; // ends the transfer
    }
    t->body.append(data, size * count);
    return size * count;
}

// Ends a transfer that received nothing new for the stall limit, or was aborted.
int watch(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t)
{
    auto* t = static_cast<Transfer*>(user);
    const auto now = std::chrono::steady_clock::now();
    // Only received bytes count as progress, so time spent sending a request also runs against the
    // stall limit.
    if (received != t->last_received) {
        t->last_received = received;
        t->last_progress = now;
    }
    // An abort sets neither flag, so perform reports curl's own text for it.
    if (t->abort && t->abort->load())
        return 1;
    if (now - t->last_progress > t->stall_limit) {
        t->stalled = true;
        return 1;
    }
    return 0;
}

bool is_http(const std::string& url)
{
    static const std::string scheme = "http://";
    if (url.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(url[i])) != scheme[i])
            return false;
    return true;
}

} // namespace

// Sets up `url` with the limits every exchange shares, or says why it cannot.
Transfer::Transfer(const std::string& url, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* abort_flag)
    : last_progress(std::chrono::steady_clock::now()), stall_limit(timeout), abort(abort_flag)
{
    if (!is_http(url)) {
        error = "not an http location";
        return;
    }
    static std::once_flag global_init;
    // curl's global setup has to be finished before a handle is made; call_once makes other
    // threads wait for it.
    std::call_once(global_init, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    curl = curl_easy_init();
    if (!curl) {
        error = "no HTTP client";
        return;
    }
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // is_http sees only the first address; the redirect setting holds later ones to HTTP too.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http");
    // `timeout` bounds the connecting and, through stall_limit, the silence. The total limit ends
    // an answer that keeps trickling in and so never stalls.
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(timeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(HTTP_TOTAL_LIMIT.count()));
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(HTTP_BODY_LIMIT));
    // Without this, curl may use signals to time out name lookups, which goes wrong in a program
    // with several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // The "*" covers every host, so proxy settings from the environment are not used.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, watch);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
}

HttpFetch Transfer::perform()
{
    HttpFetch result;
    if (!curl) {
        result.error = error;
        return result;
    }
    const CURLcode code = curl_easy_perform(curl);
    // Read after a failure too, so a status such as 404 can stand beside the error; it is 0 when
    // no answer came.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
    if (code != CURLE_OK) {
        result.error = stalled     ? "the answer stalled"
                       : too_large ? "the answer is too large"
                                   : curl_easy_strerror(code);
        return result;
    }
    result.ok = true;
    result.body = std::move(body);
    return result;
}

HttpFetch http_get(const std::string& url, std::chrono::milliseconds timeout,
                   const std::atomic<bool>* abort)
{
    Transfer transfer(url, timeout, abort);
    if (!transfer.curl)
        return transfer.perform();
    curl_easy_setopt(transfer.curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(transfer.curl, CURLOPT_MAXREDIRS, 5L);
    // A status of 400 or above becomes an error here. http_post leaves this off, so its caller
    // gets such an answer as ok, with the status and body to look at.
    curl_easy_setopt(transfer.curl, CURLOPT_FAILONERROR, 1L);
    return transfer.perform();
}

HttpFetch http_post(const std::string& url, const std::string& body,
                    const std::string& content_type, std::chrono::milliseconds timeout,
                    const HttpDigestLogin* login, const std::atomic<bool>* abort)
{
    Transfer transfer(url, timeout, abort);
    if (!transfer.curl)
        return transfer.perform();
    CURL* curl = transfer.curl;
    // curl copies neither this list nor the body given below, so both must last until perform
    // returns; the list is freed only after that.
    curl_slist* headers = curl_slist_append(nullptr, ("Content-Type: " + content_type).c_str());
    // Answers at once instead of waiting for "100 Continue".
    headers = curl_slist_append(headers, "Expect:");
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    if (login && !login->user.empty()) {
        // With digest alone allowed, curl answers the server's challenge with a hash and does not
        // send the password itself.
        curl_easy_setopt(curl, CURLOPT_HTTPAUTH, long(CURLAUTH_DIGEST));
        curl_easy_setopt(curl, CURLOPT_USERNAME, login->user.c_str());
        curl_easy_setopt(curl, CURLOPT_PASSWORD, login->password.c_str());
    }
    HttpFetch result = transfer.perform();
    curl_slist_free_all(headers);
    return result;
}
