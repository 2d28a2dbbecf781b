// kt42r-bench-tick: the floor the monitor's CPU share is measured against.
// It wakes every PERIOD milliseconds (10 by default, the period at which the
// monitor steps its links) and does nothing else, so what it costs is the
// price of the sleep and the wake-up alone on this machine.
//
//   kt42r-bench-tick [PERIOD_MS]
#include <chrono>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    long period_ms = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 10;
    if (period_ms <= 0 || period_ms > 60000)
        period_ms = 10;
    const std::chrono::milliseconds period(period_ms);
    auto next = std::chrono::steady_clock::now();
    for (;;) {
        next += period;
        std::this_thread::sleep_until(next);
    }
}
