#include "platform/hid_socket/socket_bus.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace kt42r {

struct SocketBusState {
    // Arrivals the watcher has raised for each path. A connection keeps the
    // count of its path from when it was opened: its end is tried again
    // only while no newer arrival has been raised for the path.
    std::map<std::string, std::uint64_t> arrivals;
    struct Ended {
        std::string path;
        std::uint64_t arrivals = 0;
    };
    // Connections ended by their device after answering, not yet seen by
    // the watcher; one per path at most.
    std::vector<Ended> ended;
    // Paths whose connect was refused since the watcher last looked: a
    // device side that has bound its socket and does not listen yet (or a
    // file nobody listens on any more).
    std::set<std::string> refused;

    std::uint64_t arrivals_of(const std::string& path) const
    {
        const auto it = arrivals.find(path);
        return it == arrivals.end() ? 0 : it->second;
    }
    void connection_ended(const std::string& path, std::uint64_t arrivals_then)
    {
        for (Ended& e : ended) {
            if (e.path == path) {
                e.arrivals = arrivals_then;
                return;
            }
        }
        ended.push_back({path, arrivals_then});
    }
};

namespace {

bool parse_hex4(const std::string& s, std::size_t at, std::uint16_t& out)
{
    std::uint16_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        char c = s[i];
        int d = (c >= '0' && c <= '9')   ? c - '0'
                : (c >= 'a' && c <= 'f') ? c - 'a' + 10
                : (c >= 'A' && c <= 'F') ? c - 'A' + 10
                                         : -1;
        if (d < 0)
            return false;
        v = static_cast<std::uint16_t>(v * 16 + d);
    }
    out = v;
    return true;
}

bool is_socket_name(const std::string& name)
{
    return name.size() > 5 && name.compare(name.size() - 5, 5, ".sock") == 0;
}

class SocketConnection final : public HidConnection {
public:
    SocketConnection(int fd, std::uint16_t vid, std::uint16_t pid, std::shared_ptr<SocketBusState> state,
                     std::string path)
        : fd_(fd), vid_(vid), pid_(pid), state_(std::move(state)), path_(std::move(path)),
          arrivals_(state_->arrivals_of(path_))
    {
    }
    ~SocketConnection() override { ::close(fd_); }
    SocketConnection(const SocketConnection&) = delete;
    SocketConnection& operator=(const SocketConnection&) = delete;

    bool get_attributes(std::uint16_t& vendor_id, std::uint16_t& product_id) override
    {
        vendor_id = vid_;
        product_id = pid_;
        return true;
    }

    HidReadResult read(std::uint8_t* report) override
    {
        if (next_ == received_ && !receive())
            return gone_ ? HidReadResult::Gone : HidReadResult::Nothing;
        const std::size_t n = lengths_[next_];
        if (n == 0) {
            // End of file: the device has gone; what came before it was read.
            end();
            next_ = received_ = 0;
            return HidReadResult::Gone;
        }
        answered_ = true;
        // A message of the wrong size breaks the contract; take what fits
        // and zero the rest, as a short HID read would.
        std::memset(report, 0, HID_REPORT_SIZE);
        std::memcpy(report, buffers_[next_].data(), std::min(n, HID_REPORT_SIZE));
        report[0] = 0;
        ++next_;
        return HidReadResult::Report;
    }

    bool write(const std::uint8_t* report) override
    {
        return ::send(fd_, report, HID_REPORT_SIZE, MSG_DONTWAIT | MSG_NOSIGNAL) ==
               static_cast<ssize_t>(HID_REPORT_SIZE);
    }

    int set_input_buffers(int count) override { return count; }

    InputWatch input_watch() const override
    {
        InputWatch w;
        w.known = true;
        w.ready = gone_ || next_ < received_;
        w.fd = fd_;
        return w;
    }

private:
    // The device side ended the connection (end of file or an error). One
    // that had answered is told to the watcher, which tries the socket
    // again while its file stays; one that never answered is not, so a
    // device that drops every connection at once is not called again and
    // again.
    void end()
    {
        if (gone_)
            return;
        gone_ = true;
        if (answered_)
            state_->connection_ended(path_, arrivals_);
    }

