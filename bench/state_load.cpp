// Stations beating against a central database as the monitors do: each
// station a thread with its own connection and StationStateWriter, its
// machines' ports all copying, progress moving on every beat. For the
// portal's benchmark (scripts/bench-portal.sh), which searches while this
// runs.
//
//   kt42r-bench-state URL [STATIONS [MACHINES [PORTS [SECONDS]]]]
//
// It stops after SECONDS, or at SIGTERM or SIGINT, and then prints the
// beats written, the failures and the time one beat took.
#include "central/pg_connection.h"
#include "central/station_state.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using kt42r::MachineLive;
using kt42r::PortLive;
using kt42r::StationLive;
using Clock = std::chrono::steady_clock;

// Set to 1 by ask_stop on SIGTERM or SIGINT and polled by every station thread through wait_until;
// nothing resets it, so one signal stops all stations for good.
volatile std::sig_atomic_t stop_asked = 0;

void ask_stop(int)
{
    stop_asked = 1;
}

// Sleeps until when, or less when a stop was asked; false then.
bool wait_until(Clock::time_point when)
{
    // The wait is cut into sleeps of at most 100 ms so a stop is noticed within about that time; a
    // beat 950 ms away is nine 100 ms sleeps and one of 50 ms.
    while (!stop_asked) {
        const auto now = Clock::now();
        if (now >= when)
            return true;
        std::this_thread::sleep_for(std::min<Clock::duration>(when - now, std::chrono::milliseconds(100)));
    }
    return false;
}

// The load when the command line leaves counts out: 20 stations of 10 machines of 8 ports each,
// for 60 seconds.
struct Shape {
    int stations = 20;
    int machines = 10;
    int ports = 8;
    int seconds = 60;
};

StationLive station_at(const Shape& shape, int station, int beat)
{
    StationLive live;
    for (int m = 0; m < shape.machines; ++m) {
        MachineLive machine{"S" + std::to_string(station) + "M" + std::to_string(m), "QP4810", "v2.36.8", "",
                            "COPY", {}};
        for (int p = 0; p < shape.ports; ++p) {
            // Progress in tenths of a percent, from 0 to 999, moving 0.7% per beat and offset by
            // port and machine so no two ports read alike; beat 3, port 1, machine 0 gives 21 + 31
            // = 52, sent as "5.2%". The third field cycles from 140 to 159.
            const int tenths = (beat * 7 + p * 31 + m * 13) % 1000;
            machine.ports.push_back(PortLive{"Copying", std::to_string(tenths / 10) + "." +
                                                            std::to_string(tenths % 10) + "%",
                                             std::to_string(140 + (beat + p) % 20)});
        }
        live.machines.push_back(std::move(machine));
    }
    return live;
}

// Shared by all station threads; the mutex guards both the timings and the failure count while the
// threads run.
struct Tally {
    std::mutex mutex;
    std::vector<double> beat_ms;
    int failures = 0;
};

// A station that cannot connect counts one failure and ends without writing any beat.
void run_station(const std::string& url, const Shape& shape, int station, Clock::time_point end, Tally& tally)
{
    kt42r::central::PgConnection db;
    if (!db.connect(url)) {
        std::fprintf(stderr, "station %d: %s\n", station, db.error().c_str());
        std::lock_guard lock(tally.mutex);
        ++tally.failures;
        return;
    }
    kt42r::central::StationStateWriter writer("bench station " + std::to_string(station),
                                              kt42r::central::HEARTBEAT_MS);
    // The stations' beats spread over the interval, as real ones drift.
    auto next = Clock::now() + std::chrono::milliseconds(kt42r::central::HEARTBEAT_MS * station / shape.stations);
    // The schedule moves on by a whole heartbeat before the write, so slow writes do not shift
    // later beats; a write longer than the interval makes the next wait return at once. The loop
    // ends when the next beat would fall at or after end.
    for (int beat = 0; next < end && wait_until(next); ++beat) {
        next += std::chrono::milliseconds(kt42r::central::HEARTBEAT_MS);
        const StationLive live = station_at(shape, station, beat);
        std::string message;
        // Only the write is timed, not building the station's state.
        const auto start = Clock::now();
        const bool ok = writer.write(db, live, message);
        const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        std::lock_guard lock(tally.mutex);
        // A failed write adds to the failures and not to the timings.
        if (ok)
            tally.beat_ms.push_back(ms);
        else
            ++tally.failures;
    }
}

// Takes the vector by value because it sorts it. Nearest-rank index floor(q·n), clamped to the
// last element: with 10 timings, q = 0.5 picks index 5 and q = 0.95 index 9. No timings give 0.
double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(q * static_cast<double>(v.size())))];
}

}  // namespace

int main(int argc, char** argv)
{
    // The URL is required; at most four counts may follow it.
    if (argc < 2 || argc > 6) {
        std::fprintf(stderr, "usage: kt42r-bench-state URL [STATIONS [MACHINES [PORTS [SECONDS]]]]\n");
        return 2;
    }
    Shape shape;
    // Counts fill the fields in this order. atoi gives 0 for text that is not a number, which the
    // range check then refuses.
    int* fields[] = {&shape.stations, &shape.machines, &shape.ports, &shape.seconds};
    for (int i = 2; i < argc; ++i) {
        *fields[i - 2] = std::atoi(argv[i]);
        if (*fields[i - 2] < 1 || *fields[i - 2] > 10000) {
            std::fprintf(stderr, "kt42r-bench-state: %s is not a count from 1 to 10000\n", argv[i]);
            return 2;
        }
    }
    // The handlers are in place before any station thread starts.
    std::signal(SIGTERM, ask_stop);
    std::signal(SIGINT, ask_stop);
    const auto start = Clock::now();
    const auto end = start + std::chrono::seconds(shape.seconds);
    Tally tally;
    std::vector<std::thread> stations;
    for (int s = 0; s < shape.stations; ++s)
        stations.emplace_back(run_station, std::string(argv[1]), std::cref(shape), s, end, std::ref(tally));
    // The tally is read without the lock only after every thread has been joined.
    for (std::thread& t : stations)
        t.join();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("state: %d stations x %d machines x %d ports every %u ms for %.0f s: %zu beats, %d failed, "
                "one beat p50 %.1f ms, p95 %.1f ms\n",
                shape.stations, shape.machines, shape.ports, kt42r::central::HEARTBEAT_MS, seconds,
                tally.beat_ms.size(), tally.failures, quantile(tally.beat_ms, 0.5), quantile(tally.beat_ms, 0.95));
    // Any failure, a refused connection included, makes the exit status 1.
    return tally.failures == 0 ? 0 : 1;
}
