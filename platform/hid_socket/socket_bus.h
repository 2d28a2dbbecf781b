// Virtual machines in other processes: a folder of UNIX-domain sockets
// stands for the USB bus.
//
// Contract (docs/socket-devices.md):
//   - a socket file "VVVV_PPPP_NAME.sock" in the folder is a device with
//     vendor id VVVV and product id PPPP (four hex digits each); a name that
//     does not parse is a device with ids 0000:0000;
//   - the socket is SOCK_SEQPACKET; every message either way is exactly one
//     65-byte HID report, byte 0 the report id 0;
//   - the device side listens; the monitor connects when it opens the
//     device and never blocks on it;
//   - end of file or a reset on the connection is an unplug, and so is the
//     socket file disappearing.
#pragma once

#include "platform/hid_backend.h"
#include "platform/hotplug.h"

#include <map>
#include <set>
#include <string>

namespace kt42r {

// Parses "VVVV_PPPP_NAME.sock" (the file name, no folder); false when it
// does not follow the pattern.
bool parse_socket_name(const std::string& name, std::uint16_t& vendor_id, std::uint16_t& product_id);

class SocketBus final : public HidBackend {
public:
    explicit SocketBus(std::string dir);

    const std::string& dir() const { return dir_; }
    // Every "*.sock" file in the folder, in name order.
    std::vector<HidInterfaceInfo> list_interfaces() override;
    std::unique_ptr<HidConnection> open(const std::string& path) override;

private:
    std::string dir_;
};

// Arrival and removal of socket files, found by comparing the folder with
// what it held at the last look (a look costs one directory read; the
// host calls it from its timer).
// The folder is read again only when inotify says it changed (or cannot
// watch it), so a look at a quiet bus costs one read of an empty queue.
class SocketDirWatcher {
public:
    explicit SocketDirWatcher(std::string dir);
    ~SocketDirWatcher();
    SocketDirWatcher(const SocketDirWatcher&) = delete;
    SocketDirWatcher& operator=(const SocketDirWatcher&) = delete;
    // The sockets present now are taken as known (the start-up scan opens
    // them), so only later changes become events.
    void prime();
    std::vector<HotplugEvent> take_events();

private:
    std::set<std::string> current() const;
    // True when the folder may have changed since the last look.
    bool changed();
    std::string dir_;
    std::set<std::string> known_;
    int inotify_fd_ = -1;
    int watch_ = -1;
};

}  // namespace kt42r
