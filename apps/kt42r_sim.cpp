// kt42r-sim: virtual machines in their own process, each behind a UNIX
// socket in a folder that stands for the USB bus (docs/socket-devices.md).
//
//   kt42r-sim --socket-dir DIR [--log-exchanges FILE] MACHINE...
//
// A machine's socket "2509_2001_<ID>.sock" appears at its plug time and
// goes when its unplug is due, as the machines of kt42r --simulate do
// (sim/sim_timeline.h); several descriptions with the same id are one
// machine that comes and goes. The sockets are removed when the program ends.
#include "sim/sim_machine.h"
#include "sim/sim_settings.h"
#include "sim/sim_timeline.h"
#include "transport/hid_device.h"
#include "util/bytes.h"
#include "util/clock.h"
#include "util/program_version.h"
#include "util/text.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

using namespace kt42r;

namespace {

// Set only by on_signal; the main loop checks it on every pass, so SIGINT or SIGTERM ends the loop
// and lets SocketFolder's destructor remove the sockets.
volatile std::sig_atomic_t g_stop = 0;

void on_signal(int)
{
    g_stop = 1;
}

// One machine on its socket: the listening socket, at most one monitor
// connected, the machine behind it.
struct Socket {
    std::string id;
    std::string path;
    // A value of -1 means the machine is unplugged; serve_all skips such entries and then erases
    // them.
    int listen_fd = -1;
    // A value of -1 means no monitor is connected; serve accepts the next one.
    int conn_fd = -1;
    std::shared_ptr<SimMachine> machine;
    // Index into machine->received() of the first command not yet logged, so each command is
    // logged once.
    std::size_t commands_logged = 0;
    // Collects payload bytes across frames until the last frame of a reply arrives.
    std::vector<std::uint8_t> reply;  // the reply frame being sent
};

// Stays null without --log-exchanges, and log_line then does nothing.
std::FILE* g_log = nullptr;

void log_line(const std::string& text)
{
    if (!g_log)
        return;
    LocalTime t = system_clock().local_time();
    std::fprintf(g_log, "%04d-%02d-%02d %02d:%02d:%02d %s\n", t.year, t.month, t.day, t.hour,
                 t.minute, t.second, text.c_str());
    // Flushed after each line so the log is current while the program runs until a signal stops
    // it.
    std::fflush(g_log);
}

// For example, bytes {01, AB, 02} with max 2 give "01 AB ...".
std::string hex(const std::vector<std::uint8_t>& bytes, std::size_t max)
{
    std::string out;
    for (std::size_t i = 0; i < bytes.size() && i < max; ++i)
        out += strprintf("%s%02X", i ? " " : "", bytes[i]);
    if (bytes.size() > max)
        out += " ...";
    return out;
}

bool open_socket(Socket& s)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // The path and its terminating NUL must fit in sun_path, hence >= and the copy of size + 1.
    if (s.path.size() >= sizeof addr.sun_path)
        return false;
    std::memcpy(addr.sun_path, s.path.c_str(), s.path.size() + 1);
    ::unlink(s.path.c_str());
    // SEQPACKET keeps message boundaries, so each recv yields one report; non-blocking lets
    // accept4 in serve return at once when no monitor waits.
    s.listen_fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (s.listen_fd < 0)
        return false;
    if (::bind(s.listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::listen(s.listen_fd, 1) != 0) {
        ::close(s.listen_fd);
        s.listen_fd = -1;
        return false;
    }
    return true;
}

void close_socket(Socket& s)
{
    if (s.conn_fd >= 0)
        ::close(s.conn_fd);
    if (s.listen_fd >= 0)
        ::close(s.listen_fd);
    // Resetting both to -1 marks the entry as unplugged for serve_all and present; the unlink
    // makes the socket file disappear at unplug.
    s.conn_fd = s.listen_fd = -1;
    ::unlink(s.path.c_str());
}

void log_commands(Socket& s)
{
    const auto& received = s.machine->received();
    for (; s.commands_logged < received.size(); ++s.commands_logged) {
        const auto& r = received[s.commands_logged];
        // Printable ASCII is shown quoted, so 0x41 gives 'A' while 0x05 gives 0x05.
        std::string cmd = (r.command >= 0x20 && r.command < 0x7F)
                              ? strprintf("'%c'", r.command)
                              : strprintf("0x%02X", r.command);
        log_line(s.id + " command " + cmd + (r.payload.empty() ? "" : " " + hex(r.payload, 8)));
    }
}

// Reads what the monitor sent and sends what the machine has ready.
void serve(Socket& s, std::uint32_t now)
{
    // Until a monitor connects, the machine's pending input reports are neither read nor sent.
    if (s.conn_fd < 0) {
        int fd = ::accept4(s.listen_fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        s.conn_fd = fd;
        log_line(s.id + " connected");
    }
    for (;;) {
        HidReport report{};
        ssize_t n = ::recv(s.conn_fd, report.data(), report.size(), MSG_DONTWAIT);
        // A return of 0 means the peer closed. Any error other than would-block or EINTR also
        // counts as a disconnect.
        if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
            log_line(s.id + " disconnected");
            ::close(s.conn_fd);
            s.conn_fd = -1;
            return;
        }
        // No more reports are waiting; EINTR also ends reading for this pass.
        if (n < 0)
            break;
        s.machine->on_output_report(report);
        if (s.conn_fd < 0)
            return;  // unplugged in the middle of the exchange
    }
    // Logged after all reads, so commands come before the replies they caused.
    log_commands(s);
    HidReport out{};
    while (s.machine->next_input_report(out, now)) {
        ::send(s.conn_fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        // Frame bytes as read here: out[2] is the frame count, out[3] this frame's number from 1,
        // out[4] the payload length capped at 60, and the payload starts at out[5]. For example, a
        // 70-byte reply sent in frames 1/2 with 60 bytes and 2/2 with 10 bytes is logged once as
        // 70 bytes.
        std::size_t count = std::min<std::size_t>(out[4], 60);
        if (out[3] == 1)
            s.reply.clear();
        s.reply.insert(s.reply.end(), out.begin() + 5, out.begin() + 5 + static_cast<long>(count));
        if (out[3] == out[2]) {
            log_line(s.id + " reply " + hex(s.reply, 12) + strprintf(" (%zu bytes)", s.reply.size()));
            s.reply.clear();
        }
    }
}

// The folder of sockets as the timeline's plug point.
class SocketFolder final : public SimPlugPoint {
public:
    SocketFolder(std::string dir, Clock& clock) : dir_(std::move(dir)), clock_(clock) {}
    ~SocketFolder() override
    {
        // Closes and unlinks every socket still held, so none are left after exit.
        for (auto& [path, s] : sockets_)
            close_socket(s);
    }

    std::string path(const SimSettings& settings) const override
    {
        return (std::filesystem::path(dir_) / (strprintf("%04X_%04X_", MACHINE_VENDOR_ID, MACHINE_PRODUCT_ID_1) +
                                               safe_file_name(settings.id) + ".sock"))
            .string();
    }
    // Stays true after unplug until serve_all erases the entry.
    bool present(const std::string& path) const override { return sockets_.count(path) != 0; }
    std::shared_ptr<SimMachine> plug(const SimSettings& settings, std::uint32_t start_ms) override
    {
        Socket s;
        s.id = settings.id;
        s.path = path(settings);
        // If the socket cannot be opened, this machine is dropped and nullptr is returned.
        s.machine = std::make_shared<SimMachine>(clock_, settings, start_ms);
        if (!open_socket(s)) {
            std::fprintf(stderr, "kt42r-sim: cannot listen on %s\n", s.path.c_str());
            return nullptr;
        }
        log_line(s.id + " plugged at " + s.path);
        return sockets_.emplace(s.path, std::move(s)).first->second.machine;
    }
    // Closes at once (also from inside serve); the entry goes after it.
    void unplug(const std::string& path) override
    {
        auto it = sockets_.find(path);
        // Unknown paths and repeated unplugs are ignored.
        if (it == sockets_.end() || it->second.listen_fd < 0)
            return;
        log_line(it->second.id + " unplugged");
        close_socket(it->second);
    }

    void serve_all(std::uint32_t now)
    {
        for (auto& [path, s] : sockets_)
            if (s.listen_fd >= 0)
                serve(s, now);
        // Erasing only after the loop keeps the iteration valid even when unplug runs inside
        // serve.
        std::erase_if(sockets_, [](const auto& entry) { return entry.second.listen_fd < 0; });
    }

private:
    std::string dir_;
    Clock& clock_;
    // Ordered by path, so machines are served in path order.
    std::map<std::string, Socket> sockets_;  // by path
};

int usage()
{
    std::fprintf(stderr,
                 "usage: kt42r-sim --socket-dir DIR [--log-exchanges FILE] MACHINE...\n"
                 "  MACHINE  KIND[,key=value]... as kt42r --simulate takes it\n");
    // Exit status 2 marks bad arguments.
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (kt42r::print_version_if_asked(argc, argv, "kt42r-sim"))
        return 0;
    std::string dir;
    std::string log_path;
    std::vector<SimSettings> machines;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // An option given last, without its value, falls to the next branch and prints usage.
        if (arg == "--socket-dir" && i + 1 < argc) {
            dir = argv[++i];
        } else if (arg == "--log-exchanges" && i + 1 < argc) {
            log_path = argv[++i];
        } else if (arg.rfind("--", 0) == 0) {
            return usage();
        } else {
            SimSettings settings;
            std::string error;
            // Every argument that is not an option must be a machine description; the first bad
            // one stops the program.
            if (!parse_machine_description(arg, settings, error)) {
                std::fprintf(stderr, "kt42r-sim: %s: %s\n", arg.c_str(), error.c_str());
                return 2;
            }
            machines.push_back(settings);
        }
    }
    if (dir.empty() || machines.empty())
        return usage();
    std::error_code ec;
    // The error is ignored here. A folder that cannot be made shows later as "cannot listen" from
    // plug.
    std::filesystem::create_directories(dir, ec);
    // Opened in append mode, so logs from earlier runs are kept.
    if (!log_path.empty() && !(g_log = std::fopen(log_path.c_str(), "a"))) {
        std::fprintf(stderr, "kt42r-sim: cannot open %s\n", log_path.c_str());
        return 2;
    }
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);

    Clock& clock = system_clock();
    {
        SocketFolder folder(dir, clock);
        SimTimeline timeline(folder, clock, clock.tick_ms());
        for (const SimSettings& settings : machines)
            timeline.add(settings);
        // Each pass updates plug times, serves every socket and sleeps 2 ms.
        while (!g_stop) {
            timeline.update();
            folder.serve_all(clock.tick_ms());
            ::usleep(2000);
        }
    }
    if (g_log)
        std::fclose(g_log);
    return 0;
}
