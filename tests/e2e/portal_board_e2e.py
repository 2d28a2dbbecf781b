#!/usr/bin/env python3
"""The fleet board in a real browser (headless chromium through selenium):
two monitors with virtual machines send their state to a test PostgreSQL
server; the board shows both stations, and a port's progress moves on the
open page without a reload; a station that stops is marked "not heard
since ..." on the same page; a manager sees the board, a customer is told
there is no such page.

usage: portal_board_e2e.py [--screenshots DIR] KT42R KT42R_CENTRAL KT42R_PORTAL PG_SERVER_SCRIPT
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import central_e2e_lib  # noqa: E402
import portal_e2e as portal  # noqa: E402  (the same arguments: its browser, roles and logins)
from central_e2e_lib import check  # noqa: E402

STATIONS = {
    "bench 1": ["duplicator,id=BD01,ports=4,runs=1,job=copy,copytime=150", "eraser,id=BE01,ports=2"],
    "bench 2": ["duplicator,id=BD02,ports=3,runs=1,job=copy,copytime=150"],
}


def start_monitors(top, url):
    monitors = {}
    for name, machines in STATIONS.items():
        work = os.path.join(top, name.replace(" ", "-"))
        os.makedirs(work)
        args = [portal.KT42R, "--headless", "--workdir", work, "--run-for", "200", "--central", url,
                "--station", name]
        for m in machines:
            args += ["--simulate", m]
        monitors[name] = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return monitors


def wait_for(pred, seconds, what):
    """The board's script puts new markup in place every 2 s: an element
    found just before that is gone when it is read, and is looked up again."""
    from selenium.common.exceptions import StaleElementReferenceException
    end = time.time() + seconds
    while time.time() < end:
        try:
            value = pred()
        except StaleElementReferenceException:
            value = None
        if value:
            return value
        time.sleep(0.3)
    sys.exit("FAILED: timed out waiting until " + what)


def cell(b, machine, port, column):
    """A port's cell on the board: columns after the port's number, 1-based."""
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.common.by import By
    try:
        return b.find_element(By.CSS_SELECTOR, f'table[data-machine="{machine}"] tbody '
                                               f'tr:nth-child({port}) td:nth-of-type({column})').text
    except WebDriverException:  # the live part is being put in place
        return ""


def progress_moves(b, base):
    from selenium.webdriver.common.by import By
    b.get(base + "/board")
    main = b.find_element(By.TAG_NAME, "main").text
    check("bench 1" in main and "bench 2" in main, "the board shows both stations", main[:2000])
    b.execute_script("window.kt42rBoardMark = 'same page'")
    first = wait_for(lambda: "%(" in cell(b, "BD01", 2, 3) and cell(b, "BD01", 2, 3), 60,
                     "port 2 of BD01 shows a copy's progress")
    later = wait_for(lambda: (lambda t: "%(" in t and t != first and t)(cell(b, "BD01", 2, 3)), 30,
                     "port 2 of BD01 shows another progress")
    check(b.execute_script("return window.kt42rBoardMark") == "same page",
          f"the progress moves without a reload ({first} -> {later})")
    check(cell(b, "BD01", 2, 2) == "COPY" and cell(b, "BD02", 1, 1) != "", "the job and the states are shown")
    if portal.SHOTS:
        b.save_screenshot(os.path.join(portal.SHOTS, "portal-board.png"))


def stale_station(b, monitors):
    from selenium.webdriver.common.by import By
    monitors["bench 2"].terminate()
    monitors["bench 2"].wait(timeout=30)

    def marked():
        sections = b.find_elements(By.CSS_SELECTOR, "section.station")
        texts = [s.text for s in sections] if len(sections) == 2 else ["", ""]
        return "not heard since" in texts[1] and "not heard since" not in texts[0]
    wait_for(marked, 30, "bench 2 is marked not heard")
    check(b.execute_script("return window.kt42rBoardMark") == "same page",
          "a station that stopped is marked \"not heard since ...\" on the open page")


def who_sees_it(b, base):
    from selenium.webdriver.common.by import By
    portal.fits_a_phone(b, [base + "/board"])
    b.delete_all_cookies()
    portal.log_in(b, base, "eve", portal.PASSWORD)
    b.get(base + "/board")
    check("bench 1" in b.find_element(By.TAG_NAME, "main").text, "a manager sees the board")
    b.delete_all_cookies()
    portal.log_in(b, base, "cy", portal.PASSWORD)
    check("/board" not in b.page_source, "a customer's pages do not link the board")
    cookies = {c["name"]: c["value"] for c in b.get_cookies()}
    for path in ("/board", "/board/live"):
        status, body, _ = portal.fetch(base + path, cookies)
        check(status == 404 and "No such page." in body and "BD01" not in body, f"a customer gets 404 for {path}")


def main():
    portal.need_selenium()
    if portal.SHOTS:
        os.makedirs(portal.SHOTS, exist_ok=True)
    top = tempfile.mkdtemp(prefix="kt42r_board_e2e_")
    folder = os.path.join(top, "pg")
    port = central_e2e_lib.pg(portal.PG, "start", folder)
    os.environ["PGPASSFILE"] = os.path.join(folder, "pgpass")
    url = f"postgresql://kt42r@127.0.0.1:{port}/kt42r"
    server = b = None
    monitors = {}
    try:
        subprocess.run([portal.CENTRAL, "init", url], check=True, capture_output=True)
        db = portal.Db(folder, port)
        monitors = start_monitors(top, url)
        pages, accounts = portal.set_up_roles(folder, port, url, db)
        for name, role in (("ann", "auditor"), ("eve", "manager")):
            portal.add_user(accounts, name, role)
        portal.add_user(accounts, "cy", "customer", "--customer", "Acme")
        wait_for(lambda: db.rows("SELECT count(*) FROM machine_state WHERE connected")[0][0] == "3", 60,
                 "both stations' three machines are in central's live state")
        server, base = portal.start_portal(pages, accounts)
        b = portal.browser()
        portal.log_in(b, base, "ann", portal.PASSWORD)
        progress_moves(b, base)
        stale_station(b, monitors)
        who_sees_it(b, base)
    finally:
        if b:
            b.quit()
        for p in monitors.values():
            if p.poll() is None:
                p.terminate()
                p.wait(timeout=30)
        if server:
            server.terminate()
            server.wait(timeout=30)
        central_e2e_lib.pg(portal.PG, "stop", folder)
        shutil.rmtree(top, ignore_errors=True)


if __name__ == "__main__":
    main()
