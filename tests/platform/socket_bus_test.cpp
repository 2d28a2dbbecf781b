// The socket device transport against a device side made here: reports
// arrive whole and in order however many come at once, the end of the
// connection is a removal after the reports before it, and the folder
// watcher reports sockets that come and go.
#include "platform/hid_socket/socket_bus.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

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

// A listening device socket at path.
int listen_at(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1) != 0)
        return -1;
    return fd;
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
    SocketDirWatcher watcher(folder.path.string());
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

}  // namespace
}  // namespace kt42r
