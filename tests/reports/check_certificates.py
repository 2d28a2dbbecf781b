#!/usr/bin/env python3
"""Makes erasure certificates with kt42r-report on the fixture workdir and
reads them back as a person or an auditor would: qpdf --check, the fonts
embedded, pdftotext for every field of every page, each page's QR code
rendered with pdftoppm and decoded with zbarimg (its hash must be that of
the record's 256 bytes in the log data file), the summary's totals against
the pages, the paper size, the logo, one lot's set from the station's
intake (its fields on each page, the lot summary page with the sample
drawn again here by the documented rule and its check), a signed set (the key id on every page
and in every QR code, the signature checked by Debian's minisign, each QR
code's own signature checked by kt42r-verify --qr and by openssl as any
Ed25519 tool would, and found bad with one character changed), and
refusals.

usage: check_certificates.py REPORT MAKE_WORKDIR SCRATCH VERIFY

Other tests import it to read certificates another program made: set
scratch, call check_page and check_lot_page, and read failures.
"""
import base64
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import zlib

report = make_workdir = scratch = verify = work = VERSION = None
failures = []
NOW = "2024-03-08 09:05:07"
LABELS = ["Organisation", "Location", "Station", "Operator (sanitized by)", "Operator's title",
          "Operator's contact", "Verifier (validated by)", "Verifier's title", "Verifier's contact",
          "Customer (media source)", "Lot / order", "Asset tag",
          "Maker", "Model", "Serial number", "Firmware", "Capacity", "Sector size",
          "Media type", "Job", "Method (IEEE 2883)", "Category (IEEE 2883)", "Passes", "Pattern",
          "Verification", "Sample check", "Bad sectors", "Start", "End", "Elapsed time", "Result",
          "Machine model", "Machine firmware", "Machine ID", "Record's machine ID", "Port",
          "Log record", "Program", "Destination"]


def fail(message):
    failures.append(message)
    print("FAIL:", message, file=sys.stderr)


def run(*args, **kw):
    return subprocess.run(list(args), capture_output=True, text=True, **kw)


def make_certificates(name, *extra):
    out = os.path.join(scratch, name)
    r = run(report, "--workdir", work, "--machine", "QE08", "--from", "2023-12-31", "--to",
            "2024-03-06", "--now", NOW, "--format", "certificate", "--output", out, *extra)
    if r.returncode != 0:
        fail(f"{name}: exit {r.returncode}: {r.stderr}")
    return out


def page_text(pdf, page):
    return run("pdftotext", "-layout", "-f", str(page), "-l", str(page), pdf, "-").stdout


def field(text, label):
    m = re.search(r"^ *" + re.escape(label) + r"  +(.*?) *$", text, re.M)
    return m.group(1) if m else None


def qr_of(pdf, page):
    base = os.path.join(scratch, "qr")
    run("pdftoppm", "-r", "150", "-png", "-singlefile", "-f", str(page), "-l", str(page), pdf, base)
    # QR codes only: zbar may read a stray linear barcode in dense text,
    # and its data would follow the QR code's.
    r = run("zbarimg", "-q", "--raw", "-Sdisable", "-Sqrcode.enable", base + ".png")
    return r.stdout.rstrip("\n")


def unescape(value):
    return re.sub(rb"%([0-9A-F]{2})", lambda m: bytes([int(m.group(1), 16)]), value.encode())


def stored_records(machine):
    data = open(os.path.join(work, "DATABASE", machine + ".KT42R.LOGDATA"), "rb").read()[512:]
    return {struct.unpack(">I", data[i:i + 4])[0] + 1: data[i:i + 256]
            for i in range(0, len(data) - 255, 256)}


