#!/usr/bin/python3
"""Runs one benchmark driver once at a tiny size, for CTest: a driver that no
longer runs (a request the fake service refuses, a changed command line)
fails the test suite instead of the next measurement. No figure is checked
and no peer tool runs; drivers that need a server get the fake service.

Usage: smoke.py <case> <driver> [program]
  case: crypto, httpserver, rest, concurrency, upload, download, synch,
        transfersynchs, trees or metadata; program: the application, for "synch", and the
        reader's driver, for "metadata".
"""

import base64
import json
import os
import re
import subprocess
import sys
import tempfile
import urllib.request
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
FAKE = os.path.join(ROOT, "tests", "fake", "fake_service.py")
TIMEOUT = 120


def fail(message):
    print("FAIL: " + message, file=sys.stderr)
    sys.exit(1)


def run(args, env=None, expect=0):
    print("+ " + " ".join(args), flush=True)
    done = subprocess.run(args, env=env, timeout=TIMEOUT, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE)
    sys.stdout.write(done.stdout.decode("utf-8", "replace"))
    sys.stderr.write(done.stderr.decode("utf-8", "replace"))
    if done.returncode != expect:
        fail("%s ended with %d" % (os.path.basename(args[0]), done.returncode))
    return done.stdout.decode("utf-8", "replace")


def same(path, data):
    with open(path, "rb") as f:
        if f.read() != data:
            fail(path + " differs from what was served")


