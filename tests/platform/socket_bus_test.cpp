// The socket device transport against a device side made here: reports
// arrive whole and in order however many come at once, the end of the
// connection is a removal after the reports before it, and the folder
// watcher reports sockets that come and go, a socket put anew in place of
// one it knew, and a connection the device side ended while its socket
// stays.
#include "platform/hid_socket/socket_bus.h"

#include "event_pairs.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace kt42r {
namespace {

struct Folder {
    std::filesystem::path path;
    Folder()
    {
        char tmpl[] = "/tmp/kt42r-socket-test-XXXXXX";
        path = ::mkdtemp(tmpl);
    }
    ~Folder() { std::filesystem::remove_all(path); }
};

// A device socket bound at path that does not listen yet.
int bound_at(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0)
        return -1;
    return fd;
}

// A listening device socket at path.
int listen_at(const std::string& path)
{
    const int fd = bound_at(path);
    return fd >= 0 && ::listen(fd, 1) == 0 ? fd : -1;
}

// Whether the watcher's descriptor would wake a host sleeping on it now.
bool wakes(const SocketDirWatcher& watcher)
{
    pollfd p{watcher.change_fd(), POLLIN, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) == 1 && (p.revents & POLLIN);
}

TEST(SocketBus, ReportsInOrderThenGone)
{
    Folder folder;
    const std::string path = (folder.path / "2509_2001_QX01.sock").string();
    const int listener = listen_at(path);
    ASSERT_GE(listener, 0);
    SocketBus bus(folder.path.string());
    auto connection = bus.open(path);
    ASSERT_TRUE(connection);
    const int device = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(device, 0);

    std::uint8_t report[HID_REPORT_SIZE];
    EXPECT_EQ(connection->read(report), HidReadResult::Nothing);
    // More reports than one read takes at a time, and one of the wrong size.
    for (int k = 0; k < 40; ++k) {
        std::uint8_t out[HID_REPORT_SIZE] = {0x7F, 0x43, 40, static_cast<std::uint8_t>(k + 1)};
        out[HID_REPORT_SIZE - 1] = static_cast<std::uint8_t>(k);
        ASSERT_EQ(::send(device, out, k == 39 ? 10 : HID_REPORT_SIZE, 0), k == 39 ? 10 : HID_REPORT_SIZE);
    }
    ::close(device);
    for (int k = 0; k < 40; ++k) {
        ASSERT_EQ(connection->read(report), HidReadResult::Report) << k;
        EXPECT_EQ(report[0], 0);
        EXPECT_EQ(report[3], k + 1);
        EXPECT_EQ(report[HID_REPORT_SIZE - 1], k == 39 ? 0 : k);  // a short one is zero-filled
    }
    EXPECT_EQ(connection->read(report), HidReadResult::Gone);
    EXPECT_EQ(connection->read(report), HidReadResult::Gone);
    ::close(listener);
}

TEST(SocketBus, WatcherSeesSocketsComeAndGo)
{
    Folder folder;
    const std::string first = (folder.path / "2509_2001_A.sock").string();
    const std::string second = (folder.path / "2509_2002_B.sock").string();
    const int a = listen_at(first);
    ASSERT_GE(a, 0);
    SocketBus bus(folder.path.string());
    SocketDirWatcher watcher(bus);
    watcher.prime();
    EXPECT_TRUE(watcher.take_events().empty());  // known at start

    const int b = listen_at(second);
    ASSERT_GE(b, 0);
    std::vector<HotplugEvent> events = watcher.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].arrival);
    EXPECT_EQ(events[0].path, second);
    EXPECT_TRUE(watcher.take_events().empty());

    ::close(a);
    ::unlink(first.c_str());
    events = watcher.take_events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_FALSE(events[0].arrival);
    EXPECT_EQ(events[0].path, first);
    ::close(b);
}

// An empty folder with its bus and primed watcher, and the path of the
// socket the test puts there.
struct Watched {
    Folder folder;
    std::string path = (folder.path / "2509_2001_QX01.sock").string();
    SocketBus bus{folder.path.string()};
    SocketDirWatcher watcher{bus};
    Watched() { watcher.prime(); }
};

