// What the machine page asks of its machine's protocol engine. Every call
// only raises a request flag: the engine sends the command at its next free
// turn, so several calls before then give one command. LinkPanelEngine
// passes the calls to a MachineLink; tests record them.
#pragma once

#include <string>

#include "protocol/link_events.h"
#include "protocol/machine_link.h"

namespace kt42r {

class PanelEngine {
public:
    virtual ~PanelEngine() = default;
    // 'R' with the action's byte.
    virtual void request_remote_action(RemoteAction action) = 0;
    // The new machine name, at most 63 characters (the page cuts it).
    virtual void request_nickname_write(const std::string& name) = 0;
    // After the operator has confirmed a copy-abort message: 'W' 13.
    virtual void request_abort_acknowledge() = 0;
};

class LinkPanelEngine final : public PanelEngine {
public:
    // link must outlive this object.
    explicit LinkPanelEngine(MachineLink& link) : link_(link) {}
    void request_remote_action(RemoteAction action) override { link_.request_remote_action(action); }
    void request_nickname_write(const std::string& name) override { link_.request_nickname_write(name); }
    void request_abort_acknowledge() override { link_.acknowledge_abort(); }

private:
    MachineLink& link_;
};

}  // namespace kt42r
