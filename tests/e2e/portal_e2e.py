#!/usr/bin/env python3
"""The fleet portal in a real browser (headless chromium through selenium)
against a test PostgreSQL server that a monitor with virtual machines has
filled: no page without a login; log in; search a serial and open its
record; a certificate's QR text lands on its record; the JSON download is
audited; a form without its CSRF token is refused; wrong passwords are
slowed and then limited. The station binds its eraser's drives to two
customers' lots (kt42r-intake.csv), draws a sample and records a check,
and sends them to central: a lot page shows them, an auditor records a
check of the sample there and sees it as the latest, and a customer account
reaches its own customer's drives and lots and not another's, by page, by
URL and by API, where they answer as what does not exist. The JSON API
pages every record once by bearer token; the charts page draws the
records. The drive's certificate and a lot's certificate set, drawn from
central's rows, pass the certificates' own checks
(tests/reports/check_certificates.py) and are audited and scoped like
the JSON download.

usage: portal_e2e.py [--screenshots DIR] KT42R KT42R_CENTRAL KT42R_PORTAL PG_SERVER_SCRIPT
"""
import hashlib
import http.cookiejar
import json
import os
import re
import shutil
import ssl
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "reports"))
import central_e2e_lib  # noqa: E402
import check_certificates as certs  # noqa: E402
from central_e2e_lib import check  # noqa: E402

ARGS = sys.argv[1:]
SHOTS = None
if ARGS[:1] == ["--screenshots"]:
    SHOTS, ARGS = ARGS[1], ARGS[2:]
KT42R, CENTRAL, PORTAL, PG = ARGS[:4]
PASSWORD = "correct horse battery"
MACHINES = ["eraser,id=PE01,ports=4,log=12", "duplicator,id=PD01,ports=4,log=12"]


def browser():
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    if not shutil.which("chromium") or not shutil.which("chromedriver"):
        print("SKIPPED: chromium and chromium-driver are not installed (scripts/deps.sh installs them)")
        sys.exit(77)
    options = webdriver.ChromeOptions()
    options.binary_location = shutil.which("chromium")
    for arg in ("--headless=new", "--no-sandbox", "--disable-dev-shm-usage", "--window-size=1280,1000"):
        options.add_argument(arg)
    return webdriver.Chrome(service=Service(shutil.which("chromedriver")), options=options)


class Db:
    """psql over the test server's socket as its superuser."""

    def __init__(self, folder, port):
        self.socket = open(os.path.join(folder, "socket_dir")).read().strip()
        self.port = port
        self.psql = os.path.join(os.environ.get("KT42R_PG_BIN", "/usr/lib/postgresql/15/bin"), "psql")

    def rows(self, sql):
        p = subprocess.run([self.psql, "-h", self.socket, "-p", self.port, "-U", "kt42r", "-d", "kt42r",
                            "-At", "-F", "\t", "-v", "ON_ERROR_STOP=1", "-c", sql],
                           capture_output=True, text=True, check=True)
        return [line.split("\t") for line in p.stdout.splitlines()]


def fill_database(top, url, db):
    """A monitor with two virtual machines sends its records to central."""
    work = os.path.join(top, "station")
    os.makedirs(work)
    args = [KT42R, "--headless", "--workdir", work, "--run-for", "150", "--central", url, "--station", "bench 1"]
    for m in MACHINES:
        args += ["--simulate", m]
    p = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    end = time.time() + 60
    while int(db.rows("SELECT count(*) FROM records")[0][0]) < 24 and time.time() < end:
        time.sleep(0.5)
    check(int(db.rows("SELECT count(*) FROM records")[0][0]) == 24, "the monitor's 24 records are in central")
    try:
        bind_intake(work, db)
    finally:
        p.terminate()
        p.wait(timeout=30)


def wait_rows(db, sql, want, what):
    end = time.time() + 30
    while db.rows(sql) != want and time.time() < end:
        time.sleep(0.3)
    check(db.rows(sql) == want, what, str(db.rows(sql)))


