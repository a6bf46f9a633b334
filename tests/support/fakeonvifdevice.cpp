/*
 * Answers SOAP requests over HTTP the way an ONVIF camera does, so that a client can be tried
 * without one. The server hands each raw request to answer(), which finds the action, checks the
 * credentials by HTTP digest or by the token in the SOAP header, notes the action and builds the
 * reply; the PTZ actions go on to ptz_answer(). The logs, the presets and the nonces already used
 * are shared between requests under one lock, and tests read the logs through copies. The two
 * functions at the end build discovery replies and use none of that state.
 */
#include "fakeonvifdevice.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <cstdlib>
#include <map>

namespace
{

// The challenge in answer() and the check in digest_accepted() both use these two, so a client
// that answers the challenge hashes the same values as the device.
const char* const DIGEST_REALM = "onvif-test";
const char* const DIGEST_NONCE = "b5a2e1f0c3d4";

// `extra_header` is put in as it is and has to bring its own line end, or it would run into the
// Connection header. The length is the body's size in bytes, so text outside ASCII is counted as
// it is sent.
std::string http_answer(int status, const std::string& reason, const std::string& body,
                        const std::string& extra_header = {})
{
    return "HTTP/1.1 " + std::to_string(status) + " " + reason +
           "\r\nContent-Type: application/soap+xml; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extra_header + "Connection: close\r\n\r\n" + body;
}

// Declares every prefix the bodies in this device use. A body with a new prefix needs it added
// here, as a namespace-aware parser rejects the reply otherwise.
std::string envelope(const std::string& body)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><s:Envelope "
           "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
           "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
           "xmlns:ter=\"http://www.onvif.org/ver10/error\"><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

// The refusal of a SOAP token: the reason is in the fault's subcode and the HTTP status is a plain
// 400, unlike the 401 with a challenge that HTTP digest gets.
std::string not_authorized()
{
    return http_answer(400, "Bad Request",
                       envelope("<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode>"
                                "<s:Value>ter:NotAuthorized</s:Value></s:Subcode></s:Code>"
                                "<s:Reason><s:Text xml:lang=\"en\">Sender not authorized"
                                "</s:Text></s:Reason></s:Fault>"));
}

std::string md5_hex(const std::string& text)
{
    return QCryptographicHash::hash(QByteArray::fromStdString(text), QCryptographicHash::Md5)
        .toHex()
        .toStdString();
}

// The request's head and body.
std::pair<std::string, std::string> split_request(const std::string& request)
{
    // Without a blank line the whole request counts as head and the body is empty, which answer()
    // then takes as naming no action.
    const std::size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos)
        return {request, {}};
    return {request.substr(0, end), request.substr(end + 4)};
}

} // namespace

FakeOnvifDevice::FakeOnvifDevice(Options options, const std::string& address,
                                 const std::string& netns)
    : _options(std::move(options)), _address(address)
{
    // The server calls back into this object, so it is made once the options are in place, and the
    // device must stay at its address while the server lives.
    _server = std::make_unique<ScriptedRtspServer>(
        [this](const std::string& request) { return answer(request); }, std::vector<uint16_t>{0},
        address, netns);
}

std::string FakeOnvifDevice::device_address() const
{
    // The port is asked of the server on each call, so an address can be had only after the
    // constructor has made it.
    return "http://" + _address + ":" + std::to_string(_server->port()) + "/onvif/device_service";
}

std::vector<std::string> FakeOnvifDevice::actions() const
{
    // The list is copied under the lock, so a caller can go through its copy while further
    // requests are being answered.
    std::lock_guard<std::mutex> guard(_lock);
    return _actions;
}

std::vector<std::string> FakeOnvifDevice::ptz_calls() const
{
    std::lock_guard<std::mutex> guard(_lock);
    return _ptz_calls;
}

std::string FakeOnvifDevice::ptz_address() const
{
    return "http://" + _address + ":" + std::to_string(_server->port()) + "/onvif/ptz";
}

