#!/usr/bin/python3
"""Fake document service for the tests.

Listens on 127.0.0.1 with a port chosen by the system, or the one given with
"--port N", and prints "PORT <n>" as its first line on stdout; with
"--tls CERT KEY" it speaks HTTPS. It runs
until it is stopped (Ctrl-C, SIGTERM); with "--stop-with-stdin", as the tests
start it, it also ends when its standard input closes. Speaks the service's
REST API over HTTP/1.1 with keep-alive and records every request byte for
byte (request line, raw header lines, body), so tests can assert the exact
wire form.

Answers come from, in this order:
  1. a pending multi-factor demand (and the token request that ends it),
  2. scripted answers set through the control API,
  3. "api/rest/...", "api/download/..." and "api/servlet.gupld" answer 401
     without the logon's session cookie or a bearer token it issued,
  4. the routes of tests/fake/world/*.json,
  5. the built-in behaviour below (logon/logoff with a cookie, folder
     creation, upload, downloads, OpenID Connect, version file).

It trusts nothing it didn't issue: the token endpoint takes only its own
authorization codes (each once) and refresh tokens; an upload's metadata
takes the file part named like its "FileName" (each part once, else 400);
downloads of ids it has no content for answer 404.

Control API (JSON in and out, never recorded):
  GET  /__fake/requests   {"requests": [...]} each with method, target,
                          requestLine, headers (latin-1 strings) and
                          body (base64)
  POST /__fake/clear      forget the recorded requests
  POST /__fake/reset      forget requests, scripts, demands and state
  POST /__fake/script     {"path": "api/rest/Project", "query": optional,
                           "method": optional, "count": 1 (-1: always),
                           "answer": {...}} where answer is one of
                           {"status": 500, "body": <json>} or {"text": ".."}
                           or {"base64": ".."} (raw bytes),
                           optionally with "headers": ["Name: value", ...],
                           {"error": "message"},
                           {"slow": {"size": n, "chunk": 1024, "delay": 0.05}},
                           {"large": {"size": n, "boundary": 16384}},
                           {"held": {"size": n, "gate": "name", "after": k}}
                           (k bytes of the pattern byte i % 251, then a
                           wait until the gate is released, then the rest;
                           with "text": ".." instead of "size", that JSON text)
                           {"gzip": {"size": n}} (or "text": ".."): that
                           body gzip-compressed, "Content-Encoding: gzip",
                           {"badgzip": {"size": n}}: "Content-Encoding: gzip"
                           on a body that is no gzip stream,
                           {"stall": {"size": n, "after": k}}: Content-Length
                           n, k bytes, then nothing until the client hangs up,
                           {"short": {"size": n, "after": k}}: Content-Length
                           n, k bytes, then the connection is closed,
                           {"cut": ...}: the same as "short",
                           {"reset": {}}: no answer, the connection is
                           reset (use a count of 2 or more: libcurl sends a
                           request again once on a fresh connection),
                           {"chunked": {"size": n, "chunk": c}}: a 200
                           chunked body of n pattern bytes (n -1: endless,
                           until the client hangs up),
                           {"lengths": {"lengths": [a, b], "size": n}}: a
                           200 answer with one Content-Length line per value
                           and n pattern bytes, then the connection closes,
                           with "names": ["content-length", ..] the
                           spelling of each line (the last for the rest),
                           {"delayed": {"seconds": s, "status": 200,
                           "text": ".."}}: that text after s seconds of
                           silence once the request was read; with
                           "interim": [100, 103] those interim answers
                           first, at once,
                           {"headerline": {"size": n}}: a 200 answer with
                           one header line of n bytes (CRLF included),
                           {"gzipbomb": {"size": n}}: a 200 chunked answer,
                           "Content-Encoding: gzip", whose body decodes to
                           n zero bytes (-1: endless, until the client
                           hangs up) while only a small part of that is
                           sent,
                           {"file": {"path": p, "status": 200}}: the bytes
                           of the local file p
  POST /__fake/holdbody   {"path": "api/servlet.gupld", "method": optional,
                           "after": k, "gate": "name", "count": 1}: the
                          next such request's body is read up to k bytes
                          (all of it when k is absent), then nothing more
                          is read or answered until the gate is released
  POST /__fake/release    {"gate": "name"}: lets every held answer of that
                          gate, now and later, go on
  POST /__fake/hold       {"path": "api/servlet.gupld", "method": optional,
                           "when": "before" or "after", "gate": "name",
                           "skip": 0}: after skip such requests, the next
                          one waits at the gate, "before" the fake takes it
                          or "after" it took it and before it answers; once.
                          A request held "before" whose client went away
                          meanwhile is dropped, nothing of it kept
  GET  /__fake/gates      {"waiting": {"name": n}}: answers held at each gate
  GET  /__fake/connections {"open": n}: client connections now open
  POST /__fake/mfa        {"path": "api/rest/Project", "token": "123456",
                           "message": ".."}: that path answers
                           "Token_Authentication" until the token arrives
  POST /__fake/issue      {"access": "..", "refresh": ".."} or {"code": ".."}:
                          tokens (fresh ones where none is given) or an
                          authorization code the service then counts as
                          issued by it; returns what it issued
  POST /__fake/account    {"user": "..", "password": ".."}: the account
                          that "api/Logon" accepts
  POST /__fake/revoke     ends every session cookie and token given so far:
                          their requests answer 401 until a new sign-in
  POST /__fake/folderaccess {"access": {"ADD": true, ...}}: the rights that
                          folders created from now on come with
  POST /__fake/file       {"id": 501, "base64": ".."}: the bytes that a
                          download of that document or revision id answers
  GET  /__fake/world      what the client made since the reset:
                          {"folders": [created folder objects],
                           "documents": [{"ID", "Name", "FileName",
                           "FolderID", "base64", "metadata": the item sent}]}

"--world DIR" reads the routes from DIR/*.json instead of tests/fake/world
(tests/fake/demo holds a small world to try the program with by hand). A
world file that is an object {"files": {"<document id>": "text", ...}} gives
the content that downloads of those ids send ({"base64": ".."} in place of
the text for bytes); one that is an object
{"newFolderAccess": {"ADD": true, ...}} gives the rights created folders
come with; one that is {"uniqueFolderNames": true} makes the creation of a
folder whose name its parent already holds (in any letter case) answer
"Name already exists", as the service does. A folder list route
"p=P&nritems=true" also answers its other
form "p=P&parent=0&nritems=true", and "p=P&parent=X&nritems=true" also
"p=0&parent=X&nritems=true". Folders the client creates and documents it
uploads stay until a reset: folder lists, "Folder?r=", "Document?f=" and
"Document?r=" answer for them as for the world's own items, and an upload
with a "DocumentID" becomes that document's next revision. Their numbers
start at 90001 and never recur in a later start (see IdSource).
"""

