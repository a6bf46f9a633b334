#include "discovery/hostscan.h"
#include "discovery/ipv4network.h"
#include "support/netns.h"
#include "support/scriptedrtspserver.h"

#include <QTest>

#include <thread>
#include <unistd.h>

// A whole scan of a small network whose hosts are namespaces of their own,
// joined by veth pairs to a bridge in the scanner's namespace.
class TestScanNetns : public QObject
{
    Q_OBJECT

private slots:
    void scan_finds_cameras_on_their_ports();
};

void TestScanNetns::scan_finds_cameras_on_their_ports()
{
    TestNamespaces ns;
    const std::string scanner = ns.add("vscan");
    ns.ip({"link", "add", "br0", "type", "bridge"}, scanner);
    ns.ip({"addr", "add", "10.213.0.1/29", "dev", "br0"}, scanner);
    ns.ip({"link", "set", "br0", "up"}, scanner);
    // Hosts .2 to .4 are cameras; .5 and .6 are silent addresses.
    std::vector<std::string> hosts;
    for (int i = 2; i <= 4; ++i) {
        const std::string host = ns.add("vcam" + std::to_string(i));
        const std::string outside = "vs" + std::to_string(i) + "-" + std::to_string(::getpid());
        const std::string inside = "eth0";
        ns.ip({"link", "add", outside.substr(0, 15), "netns", scanner, "type", "veth", "peer",
               "name", inside, "netns", host});
        ns.ip({"link", "set", outside.substr(0, 15), "master", "br0", "up"}, scanner);
        ns.ip({"addr", "add", "10.213.0." + std::to_string(i) + "/29", "dev", inside}, host);
        ns.ip({"link", "set", inside, "up"}, host);
        hosts.push_back(host);
    }
    if (!ns.ready())
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here: %1")
                             .arg(QString::fromStdString(ns.error()))));

    const auto ok = [](const std::string&) {
        return ScriptedRtspServer::send("RTSP/1.0 200 OK\r\n\r\n");
    };
    const auto not_found = [](const std::string&) {
        return ScriptedRtspServer::send("RTSP/1.0 404 Not Found\r\n\r\n");
    };
    // One path only, answered slowly, so that this camera finishes last.
    const auto one_path_slowly = [](const std::string& request) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        if (request.find("/live/main ") != std::string::npos)
            return ScriptedRtspServer::send("RTSP/1.0 200 OK\r\n\r\n");
        return ScriptedRtspServer::send("RTSP/1.0 404 Not Found\r\n\r\n");
    };
    ScriptedRtspServer on_554(ok, {554}, "10.213.0.2", hosts[0]);
    ScriptedRtspServer on_8554(one_path_slowly, {8554}, "10.213.0.3", hosts[1]);
    ScriptedRtspServer no_stream(not_found, {554, 8554, 5544}, "10.213.0.4", hosts[2]);
    QVERIFY(on_554.listening() && on_8554.listening() && no_stream.listening());

    std::vector<std::string> networks;
    std::vector<FoundDevice> found;
    QVERIFY(run_in_netns(scanner, [&] {
        networks = get_local_networks();
        if (networks != std::vector<std::string>{"10.213.0.0/29"})
            return; // never scan anything but the test's own network
        ScanOptions options;
        options.timeout_per_host = std::chrono::milliseconds(300);
        scan_rtsp_cameras_streaming([&](const FoundDevice& device) { found.push_back(device); },
                                    options);
    }));

    QCOMPARE(networks, std::vector<std::string>{"10.213.0.0/29"});
    QCOMPARE(found.size(), std::size_t(2));
    QCOMPARE(found[0].ip, std::string("10.213.0.2"));
    QCOMPARE(found[0].port, uint16_t(554));
    QCOMPARE(found[0].name, std::string("RTSP Camera (10.213.0.2:554)"));
    QCOMPARE(found[0].streams.size(), std::size_t(24));
    QCOMPARE(found[1].ip, std::string("10.213.0.3"));
    QCOMPARE(found[1].port, uint16_t(8554));
    QVERIFY(found[1].streams == (std::vector<StreamCandidate>{{"live/main", "Main"}}));
    // The host whose ports accept without a stream was probed on all three.
    QCOMPARE(no_stream.connections(), 3 * 49);
}

QTEST_APPLESS_MAIN(TestScanNetns)
#include "test_scan_netns.moc"