// Carries out one PTZ action: notes it as a line of text for the tests and returns the reply's
// body. An unknown action gives an empty string, which answer() turns into a fault. It takes _lock
// itself, so the caller must not hold it.
std::string FakeOnvifDevice::ptz_answer(const std::string& action, const std::string& request)
{
    // The elements and attributes of the request's body, by local name.
    std::map<std::string, std::string> text;
    // Speeds are kept as the text the client sent, not as numbers, so the log shows its exact
    // spelling. Whatever the request leaves out stays empty: a move of 0.5 and 0 without zoom on
    // profile main is noted as "ContinuousMove 0.5 0  main", with two spaces.
    std::string pan_tilt_x, pan_tilt_y, zoom_x;
    QXmlStreamReader xml(QByteArray::fromStdString(split_request(request).second));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const std::string name = xml.name().toString().toStdString();
        // A Stop request has elements of the same names that hold true or false and no x, so the
        // attribute is what marks a speed.
        if (name == "PanTilt" && xml.attributes().hasAttribute(QStringLiteral("x"))) {
            pan_tilt_x = xml.attributes().value(QStringLiteral("x")).toString().toStdString();
            pan_tilt_y = xml.attributes().value(QStringLiteral("y")).toString().toStdString();
        } else if (name == "Zoom" && xml.attributes().hasAttribute(QStringLiteral("x"))) {
            zoom_x = xml.attributes().value(QStringLiteral("x")).toString().toStdString();
        } else if (name == "ProfileToken" || name == "PresetToken" || name == "PresetName") {
            text[name] = xml.readElementText().toStdString();
        }
    }
    const std::string profile = " " + text["ProfileToken"];
    // The request is parsed before the lock is taken; from here on the log and the presets are
    // touched.
    std::lock_guard<std::mutex> guard(_lock);
    if (action == "ContinuousMove") {
        _ptz_calls.push_back("ContinuousMove " + pan_tilt_x + " " + pan_tilt_y + " " + zoom_x +
                             profile);
        return "<tptz:ContinuousMoveResponse/>";
    }
    if (action == "Stop") {
        _ptz_calls.push_back("Stop" + profile);
        return "<tptz:StopResponse/>";
    }
    if (action == "GotoHomePosition") {
        _ptz_calls.push_back("GotoHomePosition" + profile);
        return "<tptz:GotoHomePositionResponse/>";
    }
    if (action == "GotoPreset") {
        _ptz_calls.push_back("GotoPreset " + text["PresetToken"] + profile);
        return "<tptz:GotoPresetResponse/>";
    }
    if (action == "SetPreset") {
        _ptz_calls.push_back("SetPreset " + text["PresetName"] + profile);
        // With two presets the new one gets the token "3". No preset is ever removed here, so the
        // tokens stay distinct as long as those in the options are numbered from 1.
        const std::string token = std::to_string(_options.presets.size() + 1);
        _options.presets.emplace_back(token, text["PresetName"]);
        return "<tptz:SetPresetResponse><tptz:PresetToken>" + token +
               "</tptz:PresetToken></tptz:SetPresetResponse>";
    }
    if (action == "GetPresets") {
        _ptz_calls.push_back("GetPresets" + profile);
        std::string body = "<tptz:GetPresetsResponse>";
        // Names are escaped because a client may choose one with & or <, which would break the
        // XML.
        for (const auto& [token, name] : _options.presets)
            body += "<tptz:Preset token=\"" + token + "\"><tt:Name>" +
                    QString::fromStdString(name).toHtmlEscaped().toStdString() +
                    "</tt:Name></tptz:Preset>";
        return body + "</tptz:GetPresetsResponse>";
    }
    return {};
}

// Checks the user name token of a SOAP request. The caller holds _lock, since an attempt that gets
// as far as the nonce is remembered in _nonces_seen.
bool FakeOnvifDevice::token_accepted(const std::string& request)
{
    // The elements are taken by local name wherever they stand, so the client is free in its
    // choice of prefixes.
    QXmlStreamReader xml(QByteArray::fromStdString(split_request(request).second));
    std::string user, digest, nonce, created;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        const auto name = xml.name();
        if (name == QLatin1String("Username"))
            user = xml.readElementText().toStdString();
        else if (name == QLatin1String("Password"))
            digest = xml.readElementText().toStdString();
        else if (name == QLatin1String("Nonce"))
            nonce = QByteArray::fromBase64(xml.readElementText().toLatin1()).toStdString();
        else if (name == QLatin1String("Created"))
            created = xml.readElementText().toStdString();
    }
    // A request without a token ends here too, as its nonce is empty.
    if (user != _options.user || nonce.empty())
        return false;
    const QDateTime when = QDateTime::fromString(QString::fromStdString(created), Qt::ISODate);
    // With clock_ahead at 3600, a client that stamps the token with its own time is an hour off
    // and refused. It has to ask for the device's time first and shift its stamp, to within five
    // seconds. A stamp without a zone is read as local time.
    const long long device_now = QDateTime::currentSecsSinceEpoch() + _options.clock_ahead;
    if (!when.isValid() || std::llabs(when.toSecsSinceEpoch() - device_now) > 5)
        return false;
    // The nonce is used up before the password is compared, so even a client that corrects its
    // password needs a new nonce for the next try.
    if (!_nonces_seen.insert(nonce).second)
        return false; // a replay
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    // The nonce goes in as the decoded bytes, not as the Base64 text of the request; a client that
    // hashes the text gets another digest.
    sha1.addData(QByteArray::fromStdString(nonce + created + _options.password));
    return sha1.result().toBase64().toStdString() == digest;
}