// A host sleeps on the watcher's descriptor between its looks: every change
// of the folder after a look must wake it, a socket that goes and is bound
// anew at once included, and a quiet folder must not.
TEST(SocketBus, WatcherDescriptorWakesForEveryChange)
{
    Watched w;
    auto& [folder, path, bus, watcher] = w;
    ASSERT_GE(watcher.change_fd(), 0);
    EXPECT_FALSE(wakes(watcher));

    int device = listen_at(path);  // after the look, before the sleep
    ASSERT_GE(device, 0);
    EXPECT_TRUE(wakes(watcher));
    EXPECT_EQ(as_pairs(watcher.take_events()), (Events{{true, path}}));
    EXPECT_FALSE(wakes(watcher));

    for (int round = 0; round < 3; ++round) {
        ::close(device);
        ::unlink(path.c_str());
        device = listen_at(path);
        ASSERT_GE(device, 0);
        EXPECT_TRUE(wakes(watcher)) << round;
        EXPECT_EQ(as_pairs(watcher.take_events()), (Events{{false, path}, {true, path}})) << round;
        EXPECT_FALSE(wakes(watcher)) << round;
    }
    ::close(device);
}

// A device side binds its socket, which the watcher sees at once, and only
// then listens: a connect in between is refused. The arrival is raised again
// at the next looks until the connect succeeds, and the watcher has the
// host look without waiting for the folder to change meanwhile. A file that
// never listens (left by a device that died) is given up after a while.
TEST(SocketBus, SocketBoundBeforeItListensIsTriedAgain)
{
    Watched w;
    auto& [folder, path, bus, watcher] = w;

    const int device = bound_at(path);
    ASSERT_GE(device, 0);
    EXPECT_EQ(as_pairs(watcher.take_events()), (Events{{true, path}}));
    EXPECT_EQ(bus.open(path), nullptr);
    EXPECT_LT(watcher.change_fd(), 0);
    EXPECT_EQ(as_pairs(watcher.take_events()), (Events{{true, path}}));
    EXPECT_EQ(bus.open(path), nullptr);
    ASSERT_EQ(::listen(device, 1), 0);
    EXPECT_EQ(as_pairs(watcher.take_events()), (Events{{true, path}}));
    auto connection = bus.open(path);
    EXPECT_NE(connection, nullptr);
    EXPECT_GE(watcher.change_fd(), 0);
    EXPECT_TRUE(watcher.take_events().empty());
    ::close(device);

    const std::string stale = (folder.path / "2509_2001_QX02.sock").string();
    ASSERT_GE(bound_at(stale), 0);  // left open: the file stays, nobody listens
    int looks = 0;
    for (std::vector<HotplugEvent> events = watcher.take_events(); !events.empty() && looks < 10000;
         events = watcher.take_events(), ++looks) {
        EXPECT_EQ(as_pairs(events), (Events{{true, stale}})) << looks;
        EXPECT_EQ(bus.open(stale), nullptr);
    }
    EXPECT_GT(looks, 1);
    EXPECT_LT(looks, 10000);
    EXPECT_GE(watcher.change_fd(), 0);
    EXPECT_FALSE(wakes(watcher));
}

// A device socket in a fresh folder, a bus with its primed watcher, and a
// monitor connection that the device side has accepted.
struct Connected {
    Folder folder;
    std::string path;
    int listener;
    SocketBus bus;
    SocketDirWatcher watcher;
    std::unique_ptr<HidConnection> connection;
    int device = -1;

    explicit Connected(const std::string& name)
        : path((folder.path / name).string()), listener(listen_at(path)), bus(folder.path.string()),
          watcher(bus)
    {
        watcher.prime();
        connection = bus.open(path);
        if (connection)
            device = ::accept(listener, nullptr, nullptr);
    }
    ~Connected()
    {
        close_device();
        close_listener();
    }
    Connected(const Connected&) = delete;
    Connected& operator=(const Connected&) = delete;