    // A reply comes as a burst of reports: after the first one (a plain
    // read, the cheap way to find nothing there), the rest of the burst is
    // taken in one call instead of one per report. False when nothing came.
    bool receive()
    {
        next_ = received_ = 0;
        if (gone_)
            return false;
        const ssize_t first = ::recv(fd_, buffers_[0].data(), buffers_[0].size(), MSG_DONTWAIT);
        if (first < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
                end();
            return false;
        }
        lengths_[0] = static_cast<std::size_t>(first);
        received_ = 1;
        if (first == 0)
            return true;  // end of file, handed out as Gone
        mmsghdr messages[BATCH - 1] = {};
        iovec pieces[BATCH - 1];
        for (std::size_t i = 0; i + 1 < BATCH; ++i) {
            pieces[i] = {buffers_[i + 1].data(), buffers_[i + 1].size()};
            messages[i].msg_hdr.msg_iov = &pieces[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        // An error here (nothing more, or a reset) shows at the next read.
        const int more = ::recvmmsg(fd_, messages, BATCH - 1, MSG_DONTWAIT, nullptr);
        for (int i = 0; i < more; ++i)
            lengths_[static_cast<std::size_t>(i) + 1] = messages[i].msg_len;
        received_ += more > 0 ? static_cast<std::size_t>(more) : 0;
        return true;
    }

    static constexpr std::size_t BATCH = 16;
    int fd_;
    std::uint16_t vid_;
    std::uint16_t pid_;
    std::shared_ptr<SocketBusState> state_;
    std::string path_;
    std::uint64_t arrivals_;
    bool gone_ = false;
    bool answered_ = false;  // a report has come
    // Reports received and not yet handed out: next_ .. received_ - 1.
    std::array<std::array<std::uint8_t, HID_REPORT_SIZE + 1>, BATCH> buffers_{};
    std::array<std::size_t, BATCH> lengths_{};
    std::size_t next_ = 0;
    std::size_t received_ = 0;
};

}  // namespace

bool parse_socket_name(const std::string& name, std::uint16_t& vendor_id, std::uint16_t& product_id)
{
    // VVVV_PPPP_ + at least one name character + ".sock"
    if (!is_socket_name(name) || name.size() < 10 + 1 + 5 || name[4] != '_' || name[9] != '_')
        return false;
    return parse_hex4(name, 0, vendor_id) && parse_hex4(name, 5, product_id);
}

SocketBus::SocketBus(std::string dir) : dir_(std::move(dir)), state_(std::make_shared<SocketBusState>()) {}

std::vector<HidInterfaceInfo> SocketBus::list_interfaces()
{
    std::vector<HidInterfaceInfo> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        std::string name = entry.path().filename().string();
        if (!is_socket_name(name) || !entry.is_socket(ec))
            continue;
        HidInterfaceInfo info;
        info.path = entry.path().string();
        if (!parse_socket_name(name, info.vendor_id, info.product_id))
            info.vendor_id = info.product_id = 0;
        out.push_back(info);
    }
    std::sort(out.begin(), out.end(),
              [](const HidInterfaceInfo& a, const HidInterfaceInfo& b) { return a.path < b.path; });
    return out;
}

std::unique_ptr<HidConnection> SocketBus::open(const std::string& path)
{
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    if (!parse_socket_name(std::filesystem::path(path).filename().string(), vid, pid))
        vid = pid = 0;
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path)
        return nullptr;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return nullptr;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        if (errno == ECONNREFUSED || errno == EAGAIN)
            state_->refused.insert(path);
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<SocketConnection>(fd, vid, pid, state_, path);
}

SocketDirWatcher::SocketDirWatcher(const SocketBus& bus)
    : dir_(bus.dir()), state_(bus.state()), inotify_fd_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
}

SocketDirWatcher::~SocketDirWatcher()
{
    if (inotify_fd_ >= 0)
        ::close(inotify_fd_);
}

