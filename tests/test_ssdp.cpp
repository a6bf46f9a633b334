/*
 * Checks network camera discovery over SSDP and WS-Discovery, from single parsers and request
 * builders up to whole searches. The parser tests are table driven: a _data slot fills rows with
 * raw input and the expected result, and the slot of the same name runs once per row. The search
 * tests build a network namespace, start fake responders and HTTP servers inside it, run the real
 * search there with a one-second wait and then compare both the device list and what the servers
 * received. The namespace has to exist, with its multicast route, before a server or a search
 * starts in it. Where namespaces cannot be made, those tests are skipped and the parser tests
 * still run.
 */
#include "discovery/devicedescription.h"
#include "discovery/httpfetch.h"
#include "discovery/onvifmedia.h"
#include "discovery/ssdpsearch.h"
#include "discovery/wsdiscovery.h"
#include "support/fakeonvifdevice.h"
#include "support/netns.h"
#include "support/scriptedrtspserver.h"
#include "support/ssdpresponder.h"

#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <thread>

// QTest keeps table cells by meta type, so addColumn and QFETCH need std::string registered. The
// macro specialises a Qt template and therefore has to stand outside any namespace.
Q_DECLARE_METATYPE(std::string)

namespace
{

// Builds a one-device UPnP description. The namespace set on root is the default for every element
// inside it, so passing another ns moves the whole document out of the UPnP namespace. Arguments
// are inserted without escaping, so callers must pass text that is already valid XML.
std::string description_xml(const std::string& device_type, const std::string& friendly_name,
                            const std::string& ns = DEVICE_NAMESPACE)
{
    // An empty name leaves the friendlyName element out altogether instead of writing an empty
    // one.
    std::string name =
        friendly_name.empty() ? "" : "<friendlyName>" + friendly_name + "</friendlyName>";
    return "<?xml version=\"1.0\"?><root xmlns=\"" + ns +
           "\"><specVersion><major>1</major></specVersion><device><deviceType>" + device_type +
           "</deviceType>" + name + "</device></root>";
}

// Resident memory of this process, in KiB.
long resident_kib()
{
    // The kernel writes a line such as "VmRSS:   12345 kB". The prefix is 6 characters long, and
    // stol skips the blanks after it and stops at the unit, giving 12345.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stol(line.substr(6));
    // Without a VmRSS line each reading is 0, so a difference of two readings is 0 as well.
    return 0;
}

// An HTTP server inside a namespace that answers every request with a body
// that never ends, as fast as the client reads, until the client hangs up
// (or 1 GiB has gone, so the test always ends).
class EndlessHttpServer
{
public:
    explicit EndlessHttpServer(const std::string& netns)
    {
        // A socket belongs to the network namespace it was created in for its whole life. Only the
        // setup has to run inside netns; the serving thread can accept from outside it.
        run_in_netns(netns, [this] {
            _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            // Zero-initialising leaves the port at 0, which makes bind pick a free one.
            // getsockname then reads the chosen port back into the same structure.
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            socklen_t size = sizeof address;
            if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), size) ||
                ::listen(_listener, 4) ||
                ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size))
                return;
            // Set only after every call above has succeeded, so a port other than 0 means the
            // server is listening. listening() and the thread start both rely on that.
            _port = ntohs(address.sin_port);
        });
        if (_port)
            _thread = std::thread([this] { serve(); });
    }
    // The order matters. shutdown wakes a serve() that is still blocked in accept, join waits for
    // the thread to finish, and only then is the descriptor closed, so its number cannot be reused
    // while the thread still holds it.
    ~EndlessHttpServer()
    {
        if (_listener >= 0)
            ::shutdown(_listener, SHUT_RDWR);
        if (_thread.joinable())
            _thread.join();
        if (_listener >= 0)
            ::close(_listener);
    }
    bool listening() const { return _port != 0; }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(_port) + "/endless.xml"; }
    long long bytes_sent() const { return _sent; }

