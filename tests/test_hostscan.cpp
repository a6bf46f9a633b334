/*
 * Checks the camera search from the bottom up: networks are derived from interface addresses,
 * ScanTargets turns them into hosts, a pool of threads checks the hosts, and check_host() asks one
 * host for its streams. The pool tests put their own function in options.check, so no packet is
 * sent and timing is under their control. The host checks talk to scripted servers on the loopback
 * address and count connections and requests. Values touched by several workers at once are atomic
 * or behind a mutex.
 */
#include "discovery/hostscan.h"
#include "discovery/scantargets.h"
#include "discovery/streampathcheck.h"
#include "discovery/tcpsocket.h"
#include "support/scriptedrtspserver.h"

#include <QElapsedTimer>
#include <QTest>

#include <system_error>

#include <mutex>
#include <thread>

namespace
{

// For well-formed addresses written in the tests: the parsed result is used without asking whether
// there is one.
uint32_t ip(const char* text)
{
    return *parse_ipv4(text);
}

InterfaceAddress iface(const char* address, const char* netmask)
{
    return {ip(address), ip(netmask)};
}

// Takes the targets by value, so the caller's own object stays at its start and can be asked
// again. It stops after n hosts or at the end of the list, whichever comes first, which keeps a /8
// affordable.
std::vector<std::string> first_targets(ScanTargets targets, std::size_t n)
{
    std::vector<std::string> result;
    while (result.size() < n) {
        const auto next = targets.next();
        if (!next)
            break;
        result.push_back(ipv4_text(*next));
    }
    return result;
}

// Says OK to whatever is asked, a DESCRIBE included, but sends no body; a path is thus
// acknowledged without being described.
ScriptedRtspServer::Answer rtsp_ok(const std::string&)
{
    return ScriptedRtspServer::send("RTSP/1.0 200 OK\r\n\r\n");
}

ScriptedRtspServer::Answer rtsp_not_found(const std::string&)
{
    return ScriptedRtspServer::send("RTSP/1.0 404 Not Found\r\n\r\n");
}

} // namespace

using Addresses = std::vector<InterfaceAddress>;
// Makes the list a type that QtTest can keep in a column of test data.
Q_DECLARE_METATYPE(Addresses)

class TestHostScan : public QObject
{
    Q_OBJECT

private slots:
    void local_networks_data();
    void local_networks();
    void targets();
    void fallback_when_no_network();
    void pool_hands_over_in_finishing_order();
    void pool_keeps_at_most_max_workers_in_work();
    void pool_ends_early_when_aborted();
    void pool_that_cannot_start_its_threads_fails_the_scan();
    void check_host_tries_ports_in_order();
    void unanswered_describe_ends_the_path_check();
    void check_host_without_streams();
    void waits_end_when_aborted();
};

void TestHostScan::local_networks_data()
{
    QTest::addColumn<Addresses>("addresses");
    QTest::addColumn<QStringList>("networks");

    QTest::newRow("one /24") << Addresses{iface("192.168.1.23", "255.255.255.0")}
                             << QStringList{"192.168.1.0/24"};
    QTest::newRow("loopback skipped")
        << Addresses{iface("127.0.0.1", "255.0.0.0")} << QStringList();
    QTest::newRow("/32 contributes nothing")
        << Addresses{iface("10.9.9.9", "255.255.255.255")} << QStringList();
    QTest::newRow("lower /31 address contributes nothing")
        << Addresses{iface("10.0.0.0", "255.255.255.254")} << QStringList();
    QTest::newRow("upper /31 address")
        << Addresses{iface("10.0.0.1", "255.255.255.254")} << QStringList{"10.0.0.0/31"};
    QTest::newRow("two addresses in one network")
        << Addresses{iface("10.1.2.3", "255.255.0.0"), iface("10.1.200.4", "255.255.0.0")}
        << QStringList{"10.1.0.0/16"};
    QTest::newRow("overlapping /8 and /16")
        << Addresses{iface("10.1.2.3", "255.0.0.0"), iface("10.1.2.4", "255.255.0.0")}
        << QStringList{"10.0.0.0/8", "10.1.0.0/16"};
    QTest::newRow("link-local counts")
        << Addresses{iface("169.254.7.1", "255.255.0.0")} << QStringList{"169.254.0.0/16"};
}

