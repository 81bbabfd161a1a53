"""A small stateful document store for the synchronisation tests.

Loaded through the control API, it answers the folder, project, document,
upload and download requests of its folders from its own state, so a test
can change the remote side between runs. Without a loaded store nothing here
answers. All functions are called with the fake's world lock held.

Control API (beside the fake's own):
  POST /__fake/store          {"projects": [{"ID", "Name"}],
                               "folders": [{"ID", "Name", "ParentID", "ProjectID",
                                            "Path", optional "Access": {...}}],
                               "documents": [{"ID", "FolderID", "Name",
                                              optional "Description", "StatusID",
                                              "content" (text), optional "Size": what
                                              the listings give as its size in place
                                              of the content's length, null: none)}],
                               "statuses": [{"ID", "Name", "Sequence"}],
                               "admin": true,
                               "keep": true}   false: contents and upload bodies are
                                               dropped (benchmarks of many files)
  POST /__fake/store/revise   {"document": id, "content": text}: a new revision
  POST /__fake/store/rename   {"document": id, "name": text}
  POST /__fake/store/describe {"document": id, "description": text, "status": n}
  POST /__fake/store/state    the store as JSON; contents in base64
  POST /__fake/store/answers  how answers are written from now on:
                              {"emptyLists": "no-items"}: a folder or document
                              list with nothing in it is {"Result": "OK"}
                              without "Items";
                              {"upload": "no-items" | "empty-items" | "bare"}:
                              the metadata post stores the document as ever
                              but answers {"Result": "OK"}, an empty "Items",
                              or its "ID" and "RevisionID" alone

A document's revisions ("Document?&r=ID&expand=REVISION") carry the size and
the time (to the second, UTC) each was taken, as a listing's latest does.
"""

import base64
import json
import time

FULL_ACCESS = {k: True for k in (
    "VIEW_OWN", "VIEW", "PRINT", "DOWNLOAD", "ADD", "ADD_REVISION_OWN", "ADD_REVISION",
    "ANNOTATE", "EDIT_OWN", "EDIT", "DELETE_OWN", "DELETE", "ATTACH_WORKFLOW_OWN",
    "ATTACH_WORKFLOW", "ADD_SUBFOLDER", "ATTACH_FORM_OWN", "ATTACH_FORM")}

STORE = None
NEXT = [700000]


def reset():
    global STORE
    STORE = None


def new_id():
    NEXT[0] += 1
    return NEXT[0]


def compact(value):
    return json.dumps(value, separators=(",", ":"), ensure_ascii=False)


def load(data):
    global STORE
    STORE = {"projects": {}, "folders": {}, "documents": {}, "statuses": data.get("statuses", []),
             "admin": bool(data.get("admin", True)), "pending": [],
             "keep": bool(data.get("keep", True)), "answers": {}}
    for p in data.get("projects", []):
        STORE["projects"][int(p["ID"])] = {"ObjectType": "PROJECT", "ID": int(p["ID"]),
                                           "Name": p.get("Name", "")}
    for f in data.get("folders", []):
        add_folder(int(f["ID"]), f.get("Name", ""), int(f.get("ParentID", 0)),
                   int(f.get("ProjectID", 0)), f.get("Path"), f.get("Access", FULL_ACCESS))
    for d in data.get("documents", []):
        doc = {"ID": int(d["ID"]), "FolderID": int(d["FolderID"]), "Name": d.get("Name", ""),
               "Description": d.get("Description", ""), "StatusID": int(d.get("StatusID", 1)),
               "revisions": []}
        if "Size" in d:
            doc["listedSize"] = d["Size"]  # listed as given; null: left out of the listing
        STORE["documents"][doc["ID"]] = doc
        add_revision(doc, d.get("content", "").encode("utf-8"))


def add_folder(fid, name, parent, project, path=None, access=None):
    if path is None:
        parent_path = STORE["folders"][parent]["Path"] if parent in STORE["folders"] else ""
        path = parent_path + "/" + name
    STORE["folders"][fid] = {"ObjectType": "FOLDER", "ID": fid, "Name": name, "ParentID": parent,
                             "ProjectID": project, "Path": path, "Type": "documents",
                             "NrChildren": 0, "NrItems": 0,
                             "Access": access if access is not None else FULL_ACCESS}
    return STORE["folders"][fid]


def add_revision(doc, content):
    uploaded = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
    doc["revisions"].append((new_id(), content if STORE["keep"] else b"", uploaded, len(content)))


def doc_json(doc):
    rev_id, _, uploaded, size = doc["revisions"][-1]
    n = len(doc["revisions"])
    listed = {"ObjectType": "DOCUMENT", "ID": doc["ID"], "FolderID": doc["FolderID"],
              "Name": doc["Name"], "Description": doc["Description"], "StatusID": doc["StatusID"],
              "RevisionID": rev_id, "RevisionNr": n, "LastRevision": n, "NrRevisions": n,
              "Size": size, "Uploaded": uploaded}
    if "listedSize" in doc:
        if doc["listedSize"] is None:
            del listed["Size"]
        else:
            listed["Size"] = doc["listedSize"]
    return listed


def with_revisions(doc):
    revisions = [{"ObjectType": "REVISION", "ID": rev_id, "Name": doc["Name"], "RevisionNr": i + 1,
                  "RevisionID": rev_id, "Size": size, "Uploaded": uploaded,
                  "FolderID": doc["FolderID"], "IsLastRevision": i == len(doc["revisions"]) - 1}
                 for i, (rev_id, _, uploaded, size) in enumerate(doc["revisions"])]
    return dict(doc_json(doc), Revisions=revisions)