import argparse
import base64
import fcntl
import glob
import gzip
import json
import os
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse
import uuid
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import synch_store  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
VERSION_PATH = "software/vezevovoruzu/Zalt/versions.json"
MAX_HEADER = 64 * 1024


class IdSource:
    """The numbers of the folders and documents the fake makes. Each start
    takes blocks of numbers no other start took, noted in a file of the
    user's state folder ($XDG_STATE_HOME, else ~/.local/state) under a lock,
    so a folder made after a restart never gets the number of one an earlier
    start made (a synch saved against that one would go into it). A reset
    starts again at this start's first block: its numbers are its own."""

    FIRST = 90001
    BLOCK = 1000
    LAST = 2 ** 31 - 1  # the client takes ids up to the largest int

    def __init__(self):
        state = os.environ.get("XDG_STATE_HOME") or os.path.join(
            os.path.expanduser("~"), ".local", "state")
        self.path = os.path.join(state, "ovt-fake-service", "next-id")
        self.blocks = []  # first number of each block this start took
        self.rewind()

    def rewind(self):
        self.block = -1
        self.next = self.end = 0

    def take(self):
        if self.next >= self.end:
            self.block += 1
            if self.block == len(self.blocks):
                self.blocks.append(self.reserve())
            self.next = self.blocks[self.block]
            self.end = self.next + self.BLOCK
        number = self.next
        self.next += 1
        return number

    def reserve(self):
        os.makedirs(os.path.dirname(self.path), mode=0o700, exist_ok=True)
        fd = os.open(self.path, os.O_RDWR | os.O_CREAT, 0o600)
        with os.fdopen(fd, "r+", encoding="ascii") as f:
            fcntl.flock(f, fcntl.LOCK_EX)
            text = f.read().strip()
            first = max(self.FIRST, int(text)) if text.isdigit() else self.FIRST
            if first + self.BLOCK - 1 > self.LAST:
                raise RuntimeError("the fake's numbers are used up: remove " + self.path)
            # A larger number is never shorter: written over the old one, the
            # file is never without a number.
            f.seek(0)
            f.write("%d\n" % (first + self.BLOCK))
            f.flush()
        return first


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


class World:
    """Everything the fake knows; one lock guards it all."""

    def __init__(self, folder=None):
        self.lock = threading.Lock()
        self.routes = []
        self.world_files = {}  # document id -> bytes the world's downloads send
        self.world_folder_access = {}  # rights of created folders after a reset
        self.unique_folder_names = False  # a second folder of a name is refused
        for path in sorted(glob.glob(os.path.join(folder or os.path.join(HERE, "world"), "*.json"))):
            with open(path, "r", encoding="utf-8") as f:
                data = json.load(f)
            if isinstance(data, list):
                self.routes.extend(r for r in data if isinstance(r, dict))
            elif isinstance(data, dict) and isinstance(data.get("files"), dict):
                for key, text in data["files"].items():
                    if isinstance(text, dict):  # {"base64": ".."}: bytes that are no text
                        self.world_files[int(key)] = base64.b64decode(text.get("base64", ""))
                    else:
                        self.world_files[int(key)] = str(text).encode("utf-8")
            elif isinstance(data, dict) and isinstance(data.get("newFolderAccess"), dict):
                self.world_folder_access = dict(data["newFolderAccess"])
            elif isinstance(data, dict) and "uniqueFolderNames" in data:
                self.unique_folder_names = bool(data["uniqueFolderNames"])
        self.ids = IdSource()
        self.routes.extend(folder_list_aliases(self.routes))
        self.world_folders = world_folders(self.routes)  # id -> folder object, for paths
        self.reset()

    def reset(self):
        self.requests = []
        self.scripts = []
        self.holds = []
        self.mfa = None
        self.account = {"user": "ovt-user", "password": "ovt-pass"}
        self.sessions = set()
        self.tokens = set()          # access tokens issued, the only bearers accepted
        self.refresh_tokens = set()  # refresh tokens issued
        self.revoked = set()         # tokens given before a revoke
        self.ids.rewind()
        self.folders = []     # created folders
        self.files = {}       # document id -> bytes of an upload
        self.uploads = []     # (part name, file name, bytes) not yet claimed by metadata
        self.documents = []   # uploaded documents, for /__fake/world
        self.body_holds = []  # requests whose body the fake stops reading
        self.auth_codes = set()  # authorization codes issued, each good once
        self.new_folder_access = dict(self.world_folder_access)  # rights of created folders
        synch_store.reset()

    def new_id(self):
        return self.ids.take()


WORLD = None


def folder_list_aliases(routes):
    """The other spellings of the world's folder lists: the root as parent 0,
    and a folder's subfolders without the project."""
    known = {(r.get("method", "GET"), r.get("path", "").lstrip("/"), r.get("query")) for r in routes}
    aliases = []
    for route in routes:
        if route.get("method", "GET") != "GET" or route.get("path", "").lstrip("/") != "api/rest/Folder":
            continue
        params = urllib.parse.parse_qs(route.get("query") or "", keep_blank_values=True)
        if set(params) == {"p", "nritems"}:
            query = "p=%s&parent=0&nritems=true" % params["p"][0]
        elif set(params) == {"p", "parent", "nritems"} and params["parent"][0] != "0" \
                and params["p"][0] != "0":
            query = "p=0&parent=%s&nritems=true" % params["parent"][0]
        else:
            continue
        if ("GET", "api/rest/Folder", query) not in known:
            known.add(("GET", "api/rest/Folder", query))
            aliases.append(dict(route, query=query))
    return aliases


def world_folders(routes):
    folders = {}
    for route in routes:
        body = route.get("body")
        if route.get("path", "").lstrip("/") != "api/rest/Folder" or not isinstance(body, dict):
            continue
        for item in body.get("Items") or []:
            if isinstance(item, dict) and "ID" in item:
                folders.setdefault(item["ID"], item)
    return folders