void TestHostScan::local_networks()
{
    QFETCH(Addresses, addresses);
    QFETCH(QStringList, networks);
    QStringList texts;
    for (const Ipv4Network& n : networks_from_addresses(addresses))
        texts << QString::fromStdString(n.text());
    QCOMPARE(texts, networks);
}

void TestHostScan::targets()
{
    const auto net24 = networks_from_addresses({iface("192.168.1.23", "255.255.255.0")});
    ScanTargets t24(net24);
    // A /24 has 256 addresses; the network and broadcast addresses are left out.
    QCOMPARE(t24.total(), uint64_t(254));
    // Asks for more than there are, so the end of the list is tested too.
    const auto all = first_targets(t24, 1000);
    QCOMPARE(all.size(), std::size_t(254));
    QCOMPARE(all.front(), std::string("192.168.1.1"));
    QCOMPARE(all.back(), std::string("192.168.1.254"));
    QVERIFY(std::find(all.begin(), all.end(), "192.168.1.23") != all.end()); // its own address

    // A /31 has just two addresses and both are hosts; leaving out the first and last would leave
    // nothing.
    const auto pair = first_targets(ScanTargets({Ipv4Network{ip("10.0.0.0"), 31}}), 10);
    QCOMPARE(pair, (std::vector<std::string>{"10.0.0.0", "10.0.0.1"}));

    // Overlapping networks: every host of the /16 comes twice, and a /8 is
    // produced lazily rather than built up front.
    ScanTargets overlap(networks_from_addresses(
        {iface("10.1.2.3", "255.0.0.0"), iface("10.1.2.4", "255.255.0.0")}));
    // 2^24 - 2 hosts of the /8 and 2^16 - 2 of the /16. The total counts the shared hosts twice,
    // just as they are produced.
    QCOMPARE(overlap.total(), uint64_t(16777214 + 65534));
    QCOMPARE(first_targets(overlap, 2), (std::vector<std::string>{"10.0.0.1", "10.0.0.2"}));
}

void TestHostScan::fallback_when_no_network()
{
    // Only the list is built here: the fallback network is never scanned in tests.
    ScanTargets targets(networks_from_addresses(
        {iface("127.0.0.1", "255.0.0.0"), iface("10.9.9.9", "255.255.255.255")}));
    // Neither the loopback address nor the /32 contributes a network, so the list given is empty
    // and ScanTargets puts in its fallback.
    QCOMPARE(targets.networks().size(), std::size_t(1));
    QCOMPARE(targets.networks()[0].text(), std::string("192.168.1.0/24"));
    const auto all = first_targets(targets, 1000);
    QCOMPARE(all.size(), std::size_t(254));
    QCOMPARE(all.front(), std::string("192.168.1.1"));
    QCOMPARE(all.back(), std::string("192.168.1.254"));
}

void TestHostScan::pool_hands_over_in_finishing_order()
{
    ScanOptions options;
    options.networks = std::vector<Ipv4Network>{{ip("10.0.0.0"), 29}};
    options.check = [](const std::string& host) -> std::optional<FoundDevice> {
        if (host == "10.0.0.1") { // a slow camera with the lower address
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return FoundDevice{host, 554, "slow", {}, {}};
        }
        if (host == "10.0.0.5")
            return FoundDevice{host, 8554, "fast", {}, {}};
        return std::nullopt;
    };
    // Filled without a lock: results are handed over one at a time on the calling thread, as the
    // two flags below confirm.
    std::vector<std::string> order;
    std::atomic<int> inside{0};
    bool overlapped = false;
    const auto caller = std::this_thread::get_id();
    bool on_caller_thread = true;
    scan_rtsp_cameras_streaming(
        [&](const FoundDevice& device) {
            // fetch_add() gives the count before the increment, so anything but 0 means that
            // another call is still inside. The sleep further down holds each call open long
            // enough for an overlap to show.
            overlapped |= inside.fetch_add(1) != 0;
            on_caller_thread &= std::this_thread::get_id() == caller;
            order.push_back(device.ip);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            --inside;
        },
        options);
    QCOMPARE(order, (std::vector<std::string>{"10.0.0.5", "10.0.0.1"}));
    QVERIFY(on_caller_thread);
    QVERIFY(!overlapped);
}

