#include "discovery/onvifsession.h"
#include "discovery/httpfetch.h"

#include <QDateTime>
#include <QRandomGenerator>

OnvifSession::OnvifSession(std::string address, OnvifLogin login, const std::atomic<bool>* abort)
    : _address(std::move(address)), _login(std::move(login)), _abort(abort)
{
}

void OnvifSession::sync_clock(const std::string& device_address)
{
    if (_login.user.empty())
        return;
    OnvifSession device = at(device_address);
    std::string ignored;
    const OnvifAnswer time = device.ask(get_system_date_and_time_body(), ignored, false);
    if (time.device_utc > 0)
        _clock_offset = time.device_utc - QDateTime::currentSecsSinceEpoch();
}

OnvifSession OnvifSession::at(const std::string& address) const
{
    OnvifSession other = *this;
    other._address = address;
    return other;
}

OnvifAnswer OnvifSession::ask(const std::string& body, std::string& error, bool sign)
{
    std::string nonce(16, '\0');
    for (char& byte : nonce)
        byte = char(QRandomGenerator::system()->bounded(256));
    const std::string created =
        QDateTime::currentDateTimeUtc().addSecs(_clock_offset).toString(Qt::ISODate).toStdString();
    const std::string user = sign ? _login.user : std::string();
    const std::string request = onvif_request(body, user, _login.password, nonce, created);
    const HttpDigestLogin digest{_login.user, _login.password};
    const auto post = [&](bool with_digest) {
        return http_post(_address, request, "application/soap+xml; charset=utf-8",
                         ONVIF_REQUEST_TIMEOUT, with_digest ? &digest : nullptr, _abort);
    };
    // Digest is not offered at first: a client ready for it sends its first
    // try without a body, which a device checking the token refuses.
    HttpFetch fetch = post(sign && !user.empty() && _http_digest);
    if (fetch.ok && fetch.status == 401 && sign && !user.empty() && !_http_digest) {
        _http_digest = true;
        fetch = post(true);
    }
    if (!fetch.ok) {
        error = fetch.error;
        return {};
    }
    OnvifAnswer answer = parse_onvif_answer(fetch.body);
    if (fetch.status == 401 || fetch.status == 403)
        answer.refused = true;
    if (answer.refused) {
        answer.ok = false;
        return answer;
    }
    if (!answer.ok || fetch.status != 200) {
        error = "no valid answer (HTTP " + std::to_string(fetch.status) + ")";
        return {};
    }
    return answer;
}