private:
    // Serves a single connection and then returns. The request is never read, because the answer
    // does not depend on it.
    void serve()
    {
        const int client = ::accept(_listener, nullptr, nullptr);
        if (client < 0)
            return;
        // The head gives no Content-Length, so the client cannot tell from it how large the body
        // is and has to stop by its own limit.
        const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n\r\n<root>";
        ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
        const std::string chunk(64 * 1024, ' ');
        while (_sent < (1LL << 30)) {
            // MSG_NOSIGNAL turns a client that hangs up into an error return. Without it the write
            // would raise SIGPIPE, which by default ends the whole test process.
            const ssize_t n = ::send(client, chunk.data(), chunk.size(), MSG_NOSIGNAL);
            if (n <= 0)
                break;
            // send may take less than a full chunk, so the count follows its return value and not
            // the chunk size.
            _sent += n;
        }
        ::close(client);
    }

    int _listener = -1;
    uint16_t _port = 0;
    // Atomic because the serving thread adds to it while the test thread may read it through
    // bytes_sent(). _port needs no such care, as it is final before the thread starts.
    std::atomic<long long> _sent{0};
    std::thread _thread;
};

// Builds a complete response whose Content-Length is the byte count of body. Any status other than
// 200 gets the reason "Not Found", so the helper suits only 200 and 404.
std::string http_answer(int status, const std::string& body)
{
    return "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") +
           "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
}

// Takes the whole header line, not just a URL, so a test can vary the spelling of the name, leave
// the location out or pass two headers joined by CRLF. The line must come without its final CRLF,
// which is added here.
std::string answer_with(const std::string& location_line)
{
    return "HTTP/1.1 200 OK\r\nCACHE-CONTROL: max-age=1800\r\n" + location_line +
           "\r\nST: urn:schemas-upnp-org:device:Basic:1\r\n\r\n";
}

} // namespace

// QTest finds the tests through the private slots and runs them in the order declared. A slot
// whose name ends in _data is not a test of its own. No slot depends on state left by an earlier
// one, so each can be run alone.
class TestSsdp : public QObject
{
    Q_OBJECT

private slots:
    void search_request();
    void location_data();
    void location();
    void description_data();
    void description();
    void search_in_a_namespace();
    void search_without_route_fails();
    void probe_matches_data();
    void probe_matches();
    void onvif_addresses_and_names();
    void onvif_search_in_a_namespace();
    void onvif_requests_are_signed_without_the_password();
    void onvif_answers_data();
    void onvif_answers();
};

void TestSsdp::search_request()
{
    const std::string request = ssdp_search_request(5);
    // 21 bytes of request line, 28 of HOST, 22 of MAN, 7 of MX, 41 of ST and 2 for the closing
    // blank line make 121. The size is compared first, so a lost CR or LF shows up as a plain
    // number.
    QCOMPARE(request.size(), std::size_t(121));
    QCOMPARE(request, std::string("M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                  "MAN: \"ssdp:discover\"\r\nMX: 5\r\n"
                                  "ST: urn:schemas-upnp-org:device:Basic:1\r\n\r\n"));
}

void TestSsdp::location_data()
{
    QTest::addColumn<std::string>("datagram");
    QTest::addColumn<bool>("found");
    QTest::addColumn<std::string>("location");

    QTest::newRow("upper case") << answer_with("LOCATION: http://h/d.xml") << true
                                << std::string("http://h/d.xml");
    QTest::newRow("lower case, blanks trimmed")
        << answer_with("location:   http://h/d.xml  ") << true << std::string("http://h/d.xml");
    QTest::newRow("mixed case, no blank")
        << answer_with("LoCaTiOn:http://h:80/x") << true << std::string("http://h:80/x");
    // A blank between name and colon makes it a different header name, so no location is found.
    QTest::newRow("blank before colon")
        << answer_with("LOCATION : http://h/") << false << std::string();
    QTest::newRow("none") << answer_with("SERVER: x") << false << std::string();
    // A header that is present but empty counts as found with an empty value, which differs from
    // the row above, where nothing is found.
    QTest::newRow("empty") << answer_with("Location:") << true << std::string();
    QTest::newRow("first of two") << answer_with("Location: http://a/\r\nLocation: http://b/")
                                  << true << std::string("http://a/");
    QTest::newRow("LF breaks") << std::string("HTTP/1.1 200 OK\nlocation: http://lf/\nST: x\n")
                               << true << std::string("http://lf/");
    QTest::newRow("CR breaks") << std::string("HTTP/1.1 200 OK\rlocation: http://cr/\rST: x\r")
                               << true << std::string("http://cr/");
    // The byte 0xff can never occur in UTF-8. Dropping it joins "loca" and "tion" into "location",
    // and the header is recognised. The escape ends before the t because t is not a hex digit.
    QTest::newRow("invalid bytes dropped")
        << std::string("HTTP/1.1 200 OK\r\nloca\xfftion: http://u/\r\n") << true
        << std::string("http://u/");
}

