// Seams and fixtures of the widget tests: a modal runner that answers from
// a script, and a main window over virtual machines on a SimBus in a fresh
// folder, with the shared recording prompt and scripted save dialog.
#pragma once

#include "sim/sim_plug.h"
#include "station/station.h"
#include "tests/fixtures/fakes.h"
#include "tests/fixtures/files.h"
#include "ui/qt_prompt.h"
#include "ui/tform_kt42r.h"

#include <QDialog>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kt42r::test {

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

// Answers each question as told and keeps its text.
struct ScriptedQuestion final : ui::Question {
    bool answer = false;
    std::vector<std::string> asked;
    bool ask(const std::string& text, const std::string&) override
    {
        asked.push_back(text);
        return answer;
    }
};

// The monitor's main window over virtual machines, in a fresh folder.
class SimDesk {
public:
    SimDesk() : bus_(system_clock()) {}

    // Plugs a virtual machine in (before or after start()).
    std::shared_ptr<SimMachine> plug(const std::string& description)
    {
        std::string error;
        auto machine = plug_described_machine(bus_, system_clock(), description, error);
        if (!machine)
            return nullptr;
        const std::string path = sim_device_path(machine->settings().id);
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

    // The station the program builds for the folder (before start()).
    Station& use_station()
    {
        std::string error;
        station_ = std::make_unique<Station>(StationSettings{dir(), {}, {}}, error);
        return *station_;
    }

    // Builds and shows the window; the start-up timer then scans the bus.
    ui::TForm_KT42R& start()
    {
        ui::DesktopOptions options;
        options.station = station_.get();
        options.work_dir = dir();
        options.program_path = program_path;
        options.prompt = &prompt;
        options.save_dialog = &save_dialog;
        options.modal = &modal;
        options.question = &question;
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
    ScriptedQuestion question;

private:
    QTemporaryDir folder_;
    SimBus bus_;
    std::unique_ptr<Station> station_;  // outlives the window
    std::unique_ptr<ui::TForm_KT42R> window_;
};

}  // namespace kt42r::test