// Checks an HTTP digest by working out the response anew from the password and the fields the
// client sent. It changes nothing, so one challenge can serve many requests.
bool FakeOnvifDevice::digest_accepted(const std::string& request) const
{
    const std::string head = split_request(request).first;
    // The line break in front ties the match to the start of a header line, and the search ignores
    // case because header names do.
    static const QRegularExpression authorization(
        QStringLiteral("\\r\\nAuthorization: Digest ([^\\r]*)"),
        QRegularExpression::CaseInsensitiveOption);
    const auto found = authorization.match(QString::fromStdString(head));
    if (!found.hasMatch())
        return false;
    std::map<std::string, std::string> field;
    // Values come quoted, as in uri="/onvif/media", or bare, as in nc=00000001. The first kind
    // lands in group 2, the second in group 3, and an empty group 2 makes the loop take the other.
    static const QRegularExpression pair(QStringLiteral("(\\w+)=(?:\"([^\"]*)\"|([^,\\s]*))"));
    auto pairs = pair.globalMatch(found.captured(1));
    while (pairs.hasNext()) {
        const auto p = pairs.next();
        field[p.captured(1).toStdString()] =
            (p.captured(2).isEmpty() ? p.captured(3) : p.captured(2)).toStdString();
    }
    const std::string ha1 = md5_hex(_options.user + ":" + DIGEST_REALM + ":" + _options.password);
    // The method is part of the hash and fixed to POST, the way SOAP requests are sent, so a
    // response worked out for a GET does not match.
    const std::string ha2 = md5_hex("POST:" + field["uri"]);
    const std::string expected = md5_hex(ha1 + ":" + DIGEST_NONCE + ":" + field["nc"] + ":" +
                                         field["cnonce"] + ":" + field["qop"] + ":" + ha2);
    // A field the client left out reads as empty here, so a missing qop or response fails the
    // comparison.
    return field["username"] == _options.user && field["nonce"] == DIGEST_NONCE &&
           field["qop"] == "auth" && field["response"] == expected;
}