def check_page(pdf, page, records, settings, key_id, machine="QE08", program=None):
    """One certificate page against the stored records of its machine
    (record number: 256 bytes); program: the Program line (kt42r-report's
    by default)."""
    text = page_text(pdf, page)
    for label in LABELS:
        if field(text, label) is None:
            fail(f"{pdf} page {page}: no field {label}")
    for label, value in settings.items():
        if field(text, label) != value:
            fail(f"{pdf} page {page}: {label} reads {field(text, label)!r}, not {value!r}")
    number = int(field(text, "Log record") or 0)
    record = records.get(number)
    if record is None:
        fail(f"{pdf} page {page}: log record {number} is not in the log")
        return None
    serial = record[96:116].split(b"\0")[0].strip(b" ")
    # The eraser's result words: PASS for 0, FAIL for any other code.
    result = "PASS" if record[205] == 0 else "FAIL"
    shown_serial = machine_text(serial)
    if field(text, "Serial number") != shown_serial:
        fail(f"{pdf} page {page}: serial {field(text, 'Serial number')!r}, not {shown_serial!r}")
    if not (field(text, "Result") or "").startswith(result):
        fail(f"{pdf} page {page}: result {field(text, 'Result')!r}, not {result}")
    if result != "PASS" and "NOT SANITIZED" not in text:
        fail(f"{pdf} page {page}: a {result} page does not say NOT SANITIZED")
    if result != "PASS" and field(text, "Category (IEEE 2883)") != "none: the erasure did not pass":
        fail(f"{pdf} page {page}: a {result} page claims a category")
    if result != "PASS" and not (field(text, "Destination") or "").startswith("Re-sanitize or destroy"):
        fail(f"{pdf} page {page}: a {result} page goes to {field(text, 'Destination')!r}")
    if (field(text, "Media type") or "").startswith("unknown") and "Purge" in (field(text, "Category (IEEE 2883)") or ""):
        fail(f"{pdf} page {page}: a drive of unknown media reads Purge")
    program = program or "kt42r-report " + VERSION
    if field(text, "Program") != program:
        fail(f"{pdf} page {page}: program {field(text, 'Program')!r}, not {program}")
    if "After NIST SP 800-88 Rev. 2 and IEEE 2883-2022" not in text:
        fail(f"{pdf} page {page}: does not cite NIST SP 800-88 Rev. 2 and IEEE 2883-2022")
    raw = qr_of(pdf, page)
    qr = dict(line.split(":", 1) for line in raw.split("\n")[1:] if ":" in line)
    if key_id:
        check_qr_signature(f"{pdf} page {page}", raw, key_id, independent=page == 1)
    want = {"MID": machine, "REC": str(number), "RES": result,
            "SHA256": hashlib.sha256(record).hexdigest(), "KEY": key_id}
    signing = f"Signed with key {key_id}" if key_id else "Not signed"
    if signing not in text:
        fail(f"{pdf} page {page}: does not say {signing!r}")
    for key, value in want.items():
        if qr.get(key) != value:
            fail(f"{pdf} page {page}: QR {key} is {qr.get(key)!r}, not {value!r}")
    if unescape(qr.get("SN", "")) != serial:
        fail(f"{pdf} page {page}: QR serial {qr.get('SN')!r} is not the record's {serial!r}")
    return number, result


def forged(text):
    """The text with one character of the record's hash changed."""
    at = text.index("SHA256:") + 7
    return text[:at] + ("1" if text[at] != "1" else "2") + text[at + 1:]


def openssl_verifies(text, public_key):
    """The QR text's signature checked by openssl from the 32 public key
    bytes alone, by the documented layout."""
    message, signature = text.rsplit("\nSIG:", 1)
    der = bytes.fromhex("302a300506032b6570032100") + public_key
    files = {name: os.path.join(scratch, name) for name in ("pub.der", "msg", "sig")}
    for name, body in (("pub.der", der), ("msg", message.encode()), ("sig", base64.b64decode(signature))):
        with open(files[name], "wb") as f:
            f.write(body)
    r = run("openssl", "pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey", files["pub.der"], "-rawin",
            "-in", files["msg"], "-sigfile", files["sig"])
    return r.returncode == 0 and "Signature Verified Successfully" in r.stdout


def check_qr_signature(where, text, key_id, independent):
    pub = os.path.join(work, "station.pub")
    r = run(verify, "--qr", text, "--pub", pub)
    if r.returncode != 0 or not r.stdout.startswith(f"GOOD SIGNATURE key {key_id}\n"):
        fail(f"{where}: kt42r-verify --qr: exit {r.returncode}: {r.stdout}{r.stderr}read: {text!r}")
    r = run(verify, "--qr", forged(text), "--pub", pub)
    if r.returncode != 1 or r.stdout != "BAD SIGNATURE\n":
        fail(f"{where}: kt42r-verify --qr with a changed character: exit {r.returncode}: {r.stdout}")
    if not independent:
        return
    public_key = base64.b64decode(open(pub).read().split("\n")[1])[10:42]
    if not openssl_verifies(text, public_key):
        fail(f"{where}: openssl does not verify the QR text's signature")
    if openssl_verifies(forged(text), public_key):
        fail(f"{where}: openssl verifies a changed QR text")