def bind_intake(work, db):
    """The running monitor sends its intake once the files change: the
    eraser's last drive is Beta's (lot LOT-B), its others Acme's (LOT-A);
    once the station's sample of LOT-A is on central, a check of it."""
    serials = [r[0] for r in db.rows("SELECT drive_serial FROM records WHERE machine_id = 'PE01' ORDER BY record_no")]
    beta = serials[-1]
    acme = list(dict.fromkeys(s for s in serials if s != beta))
    lines = ["serial,customer,lot,asset_tag,media,destination", f"{beta},Beta,LOT-B,B-1,HDD,Resale"]
    lines += [f"{s},Acme,LOT-A,A-{i + 1},HDD,Resale" for i, s in enumerate(acme)]
    with open(os.path.join(work, "kt42r-sample.salt"), "w", newline="") as f:
        f.write("00112233445566778899aabbccddeeff\r\n")
    with open(os.path.join(work, "kt42r-intake.csv"), "w", newline="") as f:
        f.write("\r\n".join(lines) + "\r\n")
    wait_rows(db, "SELECT count(*) FROM intake_drives", [[str(len(acme) + 1)]], "the station's intake is on central")
    end = time.time() + 30
    while not db.rows("SELECT serial FROM intake_samples WHERE lot = 'LOT-A'") and time.time() < end:
        time.sleep(0.3)
    sample = db.rows("SELECT serial FROM intake_samples WHERE lot = 'LOT-A'")
    check(len(sample) == 1, "LOT-A's sample is on central", str(sample))
    with open(os.path.join(work, "kt42r-verifications.csv"), "w", newline="") as f:
        f.write("lot,serial,verifier,method,result,when\r\n"
                f"LOT-A,{sample[0][0]},Sam Roe,read back 1% of sectors,PASS,2024-03-08T10:00:00Z\r\n")
    wait_rows(db, "SELECT verifier FROM intake_verifications", [["Sam Roe"]], "and its check")


def set_up_roles(folder, port, url, db):
    """The portal's roles with a login role each, their passwords for libpq."""
    subprocess.run([PORTAL, "init-roles", url], check=True, capture_output=True)
    db.rows("CREATE ROLE web_read LOGIN PASSWORD 'read-pw' IN ROLE kt42r_portal_read")
    db.rows("CREATE ROLE web_accounts LOGIN PASSWORD 'acct-pw' IN ROLE kt42r_portal_accounts")
    with open(os.path.join(folder, "pgpass"), "a") as f:
        f.write("*:*:*:web_read:read-pw\n*:*:*:web_accounts:acct-pw\n")
    base = f"postgresql://{{}}@127.0.0.1:{port}/kt42r"
    return base.format("web_read"), base.format("web_accounts")


def add_user(accounts, name, role, *more):
    p = subprocess.run([PORTAL, "user", "add", name, role, accounts, *more], input=PASSWORD + "\n",
                       capture_output=True, text=True)
    check(p.returncode == 0, f"user add {name} {role}", p.stderr)


def start_portal(pages, accounts, *tls):
    p = subprocess.Popen([PORTAL, "serve", "--pages", pages, "--accounts", accounts, "--listen", "127.0.0.1:0",
                          *tls], stdout=subprocess.PIPE, text=True)
    line = p.stdout.readline()
    scheme = "https" if tls else "http"
    check(line.startswith(f"listening on {scheme}://127.0.0.1:"), f"the portal listens on loopback ({scheme})", line)
    return p, line.split()[-1]


def tls_cookies(top, pages, accounts):
    """Served over TLS, the portal marks its cookies Secure."""
    key, cert = os.path.join(top, "portal.key"), os.path.join(top, "portal.crt")
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                    "/CN=127.0.0.1", "-keyout", key, "-out", cert], check=True, capture_output=True)
    p, base = start_portal(pages, accounts, "--tls-cert", cert, "--tls-key", key)
    try:
        context = ssl.create_default_context(cafile=cert)
        context.check_hostname = False
        with urllib.request.urlopen(base + "/login", context=context) as r:
            cookie = r.headers["Set-Cookie"]
        check(cookie.startswith("kt42r_login=") and "HttpOnly; SameSite=Strict; Secure" in cookie,
              "over TLS the cookies are HttpOnly, SameSite=Strict and Secure", cookie)
    finally:
        p.terminate()
        p.wait(timeout=30)