// Turns one raw request into the full reply. The order matters: the action is needed to know
// whether credentials are asked for at all, and a refused request is noted but never reaches the
// code that builds a body.
ScriptedRtspServer::Answer FakeOnvifDevice::answer(const std::string& request)
{
    // The first element inside the SOAP body names the action.
    std::string action;
    QXmlStreamReader xml(QByteArray::fromStdString(split_request(request).second));
    bool in_body = false;
    while (!xml.atEnd() && action.empty()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (in_body)
            action = xml.name().toString().toStdString();
        // Set anew at each element, so only the one right after Body is taken: Envelope leaves it
        // false, Body makes it true, and GetProfiles becomes the action. Header elements before
        // Body are passed over.
        in_body = xml.name() == QLatin1String("Body");
    }
    // The time is open to everyone because a client needs it to make a token that token_accepted()
    // takes.
    const bool open_to_all = action == "GetSystemDateAndTime";
    bool accepted = open_to_all;
    std::string refusal;
    {
        // The lock covers the check and the note, and is given up before the reply is built:
        // ptz_answer() takes it again, and a std::mutex locked twice by one thread would hang.
        std::lock_guard<std::mutex> guard(_lock);
        if (!accepted && _options.http_digest) {
            accepted = digest_accepted(request);
            if (!accepted)
                refusal = http_answer(401, "Unauthorized", "",
                                      std::string("WWW-Authenticate: Digest realm=\"") +
                                          DIGEST_REALM + "\", qop=\"auth\", nonce=\"" +
                                          DIGEST_NONCE + "\", algorithm=MD5\r\n");
        } else if (!accepted) {
            accepted = token_accepted(request);
            if (!accepted)
                refusal = not_authorized();
        }
        // A POST without a body (a client's first try before HTTP digest)
        // asks nothing.
        if (!action.empty())
            _actions.push_back(accepted ? action : action + " refused");
    }
    if (!accepted)
        return ScriptedRtspServer::send(refusal);

    std::string body;
    if (action == "GetSystemDateAndTime") {
        // The time is shifted just as in token_accepted(), so a client that follows this answer
        // lands inside the allowed five seconds.
        const QDateTime now = QDateTime::currentDateTimeUtc().addSecs(_options.clock_ahead);
        body = "<tds:GetSystemDateAndTimeResponse><tds:SystemDateAndTime>"
               "<tt:DateTimeType>NTP</tt:DateTimeType><tt:UTCDateTime><tt:Time><tt:Hour>" +
               std::to_string(now.time().hour()) + "</tt:Hour><tt:Minute>" +
               std::to_string(now.time().minute()) + "</tt:Minute><tt:Second>" +
               std::to_string(now.time().second()) + "</tt:Second></tt:Time><tt:Date><tt:Year>" +
               std::to_string(now.date().year()) + "</tt:Year><tt:Month>" +
               std::to_string(now.date().month()) + "</tt:Month><tt:Day>" +
               std::to_string(now.date().day()) +
               "</tt:Day></tt:Date></tt:UTCDateTime></tds:SystemDateAndTime>"
               "</tds:GetSystemDateAndTimeResponse>";
    } else if (action == "GetCapabilities") {
        // The media and PTZ addresses lead to the same server, and answer() goes by the action
        // alone, not by the path. Without the ptz option no PTZ address is offered.
        body = "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>" +
               device_address() + "</tt:XAddr></tt:Device><tt:Media><tt:XAddr>http://" + _address +
               ":" + std::to_string(_server->port()) +
               "/onvif/media</tt:XAddr></tt:Media>" +
               (_options.ptz ? "<tt:PTZ><tt:XAddr>" + ptz_address() + "</tt:XAddr></tt:PTZ>"
                             : std::string()) +
               "</tds:Capabilities></tds:GetCapabilitiesResponse>";
    } else if (action == "GetProfiles") {
        body = "<trt:GetProfilesResponse>";
        for (const Profile& p : _options.profiles)
            body += "<trt:Profiles token=\"" + p.token + "\" fixed=\"true\"><tt:Name>" + p.name +
                    "</tt:Name><tt:VideoEncoderConfiguration token=\"enc\"><tt:Name>enc"
                    "</tt:Name><tt:Encoding>H264</tt:Encoding><tt:Resolution><tt:Width>" +
                    std::to_string(p.width) + "</tt:Width><tt:Height>" + std::to_string(p.height) +
                    "</tt:Height></tt:Resolution></tt:VideoEncoderConfiguration></trt:Profiles>";
        body += "</trt:GetProfilesResponse>";
    } else if (action == "GetStreamUri") {
        // The angle brackets make the token match whole: "main" is not found in ">main2<". A token
        // of no profile leaves the body empty and so ends in the fault below. The URI is escaped
        // because its query may contain &.
        for (const Profile& p : _options.profiles)
            if (request.find(">" + p.token + "<") != std::string::npos)
                body = "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>" +
                       QString::fromStdString(p.uri).toHtmlEscaped().toStdString() +
                       "</tt:Uri><tt:InvalidAfterConnect>false</tt:InvalidAfterConnect>"
                       "</trt:MediaUri></trt:GetStreamUriResponse>";
    } else if (_options.ptz) {
        body = ptz_answer(action, request);
    }
    // Whatever found no answer ends here: an unknown action, a PTZ call to a device without PTZ,
    // or an accepted request that names no action.
    if (body.empty())
        return ScriptedRtspServer::send(http_answer(
            400, "Bad Request",
            envelope("<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>"
                     "ter:ActionNotSupported</s:Value></s:Subcode></s:Code></s:Fault>")));
    return ScriptedRtspServer::send(http_answer(200, "OK", envelope(body)));
}

// Wraps the matches as the reply to one probe. `relates_to` is the probe's message id, by which a
// client tells the answers to its own probe from others. `matches` is XML already, one or more
// results of probe_match_xml() in a row.
std::string probe_matches_xml(const std::string& relates_to, const std::string& matches)
{
    return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:a=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
           "xmlns:d=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\"><s:Header>"
           "<a:RelatesTo>" +
           relates_to + "</a:RelatesTo></s:Header><s:Body><d:ProbeMatches>" + matches +
           "</d:ProbeMatches></s:Body></s:Envelope>";
}

// One device's entry in such a reply. `xaddrs` and `scopes` are lists in a single string, with
// spaces between the items, and all three texts go in unescaped, so they have to be valid XML
// text.
std::string probe_match_xml(const std::string& endpoint, const std::string& xaddrs,
                            const std::string& scopes)
{
    return "<d:ProbeMatch><a:EndpointReference><a:Address>" + endpoint +
           "</a:Address></a:EndpointReference><d:Types>dn:NetworkVideoTransmitter</d:Types>"
           "<d:Scopes>" +
           scopes + "</d:Scopes><d:XAddrs>" + xaddrs + "</d:XAddrs></d:ProbeMatch>";
}
