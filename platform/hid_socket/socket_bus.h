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
//     socket file disappearing;
//   - a socket file put in place of another at the same path is an unplug
//     followed by a plug;
//   - a connection that the device side ended after sending at least one
//     report, while its socket file stays, is tried again once: the next
//     look raises a removal and a new arrival for that path.
#pragma once

#include "platform/hid_backend.h"
#include "platform/hotplug.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace kt42r {

// Parses "VVVV_PPPP_NAME.sock" (the file name, no folder); false when it
// does not follow the pattern.
bool parse_socket_name(const std::string& name, std::uint16_t& vendor_id, std::uint16_t& product_id);

// What a bus and its folder watcher share: the arrivals the watcher has
// raised and the connections whose device side ended (socket_bus.cpp).
struct SocketBusState;

class SocketBus final : public HidBackend {
public:
    explicit SocketBus(std::string dir);

    const std::string& dir() const { return dir_; }
    // Every "*.sock" file in the folder, in name order.
    std::vector<HidInterfaceInfo> list_interfaces() override;
    std::unique_ptr<HidConnection> open(const std::string& path) override;

    const std::shared_ptr<SocketBusState>& state() const { return state_; }

private:
    std::string dir_;
    std::shared_ptr<SocketBusState> state_;
};

// Arrival and removal of socket files, found by comparing the folder with
// what it held at the last look (a look costs one directory read; the
// host calls it from its timer).
// The folder is read again only when inotify says it changed (or cannot
// watch it), or when a connection of the bus was ended by its device, so a
// look at a quiet bus costs one read of an empty queue.
class SocketDirWatcher {
public:
    // Watches the bus's folder and hears of its ended connections.
    explicit SocketDirWatcher(const SocketBus& bus);
    ~SocketDirWatcher();
    SocketDirWatcher(const SocketDirWatcher&) = delete;
    SocketDirWatcher& operator=(const SocketDirWatcher&) = delete;
    // The sockets present now are taken as known (the start-up scan opens
    // them), so only later changes become events.
    void prime();
    // Removals first, then arrivals; a path that has both is a socket put
    // anew in its place, or one whose connection is to be tried again.
    std::vector<HotplugEvent> take_events();
    // The inotify descriptor while a look would find nothing new unless it
    // becomes readable; -1 when the next look must read the folder anyway
    // (no watch yet, a connection ended by its device, or a connect refused).
    int change_fd() const;

private:
    // Which file a path names: another file bound at the same path has
    // another inode (or, were the number reused, a deletion event).
    struct FileId {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        bool operator==(const FileId&) const = default;
    };
    // A device side binds its socket (the folder changes at once) before
    // it listens, and a connect in between is refused: the arrival is
    // raised again at each look until a connect succeeds, up to this many
    // times per file (about a second at the hosts' 10 ms looks; a file
    // nobody listens on is given up then).
    static constexpr int CONNECT_RETRIES = 100;

    std::map<std::string, FileId> current() const;
    // Arrivals again for the paths whose connect was refused since the last
    // look, while their file is there and has retries left.
    void try_refused_again(const std::map<std::string, FileId>& now, std::set<std::string>& arrived);
    // True when the folder may have changed since the last look; names
    // deleted or moved away meanwhile are added to gone_names_.
    bool changed();
    std::string dir_;
    std::shared_ptr<SocketBusState> state_;
    std::map<std::string, FileId> known_;
    std::set<std::string> gone_names_;
    // Arrivals raised again after a refused connect, per path; reset when
    // another file is put at the path.
    std::map<std::string, int> connect_retries_;
    bool look_anyway_ = false;
    int inotify_fd_ = -1;
    int watch_ = -1;
};

}  // namespace kt42r