def fetch(url, cookies=None, data=None, raw=False):
    """(status, body, headers) without following redirects; raw: the body
    as bytes."""
    class NoRedirect(urllib.request.HTTPRedirectHandler):
        def redirect_request(self, *a, **k):
            return None
    opener = urllib.request.build_opener(NoRedirect)
    req = urllib.request.Request(url, data=data)
    if cookies:
        req.add_header("Cookie", "; ".join(f"{k}={v}" for k, v in cookies.items()))
    try:
        with opener.open(req) as r:
            return r.status, r.read() if raw else r.read().decode(), r.headers
    except urllib.error.HTTPError as e:
        return e.code, e.read() if raw else e.read().decode(), e.headers


def click_and_load(b, element):
    """Clicks a form's button and waits for the page it loads."""
    from selenium.common.exceptions import WebDriverException
    from selenium.webdriver.support.ui import WebDriverWait
    from selenium.webdriver.common.by import By
    old = b.find_element(By.TAG_NAME, "html")
    element.click()

    # The old page is gone when its root can no longer be asked. While the
    # new page comes in, chromium answers that with "stale element" or with
    # "Node with given id does not belong to the document".
    def gone(_):
        try:
            old.is_enabled()
            return False
        except WebDriverException:
            return True
    WebDriverWait(b, 30).until(gone)


def log_in(b, base, name, password):
    from selenium.webdriver.common.by import By
    b.get(base + "/login")
    if not b.find_elements(By.ID, "name"):
        sys.exit("FAILED: no login form at " + b.current_url + "\n" + b.page_source[:2000])
    b.find_element(By.ID, "name").send_keys(name)
    b.find_element(By.ID, "password").send_keys(password)
    start = time.monotonic()
    click_and_load(b, b.find_element(By.CSS_SELECTOR, "form.login button"))
    return time.monotonic() - start


def no_page_without_login(base):
    for path in ("/", "/search?serial=A", "/drive?machine=PE01&generation=1&record=1",
                 "/drive.json?machine=PE01&generation=1&record=1"):
        status, _, headers = fetch(base + path)
        target = "/search" if path == "/" else "/login"
        check(status == 303 and headers["Location"] == target, f"{path} without a session goes to {target}")
    status, body, _ = fetch(base + "/login", data=b"name=ann&password=x")
    check(status == 403 and "did not come from this portal" in body, "a login form without its token is refused")


def search_and_open(b, base, db):
    from selenium.webdriver.common.by import By
    machine, no, serial, hexbytes = db.rows(
        "SELECT machine_id, record_no, drive_serial, encode(record, 'hex') FROM records "
        "WHERE machine_id = 'PE01' ORDER BY record_no DESC LIMIT 1")[0]
    b.get(base + "/search")
    b.find_element(By.ID, "serial").send_keys(serial)
    click_and_load(b, b.find_element(By.CSS_SELECTOR, "form.search button"))
    link = b.find_element(By.LINK_TEXT, serial)
    if SHOTS:
        b.save_screenshot(os.path.join(SHOTS, "portal-search.png"))
    click_and_load(b, link)
    page = b.find_element(By.TAG_NAME, "main").text
    digest = hashlib.sha256(bytes.fromhex(hexbytes)).hexdigest()
    check(serial in page and digest in page and f"Record number\n{int(no) + 1}" in page,
          f"the record of serial {serial} shows its fields and hash", page)
    if SHOTS:
        b.save_screenshot(os.path.join(SHOTS, "portal-record.png"))
    record_url = b.current_url

    qr = f"KT42R-CERT/1\nMID:{machine}\nREC:{int(no) + 1}\nSN:{serial}\nRES:PASS\nSHA256:{digest}"
    b.get(base + "/search")
    b.find_element(By.ID, "qr").send_keys(qr)
    click_and_load(b, b.find_elements(By.CSS_SELECTOR, "form.search button")[1])
    check(b.current_url == record_url, "a certificate's QR text lands on its record", b.current_url)
    bad = qr[:-1] + ("0" if qr[-1] != "0" else "1")
    b.get(base + "/search?" + urllib.parse.urlencode({"qr": bad}))
    check("its hash differs" in b.find_element(By.TAG_NAME, "main").text, "a QR text with another hash is named")
    return record_url, serial