void TestSsdp::location()
{
    QFETCH(std::string, datagram);
    QFETCH(bool, found);
    QFETCH(std::string, location);
    const auto result = ssdp_location(datagram);
    // QCOMPARE leaves the slot when it fails, so the dereference below is reached only if result
    // holds a value exactly when the row says so.
    QCOMPARE(result.has_value(), found);
    if (found)
        QCOMPARE(*result, location);
}

void TestSsdp::description_data()
{
    QTest::addColumn<std::string>("body");
    QTest::addColumn<int>("kind");
    QTest::addColumn<std::string>("name");

    // The kinds travel through the table as int, which needs no meta type registration for the
    // enum.
    const int basic = int(DeviceDescription::Kind::BasicDevice);
    const int other = int(DeviceDescription::Kind::OtherDevice);
    const int invalid = int(DeviceDescription::Kind::Invalid);
    QTest::newRow("basic with name")
        << description_xml("urn:schemas-upnp-org:device:Basic:1", "Porch") << basic
        << std::string("Porch");
    QTest::newRow("basic without name")
        << description_xml("urn:schemas-upnp-org:device:Basic:1", "") << basic << std::string();
    // The name is expected back only for a basic device: "TV" is in the document, yet the result
    // carries an empty name.
    QTest::newRow("another class")
        << description_xml("urn:schemas-upnp-org:device:MediaRenderer:1", "TV") << other
        << std::string();
    QTest::newRow("empty type") << description_xml("", "X") << other << std::string();
    QTest::newRow("basic is case-sensitive")
        << description_xml("urn:x:device:basic:1", "X") << other << std::string();
    // The document is well-formed, but its elements lie in urn:other, so no device type is
    // recognised. That gives OtherDevice and not Invalid, which is kept for documents that are
    // refused outright.
    QTest::newRow("outside the namespace")
        << description_xml("urn:schemas-upnp-org:device:Basic:1", "X", "urn:other") << other
        << std::string();
    // Elements are matched by namespace and not by prefix, so u:device works like device. The type
    // here is the bare word "Basic", which shows that the full URN is not required.
    QTest::newRow("prefixed namespace")
        << std::string(
               "<u:root xmlns:u=\"urn:schemas-upnp-org:device-1-0\"><u:device><u:deviceType>"
               "Basic</u:deviceType><u:friendlyName>P</u:friendlyName></u:device></u:root>")
        << basic << std::string("P");
    // The outer device has a name but no type of its own, and the nested one has a type but no
    // name. The result combines them, so the name need not come from the device that decided the
    // kind.
    QTest::newRow("name from another device")
        << std::string("<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><friendlyName>First"
                       "</friendlyName><deviceList><device><deviceType>Basic</deviceType></device>"
                       "</deviceList></device></root>")
        << basic << std::string("First");
    // The outer device opens first, so its Basic decides, even though the nested Printer type
    // comes earlier in the text. What counts is where the device element starts, not where its
    // deviceType stands.
    QTest::newRow("first device in document order decides")
        << std::string(
               "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceList><device>"
               "<deviceType>Printer</deviceType></device></deviceList><deviceType>Basic"
               "</deviceType></device></root>")
        << basic << std::string();
    QTest::newRow("not well-formed") << std::string("<root><device>") << invalid << std::string();
    QTest::newRow("not XML") << std::string("hello") << invalid << std::string();
    // If the entity were expanded, the type would read "Basic" and the device would pass. The
    // expected result is Invalid, so a document that declares entities is turned down as a whole.
    QTest::newRow("declares entities")
        << std::string("<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY n \"Basic\">]>"
                       "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>&n;"
                       "</deviceType></device></root>")
        << invalid << std::string();
    // The type is a literal Basic and only the name refers to the external entity. The row still
    // expects Invalid with an empty name, so no part of such a document is used.
    QTest::newRow("external entity")
        << std::string(
               "<?xml version=\"1.0\"?><!DOCTYPE root [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
               "<root xmlns=\"urn:schemas-upnp-org:device-1-0\"><device><deviceType>Basic"
               "</deviceType><friendlyName>&x;</friendlyName></device></root>")
        << invalid << std::string();
}

void TestSsdp::description()
{
    QFETCH(std::string, body);
    QFETCH(int, kind);
    QFETCH(std::string, name);
    const DeviceDescription d = parse_device_description(body);
    QCOMPARE(int(d.kind), kind);
    QCOMPARE(d.name, name);
}