bool SocketDirWatcher::changed()
{
    if (inotify_fd_ < 0)
        return true;
    if (watch_ < 0) {
        // Not watched yet (or the folder went): watch it, then read it once,
        // since what happened before the watch is not in the queue.
        watch_ = ::inotify_add_watch(inotify_fd_, dir_.c_str(),
                                     IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF);
        return true;
    }
    alignas(inotify_event) char buffer[4096];
    bool any = false;
    for (;;) {
        const ssize_t n = ::read(inotify_fd_, buffer, sizeof buffer);
        if (n <= 0)
            break;
        any = true;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(buffer + at);
            if (e->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_Q_OVERFLOW))
                watch_ = -1;  // watch again at the next look
            // The kernel pads the name with zeros up to len.
            if ((e->mask & (IN_DELETE | IN_MOVED_FROM)) && e->len > 0 &&
                at + static_cast<ssize_t>(sizeof(inotify_event) + e->len) <= n)
                gone_names_.insert(std::string(e->name, ::strnlen(e->name, e->len)));
            at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
        }
    }
    return any;
}

std::map<std::string, SocketDirWatcher::FileId> SocketDirWatcher::current() const
{
    std::map<std::string, FileId> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir_, ec)) {
        if (!is_socket_name(entry.path().filename().string()))
            continue;
        std::string path = entry.path().string();
        struct stat st {};
        if (::stat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode))
            out.emplace(std::move(path), FileId{static_cast<std::uint64_t>(st.st_dev),
                                                static_cast<std::uint64_t>(st.st_ino)});
    }
    return out;
}

void SocketDirWatcher::prime()
{
    changed();  // starts the watch before the folder is read
    if (inotify_fd_ < 0) {
        known_ = current();
        return;
    }
    // A change while the folder is read is in the listing and in the queue
    // as well; read again until the queue stays empty over a reading, so
    // that no such change is taken for a later one.
    for (int reading = 0; reading < 3; ++reading) {
        known_ = current();
        gone_names_.clear();
        if (!changed())
            return;
    }
    // The folder keeps changing: look at the next call, by the files alone.
    gone_names_.clear();
    look_anyway_ = true;
}

int SocketDirWatcher::change_fd() const
{
    if (watch_ < 0 || look_anyway_ || !state_->ended.empty() || !state_->refused.empty())
        return -1;
    return inotify_fd_;
}

void SocketDirWatcher::try_refused_again(const std::map<std::string, FileId>& now,
                                         std::set<std::string>& arrived)
{
    std::set<std::string> refused;
    refused.swap(state_->refused);
    for (const auto& path : refused) {
        if (now.count(path) && connect_retries_[path] < CONNECT_RETRIES) {
            ++connect_retries_[path];
            arrived.insert(path);
        }
    }
}

std::vector<HotplugEvent> SocketDirWatcher::take_events()
{
    std::vector<SocketBusState::Ended> ended;
    ended.swap(state_->ended);
    const bool folder_changed = changed() || look_anyway_;
    if (!folder_changed && ended.empty() && state_->refused.empty())
        return {};
    look_anyway_ = false;
    std::map<std::string, FileId> now = current();
    std::set<std::string> removed;
    std::set<std::string> arrived;
    for (const auto& [path, id] : known_) {
        const auto it = now.find(path);
        if (it == now.end()) {
            removed.insert(path);
        } else if (it->second != id ||
                   gone_names_.count(std::filesystem::path(path).filename().string())) {
            // Another file at the same path: unplugged and plugged again.
            removed.insert(path);
            arrived.insert(path);
        }
    }
    for (const auto& entry : now)
        if (!known_.count(entry.first))
            arrived.insert(entry.first);
    // A file new at its path has its connects refused afresh.
    for (const auto& path : removed)
        connect_retries_.erase(path);
    for (const auto& path : arrived)
        connect_retries_.erase(path);
    // A connection ended by its device while its socket stays: tried again,
    // unless an arrival for the path has been raised since it was opened
    // (the connection belonged to a socket that has gone since). Once: a
    // connect refused then is not tried again until the file is replaced.
    for (const auto& e : ended) {
        if (now.count(e.path) && !arrived.count(e.path) && state_->arrivals_of(e.path) == e.arrivals) {
            removed.insert(e.path);
            arrived.insert(e.path);
            connect_retries_[e.path] = CONNECT_RETRIES;
        }
    }
    try_refused_again(now, arrived);
    gone_names_.clear();
    known_ = std::move(now);

    std::vector<HotplugEvent> events;
    for (const auto& p : removed)
        events.push_back({false, p});
    for (const auto& p : arrived) {
        ++state_->arrivals[p];
        events.push_back({true, p});
    }
    return events;
}

}  // namespace kt42r
