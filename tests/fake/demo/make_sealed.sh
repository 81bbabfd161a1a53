#!/bin/sh
# Writes sealed.json: the demo world's encrypted document "Sealed note.txt.zlt"
# (document 5005, revision 50051), a container made with the openssl tool. Its key is
# "harbour-demo". Run from anywhere; needs openssl and /usr/bin/python3.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
key=harbour-demo
iv=Hb7Qm2Xc9Lp4Rt6W   # 16 characters of the container's alphabet
printf 'Sealed note of the Harbour Bridge project.\nIf you can read this, the key was right.\n' > "$work/note.txt"
# marker, content, the end mark "1", zeros up to a whole block
/usr/bin/python3 - "$work/note.txt" "$work/plain.bin" <<'PY'
import sys
data = b"OVT-ZALT-MARKER" + open(sys.argv[1], "rb").read() + b"1"
data += b"\0" * ((16 - len(data) % 16) % 16)
open(sys.argv[2], "wb").write(data)
PY
keyhex=$(printf '%s' "$key" | openssl dgst -sha256 -hex | sed 's/.*= *//')
ivhex=$(printf '%s' "$iv" | od -An -tx1 | tr -d ' \n')
openssl enc -aes-256-cbc -nopad -K "$keyhex" -iv "$ivhex" -in "$work/plain.bin" -out "$work/cipher.bin"
{ printf '%s' "$iv"; printf 'Zalt_00'; cat "$work/cipher.bin"; } > "$work/sealed.zlt"
/usr/bin/python3 - "$work/sealed.zlt" "$here/sealed.json" <<'PY'
import base64, json, sys
data = base64.b64encode(open(sys.argv[1], "rb").read()).decode("ascii")
with open(sys.argv[2], "w", encoding="utf-8") as f:
    # the document and its one revision
    json.dump({"files": {"5005": {"base64": data}, "50051": {"base64": data}}}, f, indent=1)
    f.write("\n")
PY