class Request:
    def __init__(self, method, target, request_line, header_lines, body):
        self.method = method
        self.target = target
        self.request_line = request_line
        self.header_lines = header_lines
        self.body = body
        path, _, query = target.partition("?")
        if path.startswith("http://") or path.startswith("https://"):
            # absolute form, as sent to a proxy
            path = "/" + path.split("/", 3)[3] if path.count("/") >= 3 else "/"
        self.path = path.lstrip("/")
        self.query = query

    def header(self, name):
        name = name.lower().encode()
        for line in self.header_lines:
            key, _, value = line.partition(b":")
            if key.strip().lower() == name:
                return value.strip().decode("latin-1")
        return None

    def params(self):
        return urllib.parse.parse_qs(self.query, keep_blank_values=True)

    def param(self, key):
        values = self.params().get(key)
        return values[0] if values else None

    def to_json(self):
        return {
            "method": self.method,
            "target": self.target,
            "requestLine": self.request_line.decode("latin-1"),
            "headers": [h.decode("latin-1") for h in self.header_lines],
            "body": base64.b64encode(self.body).decode("ascii"),
        }


class Answer:
    def __init__(self, status=200, body=b"", content_type="application/json; charset=utf-8",
                 headers=None, segments=None, delay=0.0):
        self.status = status
        self.body = body
        self.content_type = content_type
        self.headers = headers or []
        self.segments = segments  # list of byte chunks sent with delay between
        self.delay = delay


def json_answer(value, status=200, headers=None):
    return Answer(status, compact(value).encode("utf-8"), headers=headers)


REASONS = {200: "OK", 201: "Created", 204: "No Content", 302: "Found", 400: "Bad Request",
           401: "Unauthorized", 403: "Forbidden", 404: "Not Found", 407: "Proxy Authentication Required",
           500: "Internal Server Error", 503: "Service Unavailable"}


class Handler(socketserver.BaseRequestHandler):
    def setup(self):
        self.buffer = b""
        connection_opened(1)

    def finish(self):
        connection_opened(-1)

    def read_more(self):
        data = self.request.recv(65536)
        if not data:
            raise ConnectionError("closed")
        self.buffer += data

    def read_until(self, marker):
        while marker not in self.buffer:
            if len(self.buffer) > MAX_HEADER:
                raise ConnectionError("header too large")
            self.read_more()
        head, _, self.buffer = self.buffer.partition(marker)
        return head

    def read_exact(self, n):
        self.fill(n)
        data, self.buffer = self.buffer[:n], self.buffer[n:]
        return data

    def fill(self, n):
        """Reads until the buffer holds n bytes, joined once: a large body
        isn't copied again for every piece."""
        chunks, have = [self.buffer], len(self.buffer)
        while have < n:
            data = self.request.recv(min(n - have, 1 << 20))
            if not data:
                raise ConnectionError("closed")
            chunks.append(data)
            have += len(data)
        self.buffer = b"".join(chunks)

    def read_held(self, n, hold):
        """The body, with a wait at the hold's gate once k of its bytes came."""
        after = hold.get("after")
        self.fill(n if after is None else max(0, min(n, int(after))))
        wait_at_gate(str(hold.get("gate", "")))
        return self.read_exact(n)

    def read_chunked(self):
        body = b""
        while True:
            size_line = self.read_until(b"\r\n")
            size = int(size_line.split(b";")[0].strip() or b"0", 16)
            if size == 0:
                self.read_until(b"\r\n")  # trailer end (no trailers expected)
                return body
            body += self.read_exact(size)
            self.read_exact(2)

    def handle(self):
        try:
            while True:
                if not self.buffer:
                    self.read_more()
                if self.buffer[:1] == b"\x16":
                    return  # a TLS handshake: this service speaks plain HTTP only
                head = self.read_until(b"\r\n\r\n")
                lines = head.split(b"\r\n")
                request_line = lines[0]
                header_lines = lines[1:]
                parts = request_line.split(b" ")
                if len(parts) != 3:
                    self.send(Answer(400, b"bad request line", "text/plain"), close=True)
                    return
                method = parts[0].decode("latin-1")
                target = parts[1].decode("latin-1")
                req = Request(method, target, request_line, header_lines, b"")
                if (req.header("Expect") or "").lower() == "100-continue":
                    self.request.sendall(b"HTTP/1.1 100 Continue\r\n\r\n")
                hold = take_body_hold(req)
                if (req.header("Transfer-Encoding") or "").lower() == "chunked":
                    req.body = self.read_chunked()
                elif hold is not None:
                    req.body = self.read_held(int(req.header("Content-Length") or "0"), hold)
                else:
                    req.body = self.read_exact(int(req.header("Content-Length") or "0"))
                close = (req.header("Connection") or "").lower() == "close"
                if req.path.startswith("__fake/"):
                    answer = control(req)
                else:
                    with WORLD.lock:
                        WORLD.requests.append(req)
                    answer = respond(req, self.request)
                self.send(answer, close)
                if close:
                    return
        except (ConnectionError, OSError, ValueError):
            return

    def send(self, answer, close=False):
        if getattr(answer, "reset", False):
            reset_connection(self.request)
            return
        if getattr(answer, "custom", None) is not None:
            answer.custom(self, close)  # the request engine's switches, below
            return
        total = sum(len(s) for s in answer.segments) if answer.segments is not None else len(answer.body)
        total = getattr(answer, "length", total)
        head = "HTTP/1.1 %d %s\r\n" % (answer.status, REASONS.get(answer.status, "Status"))
        head += "Content-Type: %s\r\n" % answer.content_type
        head += "Content-Length: %d\r\n" % total
        for line in answer.headers:
            head += line + "\r\n"
        if close:
            head += "Connection: close\r\n"
        head += "\r\n"
        if answer.segments is None:
            # one write: a head and body sent apart wait out the peer's delayed ACK
            self.request.sendall(head.encode("latin-1") + answer.body)
            return
        self.request.sendall(head.encode("latin-1"))
        for i, segment in enumerate(answer.segments):
            if i > 0 and answer.delay > 0:
                time.sleep(answer.delay)
            if i == 1 and getattr(answer, "gate", None):
                wait_at_gate(answer.gate)
            self.request.sendall(segment)
        end = getattr(answer, "end", None)
        if end == "stall":
            # nothing more until the client gives up and hangs up
            while self.request.recv(65536):
                pass
        if end is not None:
            raise ConnectionError(end)


# ---------------------------------------------------------------- control API