def machine_text(data):
    """A text from a machine as every output shows it: printable ASCII and
    valid UTF-8 as they are, a backslash doubled, any other byte \\xHH."""
    out, i = [], 0
    while i < len(data):
        c = data[i]
        if c == 0x5C:
            out.append("\\\\")
            i += 1
            continue
        if 0x20 <= c < 0x7F:
            out.append(chr(c))
            i += 1
            continue
        for n in (2, 3, 4):
            try:
                if c >= 0x80:
                    out.append(data[i:i + n].decode("utf-8"))
                    i += n
                    break
            except UnicodeDecodeError:
                pass
        else:
            out.append("\\x%02x" % c)
            i += 1
    return "".join(out)


def check_document(pdf, settings, pages, paper, key_id=None):
    r = run("qpdf", "--check", pdf)
    if r.returncode != 0:
        fail(f"qpdf --check {pdf}: {r.stdout}{r.stderr}")
    fonts = run("pdffonts", pdf).stdout.splitlines()[2:]
    if not fonts or any(" yes " not in line for line in fonts):
        fail(f"{pdf}: a font is not embedded:\n" + "\n".join(fonts))
    info = run("pdfinfo", pdf).stdout
    if not re.search(rf"^Pages: +{pages + 1}$", info, re.M):
        fail(f"{pdf}: not {pages} certificate pages and one summary page:\n{info}")
    if paper not in info:
        fail(f"{pdf}: page size is not {paper}")
    records = stored_records("QE08")
    seen = [check_page(pdf, p, records, settings, key_id) for p in range(1, pages + 1)]
    summary = page_text(pdf, pages + 1)
    counts = {word: sum(1 for s in seen if s and s[1] == word) for word in ("PASS", "FAIL")}
    want = {"Drives": str(pages), **{k: str(v) for k, v in counts.items()}}
    ranges = field(summary, "From log records")
    for label, value in want.items():
        if field(summary, label) != value:
            fail(f"{pdf}: summary {label} reads {field(summary, label)!r}, the pages give {value}")
    numbers = sorted(s[0] for s in seen if s)
    if ranges != "2-4, 6-8" or numbers != [2, 3, 4, 6, 7, 8]:
        fail(f"{pdf}: summary records {ranges!r}, pages {numbers}")


def check_lot_page(pdf, page, fields, checked):
    """The lot's page: its fields, and the row of the sampled drive's check
    (serial, verifier, when, method, result)."""
    text = page_text(pdf, page)
    for label, value in fields.items():
        if field(text, label) != value:
            fail(f"{pdf} lot page: {label} reads {field(text, label)!r}, not {value!r}")
    if not re.search(r"^ *" + r" +".join(re.escape(v) for v in checked) + r" *$", text, re.M):
        fail(f"{pdf} lot page: no row of {checked[0]}'s check:\n{text}")


def write_png(path, width, height, deep=False, damaged=False):
    """8-bit RGB, or 16-bit RGBA (deep); damaged: a broken deflate stream
    behind correct chunk CRCs."""
    pixel = bytes([0, 40, 0, 80, 0, 160, 255, 255]) if deep else bytes([40, 80, 160])
    raw = b"".join(b"\0" + pixel * width for _ in range(height))
    data = zlib.compress(raw)
    if damaged:
        data = data[:2] + bytes(b ^ 0x5A for b in data[2:40]) + data[40:]
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, 16 if deep else 8, 6 if deep else 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data) + chunk(b"IEND", b""))


def refused(name, want_message, *extra):
    out = os.path.join(scratch, name)
    r = run(report, "--workdir", work, "--from", "2023-12-31", "--to", "2024-03-06", "--now", NOW,
            "--format", "certificate", "--output", out, *extra)
    if r.returncode == 0 or want_message not in r.stderr:
        fail(f"{name}: exit {r.returncode}, message {r.stderr!r}, wanted {want_message!r}")
    if os.path.exists(out):
        fail(f"{name}: an output file was written")