def fits_a_phone(b, urls):
    """At a phone's width (390 CSS pixels) no page is wider than the screen:
    only the results table scrolls, inside its own box."""
    b.set_window_size(390, 844)
    try:
        for url in urls:
            b.get(url)
            width = b.execute_script("return [document.documentElement.scrollWidth, window.innerWidth]")
            check(width[0] <= width[1], f"{url.split('/')[-1][:40]} fits a phone's width", str(width))
    finally:
        b.set_window_size(1280, 1000)


def download(b, record_url, serial, db):
    cookies = {c["name"]: c["value"] for c in b.get_cookies()}
    status, body, headers = fetch(record_url.replace("/drive?", "/drive.json?"), cookies)
    doc = json.loads(body)
    check(status == 200 and doc["drive"]["serial"] == serial and "attachment" in headers["Content-Disposition"],
          "the record's JSON downloads", body[:300])
    check(db.rows("SELECT count(*) FROM portal_audit WHERE account = 'ann' AND event = 'download'")[0][0] == "1",
          "the download is in the audit trail")


def stored_records(db):
    """Machine ID -> {printed record number: the 256 stored bytes}."""
    out = {}
    for machine, no, hexbytes in db.rows("SELECT machine_id, record_no, encode(record, 'hex') FROM records"):
        out.setdefault(machine, {})[int(no) + 1] = bytes.fromhex(hexbytes)
    return out


def download_pdf(b, link_text, name, scratch):
    """The page's PDF link fetched as the signed-in browser; its file."""
    from selenium.webdriver.common.by import By
    href = b.find_element(By.LINK_TEXT, link_text).get_attribute("href")
    cookies = {c["name"]: c["value"] for c in b.get_cookies()}
    status, body, headers = fetch(href, cookies, raw=True)
    check(status == 200 and headers["Content-Type"] == "application/pdf" and
          f'filename="{name}"' in headers["Content-Disposition"], f"{link_text} downloads as {name}",
          f"{status} {dict(headers)}")
    path = os.path.join(scratch, name)
    with open(path, "wb") as f:
        f.write(body)
    return path


def certificate_pages(pdf, first, last, records, settings):
    """Pages first..last pass the certificates' page checks, as the portal
    (unsigned, its own program line) drew them; their record numbers."""
    seen = []
    for page in range(first, last + 1):
        machine = certs.field(certs.page_text(pdf, page), "Machine ID")
        seen.append(certs.check_page(pdf, page, records.get(machine, {}), settings, None, machine=machine,
                                     program="kt42r-portal " + certs.VERSION))
    return seen


def document_checks(pdf, pages):
    r = certs.run("qpdf", "--check", pdf)
    check(r.returncode == 0, f"qpdf --check {os.path.basename(pdf)}", r.stdout + r.stderr)
    info = certs.run("pdfinfo", pdf).stdout
    check(re.search(rf"^Pages: +{pages}$", info, re.M) is not None, f"{os.path.basename(pdf)} has {pages} pages", info)