void TestHostScan::pool_keeps_at_most_max_workers_in_work()
{
    ScanOptions options;
    options.networks = std::vector<Ipv4Network>{{ip("10.0.0.0"), 27}}; // 30 targets
    options.max_workers = 4;
    std::atomic<int> in_work{0};
    std::atomic<int> most{0};
    std::mutex seen_lock;
    std::vector<std::string> seen;
    options.check = [&](const std::string& host) -> std::optional<FoundDevice> {
        const int now = ++in_work;
        // Raises the maximum without a lock. If another thread changes it first, the exchange
        // fails and loads the new value into m: with now = 3 and m = 2, a rival's 3 ends the loop,
        // while a lower value leads to another try.
        for (int m = most; now > m && !most.compare_exchange_weak(m, now);) {
        }
        // Keeps each check in work long enough for all four workers to be busy together; without
        // it the maximum could stay below 4.
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
        --in_work;
        std::lock_guard<std::mutex> guard(seen_lock);
        seen.push_back(host);
        return std::nullopt;
    };
    int results = 0;
    scan_rtsp_cameras_streaming([&](const FoundDevice&) { ++results; }, options);
    QCOMPARE(results, 0);
    // An exact match: more would break the limit, fewer would mean that workers stay unused.
    QCOMPARE(most.load(), 4);
    QCOMPARE(seen.size(), std::size_t(30)); // every target checked once
}

void TestHostScan::pool_ends_early_when_aborted()
{
    std::atomic<bool> abort{false};
    std::atomic<int> checked{0};
    ScanOptions options;
    options.networks = std::vector<Ipv4Network>{{ip("10.0.0.0"), 16}};
    // The scan keeps a pointer, so the flag has to live until the call returns.
    options.abort = &abort;
    options.check = [&](const std::string&) -> std::optional<FoundDevice> {
        // The atomic increment gives each check its own number, so exactly one of them sets the
        // flag.
        if (++checked == 200)
            abort = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::nullopt;
    };
    scan_rtsp_cameras_streaming([](const FoundDevice&) {}, options);
    // Checks already in work may still finish after the flag is set, so the bound leaves room
    // above 200 while staying far below the full list.
    QVERIFY(checked < 1000); // of 65,534 targets
}

void TestHostScan::pool_that_cannot_start_its_threads_fails_the_scan()
{
    // The fourth thread cannot be had: the three started are joined, and the
    // scan reports its failure instead of ending the process.
    std::atomic<int> checked{0};
    int started = 0;
    ScanOptions options;
    options.networks = std::vector<Ipv4Network>{{ip("10.0.0.0"), 16}};
    options.check = [&](const std::string&) -> std::optional<FoundDevice> {
        ++checked;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return std::nullopt;
    };
    // Stands in for the creation of threads: three calls give real ones, and the fourth throws the
    // error that std::thread itself throws when the system has none left.
    options.start_thread = [&](std::function<void()> work) {
        if (++started > 3)
            throw std::system_error(
                std::make_error_code(std::errc::resource_unavailable_try_again));
        return std::thread(std::move(work));
    };
    // Stays empty if the scan returns normally, so a failure that goes unreported fails the check
    // below.
    QString failure;
    try {
        scan_rtsp_cameras_streaming([](const FoundDevice&) {}, options);
    } catch (const std::exception& e) {
        failure = QString::fromLocal8Bit(e.what());
    }
    QVERIFY2(failure.contains(QStringLiteral("could not start")), qPrintable(failure));
    // Had the three threads worked through the list before being joined, the count would be the
    // full 65,534 hosts.
    QVERIFY(checked < 65534); // the started threads stopped early
}