def control(req):
    name = req.path[len("__fake/"):]
    try:
        data = json.loads(req.body.decode("utf-8")) if req.body else {}
    except ValueError:
        return json_answer({"error": "bad json"}, 400)
    if name in GATE_CONTROLS:
        return GATE_CONTROLS[name](data)
    with WORLD.lock:
        if name == "requests":
            return json_answer({"requests": [r.to_json() for r in WORLD.requests]})
        if name == "clear":
            WORLD.requests = []
            return json_answer({"ok": True})
        if name == "reset":
            WORLD.reset()
            reset_gates()
            return json_answer({"ok": True})
        if name == "holdbody":
            hold = dict(data)
            hold["path"] = hold.get("path", "").lstrip("/")
            hold.setdefault("count", 1)
            gate_named(str(hold.get("gate", "")))
            WORLD.body_holds.append(hold)
            return json_answer({"ok": True})
        if name == "script":
            script = dict(data)
            script["path"] = script.get("path", "").lstrip("/")
            script.setdefault("count", 1)
            WORLD.scripts.append(script)
            return json_answer({"ok": True})
        if name == "hold":
            hold = {"path": data.get("path", "").lstrip("/"), "method": data.get("method"),
                    "when": data.get("when", "before"), "gate": str(data.get("gate", "")),
                    "skip": int(data.get("skip", 0))}
            if hold["when"] not in ("before", "after"):
                return json_answer({"error": "when is before or after"}, 400)
            gate_named(hold["gate"])
            WORLD.holds.append(hold)
            return json_answer({"ok": True})
        if name == "mfa":
            WORLD.mfa = {"path": data.get("path", "").lstrip("/"), "token": data.get("token", ""),
                         "message": data.get("message", "Please enter the token sent to you.")}
            return json_answer({"ok": True})
        if name.startswith("store"):
            return synch_store.control(name, data, json_answer)
        if name == "file":
            WORLD.files[int(data.get("id", 0))] = base64.b64decode(data.get("base64", ""))
            return json_answer({"ok": True})
        if name == "folderaccess":
            WORLD.new_folder_access = dict(data.get("access", {}))
            return json_answer({"ok": True})
        if name == "world":
            return json_answer(world_made())
        if name == "revoke":
            WORLD.revoked |= WORLD.tokens
            WORLD.sessions = set()
            return json_answer({"ok": True})
        if name == "issue":
            return json_answer(issue_tokens(data))
        if name == "account":
            WORLD.account = {"user": data.get("user", ""), "password": data.get("password", "")}
            return json_answer({"ok": True})
    return json_answer({"error": "unknown control " + name}, 404)


def record_document(doc_id, item, folder_id):
    """Called with WORLD.lock held, after an upload's metadata arrived."""
    WORLD.documents.append({"ID": doc_id, "Name": item.get("Name", ""),
                            "FileName": item.get("FileName", ""), "FolderID": folder_id,
                            "metadata": item, "uploaded": time.strftime("%Y-%m-%dT%H:%M:%SZ",
                                                                        time.gmtime())})


# ----------------------------------------------- what the client made, as items

def revisions_of(doc_id):
    """The uploads that made or revised document doc_id, oldest first."""
    made = [d for d in WORLD.documents if d["ID"] == doc_id and not d["metadata"].get("DocumentID")]
    return made + [d for d in WORLD.documents if d["metadata"].get("DocumentID") == doc_id]


def revised(item):
    """A world or made document item as its latest upload left it."""
    uploads = revisions_of(item.get("ID"))
    if not uploads:
        return item
    own = uploads[0]["ID"] == item.get("ID") and not uploads[0]["metadata"].get("DocumentID")
    n = len(uploads) + (0 if own else int(item.get("NrRevisions") or 0))
    latest = uploads[-1]
    item = dict(item)
    item.update({"Description": latest["metadata"].get("Description", item.get("Description", "")),
                 "StatusID": latest["metadata"].get("StatusID", item.get("StatusID", 0)),
                 "RevisionID": latest["ID"], "RevisionNr": n, "LastRevision": n, "NrRevisions": n,
                 "Size": len(WORLD.files.get(latest["ID"], b"")), "Uploaded": latest["uploaded"]})
    return item


def made_document(doc):
    first = {"ObjectType": "DOCUMENT", "ID": doc["ID"], "Name": doc["Name"], "FolderID": doc["FolderID"],
             "AuthorID": 701, "CheckedOutByID": 0, "CheckedOutOn": ""}
    item = revised(first)
    item["RevisionName"] = chr(ord("A") + (item["RevisionNr"] - 1) % 26)
    return item


def made_documents(folder_id):
    return [made_document(d) for d in WORLD.documents
            if d["FolderID"] == folder_id and not d["metadata"].get("DocumentID")]


def with_revisions(item):
    """A document item with its "Revisions", the world's own and the uploaded ones."""
    item = dict(item)
    revisions = list(item.get("Revisions") or [])
    for upload in revisions_of(item["ID"]):
        revisions.append({"ObjectType": "REVISION", "ID": upload["ID"], "Name": item["Name"],
                          "RevisionNr": len(revisions) + 1, "RevisionID": upload["ID"],
                          "RevisionName": chr(ord("A") + len(revisions) % 26),
                          "Size": len(WORLD.files.get(upload["ID"], b"")),
                          "Uploaded": upload["uploaded"], "FolderID": item.get("FolderID", 0)})
    for i, revision in enumerate(revisions):
        revision = dict(revision, LastRevision=len(revisions), IsLastRevision=i == len(revisions) - 1)
        revisions[i] = revision
    item["Revisions"] = revisions
    return item


def with_made_items(req, body):
    """A world route's answer with what the client made added to it."""
    if req.method != "GET" or not isinstance(body, dict) or not isinstance(body.get("Items"), list):
        return body
    body = dict(body)
    if req.path == "api/rest/Folder" and req.param("r") is None:
        body["Items"] = body["Items"] + created_folders(req)
    elif req.path == "api/rest/Document" and req.param("f") is not None:
        body["Items"] = [revised(i) if isinstance(i, dict) else i for i in body["Items"]] \
            + made_documents(int(req.param("f")))
    elif req.path == "api/rest/Document" and req.param("r") is not None:
        body["Items"] = [with_revisions(revised(i)) if isinstance(i, dict) and revisions_of(i.get("ID"))
                         else i for i in body["Items"]]
    return body


def made_lookup(req):
    """Answers for what the client made that the world has no route for; or None."""
    if req.method != "GET":
        return None
    key = req.param("r")
    if req.path == "api/rest/Folder" and key is not None and req.param("a") is None:
        found = [counted(f) for f in WORLD.folders if str(f["ID"]) == key]
        return json_answer({"Result": "OK", "Items": found}) if found else None
    if req.path == "api/rest/Document" and req.param("f") is not None:
        try:
            folder_id = int(req.param("f"))
        except ValueError:
            return None
        if any(f["ID"] == folder_id for f in WORLD.folders) or made_documents(folder_id):
            return json_answer({"Result": "OK", "Items": made_documents(folder_id)})
        return None
    if req.path == "api/rest/Document" and key is not None:
        found = [d for d in WORLD.documents if str(d["ID"]) == key and not d["metadata"].get("DocumentID")]
        if found:
            return json_answer({"Result": "OK", "Items": [with_revisions(made_document(found[0]))]})
    return None


