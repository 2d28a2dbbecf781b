/*
 * Carries one machine's traffic over a HidConnection: it finds and opens devices by vendor and
 * product id, cuts messages into 65-byte output reports, and gathers input reports in
 * receive_buffer until the report numbered N arrives. Three fields tie the steps together:
 * poll_receive completes a message, adds to pending_length and clears receive_idle; take_message
 * hands the bytes over and sets receive_idle again; write_report drops whatever was not taken.
 * send_callback marks the device as awaiting a reply, and receive_callback clears that mark once a
 * message of nonzero length is taken.
 */
#include "transport/hid_device.h"

#include <algorithm>
#include <cstring>

namespace kt42r {

namespace {

// The driver's queue is raised so that reports fetched every 10 ms are not
// lost; stacks that cannot take 512 fall back to 192, then 64.
void set_input_buffers(HidConnection& connection)
{
    // Each smaller size is tried only when the previous call's result is below it. A result of 512
    // ends the chain, a result under 192 tries 192, and a result under 64 from that tries 64.
    if (connection.set_input_buffers(512) < 192 && connection.set_input_buffers(192) < 64)
        connection.set_input_buffers(64);
}

bool open_matching(HidBackend& backend, HidDevice& device, const std::string& path,
                   std::uint16_t vendor_id, std::uint16_t product_id)
{
    auto connection = backend.open(path);
    if (!connection)
        return false;
    std::uint16_t vid = 0;
    std::uint16_t pid = 0;
    // On any mismatch or unreadable attributes, connection is released on return and device stays
    // untouched.
    if (!connection->get_attributes(vid, pid) || vid != vendor_id || pid != product_id)
        return false;
    // Longer paths are cut to 255 characters, the limit the path field keeps.
    device.path = path.substr(0, 255);
    device.opened = 1;
    set_input_buffers(*connection);
    device.connection = std::move(connection);
    return true;
}

}  // namespace

std::uint8_t find_next_device(HidBackend& backend, HidDevice& device, std::uint16_t vendor_id,
                              std::uint16_t product_id, std::uint8_t& enumeration_index)
{
    // An open device is returned as it is without moving the index, so the caller must close it
    // before searching for the next one.
    if (device.opened)
        return device.opened;
    // The list is fetched afresh on every call, so a saved index refers to the same interfaces
    // only while none come or go between calls.
    std::vector<HidInterfaceInfo> interfaces = backend.list_interfaces();
    while (enumeration_index < interfaces.size()) {
        const HidInterfaceInfo& info = interfaces[enumeration_index];
        // The index moves before the open, so after a match at 3 it holds 4 and the next call
        // resumes past the opened interface.
        enumeration_index = static_cast<std::uint8_t>(enumeration_index + 1);
        if (open_matching(backend, device, info.path, vendor_id, product_id))
            break;
        if (enumeration_index == 0)  // wrapped: 256 interfaces examined
            break;
    }
    return device.opened;
}

bool open_device_path(HidBackend& backend, HidDevice& device, const std::string& path,
                      std::uint16_t vendor_id, std::uint16_t product_id)
{
    return open_matching(backend, device, path, vendor_id, product_id);
}

void close_device(HidDevice& device)
{
    // Only the connection and opened are cleared; path, gone and the buffers keep their values.
    device.connection.reset();
    device.opened = 0;
}

bool read_report(HidDevice& device, std::uint8_t* buffer)
{
    if (!device.opened || !device.connection)
        return false;
    // The buffer is zeroed before every read, so any bytes the read does not fill are 0.
    std::memset(buffer, 0, HID_REPORT_SIZE);
    switch (device.connection->read(buffer)) {
    case HidReadResult::Report:
        return true;
    // Gone returns false just as Nothing does; callers tell the two apart only through
    // device.gone.
    case HidReadResult::Gone:
        device.gone = true;
        return false;
    case HidReadResult::Nothing:
        break;
    }
    return false;
}

bool write_report(HidDevice& device, const std::uint8_t* buffer)
{
    if (!device.opened || !device.connection)
        return false;
    // Received bytes not yet taken are dropped when the next report goes
    // out; nothing waits to be taken any more, so a later take cannot hand
    // the previous reply over as the answer to the new command.
    device.pending_length = 0;
    device.receive_idle = 1;
    return device.connection->write(buffer);
}

void poll_receive(HidDevice& device)
{
    for (;;) {
        if (!read_report(device, device.report_buffer.data()))
            return;
        const std::uint8_t* report = device.report_buffer.data();
        int count = report[4];
        // k is read as signed, so values above 127 become negative and the check below drops them.
        int k = static_cast<std::int8_t>(report[3]);
        int n = report[2];
        // A report whose number or byte count would place data outside the
        // receive buffer comes from a damaged device: drop it whole. The
        // message it belonged to then fails the frame check or times out.
        std::int64_t offset = std::int64_t{device.pending_length} + std::int64_t{k - 1} * 60;
        // With pending_length 0, k = 3 and count 20, offset is 120 and bytes 120..139 are written.
        // k = 0 or count 61 is dropped. pending_length is part of the offset, so a second message
        // gathered before take_message lands after the first.
        if (k <= 0 || count > static_cast<int>(REPORT_PAYLOAD) || offset < 0 ||
            offset + count > static_cast<std::int64_t>(RECEIVE_BUFFER_SIZE)) {
            ++device.dropped_reports;
            continue;
        }
        std::memcpy(device.receive_buffer.data() + offset, report + 5, static_cast<std::size_t>(count));
        ++device.report_count;
        // Only the report with k equal to N completes the message. Its length comes from that
        // report's k and count alone, so a missing earlier piece leaves a gap rather than failing
        // here.
        if (k != n)
            continue;
        device.report_count = 0;
        // For N = 3 with 20 bytes in the last report, the length is 2 * 60 + 20 = 140.
        std::int32_t length = (k - 1) * 60 + count;
        device.last_length = length;
        device.pending_length += length;
        device.receive_idle = 0;
        // Stopping after one completed message leaves later reports queued for the next call.
        return;
    }
}

bool send_raw_report(HidDevice& device, std::size_t count, const std::uint8_t* bytes)
{
    std::uint8_t report[HID_REPORT_SIZE] = {};
    // After report id 0 there is room for 64 bytes; longer input is cut.
    count = std::min<std::size_t>(count, HID_REPORT_SIZE - 1);
    if (count > 0)
        std::memcpy(report + 1, bytes, count);
    return write_report(device, report);
}

void send_message(HidDevice& device, std::size_t length, const std::uint8_t* bytes)
{
    // N is carried in one byte: longer messages are cut to what it can say.
    length = std::min(length, MAX_MESSAGE_SIZE);
    // For 125 bytes, n = 3 and the pieces carry 60, 60 and 5 bytes; for 120, n = 3 and the last
    // piece carries 0; the 15299-byte maximum gives n = 255.
    std::size_t n = length / REPORT_PAYLOAD + 1;
    for (std::size_t k = 1; k <= n; ++k) {
        std::uint8_t report[HID_REPORT_SIZE] = {};
        std::size_t start = (k - 1) * REPORT_PAYLOAD;
        std::size_t count = k == n ? length % REPORT_PAYLOAD : REPORT_PAYLOAD;
        report[1] = 0x43;
        report[2] = static_cast<std::uint8_t>(n);
        report[3] = static_cast<std::uint8_t>(k);
        report[4] = static_cast<std::uint8_t>(count);
        if (count > 0)
            std::memcpy(report + 5, bytes + start, count);
        // Each piece goes through write_report, which drops any received bytes not yet taken.
        write_report(device, report);
    }
    // The buffer is zeroed after all pieces are out, so the reply is gathered into a clean buffer.
    device.receive_buffer.fill(0);
}

std::int32_t take_message(HidDevice& device, std::uint8_t* destination)
{
    // The destination must hold pending_length bytes, up to 8192. With nothing pending, the
    // destination is left untouched and the previous length is returned again.
    if (device.pending_length > 0) {
        std::memcpy(destination, device.receive_buffer.data(),
                    static_cast<std::size_t>(device.pending_length));
        device.last_length = device.pending_length;
        device.pending_length = 0;
        device.receive_idle = 1;
    }
    return device.last_length;
}

bool receive_callback(HidDevice& device, int& length, std::uint8_t* destination)
{
    // receive_idle stays 1 until poll_receive completes a message, so each reply is handed over
    // only once.
    if (device.receive_idle)
        return false;
    length = take_message(device, destination);
    // A completed message of zero length (N = 1, count 0) returns false here and leaves
    // awaiting_reply set.
    if (length > 0) {
        device.awaiting_reply = 0;
        return true;
    }
    return false;
}

bool send_callback(HidDevice& device, int length, const std::uint8_t* bytes)
{
    // A negative length is sent as an empty message, one report with count 0; the result is true
    // whether or not the writes succeed.
    send_message(device, static_cast<std::size_t>(std::max(length, 0)), bytes);
    device.awaiting_reply = 1;
    return true;
}

ReceiveFn bind_receive(HidDevice& device)
{
    // The closure holds device by reference, so the device must outlive every copy of it.
    return [&device](int& count, std::uint8_t* buffer) {
        return receive_callback(device, count, buffer);
    };
}

SendFn bind_send(HidDevice& device)
{
    return [&device](int length, const std::uint8_t* frame) {
        return send_callback(device, length, frame);
    };
}

}  // namespace kt42r