void TestHostScan::check_host_tries_ports_in_order()
{
    ScriptedRtspServer no_stream(rtsp_not_found);
    ScriptedRtspServer streams(rtsp_ok);
    ScriptedRtspServer never_tried(rtsp_ok);
    QVERIFY(no_stream.listening() && streams.listening() && never_tried.listening());
    // The ports are given in the order to try: one without streams, one with streams, and one that
    // must not be reached.
    const auto found =
        check_host("127.0.0.1", {no_stream.port(), streams.port(), never_tried.port()},
                   std::chrono::seconds(1));
    QVERIFY(found);
    QCOMPARE(found->port, streams.port());
    QCOMPARE(found->name, "RTSP Camera (127.0.0.1:" + std::to_string(streams.port()) + ")");
    QCOMPARE(found->streams.size(), std::size_t(24));
    // Every path is refused here, so this port costs one connection for the check and 48 for the
    // probe before the next port is tried.
    QCOMPARE(no_stream.connections(), 1 + 48); // the check, then the probe
    // The first port with streams ends the search for this host.
    QCOMPARE(never_tried.connections(), 0);
    // The check connection stays open and idle while the probe runs; then
    // each acknowledged path is asked for its description, and as none has
    // one here, the first path stays the one to add.
    const std::vector<int> idle = streams.idle_at_requests();
    QCOMPARE(idle.size(), std::size_t(48));
    // In the first 24 requests exactly one other connection is open and idle, the one from the
    // check. The 24 that follow ask for descriptions and are not held to this.
    QVERIFY(std::all_of(idle.begin(), idle.begin() + 24, [](int n) { return n == 1; }));
    QCOMPARE(found->stream_path, found->streams.front().path);
}

void TestHostScan::unanswered_describe_ends_the_path_check()
{
    // OPTIONS is acknowledged, DESCRIBE never answered: one DESCRIBE waits
    // out its time, and the first row stays the choice.
    ScriptedRtspServer server([](const std::string& request) {
        // rfind() with position 0 can match at the start only, so this tests for a DESCRIBE
        // request.
        return request.rfind("DESCRIBE", 0) == 0
                   ? ScriptedRtspServer::silent()
                   : ScriptedRtspServer::send("RTSP/1.0 200 OK\r\n\r\n");
    });
    QVERIFY(server.listening());
    const std::vector<StreamCandidate> rows(STREAM_PATH_TABLE.begin(), STREAM_PATH_TABLE.end());
    // With 200 milliseconds for an answer, going on after the first silence would cost that time
    // again for every row.
    QCOMPARE(verified_stream_path("127.0.0.1", server.port(), rows, std::chrono::milliseconds(200)),
             rows.front().path);
    const std::vector<std::string> requests = server.requests();
    // The count is a signed type, and QCOMPARE wants both sides alike, hence 1L.
    QCOMPARE(std::count_if(requests.begin(), requests.end(),
                           [](const std::string& r) { return r.rfind("DESCRIBE", 0) == 0; }),
             1L);
}

void TestHostScan::check_host_without_streams()
{
    ScriptedRtspServer a(rtsp_not_found), b(rtsp_not_found), c(rtsp_not_found);
    QVERIFY(!check_host("127.0.0.1", {a.port(), b.port(), c.port()}, std::chrono::seconds(1)));
    // The last port gets its full check and probe, 1 + 48 connections, although the two before it
    // had nothing.
    QCOMPARE(c.connections(), 49);
}

void TestHostScan::waits_end_when_aborted()
{
    ScriptedRtspServer silent([](const std::string&) { return ScriptedRtspServer::silent(); });
    std::atomic<bool> abort{false};
    // The flag has to be set from another thread, because the probe below blocks this one while it
    // waits for an answer.
    std::thread trigger([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        abort = true;
    });
    QElapsedTimer timer;
    timer.start();
    // The server never answers, so without the abort a single wait would last 30 seconds. The
    // limit of 10 seconds below tells the two apart even on a slow machine.
    const auto found =
        probe_rtsp_streams("127.0.0.1", silent.port(), std::chrono::seconds(30), &abort);
    // Joined before the checks: a failing check returns from the function, and destroying a thread
    // that is still joinable ends the process.
    trigger.join();
    QVERIFY(found.empty());
    QVERIFY2(timer.elapsed() < 10000, "an aborted probe waits out its time-outs");
    QVERIFY(silent.connections() <= 1); // nothing new starts after the abort
}

// The scan calls back directly on the calling thread, so these tests need no application object.
QTEST_APPLESS_MAIN(TestHostScan)
#include "test_hostscan.moc"