def certificates(b, base, record_url, db, scratch, lot_check):
    """The drive's certificate (Beta's drive) and LOT-A's set, read back by
    the certificate checks against the records central holds, the set's
    lot page with the sampled drive's latest check (lot_check); each
    download is audited."""
    certs.scratch = scratch
    certs.VERSION = subprocess.run([PORTAL, "--version"], capture_output=True, text=True).stdout.split()[-1]
    records = stored_records(db)
    machine, generation, number = (urllib.parse.parse_qs(urllib.parse.urlparse(record_url).query)[k][0]
                                   for k in ("machine", "generation", "record"))
    b.get(record_url)
    pdf = download_pdf(b, "Certificate (PDF)", f"{machine}-{generation}-{number}.pdf", scratch)
    document_checks(pdf, 2)
    seen = certificate_pages(pdf, 1, 1, records,
                             {"Customer (media source)": "Beta", "Lot / order": "LOT-B", "Asset tag": "B-1"})
    check(seen[0] is not None and seen[0][0] == int(number), "the certificate is the record's", str(seen))
    check("Not signed" in certs.page_text(pdf, 1), "and says it is not signed")

    b.get(base + "/lot?lot=LOT-A")
    pdf = download_pdf(b, "Certificate set (PDF)", "lot-LOT-A.pdf", scratch)
    lot_serials = {r[0].lower() for r in db.rows("SELECT serial FROM intake_drives WHERE lot = 'LOT-A'")}
    want = sorted(int(no) + 1 for no, serial in db.rows("SELECT record_no, drive_serial FROM records "
                                                         "WHERE machine_id = 'PE01'") if serial.lower() in lot_serials)
    document_checks(pdf, len(want) + 2)
    seen = certificate_pages(pdf, 1, len(want), records, {"Customer (media source)": "Acme", "Lot / order": "LOT-A"})
    check([s[0] for s in seen if s] == want, "the set holds every record of the lot's drives in record order",
          f"{seen} {want}")
    check(certs.field(certs.page_text(pdf, len(want) + 1), "Drives") == str(len(want)),
          "the summary counts them")
    seed = db.rows("SELECT seed FROM intake_samples WHERE lot = 'LOT-A'")[0][0]
    certs.check_lot_page(pdf, len(want) + 2, {"Lot": "LOT-A", "Customer": "Acme",
                                               "Drives of the lot": str(len(lot_serials)), "Sample seed": seed},
                         lot_check)
    check(not certs.failures, "the drive's certificate and the lot's set pass the certificate checks",
          "\n".join(certs.failures))
    audited = [r[0] for r in db.rows("SELECT detail FROM portal_audit WHERE account = 'ann' AND event = 'download' "
                                     "ORDER BY id")]
    check(audited[-2:] == [f"{machine}-{generation}-{number}.pdf", "lot-LOT-A.pdf"],
          "both downloads are in the audit trail", str(audited))


def csrf_refused(b, base):
    from selenium.webdriver.common.by import By
    b.execute_script("document.querySelector('form.who input[name=csrf]').remove()")
    click_and_load(b, b.find_element(By.CSS_SELECTOR, "form.who button"))
    check("Refused" in b.title and "did not come from this portal" in b.page_source,
          "the log-out form without its token is refused")
    b.get(base + "/search")
    check(b.current_url.endswith("/search"), "and the session stands")
    click_and_load(b, b.find_element(By.CSS_SELECTOR, "form.who button"))
    check(b.current_url.endswith("/login"), "with its token the form logs out")


def wrong_passwords(b, base, db):
    took = [log_in(b, base, "eve", "wrong password") for _ in range(5)]
    check(min(took) >= 1.0 and "Wrong account or password." in b.page_source,
          f"each wrong password is answered after a second ({min(took):.2f} s at least)")
    log_in(b, base, "eve", PASSWORD)
    check("Too many failed logins" in b.page_source, "after five the right password is refused too")
    events = [r[0] for r in db.rows("SELECT event FROM portal_audit WHERE account = 'eve' ORDER BY id")]
    check(events == ["login_failed"] * 5 + ["login_refused"], "each attempt is in the audit trail", str(events))


