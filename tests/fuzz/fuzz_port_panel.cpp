// Status blocks, port record blocks and log records through the machine
// page model, for a machine whose type, port count and firmware come from
// the input (port counts up to 65535). Blocks carry any kind, first port,
// count and record sizes over the input's bytes.
#include "fuzz_input.h"
#include "model/log_record.h"
#include "page/machine_panel.h"
#include "tests/fixtures/fakes.h"

#include <span>

using namespace kt42r;

namespace {

// A view that checks every cell it is given lies in the grid.
struct CellCheckingView final : test::QuietView {
    // Any cell outside the grid aborts the run with its input; rows may go up to PANEL_MAX_PORTS
    // itself, so the grid allows PANEL_MAX_PORTS + 1 rows.
    void set_cell(int row, int column, const std::string&, CellColour) override
    {
        FUZZ_CHECK(row >= 0 && row <= PANEL_MAX_PORTS && column >= 0 && column < PAGE_GRID_COLUMNS);
    }
};

// Every request the panel makes of its engine is dropped, so whatever the panel asks for changes
// nothing outside it.
struct NullEngine final : PanelEngine {
    void request_remote_action(RemoteAction) override {}
    void request_nickname_write(const std::string&) override {}
    void request_abort_acknowledge() override {}
};

// The first byte decides several things. a % 6 picks the type, bits 3 and 4 set the two support
// flags, and (a >> 5) % 5 picks the version. For example, a = 43 gives '5', run actions on, log
// records off, and "v2.36.1". The port count is the next two bytes, 0 to 65535.
MachineInfo machine_from(fuzz::Input& in)
{
    // '3' and '5' appear twice each, so they come up more often; index 5 gives a zero type byte.
    static const char types[] = {'3', '5', '6', '3', '5', 0};
    // The list holds an empty version and ill-formed ones besides real ones, so version parsing
    // meets both.
    static const char* versions[] = {"v2.36.8", "v2.36.1", "v9.99.99", "", "v2.x"};
    std::uint8_t a = in.u8();
    MachineInfo info;
    info.set_deviceType(static_cast<std::uint8_t>(types[a % 6]));
    info.set_maxDeviceQty(in.u16());
    info.set_flag_support_RUN_ACTION_Command((a >> 3) & 1);
    info.set_support_LogRecord((a >> 4) & 1);
    info.set_version(versions[(a >> 5) % 5]);
    info.set_machine_id("FZ01");
    info.set_modelName("KT42R-12");
    return info;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::Input in(data, size);
    CellCheckingView view;
    NullEngine engine;
    test::RecordingPrompt prompt;
    const std::string& dir = fuzz::scratch_dir();
    MachinePanel panel(view, prompt);
    panel.build(machine_from(in), engine, dir + "/none.KT42R.LOGDATA", dir);

    // Every round reads op and job first, even for the two calls that ignore job.
    for (int round = 0; round < 32 && !in.empty(); ++round) {
        std::uint8_t op = in.u8();
        int job = in.u8();
        // op % 6 picks the call, and op & 8 picks either the short-record event or the idle flag.
        switch (op % 6) {
        case 0: {
            PortRecordBlock block;
            // The first port, the count and both record sizes are chosen apart from the bytes
            // read, so count times size can far exceed length.
            block.kind = in.u8() % 3;
            block.first_port = in.u16();
            block.count = in.u16();
            block.status_size = in.u8();
            block.device_size = in.u8();
            std::vector<std::uint8_t> records = in.bytes(in.u16());
            // The pointer is valid only until this case ends, since records is freed at break.
            block.records = records.data();
            block.length = static_cast<std::uint32_t>(records.size());
            panel.update_ports(job, block, (op & 8) ? LINK_EVENT_PORT_SHORT_RECORDS : LINK_EVENT_PORT_RECORDS);
            break;
        }
        case 1: {
            PortBlock block;
            block.kind = in.u8() % 2;
            block.first_port = in.u16();
            block.count = in.u16();
            std::vector<std::uint8_t> bytes = in.bytes(in.u16());
            block.bytes = bytes;
            panel.update_ports(job, block, (op & 8) ? LINK_EVENT_PORT_SHORT_RECORDS : LINK_EVENT_PORT_RECORDS);
            break;
        }
        case 2: {
            std::vector<std::uint8_t> status = in.bytes(in.u8() % 40);
            panel.set_machine_status(std::span<const std::uint8_t>(status));
            break;
        }
        case 3:
            panel.show_job(job, in.u8());
            break;
        case 4: {
            std::vector<std::uint8_t> record = in.bytes(LOG_RECORD_SIZE);
            // bytes gives fewer at the end of the input, so zero padding is needed to always give
            // add_log_record a full record.
            record.resize(LOG_RECORD_SIZE);
            panel.add_log_record(record.data());
            break;
        }
        case 5:
            panel.set_idle(job, op & 8);
            break;
        }
    }
    return 0;
}