    bool ready() const { return listener >= 0 && connection && device >= 0; }
    // The device sends one report and the monitor reads it.
    bool answer()
    {
        std::uint8_t report[HID_REPORT_SIZE] = {0, 0x43, 1, 1};
        return ::send(device, report, HID_REPORT_SIZE, 0) == static_cast<ssize_t>(HID_REPORT_SIZE) &&
               connection->read(report) == HidReadResult::Report;
    }
    HidReadResult read()
    {
        std::uint8_t report[HID_REPORT_SIZE];
        return connection->read(report);
    }
    void close_device()
    {
        if (device >= 0)
            ::close(device);
        device = -1;
    }
    void close_listener()
    {
        if (listener >= 0)
            ::close(listener);
        listener = -1;
    }
};

// The device side goes and binds anew at the same path before the monitor
// looks again (a machine unplugged and plugged back in quickly): the old
// device is removed and the new one arrives, in that order, once; another
// socket in the folder is left alone.
TEST(SocketBus, WatcherSeesASocketReplacedBetweenTwoLooks)
{
    Connected rp("2509_2002_RP.sock");
    ASSERT_TRUE(rp.ready());
    ASSERT_TRUE(rp.answer());
    const std::string other = (rp.folder.path / "2509_2001_QX.sock").string();
    const int quiet = listen_at(other);
    ASSERT_GE(quiet, 0);
    EXPECT_EQ(as_pairs(rp.watcher.take_events()), (Events{{true, other}}));

    for (int round = 0; round < 3; ++round) {
        rp.close_listener();
        ::unlink(rp.path.c_str());
        rp.listener = listen_at(rp.path);
        ASSERT_GE(rp.listener, 0);
        EXPECT_EQ(as_pairs(rp.watcher.take_events()), (Events{{false, rp.path}, {true, rp.path}}))
            << round;
        EXPECT_TRUE(rp.watcher.take_events().empty()) << round;
    }
    // The old connection outlived its listener; its end, read after the
    // watcher has raised the new arrival, does not raise another one.
    rp.close_device();
    EXPECT_EQ(rp.read(), HidReadResult::Gone);
    EXPECT_TRUE(rp.watcher.take_events().empty());
    ::close(quiet);
}

// The device side ends a connection and its socket stays in the folder.
// Whether the monitor connects again depends on what the connection was:
// one that had brought a report is tried again once (the connection is a
// removal, the socket a new arrival); one the monitor closed itself, or one
// that ended before any report came, is not, and neither is a socket that
// nobody listens on any more.
TEST(SocketBus, ConnectionEndedWhileTheSocketStays)
{
    struct Case {
        const char* what;
        bool device_answers;  // a report comes before the end
        bool device_ends;     // false: the monitor closes the connection
        bool read_the_end;    // the monitor reads the end before the look
        bool still_listening;
        bool tried_again;
    };
    const Case cases[] = {
        {"answered, ended by the device", true, true, true, true, true},
        {"answered, listener gone too (stale file)", true, true, true, false, true},
        {"ended before any report", false, true, true, true, false},
        {"end not read yet", true, true, false, true, false},
        {"closed by the monitor", true, false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Connected qx("2509_2001_QX01.sock");
        ASSERT_TRUE(qx.ready());
        if (c.device_answers) {
            ASSERT_TRUE(qx.answer());
        }
        if (!c.still_listening)
            qx.close_listener();
        if (c.device_ends) {
            qx.close_device();
            if (c.read_the_end) {
                EXPECT_EQ(qx.read(), HidReadResult::Gone);
            }
        } else {
            qx.connection.reset();
            qx.close_device();
        }
        EXPECT_EQ(as_pairs(qx.watcher.take_events()),
                  (c.tried_again ? Events{{false, qx.path}, {true, qx.path}} : Events{}));
        // Once only: the next looks are quiet, and a stale socket whose
        // connect fails raises nothing more.
        if (c.tried_again) {
            auto again = qx.bus.open(qx.path);
            EXPECT_EQ(again != nullptr, c.still_listening);
        }
        for (int look = 0; look < 3; ++look)
            EXPECT_TRUE(qx.watcher.take_events().empty()) << look;
    }
}

}  // namespace
}  // namespace kt42r