def main():
    global report, make_workdir, scratch, verify, work, VERSION
    report, make_workdir, scratch, verify = sys.argv[1:5]
    for tool in ("qpdf", "pdftotext", "pdffonts", "pdfinfo", "pdftoppm", "zbarimg", "openssl"):
        if shutil.which(tool) is None:
            sys.exit(f"missing {tool} (scripts/deps.sh installs it)")
    # The program's own answer names the version every page must carry.
    version_line = run(report, "--version").stdout.strip()
    if not re.fullmatch(r"kt42r-report \d+(\.\d+)+", version_line):
        sys.exit(f"kt42r-report --version answers {version_line!r}")
    VERSION = version_line.split()[1]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    work = os.path.join(scratch, "work")
    if subprocess.run([make_workdir, work]).returncode != 0:
        sys.exit("cannot write the workdir")

    # No settings at all: every field that nobody gave reads "not recorded".
    nothing = {label: "not recorded" for label in
               ["Organisation", "Location", "Station", "Operator (sanitized by)", "Operator's title",
                "Operator's contact", "Verifier (validated by)", "Verifier's title", "Verifier's contact",
                "Customer (media source)", "Lot / order", "Asset tag"]}
    check_document(make_certificates("plain.pdf"), nothing, 6, "595.276 x 841.89 pts (A4)")

    # The settings file with a logo, on Letter paper, one value from the command line.
    write_png(os.path.join(work, "logo.png"), 120, 40)
    with open(os.path.join(work, "kt42r-certificate.conf"), "wb") as f:
        f.write(b"# bench 2\r\norganisation = ACME Recycling\r\nstation = Bench 2\r\noperator = Jane Doe\r\n"
                b"verifier = Sam Roe\r\ncustomer = M\xc3\xbcller AG\r\norder = PO-4711\r\n"
                b"operator_title = Erasure technician\r\noperator_contact = jane@example.org\r\n"
                b"verifier_title = Quality lead\r\nverifier_contact = +49 421 555\r\n"
                b"destination = Resale (reuse)\r\nlocation = Hall 3\r\npaper = Letter\r\nlogo = logo.png\r\n")
    given = {"Organisation": "ACME Recycling", "Station": "Bench 2", "Operator (sanitized by)": "Jane Doe",
             "Operator's title": "Erasure technician", "Operator's contact": "jane@example.org",
             "Verifier (validated by)": "Sam Roe", "Verifier's title": "Quality lead",
             "Verifier's contact": "+49 421 555", "Customer (media source)": "M\u00fcller AG",
             "Lot / order": "PO-4711", "Location": "Hall 3 (east)", "Media type": "HDD (given for this set)"}
    letter = make_certificates("letter.pdf", "--cert", "location=Hall 3 (east)", "--cert", "media=HDD")
    check_document(letter, given, 6, "612 x 792 pts (letter)")
    images = run("pdfimages", "-list", letter).stdout.splitlines()[2:]
    if len(images) != 7 or any(" 120    40 " not in line for line in images):
        fail("letter.pdf: the logo is not on every page:\n" + "\n".join(images))

    # Every text setting at its longest (200 bytes) on the shorter Letter
    # page: the values wrap and the type shrinks, every field is still there
    # and no text runs into a QR code (each one still decodes).
    long_value = ("Lorem ipsum dolor sit amet consectetur " * 6)[:200]
    with open(os.path.join(work, "kt42r-certificate.conf"), "w") as f:
        f.write("paper = Letter\n" + "".join(f"{key} = {(key + ' ' + long_value)[:200]}\n" for key in
                ("organisation", "location", "station", "operator", "operator_title", "operator_contact",
                 "verifier", "verifier_title", "verifier_contact", "customer", "order", "destination")))
    check_document(make_certificates("long.pdf"), {}, 6, "612 x 792 pts (letter)")

    # Signed: the station key is made on first use; its id is on every page and
    # in every QR code, and minisign accepts the signature beside the PDF.
    signed = make_certificates("signed.pdf", "--sign")
    first_line = open(os.path.join(work, "station.pub")).readline()
    key_id = first_line.split()[-1] if "minisign public key" in first_line else "?"
    check_document(signed, {}, 6, "612 x 792 pts (letter)", key_id)
    if shutil.which("minisign"):
        r = run("minisign", "-Vm", signed, "-p", os.path.join(work, "station.pub"))
        if r.returncode != 0 or "format:certificate" not in r.stdout or "records:6" not in r.stdout:
            fail(f"minisign -V signed.pdf: exit {r.returncode}: {r.stdout}{r.stderr}")
    else:
        fail("missing minisign (scripts/deps.sh installs it)")

    refused("unknown_key.pdf", "--cert unknown setting \"colour\"", "--machine", "QE08", "--cert", "colour=red")
    refused("bad_media.pdf", "--cert media: HDD, SSD, SSHD or unknown", "--machine", "QE08", "--cert", "media=tape")
    refused("same_person.pdf", "the verifier must be another person than the operator", "--machine", "QE08",
            "--cert", "operator=Sam Roe", "--cert", "verifier=sam roe")
    refused("duplicator.pdf", "certificates are made for erasers only", "--machine", "QX01")
    with open(os.path.join(work, "kt42r-certificate.conf"), "wb") as f:
        f.write(b"# bench 2\r\norganisation = ACME\r\npaper = A3\r\n")
    refused("bad_paper.pdf", "line 3: paper: A4 or Letter", "--machine", "QE08")
    with open(os.path.join(work, "kt42r-certificate.conf"), "wb") as f:
        f.write(b"logo = notes.txt\n")
    with open(os.path.join(work, "notes.txt"), "wb") as f:
        f.write(b"not a picture")
    refused("bad_logo.pdf", "not a PNG or JPEG picture", "--machine", "QE08")
    # Logos are outside bytes: too big or damaged ones are refused with a
    # message (never a crash); a 16-bit PNG with alpha is drawn.
    for name, size, kw in (("huge.png", (5000, 1), {}), ("damaged.png", (120, 40), {"damaged": True})):
        write_png(os.path.join(work, name), *size, **kw)
        with open(os.path.join(work, "kt42r-certificate.conf"), "wb") as f:
            f.write(b"logo = " + name.encode() + b"\n")
        refused("refused_" + name + ".pdf", "not a PNG picture that can be read, or over 4096 x 4096 pixels",
                "--machine", "QE08")
    write_png(os.path.join(work, "deep.png"), 60, 20, deep=True)
    with open(os.path.join(work, "kt42r-certificate.conf"), "wb") as f:
        f.write(b"logo = deep.png\n")
    deep = make_certificates("deep.pdf")
    images = run("pdfimages", "-list", deep).stdout.splitlines()[2:]
    if len(images) != 7 or any(" 60    20 " not in line or " rgb " not in line for line in images):
        fail("deep.pdf: the 16-bit logo is not drawn on every page:\n" + "\n".join(images))

    # A set longer than one part (libharu draws a few hundred sheets at a time
    # and the parts are joined): 400 more PASS drives of record 2's kind.
    with open(os.path.join(work, "kt42r-certificate.conf"), "wb") as f:
        f.write(b"")
    log_path = os.path.join(work, "DATABASE", "QE08.KT42R.LOGDATA")
    records = stored_records("QE08")
    with open(log_path, "ab") as f:
        for i in range(400):
            serial = b"BULK%05d" % i
            f.write(struct.pack(">I", 100 + i) + records[2][4:96] + serial.ljust(20, b" ") + records[2][116:])
    big = make_certificates("big.pdf")
    r = run("qpdf", "--check", big)
    if r.returncode != 0:
        fail(f"qpdf --check big.pdf: {r.stdout}{r.stderr}")
    info = run("pdfinfo", big).stdout
    sheets = int(re.search(r"^Pages: +(\d+)$", info, re.M).group(1)) if "Pages:" in info else 0
    records = stored_records("QE08")
    for page in (1, 200, 201, 406):
        check_page(big, page, records, {}, None)
    summary = page_text(big, 407)
    if sheets <= 406 or field(summary, "Drives") != "406" or f"Page {sheets} of {sheets}" not in page_text(big, sheets):
        fail(f"big.pdf: {sheets} pages, summary drives {field(summary, 'Drives')!r}")

    # One lot's set from the station's intake, its files written here in their
    # documented form: pages for the lot's drives alone, each with its customer,
    # lot, asset tag and media type, then the summary and the lot's page.
    salt = "0123456789abcdef0123456789abcdef"
    with open(os.path.join(work, "kt42r-intake.csv"), "wb") as f:
        f.write(b"serial,customer,lot,asset_tag,media,destination\r\n"
                b"JR100201,M\xc3\xbcller AG,LOT-7,A-0001,HDD,Return to customer\r\n"
                b"JR100202,M\xc3\xbcller AG,LOT-7,A-0002,,Return to customer\r\n"
                b"JR100206,M\xc3\xbcller AG,LOT-7,A-0006,HDD,\r\n"
                b"JR100203,Other,LOT-8,B-1,,\r\n")
    with open(os.path.join(work, "kt42r-sample.salt"), "wb") as f:
        f.write(salt.encode() + b"\r\n")
    seed = hashlib.sha256((salt + "\nlot-7").encode()).hexdigest()[:16]
    sampled = min(["JR100201", "JR100206"], key=lambda s: hashlib.sha256((seed + "\n" + s).encode()).hexdigest())
    with open(os.path.join(work, "kt42r-verifications.csv"), "wb") as f:
        f.write(b"lot,serial,verifier,method,result,when\r\nLOT-7," + sampled.encode() +
                b",Sam Roe,read back 1% of sectors,PASS,2024-03-08T10:00:00Z\r\n")
    lot_pdf = make_certificates("lot.pdf", "--lot", "lot-7")
    info = run("pdfinfo", lot_pdf).stdout
    if not re.search(r"^Pages: +5$", info, re.M):
        fail(f"lot.pdf: not 3 certificate pages, the summary and the lot's page:\n{info}")
    records = stored_records("QE08")
    check = "PASS: checked by Sam Roe on 2024-03-08T10:00:00Z (read back 1% of sectors)"
    want_pages = {"JR100201": ("A-0001", "HDD (given at intake)", "Return to customer"),
                  "JR100202": ("A-0002", "HDD (from the model text)", "Re-sanitize or destroy (the erasure did not pass)"),
                  "JR100206": ("A-0006", "HDD (given at intake)", "not recorded")}
    for page in (1, 2, 3):
        text = page_text(lot_pdf, page)
        serial = field(text, "Serial number")
        check_page(lot_pdf, page, records, {"Customer (media source)": "M\u00fcller AG", "Lot / order": "LOT-7"}, None)
        asset, media, destination = want_pages.pop(serial, (None, None, None))
        got = (field(text, "Asset tag"), field(text, "Media type"), field(text, "Destination"))
        if got != (asset, media, destination):
            fail(f"lot.pdf page {page} ({serial}): asset, media, destination {got}, not {(asset, media, destination)}")
        want_check = check if serial == sampled else "not in a verification sample"
        if field(text, "Sample check") != want_check:
            fail(f"lot.pdf page {page} ({serial}): sample check {field(text, 'Sample check')!r}, not {want_check!r}")
    if want_pages:
        fail(f"lot.pdf: no pages for {sorted(want_pages)}")
    if field(page_text(lot_pdf, 4), "Drives") != "3":
        fail("lot.pdf: the summary does not count the lot's 3 drives")
    check_lot_page(lot_pdf, 5, {"Lot": "LOT-7", "Customer": "M\u00fcller AG", "Drives of the lot": "3",
                                 "Lot PASS": "2", "Lot FAIL": "1", "Not erased yet": "0",
                                 "Sample": "1 of 2 PASS drives (5%, at least one)", "Sample seed": seed},
                   (sampled, "Sam Roe", "2024-03-08T10:00:00Z", "read back 1% of sectors", "PASS"))
    refused("no_lot.pdf", "no drive is bound to lot \"LOT-0\"", "--machine", "QE08", "--lot", "LOT-0")

    if failures:
        sys.exit(f"{len(failures)} check(s) failed")
    print("certificates: all checks passed")


if __name__ == "__main__":
    main()