def control(name, data, answer):
    if name == "store":
        load(data)
        return answer({"ok": True})
    if STORE is None:
        return answer({"error": "no store"}, 400)
    if name == "store/answers":
        STORE["answers"].update(data)
        return answer({"ok": True})
    if name == "store/state":
        return answer({
            "folders": list(STORE["folders"].values()),
            "documents": [dict(doc_json(d), revisions=[base64.b64encode(r[1]).decode("ascii")
                                                       for r in d["revisions"]])
                          for d in STORE["documents"].values()]})
    doc = STORE["documents"].get(int(data.get("document", 0)))
    if doc is None:
        return answer({"error": "no such document"}, 404)
    if name == "store/revise":
        add_revision(doc, data.get("content", "").encode("utf-8"))
    elif name == "store/rename":
        doc["Name"] = data.get("name", doc["Name"])
    elif name == "store/describe":
        doc["Description"] = data.get("description", doc["Description"])
        doc["StatusID"] = int(data.get("status", doc["StatusID"]))
    else:
        return answer({"error": "unknown control " + name}, 404)
    return answer({"ok": True})


def listed(answer, items):
    """A list answer; an empty one without "Items" when the store is told so."""
    if not items and STORE["answers"].get("emptyLists") == "no-items":
        return answer({"Result": "OK"})
    return answer({"Result": "OK", "Items": items})


def uploaded(answer, doc):
    """The metadata post's answer, written as the store is told."""
    mode = STORE["answers"].get("upload")
    if mode == "no-items":
        return answer({"Result": "OK"})
    if mode == "empty-items":
        return answer({"Result": "OK", "Items": []})
    if mode == "bare":
        return answer({"Result": "OK", "Items": [{"ID": doc["ID"], "RevisionID": doc["revisions"][-1][0]}]})
    return answer({"Result": "OK", "Items": [doc_json(doc)]})


def respond(req, answer, raw_answer, parse_multipart):
    """An answer for the request, or None to let the fake go on."""
    if STORE is None:
        return None
    p, m = req.path, req.method
    if p == "api/rest/Folder" and m == "GET" and req.param("a") is None:
        if req.param("r") is not None:
            f = STORE["folders"].get(int(req.param("r")))
            return answer({"Result": "OK", "Items": [f] if f else []})
        if req.param("parent") is not None:
            parent = int(req.param("parent"))
            return listed(answer, [f for f in STORE["folders"].values() if f["ParentID"] == parent])
        return None
    if p == "api/rest/Folder" and m == "POST":
        data = json.loads(req.body.decode("utf-8"))
        parent = int(req.param("parent") or 0)
        project = int(req.param("p") or 0)
        f = add_folder(new_id(), data.get("Name", ""), parent, project)
        return answer({"Result": "OK", "Items": [f]})
    if p == "api/rest/Project" and m == "GET" and req.param("r") is not None:
        pr = STORE["projects"].get(int(req.param("r")))
        return answer({"Result": "OK", "Items": [pr] if pr else []})
    if p == "api/rest/Document" and m == "GET" and req.param("f") is not None:
        fid = int(req.param("f"))
        return listed(answer, [doc_json(d) for d in STORE["documents"].values()
                               if d["FolderID"] == fid])
    if p == "api/rest/Document" and m == "GET" and req.param("r") is not None:
        doc = STORE["documents"].get(int(req.param("r")))
        return answer({"Result": "OK", "Items": [with_revisions(doc)] if doc else []})
    if p == "api/rest/Contact" and req.param("p") is not None:
        return answer({"Result": "OK", "Items": [{"ObjectType": "CONTACT", "ID": 501,
                                                  "FirstName": "Anna", "LastName": "de Vries",
                                                  "IsAdmin": STORE["admin"]}]})
    if p == "api/rest/DocumentStatus":
        return answer({"Result": "OK", "Items": STORE["statuses"]})
    if p == "api/servlet.gupld" and m == "POST":
        part = parse_multipart(req)
        if part is None:
            return answer({"Result": "ERROR", "Message": "No file"}, 400)
        STORE["pending"].append(part)
        if not STORE["keep"]:
            req.body = b""  # not kept in the request record either
        return raw_answer(200, b"<response><file>ok</file></response>", "text/html")
    if p == "api/rest/Document" and m == "POST":
        item = json.loads(req.body.decode("utf-8"))["Items"][0]
        # the file part named like the metadata's "FileName", consumed here
        wanted = str(item.get("FileName", ""))
        match = [part for part in STORE["pending"]
                 if (part[0] or "").encode("latin-1").decode("utf-8", "replace") == wanted]
        if not match:
            return answer({"Result": "ERROR", "Message": "No uploaded file for this metadata"}, 400)
        STORE["pending"].remove(match[0])
        content = match[0][2]
        target = item.get("DocumentID")
        if target:
            doc = STORE["documents"].get(int(target))
            if doc is None:
                return answer({"Result": "ERROR", "Message": "No such document"})
        else:
            doc = {"ID": new_id(), "FolderID": int(req.param("f") or 0), "Name": item.get("Name", ""),
                   "revisions": []}
            STORE["documents"][doc["ID"]] = doc
        doc["Description"] = item.get("Description", "")
        doc["StatusID"] = int(item.get("StatusID", 0))
        add_revision(doc, content)
        return uploaded(answer, doc)
    if p == "api/download/Document" and req.param("r") is not None:
        doc = STORE["documents"].get(int(req.param("r")))
        if doc is None:
            return answer({"Result": "ERROR", "Message": "No such document"}, 404)
        return raw_answer(200, doc["revisions"][-1][1], "application/octet-stream")
    return None