def folder_path(parent_id, name):
    parent = WORLD.world_folders.get(parent_id) or next(
        (f for f in WORLD.folders if f["ID"] == parent_id), None)
    if parent is None or not parent.get("Path"):
        return name
    return parent["Path"] + "/" + name


def world_made():
    """Called with WORLD.lock held."""
    documents = []
    for doc in WORLD.documents:
        entry = dict(doc)
        entry["base64"] = base64.b64encode(WORLD.files.get(doc["ID"], b"")).decode("ascii")
        documents.append(entry)
    return {"folders": list(WORLD.folders), "documents": documents}


# ------------------------------------------------------------------- answers

def scripted(script):
    ans = script.get("answer", {})
    engine = engine_answer(ans)
    if engine is not None:
        return engine
    if "held" in ans:
        return held_answer(ans["held"])
    if "cut" in ans:
        return fault_answer("short", ans["cut"])
    if "reset" in ans:
        return reset_answer()
    if "slow" in ans:
        spec = ans["slow"]
        size, chunk = int(spec.get("size", 1 << 20)), max(1, int(spec.get("chunk", 1024)))
        data = bytes((i % 251) for i in range(size))
        return Answer(200, content_type="application/octet-stream",
                      segments=[data[i:i + chunk] for i in range(0, size, chunk)],
                      delay=float(spec.get("delay", 0.05)))
    if "large" in ans:
        spec = ans["large"]
        size, boundary = int(spec.get("size", 65536)), spec.get("boundary")
        data = bytearray(b"a" * size)
        if boundary is not None:
            # a three-byte character whose bytes fall on both sides of the boundary
            b = int(boundary)
            data[b - 1:b + 2] = "\u20ac".encode("utf-8")
        data = bytes(data[:size])
        # send in 16 KiB pieces with a pause, so the reader sees them apart
        step = 16384
        return Answer(200, content_type="text/plain; charset=utf-8",
                      segments=[data[i:i + step] for i in range(0, len(data), step)], delay=0.1)
    for kind in ("gzip", "badgzip", "stall", "short"):
        if kind in ans:
            return fault_answer(kind, ans[kind])
    if "error" in ans:
        return json_answer({"Result": "ERROR", "Message": ans["error"]}, int(ans.get("status", 200)))
    status = int(ans.get("status", 200))
    headers = [str(h) for h in ans.get("headers", [])]
    if "base64" in ans:
        # bytes of the test's own, as they are: not JSON, not UTF-8, cut short
        return Answer(status, base64.b64decode(ans["base64"]), "application/json; charset=utf-8",
                      headers=headers)
    if "text" in ans:
        return Answer(status, ans["text"].encode("utf-8"), "text/plain; charset=utf-8", headers=headers)
    return json_answer(ans.get("body", {}), status, headers=headers)


def pattern(size):
    return bytes((i % 251) for i in range(size))


