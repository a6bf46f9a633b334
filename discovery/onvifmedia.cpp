/*
 * Builds the SOAP requests and reads the answers, with no network access of its own. Small
 * builders give the request bodies, and onvif_request wraps one in the envelope and signs it when
 * there is a user. parse_onvif_answer is one forward pass that serves the different queries: flags
 * remember which enclosing element the reader is in, because a child name such as Name or XAddr
 * means different things in different places. The last helpers turn a stream URI into a path and a
 * profile into a label.
 */
#include "discovery/onvifmedia.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDateTime>
#include <QUrl>
#include <QXmlStreamReader>

namespace
{

// Elements are matched by namespace URI and local name, not by prefix, since a device may choose
// its own prefixes.
const QString SOAP_NS = QStringLiteral("http://www.w3.org/2003/05/soap-envelope");
const QString SCHEMA_NS = QStringLiteral("http://www.onvif.org/ver10/schema");
const QString MEDIA_NS = QStringLiteral("http://www.onvif.org/ver10/media/wsdl");
const QString PTZ_NS = QStringLiteral("http://www.onvif.org/ver20/ptz/wsdl");

std::string base64(const QByteArray& bytes)
{
    return bytes.toBase64().toStdString();
}

// Escapes the five XML special characters of a text node.
std::string xml_text(const std::string& text)
{
    // One pass over the input, so the ampersand that an entity brings in is not escaped again. The
    // bytes of a multi-byte UTF-8 character match none of the cases and pass through unchanged.
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&apos;";
            break;
        default:
            out += c;
        }
    }
    return out;
}

} // namespace

std::string ws_security_password_digest(const std::string& nonce, const std::string& created,
                                        const std::string& password)
{
    // The order is part of the scheme: the device hashes the same three parts in the same order
    // and compares. The nonce goes in as raw bytes, although the request carries it in Base64;
    // hashing the Base64 text would give another digest.
    QCryptographicHash sha1(QCryptographicHash::Sha1);
    sha1.addData(QByteArray::fromStdString(nonce));
    sha1.addData(QByteArray::fromStdString(created));
    sha1.addData(QByteArray::fromStdString(password));
    return base64(sha1.result());
}

std::string onvif_request(const std::string& body, const std::string& user,
                          const std::string& password, const std::string& nonce,
                          const std::string& created)
{
    // Stays empty without a user, which leaves an unsigned envelope. In a signed one, nonce and
    // created must be the very values that went into the digest, since the device recomputes it
    // from the header.
    std::string header;
    if (!user.empty())
        header =
            "<s:Header><wsse:Security s:mustUnderstand=\"1\" "
            "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-wssecurity-secext-1.0.xsd\" "
            "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-wssecurity-utility-1.0.xsd\"><wsse:UsernameToken><wsse:Username>" +
            xml_text(user) +
            "</wsse:Username><wsse:Password "
            "Type=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-username-token-profile-1.0#PasswordDigest\">" +
            ws_security_password_digest(nonce, created, password) +
            "</wsse:Password><wsse:Nonce "
            "EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
            base64(QByteArray::fromStdString(nonce)) + "</wsse:Nonce><wsu:Created>" +
            xml_text(created) + "</wsu:Created></wsse:UsernameToken></wsse:Security></s:Header>";
    // The body goes in as it is, so its builder must already have escaped the values in it. The
    // prefixes tds, trt, tptz and tt are declared here for the bodies, including the PTZ ones; a
    // body using another prefix would not be well-formed.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
           "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
           "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
           "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
           "xmlns:tptz=\"http://www.onvif.org/ver20/ptz/wsdl\" "
           "xmlns:tt=\"http://www.onvif.org/ver10/schema\">" +
           header + "<s:Body>" + body + "</s:Body></s:Envelope>";
}

std::string get_system_date_and_time_body()
{
    return "<tds:GetSystemDateAndTime/>";
}

std::string get_capabilities_body()
{
    // All: the media service's address and, where the device has one, the
    // PTZ service's.
    return "<tds:GetCapabilities><tds:Category>All</tds:Category></tds:GetCapabilities>";
}

std::string get_profiles_body()
{
    return "<trt:GetProfiles/>";
}

