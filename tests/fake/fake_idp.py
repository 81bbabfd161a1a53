#!/usr/bin/python3
"""Fake OpenID Connect identity provider for the sign-in tests.

Listens on 127.0.0.1 with a port chosen by the system and prints "PORT <n>"
as its first line on stdout. It runs until it is stopped (Ctrl-C, SIGTERM);
with "--stop-with-stdin", as the tests start it, it also ends when its
standard input closes.

  GET  /.well-known/openid-configuration   discovery document
  GET  /authorize?...                      checks the authorization request
                                           and redirects to redirect_uri with
                                           code and state (or an error)
  POST /token                              authorization-code grant; checks
                                           client id, redirect URI and the
                                           PKCE verifier against the S256
                                           challenge; each code works once

Control API (JSON in and out):
  POST /__idp/mode   {"mode": "ok" | "wrong_state" | "wrong_nonce" | "error"
                      | "wrong_state_error" | "exchange_fail",
                      "discovery": {overrides},
                      "client_id": "..."}
  GET  /__idp/log    {"authorize": [queries], "token": [forms],
                      "problems": [texts]}
"""

import argparse
import base64
import hashlib
import json
import re
import sys
import threading
import urllib.parse
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LOCK = threading.Lock()
STATE = {}


def reset(data=None):
    data = data or {}
    STATE.clear()
    STATE.update({
        "mode": data.get("mode", "ok"),
        "discovery": data.get("discovery", {}),
        "client_id": data.get("client_id", "OrvaniVantu-VezevovoRuzu"),
        "codes": {},
        "authorize": [],
        "token": [],
        "problems": [],
    })


def b64url(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode("ascii")


def id_token(claims):
    header = b64url(json.dumps({"alg": "none", "typ": "JWT"}).encode())
    payload = b64url(json.dumps(claims).encode())
    return header + "." + payload + ".c2lnbmF0dXJl"


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def base(self):
        return "http://127.0.0.1:%d/" % self.server.server_address[1]

    def answer(self, status, body=b"", ctype="application/json", headers=()):
        if isinstance(body, (dict, list)):
            body = json.dumps(body).encode()
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        with LOCK:
            if url.path == "/.well-known/openid-configuration":
                doc = {"issuer": self.base(), "authorization_endpoint": self.base() + "authorize",
                       "token_endpoint": self.base() + "token"}
                doc.update(STATE["discovery"])
                return self.answer(200, doc)
            if url.path == "/authorize":
                return self.authorize(query)
            if url.path == "/__idp/log":
                return self.answer(200, {k: STATE[k] for k in ("authorize", "token", "problems")})
        self.answer(404, {"error": "not_found"})

    def authorize(self, query):
        one = {k: v[0] for k, v in query.items()}
        STATE["authorize"].append(one)
        problems = []
        for key in ("response_type", "nonce", "state", "code_challenge", "code_challenge_method",
                    "client_id", "scope", "redirect_uri"):
            if len(query.get(key, [])) != 1:
                problems.append("authorize: %s missing or repeated" % key)
        if one.get("response_type") != "code" or one.get("code_challenge_method") != "S256":
            problems.append("authorize: not a code request with S256")
        if one.get("client_id") != STATE["client_id"]:
            problems.append("authorize: unknown client id")
        if not re.fullmatch(r"http://127\.0\.0\.1:[0-9]+/code", one.get("redirect_uri", "")):
            problems.append("authorize: redirect URI not accepted")
        if problems:
            STATE["problems"].extend(problems)
            return self.answer(400, {"error": "invalid_request"})
        mode = STATE["mode"]
        state = one["state"]
        if mode == "wrong_state_error":
            # an error redirect that is not this attempt's
            state = "x" + state
        if mode in ("error", "wrong_state_error"):
            target = one["redirect_uri"] + "?state=" + urllib.parse.quote(state) + \
                "&error=access_denied&error_description=User+cancelled%21"
        else:
            code = "c-" + uuid.uuid4().hex
            STATE["codes"][code] = one
            if mode == "wrong_state":
                state = "x" + state
            target = one["redirect_uri"] + "?" + urllib.parse.urlencode(
                {"code": code, "state": state})
        self.answer(302, b"", "text/plain", [("Location", target)])

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8")
        url = urllib.parse.urlsplit(self.path)
        with LOCK:
            if url.path == "/__idp/mode":
                reset(json.loads(body or "{}"))
                return self.answer(200, {"ok": True})
            if url.path == "/token":
                return self.token(body)
        self.answer(404, {"error": "not_found"})

    def token(self, body):
        # The client sends its form values without percent-encoding; the
        # values it uses here never need it.
        form = {k: v[0] for k, v in urllib.parse.parse_qs(body, keep_blank_values=True).items()}
        STATE["token"].append(form)
        grant = STATE["codes"].pop(form.get("code", ""), None)
        problem = None
        if form.get("grant_type") != "authorization_code" or grant is None:
            problem = "token: unknown or reused code"
        elif form.get("client_id") != grant["client_id"]:
            problem = "token: client id differs"
        elif form.get("redirect_uri") != grant["redirect_uri"]:
            problem = "token: redirect URI differs"
        elif b64url(hashlib.sha256(form.get("code_verifier", "").encode("ascii")).digest()) \
                != grant["code_challenge"]:
            problem = "token: PKCE verifier does not match the challenge"
        if problem:
            STATE["problems"].append(problem)
            return self.answer(400, {"error": "invalid_grant"})
        if STATE["mode"] == "exchange_fail":
            return self.answer(400, {"error": "invalid_grant", "error_description": "expired"})
        nonce = grant["nonce"] if STATE["mode"] != "wrong_nonce" else "not-" + grant["nonce"]
        self.answer(200, {"access_token": "at-" + uuid.uuid4().hex,
                          "id_token": id_token({"sub": "user", "nonce": nonce}),
                          "refresh_token": "rt-" + uuid.uuid4().hex,
                          "expires_in": 300, "refresh_expires_in": 0, "token_type": "Bearer"})


def main():
    parser = argparse.ArgumentParser(description="Fake OpenID Connect identity provider.")
    parser.add_argument("--stop-with-stdin", action="store_true",
                        help="also end when standard input closes (the parent went away)")
    options = parser.parse_args()
    reset()
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    print("PORT %d" % server.server_address[1], flush=True)
    if options.stop_with_stdin:
        def watch_stdin():
            sys.stdin.read()
            server.shutdown()
        threading.Thread(target=watch_stdin, daemon=True).start()
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
