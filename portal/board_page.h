// The fleet board as HTML: every station with its last heartbeat and, when
// it missed too many, "not heard since ..."; its machines and every port's
// state, job, progress and speed. The live part is a page of its own
// (board_live) that the board's small script fetches every
// BOARD_POLL_SECONDS and puts in place without reloading the page; without
// script the page reloads itself every BOARD_REFRESH_SECONDS.
#pragma once

#include "portal/board_store.h"
#include "portal/html.h"

#include <string>
#include <vector>

namespace kt42r::portal {

inline constexpr int BOARD_POLL_SECONDS = 2;
inline constexpr int BOARD_REFRESH_SECONDS = 10;

// The stations' sections, the same markup on the page and in each poll.
std::string board_live(const std::vector<BoardStation>& stations);
std::string board_page(PageFrame frame, const std::vector<BoardStation>& stations);
// The script at /board.js.
const char* board_script();

}  // namespace kt42r::portal
