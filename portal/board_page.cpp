/*
 * Builds the fleet board's HTML. board_live renders each station as a section holding one table
 * per machine and one row per port. board_page wraps that same markup in the page frame with a
 * note and a data-poll-ms attribute. board_script reads that attribute and, on that timer,
 * replaces the board-live element's content with the answer of /board/live. A noscript meta
 * refresh reloads the whole page when script does not run.
 */
#include "portal/board_page.h"

#include "central/station_state.h"

namespace kt42r::portal {

namespace {

std::string port_row(const BoardPort& p, const std::string& job)
{
    // The port number is an integer and needs no escaping; every text field is escaped.
    return "<tr><th scope=\"row\">" + std::to_string(p.port) + "</th><td>" + html_escape(p.state) + "</td><td>" +
           html_escape(job) + "</td><td>" + html_escape(p.progress) + "</td><td>" + html_escape(p.speed) +
           "</td></tr>";
}

std::string machine_table(const BoardMachine& m)
{
    std::string caption = m.machine_id;
    if (!m.nickname.empty())
        caption += " (" + m.nickname + ")";
    caption += ": " + m.model + ", firmware " + m.firmware + ", ";
    // The caption is escaped as a whole, and the status span is appended after escaping so that
    // its markup survives.
    std::string out = "<div class=\"scroll\"><table data-machine=\"" + html_escape(m.machine_id) + "\"><caption>" +
                      html_escape(caption) +
                      (m.connected ? "<span class=\"ok\">connected</span>" : "<span class=\"stale\">not connected</span>") +
                      "</caption><thead><tr><th scope=\"col\">Port</th><th scope=\"col\">State</th>"
                      "<th scope=\"col\">Job</th><th scope=\"col\">Progress</th><th scope=\"col\">Speed (MB/s)</th>"
                      "</tr></thead><tbody>";
    for (const BoardPort& p : m.ports)
        out += port_row(p, m.job);
    return out + "</tbody></table></div>";
}

std::string station_section(const BoardStation& s, std::size_t index)
{
    // The station's position gives each heading a unique id on the page for aria-labelledby.
    const std::string id = "station-" + std::to_string(index);
    std::string out = "<section class=\"station\" aria-labelledby=\"" + id + "\"><h2 id=\"" + id + "\">" +
                      html_escape(s.name) + "</h2><p>";
    out += s.stale ? "<strong class=\"stale\">not heard since " + html_escape(s.heard_at) + "</strong>"
                   : "Last heard " + html_escape(s.heard_at) + ": <strong class=\"ok\">on line</strong>";
    out += "</p>";
    if (s.machines.empty())
        out += "<p>No machine attached.</p>";
    for (const BoardMachine& m : s.machines)
        out += machine_table(m);
    return out + "</section>";
}

}  // namespace

std::string board_live(const std::vector<BoardStation>& stations)
{
    if (stations.empty())
        return "<p>No station has sent its state yet.</p>";
    std::string out;
    for (std::size_t i = 0; i < stations.size(); ++i)
        out += station_section(stations[i], i);
    return out;
}

std::string board_page(PageFrame frame, const std::vector<BoardStation>& stations)
{
    frame.head = "<noscript><meta http-equiv=\"refresh\" content=\"" + std::to_string(BOARD_REFRESH_SECONDS) +
                 "\"></noscript><script src=\"/board.js\" defer></script>";
    // Integer division: the heartbeat interval is shown in whole seconds.
    const std::string note =
        "<p class=\"note\">Stations send their state every " + std::to_string(central::HEARTBEAT_MS / 1000) +
        " seconds; this page follows it. A station is marked not heard after " +
        std::to_string(central::STALE_AFTER_BEATS) + " missed heartbeats.</p>";
    // BOARD_POLL_SECONDS of 2 becomes 2000 in data-poll-ms, which the script uses as its
    // setTimeout delay.
    return html_page(frame, note + "<div id=\"board-live\" data-poll-ms=\"" +
                                std::to_string(BOARD_POLL_SECONDS * 1000) + "\">" + board_live(stations) + "</div>");
}

const char* board_script()
{
    // The next poll is scheduled only after the current one ends, so polls never overlap. A failed
    // fetch or a non-OK answer keeps the last content and polling goes on. A redirected answer is
    // taken as an ended session.
    return R"js(// Puts the board's live part in place as often as the page says, without
// reloading the page. A session that ended sends the page to the login.
(function () {
  "use strict";
  var live = document.getElementById("board-live");
  if (!live || !window.fetch) return;
  var every = Number(live.getAttribute("data-poll-ms"));
  function next() { window.setTimeout(poll, every); }
  function poll() {
    fetch("/board/live", { credentials: "same-origin", cache: "no-store" }).then(function (r) {
      if (r.redirected) { window.location.assign("/login"); return null; }
      return r.ok ? r.text() : null;
    }).then(function (html) {
      if (html !== null) live.innerHTML = html;
      next();
    }, next);
  }
  next();
})();
)js";
}

}  // namespace kt42r::portal
