// Seams and fixtures of the widget tests: a prompt that records its boxes,
// a save dialog and a modal runner that answer from a script, a fresh
// folder per test, and a main window over virtual machines on a SimBus.
#pragma once

#include "platform/hid_sim/sim_bus.h"
#include "reports/logdata_window.h"
#include "sim/sim_machine.h"
#include "sim/sim_settings.h"
#include "ui/qt_prompt.h"
#include "ui/tform_kt42r.h"

#include <QDialog>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kt42r::test {

using Box = std::pair<std::string, std::string>;  // text, caption

struct RecordingPrompt final : Prompt {
    std::vector<Box> boxes;
    std::function<void(const Box&)> on_box;  // runs while the box is "open"
    void message_box(const std::string& text, const std::string& caption) override
    {
        boxes.emplace_back(text, caption);
        if (on_box)
            on_box(boxes.back());
    }
};

// Answers every save dialog with `answer`, or cancels when it is empty.
struct ScriptedSaveDialog final : SaveFileDialog {
    std::string answer;
    std::vector<SaveDialogRequest> requests;
    bool execute(const SaveDialogRequest& request, std::string& path) override
    {
        requests.push_back(request);
        if (answer.empty())
            return false;
        path = answer;
        return true;
    }
};

// Runs a dialog "modally" by handing it to the script, which works its
// widgets and returns the result; without a script the dialog is closed
// at once (rejected). The dialog is never left waiting for a person.
struct ScriptedModal final : ui::ModalRunner {
    std::function<int(QDialog&)> script;
    std::vector<QDialog*> runs;
    int run_modal(QDialog& dialog) override
    {
        runs.push_back(&dialog);
        int result = script ? script(dialog) : QDialog::Rejected;
        dialog.setResult(result);
        return result;
    }
};

inline std::string read_file(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return {};
    std::string bytes;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        bytes.append(buf, n);
    std::fclose(f);
    return bytes;
}

// The monitor's main window over virtual machines, in a fresh folder.
class SimDesk {
public:
    SimDesk() : bus_(system_clock()) {}

    // Plugs a virtual machine in (before or after start()).
    std::shared_ptr<SimMachine> plug(const std::string& spec)
    {
        SimSettings settings;
        std::string error;
        if (!parse_sim_spec(spec, settings, error))
            return nullptr;
        auto machine = std::make_shared<SimMachine>(system_clock(), settings);
        const std::string path = "sim:" + settings.id;
        bus_.plug(path, 0x2509, 0x2001, machine);
        if (window_)
            window_->core().on_device_change(DeviceChange::Arrival, path);
        return machine;
    }

    // Pulls a virtual machine out.
    void unplug(const std::string& path)
    {
        bus_.unplug(path);
        if (window_)
            window_->core().on_device_change(DeviceChange::Removal, path);
    }

    // Builds and shows the window; the start-up timer then scans the bus.
    ui::TForm_KT42R& start()
    {
        ui::DesktopOptions options;
        options.work_dir = dir();
        options.program_path = program_path;
        options.prompt = &prompt;
        options.save_dialog = &save_dialog;
        options.modal = &modal;
        window_ = std::make_unique<ui::TForm_KT42R>(bus_, system_clock(), options);
        window_->FormCreate();
        window_->show();
        return *window_;
    }

    ui::TForm_KT42R& window() { return *window_; }
    std::string dir() const { return folder_.path().toStdString(); }
    std::string path(const std::string& name) const { return dir() + "/" + name; }

    // Closes the window as the operator would (FormClose), then destroys it.
    void close()
    {
        if (window_)
            window_->close();
        window_.reset();
    }

    std::string program_path;  // a customer trailer is read from it
    RecordingPrompt prompt;
    ScriptedSaveDialog save_dialog;
    ScriptedModal modal;

private:
    QTemporaryDir folder_;
    SimBus bus_;
    std::unique_ptr<ui::TForm_KT42R> window_;
};

}  // namespace kt42r::test