void TestSsdp::search_in_a_namespace()
{
    TestNamespaces ns;
    const std::string net = ns.add("vssdp");
    ns.ip({"route", "add", "239.0.0.0/8", "dev", "lo", "src", "127.0.0.1"}, net);
    // Checked after the route is added, so one test covers both steps of the setup.
    if (!ns.ready())
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: %1")
                             .arg(QString::fromStdString(ns.error()))));

    // Serves the device descriptions over plain HTTP, choosing the answer by the requested path.
    ScriptedRtspServer descriptions(
        [](const std::string& request) {
            // Skips the 4 characters of "GET " and reads up to the next blank. For "GET /basic.xml
            // HTTP/1.1" the blank is at 14, so 10 characters are taken: "/basic.xml".
            const auto path = request.substr(4, request.find(' ', 4) - 4);
            if (path == "/basic.xml")
                return ScriptedRtspServer::send(http_answer(
                    200, description_xml("urn:schemas-upnp-org:device:Basic:1", "Cam Two")));
            if (path == "/other.xml")
                return ScriptedRtspServer::send(http_answer(
                    200, description_xml("urn:schemas-upnp-org:device:Printer:1", "P")));
            if (path == "/broken.xml")
                return ScriptedRtspServer::send(http_answer(200, "<root><device>"));
            if (path == "/huge.xml") // well-formed, and larger than any description
                return ScriptedRtspServer::send(
                    http_answer(200, description_xml("urn:schemas-upnp-org:device:Basic:1",
                                                     std::string(HTTP_BODY_LIMIT + 1, 'n'))));
            return ScriptedRtspServer::send(http_answer(404, "no"));
        },
        {0}, "127.0.0.1", net);
    QVERIFY(descriptions.listening());
    EndlessHttpServer endless(net);
    QVERIFY(endless.listening());
    const std::string base = "http://127.0.0.1:" + std::to_string(descriptions.port());
    const std::string long_answer = "HTTP/1.1 200 OK\r\nX-Pad: " + std::string(1100, 'p') +
                                    "\r\nLOCATION: " + base + "/basic.xml\r\n\r\n";
    using std::chrono::milliseconds;
    SsdpResponder responder(
        {
            {"127.0.0.2", answer_with("LOCATION: " + base + "/basic.xml"), milliseconds(50)},
            {"127.0.0.2", answer_with("location: " + base + "/basic.xml"), milliseconds(20)},
            {"127.0.0.3", answer_with("Location: " + base + "/missing.xml"), milliseconds(20)},
            {"127.0.0.4", answer_with("LOCATION: https://127.0.0.1/desc.xml"), milliseconds(20)},
            {"127.0.0.5", answer_with("LOCATION: " + base + "/other.xml"), milliseconds(20)},
            {"127.0.0.6", answer_with("SERVER: no location"), milliseconds(20)},
            {"127.0.0.7", long_answer, milliseconds(20)},
            {"127.0.0.8", answer_with("LOCATION: " + base + "/huge.xml"), milliseconds(20)},
            {"127.0.0.9", answer_with("LOCATION: " + endless.url()), milliseconds(20)},
            // Later than the wait's start but sooner than its end: the search goes on.
            {"127.0.0.2", answer_with("LOCATION: " + base + "/broken.xml"), milliseconds(1500)},
        },
        net);
    QVERIFY(responder.ready());

    SsdpSearch search;
    // Read after the servers and the long strings have been set up, so that the growth measured
    // below comes mainly from the search.
    const long rss_before = resident_kib();
    QVERIFY(run_in_netns(net, [&] { search = discover_onvif_devices(1); }));
    QCOMPARE(search.error, std::string());
    // Exactly one search went out, and the 1 given to the discovery call appears in it as the MX
    // value.
    QCOMPARE(responder.searches(), std::vector<std::string>{ssdp_search_request(1)});
    // The endless body was cut off, not collected.
    QVERIFY(endless.bytes_sent() > 0);
    // The readings are in KiB, so the bound is 64 MiB. The endless server would send up to 1 GiB,
    // so collecting its body would go far past it.
    QVERIFY2(resident_kib() - rss_before < 64 * 1024, "a description body grew without bound");

    // Ten answers lead to five devices. The printer at .5, the answer without a location at .6 and
    // the long one at .7 add nothing, and the three answers from .2 make one entry. A description
    // that cannot be fetched keeps its device in the list, while one that names another device
    // class removes it.
    QCOMPARE(search.devices.size(), std::size_t(5));
    QCOMPARE(search.devices[0].ip, std::string("127.0.0.2"));
    QCOMPARE(search.devices[0].name, std::string("Cam Two"));
    QCOMPARE(search.devices[0].location, base + "/basic.xml");
    // The description request got a 404, so the device is listed under a name made from its
    // address.
    QCOMPARE(search.devices[1].ip, std::string("127.0.0.3"));
    QCOMPARE(search.devices[1].name, std::string("IP Camera (127.0.0.3)"));
    // Only a name the device gave is one a camera keeps.
    QVERIFY(search.devices[0].own_name && !search.devices[1].own_name);
    // An https location still yields an entry, but under the fallback name.
    QCOMPARE(search.devices[2].ip, std::string("127.0.0.4"));
    QCOMPARE(search.devices[2].name, std::string("IP Camera (127.0.0.4)"));
    // Too large, or without end: a failed fetch, so the fallback entry.
    QCOMPARE(search.devices[3].name, std::string("IP Camera (127.0.0.8)"));
    QCOMPARE(search.devices[4].name, std::string("IP Camera (127.0.0.9)"));
    QVERIFY(search.devices[0].streams.empty());

    // Cuts the paths out of the requests the description server recorded, in the order they came
    // in. /endless.xml is not among them because the other server handles it.
    std::vector<std::string> fetched;
    for (const std::string& request : descriptions.requests())
        fetched.push_back(request.substr(4, request.find(' ', 4) - 4));
    // Each location once; the late one was fetched even though its host was listed.
    QCOMPARE(fetched, (std::vector<std::string>{"/basic.xml", "/missing.xml", "/other.xml",
                                                "/huge.xml", "/broken.xml"}));
}