def lot_page(b, base, db):
    """The lot page: its figures, its sample with the check, its drives;
    the auditor records a check of the sampled drive, which the page then
    shows as the latest, recorded in the portal. Returns that check's
    row on the lot's certificate set."""
    from selenium.webdriver.common.by import By
    b.get(base + "/customers")
    click_and_load(b, b.find_element(By.LINK_TEXT, "LOT-A"))
    main = b.find_element(By.TAG_NAME, "main").text
    drives = db.rows("SELECT count(*) FROM intake_drives WHERE lot = 'LOT-A'")[0][0]
    check("Lot LOT-A" in b.title and f"Drives\n{drives}" in main and "1 of " in main and
          "PASS: checked by Sam Roe on 2024-03-08T10:00:00Z (read back 1% of sectors)" in main,
          "the lot page shows its figures, sample and check", main)
    rows = [[td.get_attribute("textContent") for td in tr.find_elements(By.TAG_NAME, "td")]
            for tr in b.find_elements(By.XPATH, "//table[caption=\"The lot's drives\"]/tbody/tr")]
    failed = [r for r in rows if r[3] == "FAIL"]
    check(failed and all(r[7] == "Re-sanitize or destroy (the erasure did not pass)" for r in failed),
          "a FAIL drive's destination is never its intake's resale", str(rows))
    return record_check(b, base, db)


def record_check(b, base, db):
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select
    sampled = db.rows("SELECT serial FROM intake_samples WHERE lot = 'LOT-A'")[0][0]
    form = b.find_element(By.CSS_SELECTOR, "form.check")
    form.find_element(By.NAME, "method").send_keys("read back 2% of sectors")
    Select(form.find_element(By.NAME, "result")).select_by_visible_text("PASS")
    form.find_element(By.NAME, "note").send_keys("second look")
    click_and_load(b, form.find_element(By.TAG_NAME, "button"))
    stored = db.rows("SELECT lot, serial, verifier, method, result, note, "
                     "to_char(checked AT TIME ZONE 'UTC', 'YYYY-MM-DD\"T\"HH24:MI:SS\"Z\"') FROM portal_verifications")
    check(len(stored) == 1 and stored[0][:6] == ["LOT-A", sampled, "ann", "read back 2% of sectors", "PASS",
                                                 "second look"], "the auditor's check is stored as hers", str(stored))
    when = stored[0][6]
    check(b.current_url == base + "/lot?lot=LOT-A#sample", "and the browser is back on the lot", b.current_url)
    row = [c.get_attribute("textContent") for c in
           b.find_elements(By.XPATH, "//table[caption=\"Verification sample\"]/tbody/tr[1]/*")][:4]
    check(row == [sampled, f"PASS: checked by ann on {when} (read back 2% of sectors)", "portal", "second look"],
          "whose sample shows it as the latest check, recorded in the portal", str(row))
    audited = db.rows("SELECT detail FROM portal_audit WHERE account = 'ann' AND event = 'sample_check'")
    check(audited == [[f"lot LOT-A, drive {sampled}: PASS"]], "the check is in the audit trail", str(audited))
    if SHOTS:
        b.get(base + "/lot?lot=LOT-A")
        b.save_screenshot(os.path.join(SHOTS, "portal-lot.png"))
    return (sampled, "ann", when, "read back 2% of sectors", "PASS", "portal")