class Fake:
    """The fake service on a port the system picks, for the whole case."""

    def __init__(self, world=None):
        args = [sys.executable, FAKE, "--stop-with-stdin"] + (["--world", world] if world else [])
        self.process = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        if not line.startswith("PORT "):
            fail("the fake service did not start")
        self.url = "http://127.0.0.1:%d/" % int(line.split()[1])

    def control(self, name, data):
        request = urllib.request.Request(self.url + "__fake/" + name, json.dumps(data).encode(),
                                         {"Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=30) as answer:
            return json.load(answer)

    # The drivers sign in with the bearer "bench": the fake takes only
    # tokens it issued.
    def issue_bench_token(self):
        self.control("issue", {"access": "bench"})

    def serve(self, document_id, data):
        self.control("file", {"id": document_id, "base64": base64.b64encode(data).decode()})

    def stop(self):
        self.process.stdin.close()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def crypto(driver, work, _):
    env = dict(os.environ, ZALTBENCH_KEY="smoke key")
    data = os.urandom(5000)
    write(work + "/data.bin", data)
    run([driver, "encrypt", work + "/data.bin", work + "/enc"], env)
    run([driver, "decrypt", work + "/enc/data.bin.zlt", work + "/back.bin"], env)
    same(work + "/back.bin", data)


def httpserver(driver, work, _):
    write(work + "/small", b"small body")
    server = subprocess.Popen([driver, "0", work + "/small"], stdout=subprocess.PIPE)
    try:
        line = server.stdout.readline().decode()
        if not line.startswith("listening on "):
            fail("the server did not start")
        url = "http://127.0.0.1:%d/" % int(line.split()[-1])
        with urllib.request.urlopen(url + "small", timeout=30) as answer:
            if answer.read() != b"small body":
                fail("GET /small answered something else")
        body = (b"--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"f\"\r\n\r\n" +
                b"x" * 1000 + b"\r\n--b--\r\n")
        request = urllib.request.Request(url + "upload", body,
                                         {"Content-Type": "multipart/form-data; boundary=b"})
        with urllib.request.urlopen(request, timeout=30) as answer:
            if answer.read() != b"1000":
                fail("POST /upload did not store the file")
    finally:
        server.terminate()
        server.wait(timeout=10)


def rest(driver, work, fake):
    data = os.urandom(70000)
    fake.serve(1, data)
    run([driver, "download", fake.url, work + "/down.bin"])
    same(work + "/down.bin", data)
    run([driver, "upload", fake.url, work + "/down.bin"])


def concurrency(driver, work, fake):
    data = os.urandom(70000)
    fake.serve(1, data)
    run([driver, "latency", fake.url, work + "/big.bin", "5"])
    same(work + "/big.bin", data)
    run([driver, "parallel", fake.url, work + "/a.bin", work + "/b.bin"])
    same(work + "/a.bin", data)
    same(work + "/b.bin", data)


def upload(driver, work, fake):
    # Folder 1 is the driver's own: its contact and its (empty) list of
    # documents are answered as bench/upload/run.sh answers them.
    fake.control("script", {"path": "api/rest/Contact", "count": -1, "answer": {
        "status": 200, "body": {"Result": "OK", "Items": [{"ObjectType": "CONTACT", "ID": 9}]}}})
    fake.control("script", {"path": "api/rest/Document", "method": "GET", "count": -1,
                            "answer": {"status": 200, "body": {"Result": "OK", "Items": []}}})
    write(work + "/data/one.bin", os.urandom(3000))
    write(work + "/data/small/a.txt", b"a")
    write(work + "/data/small/b.txt", b"b")
    os.makedirs(work + "/copies")
    run([driver, fake.url, work + "/copies", "-", work + "/data/one.bin", work + "/data/small"])
    run([driver, fake.url, work + "/copies", "smoke key", work + "/data/one.bin"])


def download(driver, work, fake):
    small = {1001: os.urandom(1000), 1002: os.urandom(2000)}
    for document_id, data in small.items():
        fake.serve(document_id, data)
    os.makedirs(work + "/out")
    run([driver, "run", fake.url, work + "/out", "1001", "2", ".bin"])
    for document_id, data in small.items():
        same("%s/out/%d.bin" % (work, document_id), data)
    # Again over the files now there: the driver answers the overwrite
    # question instead of waiting for an answer that never comes.
    small = {1001: os.urandom(1500), 1002: os.urandom(500)}
    for document_id, data in small.items():
        fake.serve(document_id, data)
    run([driver, "run", fake.url, work + "/out", "1001", "2", ".bin"])
    for document_id, data in small.items():
        same("%s/out/%d.bin" % (work, document_id), data)
    plain = os.urandom(3000)
    write(work + "/plain/3.bin", plain)
    container = run([driver, "make-container", work + "/plain/3.bin", "smoke key",
                     work + "/plain"]).strip()
    with open(container, "rb") as f:
        fake.serve(3, f.read())
    run([driver, "run", fake.url, work + "/out", "3", "1", ".bin.zlt", "smoke key"])
    same(work + "/out/3.bin", plain)


def synch(driver, work, fake, program):
    # As bench/synch/run.sh: an upload synch written by the driver, its
    # first run and a run without changes.
    fake.control("store", {
        "projects": [{"ID": 101, "Name": "Bench"}],
        "folders": [{"ID": 1003, "Name": "Up", "ParentID": 0, "ProjectID": 101, "Path": "/Up"}],
        "documents": [], "statuses": [{"ID": 1, "Name": "Draft", "Sequence": 1}],
        "admin": True, "keep": False})
    for i in range(3):
        write("%s/up/folder%d/file%d.bin" % (work, i % 2, i), os.urandom(100 + i))
    env = dict(os.environ, HOME=work + "/home", XDG_DATA_HOME=work + "/data",
               XDG_CONFIG_HOME=work + "/config", XDG_CACHE_HOME=work + "/cache",
               XDG_RUNTIME_DIR=work + "/runtime", QT_QPA_PLATFORM="offscreen")
    for name in ("home", "data", "config", "cache", "runtime"):
        os.makedirs(work + "/" + name, mode=0o700, exist_ok=True)
    config = work + "/data/Tobrin/TobrinTransfer"
    os.makedirs(config)
    run([driver, config + "/TobrinTransfer.conf", fake.url, work + "/up", "1003"])
    run([program, "id", "1"], env)
    run([program, "id", "1"], env)
    with open(config + "/synch_log.txt", encoding="utf-8") as f:
        log = f.read()
    if "No changes detected, nothing synched" not in log or "ERROR |" in log:
        fail("the runs did not go as the bench expects:\n" + log)


def transfersynchs(driver, work, _):
    # As bench/transfersynchs/run.sh, one round of a few files.
    env = dict(os.environ, HOME=work + "/home", XDG_DATA_HOME=work + "/data",
               XDG_CONFIG_HOME=work + "/config")
    for name in ("home", "data", "config"):
        os.makedirs(work + "/" + name, exist_ok=True)
    out = run([driver, work + "/files", "1", "5", "20"], env)
    for n in (5, 20):
        if not re.search(r"^files=%d record=[0-9.]+ once=[0-9.]+ entries_once=[0-9.]+ "
                         r"record_bytes=[1-9][0-9]* state_bytes=[1-9][0-9]* record_per_once="
                         r"[0-9.]+ record_per_entries=[0-9.]+$" % n, out, re.M):
            fail("the driver printed no figures for %d files" % n)


def trees(driver, work, _):
    # As bench/trees/run.sh, with three documents, one with a working copy.
    docs = [{"ObjectType": "DOCUMENT", "ID": 100000 + i, "Name": "Document %d.txt" % i,
             "FolderID": 10, "Description": "d", "Size": 10, "Uploaded": "2020-01-01T00:00:00Z",
             "RevisionNr": 1, "LastRevision": 1, "StatusID": 1} for i in range(3)]
    write(work + "/temp/1/10/Document 0.txt", b"x" * 10)

    def route(path, query, items):
        return {"method": "GET", "path": path, "query": query,
                "body": {"Result": "OK", "Items": items}}
    routes = [
        route("api/rest/Project", "", [{"ObjectType": "PROJECT", "ID": 1, "Name": "Bench",
                                        "NrChildren": 1, "Flags": {"Free": False}}]),
        route("api/rest/Folder", "p=1&nritems=true", [{
            "ObjectType": "FOLDER", "ID": 10, "Name": "Big", "Path": "Big", "Type": "DOCUMENTS",
            "ParentID": 0, "ProjectID": 1, "NrChildren": 0, "NrItems": len(docs),
            "Access": {"VIEW": True, "DOWNLOAD": True}}]),
        route("api/rest/Folder", "p=1&parent=10&nritems=true", []),
        route("api/rest/Document", "f=10", docs),
    ]
    write(work + "/world/bench.json", json.dumps(routes).encode())
    fake = Fake(work + "/world")
    try:
        fake.issue_bench_token()
        out = run([driver, fake.url, "1", "10", work + "/temp"],
                  dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        # bench/trees/run.sh reads the tree's own peak from this line.
        if not re.search(r"^peak memory of the tree alone +[1-9][0-9]* KiB", out, re.M):
            fail("the driver printed no peak memory of the tree alone")
    finally:
        fake.stop()


def sheet(path, rows):
    """A metadata.xlsx of inline strings: the file name and a title per row."""
    def cell(ref, text):
        text = text.replace("&", "&amp;").replace("<", "&lt;")
        return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, text)
    lines = [["file", "Title"]] + [["file%06d.txt" % i, "Title %d" % i] for i in range(rows)]
    data = "".join('<row r="%d">%s%s</row>' % (n + 1, cell("A%d" % (n + 1), a),
                                                cell("B%d" % (n + 1), b))
                   for n, (a, b) in enumerate(lines))
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
    pkg = "http://schemas.openxmlformats.org/package/2006/relationships"
    parts = {
        "[Content_Types].xml":
            '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/'
            'package/2006/content-types"><Default Extension="rels" ContentType="application/'
            'vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" '
            'ContentType="application/xml"/><Override PartName="/xl/workbook.xml" ContentType="'
            'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml"/>'
            '<Override PartName="/xl/worksheets/sheet1.xml" ContentType="application/'
            'vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>',
        "_rels/.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s"><Relationship '
            'Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>'
            % (pkg, rel),
        "xl/workbook.xml":
            '<?xml version="1.0" encoding="UTF-8"?><workbook xmlns="%s" xmlns:r="%s"><sheets>'
            '<sheet name="Sheet1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (main, rel),
        "xl/_rels/workbook.xml.rels":
            '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="%s"><Relationship '
            'Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>'
            % (pkg, rel),
        "xl/worksheets/sheet1.xml":
            '<?xml version="1.0" encoding="UTF-8"?><worksheet xmlns="%s"><sheetData>%s'
            '</sheetData></worksheet>' % (main, data),
    }
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, text in parts.items():
            z.writestr(name, text)


def meta_forms(path):
    """The fake world's answer to the repository links of the folder "Meta"."""
    with open(os.path.join(ROOT, "tests", "fake", "world", "metadata.json"), encoding="utf-8") as f:
        routes = json.load(f)
    body = [r["body"] for r in routes if r["path"] == "api/rest/RepositoryLink" and
            r.get("query", "").startswith("f=1501&")][0]
    write(path, json.dumps(body).encode())


def metadata(driver, work, _, reader):
    # The import reads the forms from a file; each side prints its figures.
    sheet(work + "/metadata.xlsx", 3)
    meta_forms(work + "/forms.json")
    if not run([reader, work + "/metadata.xlsx"]).startswith("work="):
        fail("the reader printed no work= figure")
    out = run([driver, work + "/forms.json", work + "/metadata.xlsx", "3"])
    if not re.search(r"^work=[0-9.]+ work_cpu=[0-9.]+ filled=3$", out, re.M):
        fail("the import printed no work= figure for 3 entries")


CASES = {"crypto": (crypto, False), "httpserver": (httpserver, False), "rest": (rest, True),
         "concurrency": (concurrency, True), "upload": (upload, True),
         "download": (download, True), "synch": (synch, True),
         "transfersynchs": (transfersynchs, False),
         "trees": (trees, False),
         "metadata": (metadata, False)}


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in CASES:
        fail(__doc__)
    case, needs_fake = CASES[sys.argv[1]]
    with tempfile.TemporaryDirectory(prefix="ovt-bench-smoke.") as work:
        # The drivers' own runtime folder: without one Qt makes one in the
        # system's temporary folder and leaves it there.
        runtime = os.path.join(work, "runtime")
        os.mkdir(runtime, 0o700)
        os.environ["XDG_RUNTIME_DIR"] = runtime
        if not needs_fake:
            case(sys.argv[2], work, None, *sys.argv[3:])
            return
        fake = Fake()
        try:
            fake.issue_bench_token()
            case(sys.argv[2], work, fake, *sys.argv[3:])
        finally:
            fake.stop()


if __name__ == "__main__":
    main()