void TestSsdp::search_without_route_fails()
{
    // The same setup as the full search but without the multicast route. The new namespace has no
    // way to reach the group, so sending fails, and that has to surface as an error and not as an
    // empty but successful search.
    TestNamespaces ns;
    const std::string net = ns.add("vssdp-noroute");
    if (!ns.ready())
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: %1")
                             .arg(QString::fromStdString(ns.error()))));
    SsdpSearch search;
    QVERIFY(run_in_netns(net, [&] { search = discover_onvif_devices(1); }));
    QVERIFY2(!search.error.empty(), "a search that cannot be sent reports it");
    QVERIFY(search.devices.empty());
}

void TestSsdp::onvif_requests_are_signed_without_the_password()
{
    // The worked example of the ONVIF programmer's guide.
    const QByteArray nonce = QByteArray::fromBase64("LKqI6G/AikKCQrN0zqZFlg==");
    QCOMPARE(
        ws_security_password_digest(nonce.toStdString(), "2010-09-16T07:50:45Z", "userpassword"),
        std::string("tuOSpGlFlIXsozq4HFNeeGeFLEI="));
    const std::string request = onvif_request(get_profiles_body(), "admin<&>", "userpassword",
                                              nonce.toStdString(), "2010-09-16T07:50:45Z");
    // The user name is escaped for XML, since a raw < or & would break the request.
    QVERIFY(request.find("<wsse:Username>admin&lt;&amp;&gt;</wsse:Username>") != std::string::npos);
    QVERIFY(request.find(">tuOSpGlFlIXsozq4HFNeeGeFLEI=</wsse:Password>") != std::string::npos);
    QVERIFY(request.find("LKqI6G/AikKCQrN0zqZFlg==</wsse:Nonce>") != std::string::npos);
    // Only the digest may travel: the clear password must not turn up anywhere in the request.
    QVERIFY(request.find("userpassword") == std::string::npos);
    QVERIFY(request.find("<trt:GetProfiles/>") != std::string::npos);
    // Without a user there is no security header.
    QVERIFY(onvif_request(get_profiles_body(), "", "", "", "").find("Security") ==
            std::string::npos);
    // Profile tokens come from the device and may hold markup characters, so they are escaped as
    // well.
    QVERIFY(get_stream_uri_body("main&1").find("<trt:ProfileToken>main&amp;1</trt:ProfileToken>") !=
            std::string::npos);
    // The label joins name and size with a multiplication sign. Without a name the token stands
    // in, and a size of 0 by 0 is left out, as the next check shows.
    QCOMPARE(onvif_profile_label({"t", "MainStream", 1920, 1080}),
             std::string("MainStream 1920\u00d71080"));
    QCOMPARE(onvif_profile_label({"t2", "", 0, 0}), std::string("t2"));
}

