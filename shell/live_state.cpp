/*
 * Turns the machine pages into a plain StationLive value and passes it between threads.
 * read_live_state walks the link slots in order and copies each page that exists and is built.
 * LiveStateBoard keeps the latest copy under its mutex until the sender's thread takes it.
 */
#include "shell/live_state.h"

#include "shell/kt42r_main.h"

#include <utility>

namespace kt42r {

namespace {

std::string cell_text(const MachinePanel& panel, int row, PortColumn column)
{
    return panel.cell(row, static_cast<int>(column)).text;
}

MachineLive machine_live(const MachinePanel& panel)
{
    const MachineInfo& info = panel.machine_info();
    MachineLive m{info.machine_id(), info.modelName(), info.version(), info.nickName(), panel.job_text(), {}};
    m.ports.reserve(static_cast<std::size_t>(panel.port_count()));
    // Rows run from 1 through port_count, so port 1 goes first in ports and row 0 is never read.
    for (int row = 1; row <= panel.port_count(); ++row)
        m.ports.push_back({cell_text(panel, row, PortColumn::Status), cell_text(panel, row, PortColumn::Progress),
                           cell_text(panel, row, PortColumn::Speed)});
    return m;
}

}  // namespace

StationLive read_live_state(Kt42rMain& core)
{
    StationLive state;
    for (int i = 0; i < LINK_SLOT_COUNT; ++i) {
        const MachinePanel* panel = core.slot(i).panel();
        // A slot with no page, or with a page not yet built, is left out, so machines keeps slot
        // order with no gaps.
        if (panel && panel->built())
            state.machines.push_back(machine_live(*panel));
    }
    return state;
}

void LiveStateBoard::publish(StationLive state)
{
    std::lock_guard lock(mutex_);
    state_ = std::move(state);
    published_ = true;
}

bool LiveStateBoard::snapshot(StationLive& out) const
{
    std::lock_guard lock(mutex_);
    out = state_;
    return published_;
}

}  // namespace kt42r