def fault_answer(kind, spec):
    data = spec["text"].encode("utf-8") if "text" in spec else pattern(int(spec.get("size", 65536)))
    if kind == "gzip":
        return Answer(200, gzip.compress(data), "application/octet-stream",
                      headers=["Content-Encoding: gzip"])
    if kind == "badgzip":
        # a gzip header, then bytes that are no deflate stream
        return Answer(200, b"\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03" + b"\xff" * 64 + data[:64],
                      "application/octet-stream", headers=["Content-Encoding: gzip"])
    after = max(0, min(len(data), int(spec.get("after", len(data) // 2))))
    answer = Answer(200, content_type="application/octet-stream", segments=[data[:after]])
    answer.length = len(data)
    answer.end = kind  # "stall" or "short"
    return answer


def take_script(req):
    with WORLD.lock:
        for script in WORLD.scripts:
            if script["path"] != req.path:
                continue
            if "query" in script and script["query"] != req.query:
                continue
            if "method" in script and script["method"] != req.method:
                continue
            if script["count"] > 0:
                script["count"] -= 1
                if script["count"] == 0:
                    WORLD.scripts.remove(script)
            return script
    return None


def take_body_hold(req):
    with WORLD.lock:
        for hold in WORLD.body_holds:
            if hold["path"] != req.path or hold.get("method", req.method) != req.method:
                continue
            hold["count"] -= 1
            if hold["count"] == 0:
                WORLD.body_holds.remove(hold)
            return hold
    return None


def world_route(req):
    for route in WORLD.routes:
        if route.get("method", "GET") != req.method or route.get("path", "").lstrip("/") != req.path:
            continue
        if "query" in route and route["query"] != req.query:
            continue
        return route
    return None


def issue_tokens(data):
    """Called with WORLD.lock held. Makes the given authorization code, or
    the given access and refresh tokens (fresh ones where none is given),
    issued."""
    if data.get("code") is not None:
        WORLD.auth_codes.add(str(data["code"]))
        return {"code": str(data["code"])}
    access = str(data.get("access") or "at-" + uuid.uuid4().hex)
    refresh = str(data.get("refresh") or "rt-" + uuid.uuid4().hex)
    WORLD.tokens.add(access)
    WORLD.refresh_tokens.add(refresh)
    return {"access_token": access, "refresh_token": refresh}


def authenticated(req):
    auth = req.header("Authorization") or ""
    if auth.startswith("Bearer "):
        token = auth[len("Bearer "):].strip()
        return token in WORLD.tokens and token not in WORLD.revoked
    cookie = req.header("Cookie") or ""
    for part in cookie.split(";"):
        key, _, value = part.strip().partition("=")
        if key == "OVTSESSION" and value in WORLD.sessions:
            return True
    return False


def respond(req, sock=None):
    with WORLD.lock:
        if req.path == "api/rest/User" and req.param("a") == "TOKEN_AUTHENTICATE":
            if WORLD.mfa is not None and req.param("token") == WORLD.mfa["token"]:
                WORLD.mfa = None
                return json_answer({"Result": "OK", "Message": "Token accepted"})
            return json_answer({"Result": "ERROR", "Message": "Invalid token"})
        if WORLD.mfa is not None and WORLD.mfa["path"] == req.path:
            return json_answer({"Result": "Token_Authentication", "Message": WORLD.mfa["message"]})

    script = take_script(req)
    if script is not None:
        return scripted(script)

    before, after = take_hold(req, "before"), take_hold(req, "after")
    if before is not None:
        wait_at_gate(before)
        if sock is not None and peer_gone(sock):
            raise ConnectionError("client gone while held")
    answer = taken(req)
    if after is not None:
        wait_at_gate(after)
    return answer


def take_hold(req, when):
    """The gate the request waits at, at that moment; or None. Each hold once."""
    with WORLD.lock:
        for hold in WORLD.holds:
            if hold["when"] == when and hold["path"] == req.path \
                    and hold["method"] in (None, req.method):
                if hold["skip"] > 0:
                    hold["skip"] -= 1
                    return None
                WORLD.holds.remove(hold)
                return hold["gate"]
    return None


def peer_gone(sock):
    """Whether the client closed its end: readable with nothing to read."""
    try:
        readable, _, _ = select.select([sock], [], [], 0)
        return bool(readable) and sock.recv(1, socket.MSG_PEEK) == b""
    except OSError:
        return True
    except ValueError:
        return False  # a TLS socket peeks no bytes: taken as there


def taken(req):
    with WORLD.lock:
        protected = req.path.startswith("api/rest/") or req.path.startswith("api/download/") \
            or req.path == "api/servlet.gupld"
        if protected and not authenticated(req):
            return json_answer({"Result": "ERROR", "Message": "Not authenticated"}, 401)
        stored = synch_store.respond(req, json_answer, Answer, parse_multipart)
        if stored is not None:
            return stored
        route = world_route(req)
        if route is not None:
            status = int(route.get("status", 200))
            if "text" in route:
                return Answer(status, route["text"].encode("utf-8"), "text/plain; charset=utf-8")
            return json_answer(with_made_items(req, route.get("body", {})), status)
        return builtin(req)


def created_folders(req):
    project, parent = req.param("p"), req.param("parent")
    if project is None:
        return []
    parent = int(parent) if parent is not None else 0
    # A folder's subfolders may be asked without the project (p=0).
    return [counted(f) for f in WORLD.folders if f["ParentID"] == parent and
            (str(f["ProjectID"]) == project or (project == "0" and parent != 0))]


def named_folder(project, parent, name):
    """Whether the parent holds a folder of that name, in any letter case."""
    for folder in list(WORLD.world_folders.values()) + WORLD.folders:
        if folder.get("ParentID") == parent and str(folder.get("Name", "")).lower() == name.lower() \
                and (parent != 0 or folder.get("ProjectID") == project):
            return True
    return False


def counted(folder):
    """A made folder with what it holds now: the client shows no expander on
    a folder whose counts say it is empty."""
    folder = dict(folder)
    folder["NrChildren"] = sum(1 for f in WORLD.folders if f["ParentID"] == folder["ID"])
    folder["NrItems"] = len(made_documents(folder["ID"]))
    return folder


def base_url(req):
    host = req.header("Host") or "127.0.0.1"
    return "http://%s/" % host


def builtin(req):
    """Called with WORLD.lock held."""
    p, m = req.path, req.method
    if p == "api/Logon" and m == "POST":
        try:
            data = json.loads(req.body.decode("utf-8"))
        except ValueError:
            return Answer(400, b"{response: 'Malformed request.'}", "text/plain")
        if data.get("u") == WORLD.account["user"] and data.get("p") == WORLD.account["password"]:
            sid = uuid.uuid4().hex
            WORLD.sessions.add(sid)
            return Answer(200, b"{response: 'Logged on.'}", "text/plain",
                          headers=["Set-Cookie: OVTSESSION=%s; Path=/; HttpOnly" % sid])
        return Answer(401, b"{response: 'Invalid user name or password.'}", "text/plain")
    if p == "api/Logoff":
        return Answer(200, b"{response: 'Logged off.'}", "text/plain",
                      headers=["Set-Cookie: OVTSESSION=; Path=/; Max-Age=0"])
    if p == "api/v2/connect/authmethod":
        return json_answer({"authmethod": "OpenID", "authurl": base_url(req) + "oidc/auth",
                            "discoveryUrl": base_url(req) + "oidc/.well-known/openid-configuration"})
    if p.endswith(".well-known/openid-configuration"):
        return json_answer({"issuer": base_url(req) + "oidc",
                            "authorization_endpoint": base_url(req) + "oidc/auth",
                            "token_endpoint": base_url(req) + "oidc/token"})
    if p == "oidc/token" and m == "POST":
        form = urllib.parse.parse_qs(req.body.decode("utf-8"), keep_blank_values=True)
        grant = (form.get("grant_type") or [""])[0]
        if grant not in ("authorization_code", "refresh_token"):
            return json_answer({"error": "unsupported_grant_type"}, 400)
        if grant == "authorization_code":
            code = (form.get("code") or [""])[0]
            if code not in WORLD.auth_codes:
                return json_answer({"error": "invalid_grant"}, 400)
            WORLD.auth_codes.discard(code)
        elif (form.get("refresh_token") or [""])[0] not in WORLD.refresh_tokens:
            return json_answer({"error": "invalid_grant"}, 400)
        issued = issue_tokens({})
        return json_answer({"access_token": issued["access_token"], "id_token": "id-" + uuid.uuid4().hex,
                            "refresh_token": issued["refresh_token"], "expires_in": 300,
                            "refresh_expires_in": 1800, "token_type": "Bearer"})
    if p == VERSION_PATH:
        return json_answer({"win": "1.9.19", "mac": "1.9.19", "linux": "1.9.19"})

    if not (p.startswith("api/rest/") or p.startswith("api/download/") or p == "api/servlet.gupld"):
        return json_answer({"Result": "ERROR", "Message": "Not found"}, 404)

    if p == "api/rest/Folder" and m == "POST":
        try:
            data = json.loads(req.body.decode("utf-8"))
        except ValueError:
            return json_answer({"Result": "ERROR", "Message": "Malformed folder"}, 400)
        parent = int(req.param("parent") or 0)
        if WORLD.unique_folder_names and named_folder(int(req.param("p") or 0), parent,
                                                      str(data.get("Name", ""))):
            return json_answer({"Result": "ERROR", "Message": "Name already exists"})
        folder = {"ObjectType": "Folder", "ID": WORLD.new_id(), "Name": data.get("Name", ""),
                  "Path": folder_path(parent, data.get("Name", "")),
                  "Type": str(data.get("FolderType", "DOCUMENTS")).lower(), "ParentID": parent,
                  "ProjectID": int(req.param("p") or 0), "NrChildren": 0, "NrItems": 0,
                  "NrRepositoryLinks": 0, "Access": dict(WORLD.new_folder_access)}
        WORLD.folders.append(folder)
        return json_answer({"Result": "OK", "Items": [folder]})
    made = made_lookup(req)
    if made is not None:
        return made
    if p == "api/rest/Folder" and m == "GET" and req.param("a") == "FILTER":
        return Answer(200, b"PK\x03\x04fake-spreadsheet-" + (req.param("r") or "").encode(),
                      "application/vnd.ms-excel")
    if p == "api/rest/Folder" and m == "GET":
        return json_answer({"Result": "OK", "Items": created_folders(req)})
    if p in ("api/rest/FolderAccess", "api/rest/RepositoryLink", "api/rest/Log"):
        # As the service's envelope gives it: "Items" always, empty when
        # there is nothing (a folder without forms).
        return json_answer({"Result": "OK", "Items": []})
    if p == "api/servlet.gupld" and m == "POST":
        part = parse_multipart(req)
        if part is None:
            return json_answer({"Result": "ERROR", "Message": "No file"}, 400)
        WORLD.uploads.append(part)
        return Answer(200, b"<response><file>ok</file></response>", "text/html")
    if p == "api/rest/Document" and m == "POST":
        try:
            data = json.loads(req.body.decode("utf-8"))
            item = data["Items"][0]
        except (ValueError, KeyError, IndexError, TypeError):
            return json_answer({"Result": "ERROR", "Message": "Malformed metadata"}, 400)
        part = claim_upload(WORLD.uploads, item)
        if part is None:
            return json_answer({"Result": "ERROR", "Message": "No uploaded file for this metadata"}, 400)
        doc_id = WORLD.new_id()
        WORLD.files[doc_id] = part[2]
        record_document(doc_id, item, int(req.param("f") or 0))
        # A revision: the document keeps its id and downloads its new content.
        target = item.get("DocumentID") if isinstance(item.get("DocumentID"), int) else 0
        if target and doc_id in WORLD.files:
            WORLD.files[target] = WORLD.files[doc_id]
        return json_answer({"Result": "OK", "Items": [{
            "ObjectType": "Document", "ID": target or doc_id, "RevisionID": doc_id,
            "Name": item.get("Name", ""), "FileName": item.get("FileName", ""),
            "FolderID": int(req.param("f") or 0)}]})
    if p.startswith("api/download/"):
        key = req.param("r") or req.param("revision") or "0"
        try:
            data = WORLD.files.get(int(key), WORLD.world_files.get(int(key)))
        except ValueError:
            data = None
        if data is None:
            return json_answer({"Result": "ERROR", "Message": "No such document"}, 404)
        return Answer(200, data, "application/octet-stream")
    return json_answer({"Result": "ERROR", "Message": "Not found"}, 404)


# ------------------------------------------------------- reset connections

def reset_answer():
    answer = Answer()
    answer.reset = True
    return answer


def reset_connection(sock):
    """Closes the connection with a reset (RST), before any byte of an answer."""
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()
    raise ConnectionError("reset")


# ------------------------------------------- held answers and connections

GATES_LOCK = threading.Lock()
GATES = {}        # name -> {"event": threading.Event, "waiting": n}
OPEN_CONNECTIONS = [0]
GATE_TIMEOUT = 600  # longer than any test runs: only a gate a test never releases opens by itself


def connection_opened(delta):
    with GATES_LOCK:
        OPEN_CONNECTIONS[0] += delta


def gate_named(name):
    with GATES_LOCK:
        return GATES.setdefault(name, {"event": threading.Event(), "waiting": 0})


def wait_at_gate(name):
    gate = gate_named(name)
    with GATES_LOCK:
        gate["waiting"] += 1
    try:
        gate["event"].wait(GATE_TIMEOUT)
    finally:
        with GATES_LOCK:
            gate["waiting"] -= 1


def reset_gates():
    with GATES_LOCK:
        for gate in GATES.values():
            gate["event"].set()
        GATES.clear()


def held_answer(spec):
    if "text" in spec:
        data = spec["text"].encode("utf-8")
        content_type = "application/json; charset=utf-8"
    else:
        data = bytes((i % 251) for i in range(int(spec.get("size", 65536))))
        content_type = "application/octet-stream"
    size = len(data)
    after = max(1, min(size - 1, int(spec.get("after", size // 2))))
    answer = Answer(200, content_type=content_type, segments=[data[:after], data[after:]])
    answer.gate = str(spec.get("gate", ""))
    gate_named(answer.gate)
    return answer


def control_release(data):
    gate_named(str(data.get("gate", "")))["event"].set()
    return json_answer({"ok": True})


def control_gates(_data):
    with GATES_LOCK:
        return json_answer({"waiting": {k: v["waiting"] for k, v in GATES.items()}})


def control_connections(_data):
    with GATES_LOCK:
        return json_answer({"open": OPEN_CONNECTIONS[0] - 1})  # without the asking one


# ------------------------------- answers the request engine bounds or refuses

import select  # noqa: E402
import socket  # noqa: E402

def engine_answer(ans):
    """The "chunked", "lengths" and "delayed" answers; or None."""
    if "chunked" in ans:
        spec = ans["chunked"]
        answer = Answer(200)
        answer.custom = lambda handler, close: send_chunked(
            handler, int(spec.get("size", -1)), max(1, int(spec.get("chunk", 65536))))
        return answer
    if "lengths" in ans:
        spec = ans["lengths"]
        answer = Answer(200)
        answer.custom = lambda handler, close: send_lengths(
            handler, [int(n) for n in spec.get("lengths", [])], int(spec.get("size", 0)),
            [str(n) for n in spec.get("names", [])])
        return answer
    if "delayed" in ans:
        spec = ans["delayed"]
        inner = Answer(int(spec.get("status", 200)), str(spec.get("text", "")).encode("utf-8"),
                       "text/plain; charset=utf-8")
        answer = Answer(200)
        answer.custom = lambda handler, close: send_delayed(
            handler, float(spec.get("seconds", 1)), inner, close,
            [int(n) for n in spec.get("interim", [])])
        return answer
    if "headerline" in ans:
        spec = ans["headerline"]
        answer = Answer(200)
        answer.custom = lambda handler, close: send_header_line(handler, int(spec.get("size", 0)))
        return answer
    if "gzipbomb" in ans:
        spec = ans["gzipbomb"]
        answer = Answer(200)
        answer.custom = lambda handler, close: send_gzip_bomb(handler, int(spec.get("size", -1)))
        return answer
    if "file" in ans:
        spec = ans["file"]
        answer = Answer(int(spec.get("status", 200)))
        answer.custom = lambda handler, close: send_file(handler, str(spec.get("path", "")),
                                                         answer.status, close)
        return answer
    return None


def send_chunked(handler, size, chunk):
    handler.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                            b"Transfer-Encoding: chunked\r\n\r\n")
    piece = pattern(max(251, chunk - chunk % 251))  # whole periods: the pieces join up
    framed = b"%x\r\n" % len(piece) + piece + b"\r\n"
    sent = 0
    while size < 0 or sent < size:
        if size < 0 or size - sent >= len(piece):
            handler.request.sendall(framed)  # an endless body: until the client hangs up
            sent += len(piece)
        else:
            rest = piece[:size - sent]
            handler.request.sendall(b"%x\r\n" % len(rest) + rest + b"\r\n")
            sent = size
    handler.request.sendall(b"0\r\n\r\n")


def send_gzip_bomb(handler, size):
    handler.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
                            b"Content-Encoding: gzip\r\nTransfer-Encoding: chunked\r\n\r\n")
    coder = zlib.compressobj(9, zlib.DEFLATED, 31)  # 31: a gzip stream
    block = bytes(1 << 20)
    done = 0
    while size < 0 or done < size:
        n = len(block) if size < 0 else min(len(block), size - done)
        # each MiB of zeros leaves the coder as about a KiB
        piece = coder.compress(block[:n]) + coder.flush(zlib.Z_SYNC_FLUSH)
        handler.request.sendall(b"%x\r\n" % len(piece) + piece + b"\r\n")
        done += n
    tail = coder.flush()
    handler.request.sendall(b"%x\r\n" % len(tail) + tail + b"\r\n0\r\n\r\n")


def send_lengths(handler, lengths, size, names):
    head = b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n"
    for i, n in enumerate(lengths):
        # each line in the spelling given for it (the last one given for the rest)
        name = names[min(i, len(names) - 1)] if names else "Content-Length"
        head += b"%s: %d\r\n" % (name.encode("latin-1"), n)
    handler.request.sendall(head + b"Connection: close\r\n\r\n" + pattern(size))
    raise ConnectionError("lengths")  # no framing to go on with


def send_delayed(handler, seconds, inner, close, interim=()):
    # Interim answers the client didn't ask for go out at once, then silence,
    # as a service storing what it got; a client that hangs up ends the wait.
    for status in interim:
        handler.request.sendall(b"HTTP/1.1 %d %s\r\n\r\n" % (status, INTERIM.get(status, b"Info")))
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        readable, _, _ = select.select([handler.request], [], [], deadline - time.monotonic())
        if not readable:
            continue
        try:
            if not handler.request.recv(1, socket.MSG_PEEK):
                raise ConnectionError("client left")
        except ValueError:  # TLS sockets don't peek
            pass
        time.sleep(0.05)
    handler.send(inner, close)


INTERIM = {100: b"Continue", 102: b"Processing", 103: b"Early Hints"}


def send_header_line(handler, size):
    # One header line of `size` bytes, its CRLF included, then a small body.
    name = b"X-Long: "
    line = name + b"a" * max(0, size - len(name) - 2) + b"\r\n"
    handler.request.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n" + line +
                            b"Content-Length: 2\r\n\r\n{}")


def send_file(handler, path, status, close):
    # A file's bytes as the answer, read in pieces: a listing of hundreds of
    # megabytes isn't held by the fake.
    size = os.path.getsize(path)
    head = "HTTP/1.1 %d %s\r\nContent-Type: application/json; charset=utf-8\r\n" \
        "Content-Length: %d\r\n" % (status, REASONS.get(status, "Status"), size)
    if close:
        head += "Connection: close\r\n"
    handler.request.sendall(head.encode("latin-1") + b"\r\n")
    with open(path, "rb") as f:
        while True:
            piece = f.read(1 << 20)
            if not piece:
                break
            handler.request.sendall(piece)


GATE_CONTROLS = {"release": control_release, "gates": control_gates,
                 "connections": control_connections}


def claim_upload(uploads, item):
    """Takes from uploads the first file part whose part name is the metadata's
    "FileName" (the client names the part after the upload name, in Latin-1,
    and sends that name's Latin-1 bytes read as UTF-8 in the metadata)."""
    wanted = str(item.get("FileName", ""))
    for i, part in enumerate(uploads):
        name = part[0] or ""
        if name.encode("latin-1").decode("utf-8", "replace") == wanted:
            return uploads.pop(i)
    return None


def parse_multipart(req):
    ctype = req.header("Content-Type") or ""
    marker = "boundary="
    if marker not in ctype:
        return None
    boundary = ctype.split(marker, 1)[1].split(";")[0].strip().strip('"').encode("latin-1")
    for chunk in req.body.split(b"--" + boundary)[1:]:
        if chunk.startswith(b"--"):
            break
        head, _, content = chunk.lstrip(b"\r\n").partition(b"\r\n\r\n")
        if content.endswith(b"\r\n"):
            content = content[:-2]
        name = filename = None
        for line in head.split(b"\r\n"):
            if line.lower().startswith(b"content-disposition:"):
                for item in line.split(b";")[1:]:
                    k, _, v = item.strip().partition(b"=")
                    if k == b"name":
                        name = v.strip(b'"').decode("latin-1")
                    elif k == b"filename":
                        filename = v.strip(b'"').decode("latin-1")
        if filename is not None:
            return (name, filename, content)
    return None


class Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True
    tls = None

    def get_request(self):
        sock, address = self.socket.accept()
        if self.tls is not None:
            # the handshake runs on the connection's own thread, at its first read
            sock = self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address


def watch_stdin():
    try:
        while sys.stdin.buffer.read(4096):
            pass
    finally:
        os._exit(0)


def main():
    global WORLD
    parser = argparse.ArgumentParser(description="Fake document service for the tests.")
    parser.add_argument("--tls", nargs=2, metavar=("CERT", "KEY"), help="speak HTTPS")
    parser.add_argument("--stop-with-stdin", action="store_true",
                        help="also end when standard input closes (the parent went away)")
    parser.add_argument("--world", metavar="DIR", help="read the world's routes from DIR/*.json")
    parser.add_argument("--port", type=int, default=0, metavar="N",
                        help="listen on this port (default: one the system picks)")
    options = parser.parse_args()
    if not 0 <= options.port <= 65535:
        parser.error("--port takes a number from 0 to 65535")
    WORLD = World(os.path.abspath(options.world) if options.world else None)
    server = Server(("127.0.0.1", options.port), Handler)
    if options.tls:
        import ssl
        server.tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        server.tls.load_cert_chain(options.tls[0], options.tls[1])
    print("PORT %d" % server.server_address[1], flush=True)
    if options.stop_with_stdin:
        threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    sys.exit(main())