void TestSsdp::onvif_answers_data()
{
    // Declares every prefix the rows use, so each row supplies only the content of the SOAP body.
    // The XML declaration at its start is 21 characters long, which the DOCTYPE row relies on.
    const std::string head = "<?xml version=\"1.0\"?><s:Envelope "
                             "xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
                             "xmlns:tt=\"http://www.onvif.org/ver10/schema\" "
                             "xmlns:trt=\"http://www.onvif.org/ver10/media/wsdl\" "
                             "xmlns:tds=\"http://www.onvif.org/ver10/device/wsdl\" "
                             "xmlns:ter=\"http://www.onvif.org/ver10/error\"><s:Body>";
    const std::string tail = "</s:Body></s:Envelope>";
    // Both faults carry the same outer code, s:Sender, and differ only in the nested subcode. The
    // refused flag therefore has to come from the subcode.
    auto fault = [&](const std::string& subcode) {
        return head + "<s:Fault><s:Code><s:Value>s:Sender</s:Value><s:Subcode><s:Value>" + subcode +
               "</s:Value></s:Subcode></s:Code></s:Fault>" + tail;
    };
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<bool>("refused");
    // QTest stores a string literal streamed into a row as a QString, so this column has to be
    // QString. A std::string column would not match the cells.
    QTest::addColumn<QString>("summary");
    // The device service has an XAddr too, and it comes first. Only the one inside tt:Media may be
    // reported.
    QTest::newRow("capabilities")
        << QByteArray::fromStdString(
               head +
               "<tds:GetCapabilitiesResponse><tds:Capabilities><tt:Device><tt:XAddr>http://d/"
               "</tt:XAddr></tt:Device><tt:Media><tt:XAddr>http://10.0.0.2/onvif/media</tt:XAddr>"
               "</tt:Media></tds:Capabilities></tds:GetCapabilitiesResponse>" +
               tail)
        << true << false << "media http://10.0.0.2/onvif/media";
    // The names "src" and "enc" sit deeper inside the first profile and must not replace
    // "MainStream". The second profile has no encoder configuration, so its width and height stay
    // 0.
    QTest::newRow("profiles")
        << QByteArray::fromStdString(
               head +
               "<trt:GetProfilesResponse><trt:Profiles token=\"main\"><tt:Name>MainStream</tt:Name>"
               "<tt:VideoSourceConfiguration><tt:Name>src</tt:Name></tt:VideoSourceConfiguration>"
               "<tt:VideoEncoderConfiguration><tt:Name>enc</tt:Name><tt:Resolution><tt:Width>1920"
               "</tt:Width><tt:Height>1080</tt:Height></tt:Resolution></"
               "tt:VideoEncoderConfiguration>"
               "</trt:Profiles><trt:Profiles token=\"sub\"><tt:Name>SubStream</tt:Name>"
               "</trt:Profiles></trt:GetProfilesResponse>" +
               tail)
        << true << false << "main MainStream 1920x1080; sub SubStream 0x0; ";
    QTest::newRow("stream uri") << QByteArray::fromStdString(
                                       head +
                                       "<trt:GetStreamUriResponse><trt:MediaUri><tt:Uri>"
                                       "rtsp://10.0.0.2:8554/live?ch=1</tt:Uri></trt:MediaUri>"
                                       "</trt:GetStreamUriResponse>" +
                                       tail)
                                << true << false << "uri rtsp://10.0.0.2:8554/live?ch=1";
    QTest::newRow("not authorized")
        << QByteArray::fromStdString(fault("ter:NotAuthorized")) << false << true << "";
    QTest::newRow("other fault") << QByteArray::fromStdString(fault("ter:ActionNotSupported"))
                                 << false << false << "";
    // An XML declaration is allowed only at the very start of a document, so substr(21) cuts it
    // off before the DOCTYPE is put in front. That leaves the DOCTYPE as the reason for the
    // refusal.
    QTest::newRow("DOCTYPE") << QByteArray::fromStdString("<!DOCTYPE x [<!ENTITY e \"e\">]>" +
                                                          head.substr(21) + tail)
                             << false << false << "";
    // The head alone leaves Envelope and Body open. The answer is then neither ok nor refused, so
    // a parse error is not taken for a request to sign in.
    QTest::newRow("malformed") << QByteArray::fromStdString(head) << false << false << "";
}