def customer_scope(b, base, accounts, record_url, serial, db):
    """cy is bound to Acme: Acme's drives and lot are there, Beta's drive
    (record_url, the eraser's last) and lot answer as what does not exist,
    by page, by URL and by API."""
    from selenium.webdriver.common.by import By
    b.delete_all_cookies()
    log_in(b, base, "cy", PASSWORD)
    b.get(base + "/search?serial=" + urllib.parse.quote(serial))
    main = b.find_element(By.TAG_NAME, "main").text
    check("No drive matches." in main and serial not in main.split("Open a certificate")[-1],
          "a customer's search finds no drive of another customer", main)
    own = db.rows("SELECT serial FROM intake_drives WHERE customer = 'Acme' ORDER BY serial LIMIT 1")[0][0]
    b.get(base + "/search?" + urllib.parse.urlencode({"customer": "acme"}))
    links = b.find_elements(By.LINK_TEXT, own)
    check(len(links) >= 1, "and finds its own customer's", own)
    click_and_load(b, links[0])
    check("Customer\nAcme" in b.find_element(By.TAG_NAME, "main").text, "whose page shows its intake")
    b.get(base + "/customers")
    main = b.find_element(By.TAG_NAME, "main").text
    check("LOT-A" in main and "LOT-B" not in main and "Beta" not in main, "it lists its own lots alone", main)

    missing = record_url.replace("record=", "record=9")
    pages = []
    for url in (record_url, missing, base + "/lot?lot=LOT-B", base + "/lot?lot=NO-SUCH-LOT"):
        b.get(url)
        pages.append(b.page_source)
    check("No such drive record." in pages[0] and pages[0] == pages[1],
          "another customer's record URL reads as one that does not exist")
    check("No such lot." in pages[2] and pages[2] == pages[3], "and so does its lot")
    cookies = {c["name"]: c["value"] for c in b.get_cookies()}
    check(fetch(record_url.replace("/drive?", "/drive.json?"), cookies)[0] == 404, "nor its download")
    theirs, none = (fetch(url.replace("/drive?", "/drive.pdf?"), cookies) for url in (record_url, missing))
    check(theirs[0] == 404 and theirs[1] == none[1], "nor its certificate, which reads as one that does not exist")
    theirs, none = (fetch(base + "/lot.pdf?lot=" + lot, cookies) for lot in ("LOT-B", "NO-SUCH-LOT"))
    check(theirs[0] == 404 and theirs[1] == none[1], "nor its lot's certificate set")

    token = make_token(accounts, "cy")
    machine, generation, number = (urllib.parse.parse_qs(urllib.parse.urlparse(record_url).query)[k][0]
                                   for k in ("machine", "generation", "record"))
    path = f"/api/v1/records/{urllib.parse.quote(machine, safe='')}/{generation}/"
    theirs, nothing = api_get(base + path + number, token), api_get(base + path + "9" + number, token)
    check(theirs[0] == 404 and theirs[1] == nothing[1], "by API another customer's record is 404 like none")
    status, page, _ = api_get(base + "/api/v1/drives?" + urllib.parse.urlencode({"serial": serial}), token)
    check(status == 200 and page["items"] == [], "and its drive list holds none of another customer's", str(page))
    status, page, _ = api_get(base + "/api/v1/lots", token)
    check(status == 200 and [l["lot"] for l in page["items"]] == ["LOT-A"], "its lots are its own", str(page))


def api_get(url, token=None, method="GET"):
    """(status, parsed JSON, headers) of one API call."""
    req = urllib.request.Request(url, method=method)
    if token:
        req.add_header("Authorization", "Bearer " + token)
    try:
        with urllib.request.urlopen(req) as r:
            return r.status, json.loads(r.read()), r.headers
    except urllib.error.HTTPError as e:
        return e.code, json.loads(e.read()), e.headers


def make_token(accounts, name):
    p = subprocess.run([PORTAL, "token", "add", name, accounts], capture_output=True, text=True)
    check(p.returncode == 0 and len(p.stdout.strip()) == 64, f"token add {name} prints a token", p.stderr)
    return p.stdout.strip()


def api_by_token(base, accounts):
    """Pages of the drive list hold every record once; a record by its
    path; no token, a customer's token and other methods are refused."""
    token = make_token(accounts, "ann")
    seen, url = [], base + "/api/v1/drives?limit=5"
    while url:
        status, page, _ = api_get(url, token)
        check(status == 200, "a page of /api/v1/drives", str(page)[:300])
        seen += [d["record"] for d in page["items"]]
        url = page["next_cursor"] and base + "/api/v1/drives?limit=5&cursor=" + page["next_cursor"]
    check(len(seen) == 24 and len(set(seen)) == 24, "the API's pages hold the 24 records once each", str(seen))
    status, record, _ = api_get(base + seen[0], token)
    check(status == 200 and "drive" in record, "a record through the API", str(record)[:300])
    status, body, headers = api_get(base + "/api/v1/drives")
    check(status == 401 and headers["WWW-Authenticate"].startswith("Bearer") and body["error"]["status"] == 401,
          "no token: 401 with a Bearer challenge")
    check(api_get(base + seen[0], make_token(accounts, "cy"))[0] == 404, "a customer's token: the record is 404")
    check(api_get(base + "/api/v1/drives", token, "POST")[0] == 405, "the API answers only GET")