std::string get_stream_uri_body(const std::string& profile_token)
{
    // Asks for a unicast stream controlled over RTSP, the one scheme that rtsp_uri_path accepts.
    // The token is text from the device, so it is escaped before it goes back.
    return "<trt:GetStreamUri><trt:StreamSetup><tt:Stream>RTP-Unicast</tt:Stream>"
           "<tt:Transport><tt:Protocol>RTSP</tt:Protocol></tt:Transport></trt:StreamSetup>"
           "<trt:ProfileToken>" +
           xml_text(profile_token) + "</trt:ProfileToken></trt:GetStreamUri>";
}

OnvifAnswer parse_onvif_answer(const std::string& xml_bytes)
{
    OnvifAnswer answer;
    QXmlStreamReader xml(QByteArray::fromStdString(xml_bytes));
    bool in_fault = false;
    bool in_media_capabilities = false;
    bool in_ptz_capabilities = false;
    bool in_preset = false;
    bool in_encoder = false;
    bool in_utc = false;
    // Zeros stand for fields not seen; month 0 and day 0 make the date invalid, which the check
    // after the loop uses.
    int utc[6] = {0, 0, 0, 0, 0, 0}; // year, month, day, hour, minute, second
    std::string fault_codes;
    // atEnd() also turns true on a parse error, so cut-off text ends the loop too; hasError()
    // tells the two apart afterwards.
    while (!xml.atEnd()) {
        switch (xml.readNext()) {
        case QXmlStreamReader::DTD:
            // Stops before the content is read, so entities declared in a document type are not
            // expanded there. What was gathered is dropped.
            return {};
        case QXmlStreamReader::StartElement: {
            const auto ns = xml.namespaceUri();
            const auto name = xml.name();
            if (ns == SOAP_NS && name == QLatin1String("Fault")) {
                // Not cleared at the end of the element: the check after the loop needs to know
                // that a fault occurred anywhere.
                in_fault = true;
            } else if (in_fault && ns == SOAP_NS && name == QLatin1String("Value")) {
                // A SOAP 1.2 fault nests a general code and more specific subcodes, each with its
                // own Value. They are collected with a space between, so that two codes cannot run
                // together into a false match.
                fault_codes += xml.readElementText().toStdString() + " ";
            } else if (ns == SCHEMA_NS && name == QLatin1String("Media")) {
                in_media_capabilities = true;
            } else if (in_media_capabilities && ns == SCHEMA_NS && name == QLatin1String("XAddr")) {
                // The flag matters because other services in the same answer have an XAddr too;
                // without it the last one read would win. readElementText also consumes the end
                // tag, and reports an error if it meets a child element.
                answer.media_address = xml.readElementText().trimmed().toStdString();
            } else if (ns == SCHEMA_NS && name == QLatin1String("PTZ")) {
                in_ptz_capabilities = true;
            } else if (in_ptz_capabilities && ns == SCHEMA_NS && name == QLatin1String("XAddr")) {
                answer.ptz_address = xml.readElementText().trimmed().toStdString();
            } else if (ns == PTZ_NS && name == QLatin1String("Preset")) {
                in_preset = true;
                // Added as soon as the element opens, with an empty name, so a preset without a
                // Name is still listed and back() is valid while in_preset is set.
                answer.presets.push_back(
                    {xml.attributes().value(QStringLiteral("token")).toString().toStdString(), {}});
            } else if (in_preset && ns == SCHEMA_NS && name == QLatin1String("Name")) {
                answer.presets.back().name = xml.readElementText().trimmed().toStdString();
            } else if (ns == PTZ_NS && name == QLatin1String("PresetToken")) {
                answer.preset_token = xml.readElementText().trimmed().toStdString();
            } else if (ns == MEDIA_NS && name == QLatin1String("Profiles")) {
                OnvifProfile profile;
                profile.token =
                    xml.attributes().value(QStringLiteral("token")).toString().toStdString();
                // The elements that follow fill in this last entry until the next Profiles element
                // adds another.
                answer.profiles.push_back(profile);
            } else if (!answer.profiles.empty() && ns == SCHEMA_NS &&
                       name == QLatin1String("VideoEncoderConfiguration")) {
                // Width and Height count only inside the encoder configuration. Other parts of a
                // profile may carry sizes of their own, which are not the size of the encoded
                // stream.
                in_encoder = true;
            } else if (!answer.profiles.empty() && !in_encoder && ns == SCHEMA_NS &&
                       name == QLatin1String("Name") && answer.profiles.back().name.empty()) {
                // The first Name outside the encoder wins. Configurations nested in the profile
                // have names as well, and would otherwise overwrite the profile's own.
                answer.profiles.back().name = xml.readElementText().trimmed().toStdString();
            } else if (in_encoder && ns == SCHEMA_NS && name == QLatin1String("Width")) {
                answer.profiles.back().width = xml.readElementText().trimmed().toInt();
            } else if (in_encoder && ns == SCHEMA_NS && name == QLatin1String("Height")) {
                answer.profiles.back().height = xml.readElementText().trimmed().toInt();
            } else if (ns == SCHEMA_NS && name == QLatin1String("UTCDateTime")) {
                in_utc = true;
            } else if (in_utc && ns == SCHEMA_NS) {
                // The position in this list is the index into utc, so Hour lands in utc[3] whether
                // the time or the date comes first. The Date and Time elements around the fields
                // match no entry and are passed over.
                static const char* const fields[] = {"Year", "Month",  "Day",
                                                     "Hour", "Minute", "Second"};
                for (int i = 0; i < 6; ++i)
                    if (name == QLatin1String(fields[i]))
                        utc[i] = xml.readElementText().trimmed().toInt();
            } else if (ns == SCHEMA_NS && name == QLatin1String("Uri")) {
                answer.uri = xml.readElementText().trimmed().toStdString();
            }
            break;
        }
        case QXmlStreamReader::EndElement:
            if (xml.namespaceUri() == SCHEMA_NS && xml.name() == QLatin1String("Media"))
                in_media_capabilities = false;
            else if (xml.namespaceUri() == SCHEMA_NS && xml.name() == QLatin1String("PTZ"))
                in_ptz_capabilities = false;
            else if (xml.namespaceUri() == PTZ_NS && xml.name() == QLatin1String("Preset"))
                in_preset = false;
            else if (xml.namespaceUri() == SCHEMA_NS &&
                     xml.name() == QLatin1String("VideoEncoderConfiguration"))
                in_encoder = false;
            else if (xml.namespaceUri() == SCHEMA_NS && xml.name() == QLatin1String("UTCDateTime"))
                in_utc = false;
            break;
        default:
            break;
        }
    }
    // Text that breaks off midway may have filled some fields already; an empty answer keeps
    // callers from using half of it.
    if (xml.hasError())
        return {};
    // Anything else read beside a fault is dropped, and ok stays false. The codes are searched as
    // substrings because they carry a namespace prefix, as in "ter:NotAuthorized".
    if (in_fault) {
        answer = {};
        answer.refused = fault_codes.find("NotAuthorized") != std::string::npos ||
                         fault_codes.find("FailedAuthentication") != std::string::npos;
        return answer;
    }
    const QDateTime device_utc(QDate(utc[0], utc[1], utc[2]), QTime(utc[3], utc[4], utc[5]),
                               Qt::UTC);
    // An answer without a time leaves device_utc at 0 and is still ok. A clock one day past the
    // epoch gives 86400.
    if (device_utc.isValid())
        answer.device_utc = device_utc.toSecsSinceEpoch();
    answer.ok = true;
    return answer;
}

std::optional<std::string> rtsp_uri_path(const std::string& uri_text)
{
    const QUrl uri(QString::fromStdString(uri_text), QUrl::StrictMode);
    if (!uri.isValid() || uri.scheme().toLower() != QLatin1String("rtsp"))
        return std::nullopt;
    std::string path = uri.path(QUrl::FullyEncoded).toStdString();
    if (!path.empty() && path.front() == '/')
        path.erase(0, 1);
    if (uri.hasQuery())
        path += "?" + uri.query(QUrl::FullyEncoded).toStdString();
    return path;
}

std::string onvif_profile_label(const OnvifProfile& profile)
{
    // The token stands in for a missing name. The size is added only when both sides are known:
    // 640 by 0 gives the name alone.
    std::string label = profile.name.empty() ? profile.token : profile.name;
    if (profile.width > 0 && profile.height > 0)
        label += " " + std::to_string(profile.width) + "\u00d7" + std::to_string(profile.height);
    return label;
}