void TestSsdp::onvif_answers()
{
    QFETCH(QByteArray, xml);
    QFETCH(bool, ok);
    QFETCH(bool, refused);
    QFETCH(QString, summary);
    const OnvifAnswer answer = parse_onvif_answer(xml.toStdString());
    QCOMPARE(answer.ok, ok);
    QCOMPARE(answer.refused, refused);
    // Flattens the parsed fields into one string, so a single column can describe all kinds of
    // answer. Rows that fail expect it to be empty, which also shows that no address, profile or
    // URI was filled in.
    std::string seen;
    if (!answer.media_address.empty())
        seen = "media " + answer.media_address;
    // Each profile adds one entry with a closing "; ", so the two-profile row gives "main
    // MainStream 1920x1080; sub SubStream 0x0; ", final blank included.
    for (const OnvifProfile& p : answer.profiles)
        seen += p.token + " " + p.name + " " + std::to_string(p.width) + "x" +
                std::to_string(p.height) + "; ";
    if (!answer.uri.empty())
        seen = "uri " + answer.uri;
    QCOMPARE(QString::fromStdString(seen), summary);
}

// Creates a main() without a QCoreApplication, so the code under test runs without an application
// object. The slots defined below can follow it because the class is already fully declared.
QTEST_APPLESS_MAIN(TestSsdp)

void TestSsdp::probe_matches_data()
{
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("endpoints");
    // Must equal the MessageID that probe_matches() hands to the parser, or the rows that expect
    // endpoints would find none.
    const std::string ours = "urn:uuid:ours";
    const std::string two =
        probe_match_xml("urn:uuid:a", "http://10.0.0.2/onvif/device_service",
                        "onvif://www.onvif.org/name/A") +
        probe_match_xml("urn:uuid:b", "http://10.0.0.3/onvif/device_service", "");
    QTest::newRow("two matches") << QByteArray::fromStdString(probe_matches_xml(ours, two))
                                 << QStringList{"urn:uuid:a", "urn:uuid:b"};
    // The matches are the same as in the row above, but they answer somebody else's probe, so none
    // may be taken.
    QTest::newRow("another MessageID")
        << QByteArray::fromStdString(probe_matches_xml("urn:uuid:theirs", two)) << QStringList{};
    QTest::newRow("no RelatesTo") << QByteArray::fromStdString(probe_matches_xml("", two))
                                  << QStringList{};
    QTest::newRow("DOCTYPE") << QByteArray::fromStdString("<!DOCTYPE x [<!ENTITY e \"e\">]>" +
                                                          probe_matches_xml(ours, two).substr(21))
                             << QStringList{};
    // A document cut short gives an empty list and not the part read before the cut.
    QTest::newRow("malformed") << QByteArray::fromStdString(
                                      probe_matches_xml(ours, two).substr(0, 400))
                               << QStringList{};
    // The endpoint is what a match cannot do without. The first one has an address but no endpoint
    // and is dropped, while the second has no address and is kept; dropping one does not affect
    // the other.
    QTest::newRow("match without endpoint")
        << QByteArray::fromStdString(
               probe_matches_xml(ours, probe_match_xml("", "http://10.0.0.4/", "") +
                                           probe_match_xml("urn:uuid:c", "", "")))
        << QStringList{"urn:uuid:c"};
    QTest::newRow("not XML") << QByteArray("HTTP/1.1 200 OK\r\n\r\n") << QStringList{};
}

void TestSsdp::probe_matches()
{
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, endpoints);
    QStringList found;
    for (const OnvifProbeMatch& match :
         parse_probe_matches(datagram.toStdString(), "urn:uuid:ours"))
        found << QString::fromStdString(match.endpoint);
    QCOMPARE(found, endpoints);
}

void TestSsdp::onvif_addresses_and_names()
{
    // An IPv4 http address before an IPv6 one; https is not spoken.
    QCOMPARE(onvif_device_address({"http://[fe80::2]/onvif/device_service",
                                   "https://10.0.0.2/onvif/device_service",
                                   "http://10.0.0.2:8080/onvif/device_service"}),
             std::string("http://10.0.0.2:8080/onvif/device_service"));
    // With no IPv4 address on offer, the IPv6 one is used.
    QCOMPARE(onvif_device_address({"http://[fe80::2]/onvif/device_service"}),
             std::string("http://[fe80::2]/onvif/device_service"));
    // When no address can be used the result is an empty string.
    QCOMPARE(onvif_device_address({"https://10.0.0.2/"}), std::string());
    // The name scope wins over the hardware scope even though it comes second, and its percent
    // encoding is undone: Front%20Door becomes "Front Door".
    QCOMPARE(onvif_device_name(
                 {"onvif://www.onvif.org/hardware/HW-1", "onvif://www.onvif.org/name/Front%20Door"},
                 "10.0.0.2"),
             std::string("Front Door"));
    QCOMPARE(onvif_device_name({"onvif://www.onvif.org/hardware/HW-1"}, "10.0.0.2"),
             std::string("HW-1"));
    // A name scope with nothing after the slash counts as no name, so the fallback is built from
    // the address.
    QCOMPARE(onvif_device_name({"onvif://www.onvif.org/name/"}, "10.0.0.2"),
             std::string("ONVIF Camera (10.0.0.2)"));
    // The probe asks for video transmitters under its MessageID.
    const std::string probe = ws_discovery_probe("urn:uuid:x");
    QVERIFY(probe.find("<w:MessageID>urn:uuid:x</w:MessageID>") != std::string::npos);
    QVERIFY(probe.find("dn:NetworkVideoTransmitter") != std::string::npos);
}