def charts(b, base, db):
    """The charts page over the days of the records: an SVG for the fleet
    whose bars add up to the records, one per station and one per customer
    the intake names, and a table of the same numbers."""
    from selenium.webdriver.common.by import By
    first, last = db.rows("SELECT min(started_at)::date, max(started_at)::date FROM records")[0]
    b.get(base + "/charts?" + urllib.parse.urlencode({"from": first, "to": last}))
    bars = b.find_elements(By.CSS_SELECTOR, "figure.chart:first-of-type svg rect[data-count]")
    total = sum(int(r.get_attribute("data-count")) for r in bars)
    dated = int(db.rows("SELECT count(*) FROM records WHERE started_at IS NOT NULL")[0][0])
    captions = [f.get_attribute("textContent") for f in b.find_elements(By.CSS_SELECTOR, "figure.chart figcaption")]
    customers = [r[0] for r in db.rows(
        "SELECT min(i.customer) FROM records r JOIN intake_drives i ON i.record_serial = lower(r.drive_serial) "
        "WHERE r.started_at IS NOT NULL GROUP BY i.customer_key ORDER BY i.customer_key")]
    check(total == dated and len(captions) == 2 + len(customers) and
          captions[2:] == ["Customer " + c for c in customers],
          f"the charts draw the {dated} dated records, for the fleet, its station and each customer "
          f"({', '.join(customers)})", f"{total} {captions}")
    if SHOTS:
        b.save_screenshot(os.path.join(SHOTS, "portal-charts.png"))
    return b.current_url


def need_selenium():
    """Debian's python3-selenium is the system Python's: run under it when
    another Python (a virtual environment, pyenv) started the test."""
    try:
        import selenium  # noqa: F401
    except ImportError:
        system = "/usr/bin/python3"
        if os.path.realpath(sys.executable) != os.path.realpath(system) and os.access(system, os.X_OK):
            os.execv(system, [system] + sys.argv)
        print("SKIPPED: python3-selenium is not installed (scripts/deps.sh installs it)")
        sys.exit(77)


def main():
    need_selenium()
    if SHOTS:
        os.makedirs(SHOTS, exist_ok=True)
    top = tempfile.mkdtemp(prefix="kt42r_portal_e2e_")
    folder = os.path.join(top, "pg")
    port = central_e2e_lib.pg(PG, "start", folder)
    os.environ["PGPASSFILE"] = os.path.join(folder, "pgpass")
    url = f"postgresql://kt42r@127.0.0.1:{port}/kt42r"
    portal = b = None
    try:
        subprocess.run([CENTRAL, "init", url], check=True, capture_output=True)
        db = Db(folder, port)
        fill_database(top, url, db)
        pages, accounts = set_up_roles(folder, port, url, db)
        for name, role in (("ann", "auditor"), ("eve", "manager")):
            add_user(accounts, name, role)
        add_user(accounts, "cy", "customer", "--customer", "Acme")
        tls_cookies(top, pages, accounts)
        portal, base = start_portal(pages, accounts)
        no_page_without_login(base)
        b = browser()
        log_in(b, base, "ann", PASSWORD)
        check(b.current_url == base + "/search", "ann logs in and lands on the drive search", b.current_url)
        record_url, serial = search_and_open(b, base, db)
        lot_check = lot_page(b, base, db)
        charts_url = charts(b, base, db)
        fits_a_phone(b, [base + "/search?serial=S", record_url, charts_url])
        download(b, record_url, serial, db)
        certificates(b, base, record_url, db, top, lot_check)
        csrf_refused(b, base)
        wrong_passwords(b, base, db)
        customer_scope(b, base, accounts, record_url, serial, db)
        api_by_token(base, accounts)
    finally:
        if b:
            b.quit()
        if portal:
            portal.terminate()
            portal.wait(timeout=30)
        central_e2e_lib.pg(PG, "stop", folder)
        shutil.rmtree(top, ignore_errors=True)
    check(portal.returncode == 0, "the portal ends on SIGTERM with exit 0")


if __name__ == "__main__":
    main()
