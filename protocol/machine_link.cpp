// MachineLink: the life cycle and the tick, which hands each turn to the
// identification or to the run-mode sequencer.
#include "protocol/machine_link.h"

namespace kt42r {

MachineLink::MachineLink(MachineInfo& info, Clock& clock)
    : channel_(info, clock),
      run_(channel_),
      identification_(channel_, [this](std::uint32_t first_log_no, std::uint32_t log_count) {
          // The identification reports the log range it read (W 22) to run_ through this callback;
          // run_ is declared before identification_, so it already exists when the callback is
          // stored.
          run_.set_log_range(first_log_no, log_count);
      })
{
}

void MachineLink::attach(ReceiveFn receive, SendFn send, TextSink text, EventSink events)
{
    channel_.open(std::move(receive), std::move(send), std::move(text), std::move(events));
    // attach resets both parts, so a re-attached link identifies the machine again before it
    // polls.
    mode_ = Mode::Identification;
    identification_.restart();
    run_.restart();
    channel_.emit("Device connect ! ");
    connected_ = true;
}

void MachineLink::detach()
{
    // Only the flag is cleared; the tick's first check then returns at once.
    connected_ = false;
    channel_.emit("Device disconnect ! ");
}

void MachineLink::tick()
{
    if (!connected_ || !channel_.is_open())
        return;
    const bool identifying = mode_ == Mode::Identification;
    if (channel_.exchange_open()) {
        // No complete reply yet ends the turn; a reply goes to whichever part sent the command.
        if (!channel_.receive())
            return;
        if (identifying)
            identification_.take_reply();
        else
            run_.take_reply();
    } else if (identifying) {
        identification_.decide();
        // The switch to run mode is one-way; only attach returns to identification.
        if (identification_.finished())
            mode_ = Mode::Run;
    } else {
        run_.decide();
    }
}

int MachineLink::step() const
{
    return mode_ == Mode::Identification ? static_cast<int>(identification_.step())
                                         : static_cast<int>(run_.step());
}

}  // namespace kt42r