void TestSsdp::onvif_search_in_a_namespace()
{
    TestNamespaces ns;
    const std::string net = ns.add("vwsd");
    ns.ip({"route", "add", "239.0.0.0/8", "dev", "lo", "src", "127.0.0.1"}, net);
    if (!ns.ready())
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: %1")
                             .arg(QString::fromStdString(ns.error()))));
    using std::chrono::milliseconds;
    // Lists two addresses separated by a blank, the IPv6 one first, so the expected location
    // proves that the search picks the IPv4 address and keeps its port 8080.
    const std::string door = probe_match_xml(
        "urn:uuid:door",
        "http://[fe80::2]/onvif/device_service http://127.0.0.2:8080/onvif/device_service",
        "onvif://www.onvif.org/type/video_encoder onvif://www.onvif.org/name/Front%20Door");
    // {RelatesTo} stands for the MessageID of the probe being answered, which the test cannot know
    // in advance. Of the five answers only .2 and .6 may count: .3 relates to another probe, .4 is
    // broken XML, and the scopes of .5 alone fill WS_DISCOVERY_DATAGRAM_MAX, so its datagram is
    // over that size.
    SsdpResponder responder(
        {
            {"127.0.0.2", probe_matches_xml("{RelatesTo}", door), milliseconds(20)},
            {"127.0.0.3",
             probe_matches_xml("urn:uuid:someone-else",
                               probe_match_xml("urn:uuid:other", "http://127.0.0.3/", "")),
             milliseconds(20)},
            {"127.0.0.4", "<s:Envelope><broken", milliseconds(20)},
            {"127.0.0.5",
             probe_matches_xml("{RelatesTo}",
                               probe_match_xml("urn:uuid:huge", "http://127.0.0.5/",
                                               std::string(WS_DISCOVERY_DATAGRAM_MAX, 's'))),
             milliseconds(20)},
            {"127.0.0.6",
             probe_matches_xml("{RelatesTo}",
                               probe_match_xml("urn:uuid:yard",
                                               "http://127.0.0.6/onvif/device_service",
                                               "onvif://www.onvif.org/hardware/YardCam")),
             milliseconds(20)},
        },
        net, WS_DISCOVERY_PORT);
    QVERIFY(responder.ready());

    OnvifSearch search;
    QVERIFY(run_in_netns(net, [&] { search = discover_ws_onvif_cameras(1); }));
    QCOMPARE(search.error, std::string());
    // Two probes under one MessageID; each device answered both, and is listed once.
    const std::vector<std::string> probes = responder.searches();
    // Compared before the elements are used, because indexing a shorter vector would be undefined
    // behaviour.
    QCOMPARE(probes.size(), std::size_t(2));
    QCOMPARE(probes[0], probes[1]);
    QCOMPARE(search.devices.size(), std::size_t(2));
    const FoundDevice& door_device = search.devices[0];
    QCOMPARE(door_device.name, std::string("Front Door"));
    QCOMPARE(door_device.ip, std::string("127.0.0.2"));
    QCOMPARE(door_device.location, std::string("http://127.0.0.2:8080/onvif/device_service"));
    // The search was given no user or password, so the camera is reported as needing a sign-in and
    // its stream list is still empty.
    QVERIFY(door_device.sign_in_needed);
    QVERIFY(door_device.streams.empty());
    // This camera sent only a hardware scope, which therefore serves as its name.
    QCOMPARE(search.devices[1].name, std::string("YardCam"));
    QCOMPARE(search.devices[1].ip, std::string("127.0.0.6"));
}

#include "test_ssdp.moc"
