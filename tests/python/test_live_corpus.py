"""Over every real-world file, in its own line ends and in CR LF: the edits of the corpus script written with live
containers and with paths as text give exactly the text (or the error) that the underscored methods give."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import velmo_yaml as vy  # noqa: E402
from velmo_yaml.path_text import format_path  # noqa: E402

import edit_corpus_support as corpus  # noqa: E402
from shared_data import CORPUS  # noqa: E402

FILES = corpus.corpus_files(CORPUS)


def container(doc, path):
    """The live container holding the node at `path` (the document itself for a top-level entry)."""
    return _live(doc, path[:-1])


# Each edit three ways: (underscored, live container, text path). The live form is None where the edit has none.
def edits(path):
    last = path[-1]
    return {
        "set": (lambda d: d._set_path(path, "velmo-a"),
                lambda d: container(d, path).__setitem__(last, "velmo-a"),
                lambda d: d.set(format_path(path), "velmo-a")),
        "set-int": (lambda d: d._set_path(path, 7),
                    lambda d: container(d, path).__setitem__(last, 7),
                    lambda d: d.set(format_path(path), 7)),
        "delete": (lambda d: d._delete_path(path),
                   lambda d: container(d, path).__delitem__(last),
                   lambda d: d.delete(format_path(path))),
        "comment": (lambda d: d._set_comment_path(path, "velmo note", standalone=False),
                    lambda d: container(d, path).set_comment(last, "velmo note") if len(path) > 1 else
                    d.set_comment(path, "velmo note"),
                    lambda d: d.set_comment(format_path(path), "velmo note")),
    }


def collection_edits(path, kind):
    if kind == "sequence":
        return {
            "append": (lambda d: d._append_path(path, "velmo-f"),
                       lambda d: _live(d, path).append("velmo-f"),
                       lambda d: d.append(format_path(path), "velmo-f")),
            "insert": (lambda d: d._insert_path(path, 0, "velmo-i"),
                       lambda d: _live(d, path).insert(0, "velmo-i"),
                       lambda d: d.insert(format_path(path), 0, "velmo-i")),
        }
    return {
        "add-key": (lambda d: d._set_path(path + [corpus.ADDED_KEY], corpus.ADDED_VALUE),
                    lambda d: _live(d, path).__setitem__(corpus.ADDED_KEY, corpus.ADDED_VALUE),
                    lambda d: d.set(format_path(path + [corpus.ADDED_KEY]), corpus.ADDED_VALUE)),
    }


def _live(doc, path):
    c = doc
    for p in path:
        c = c[p]
    return c


def outcome(text, many, index, act):
    docs = vy.parse_all_docs(text) if many else [vy.parse(text)]
    doc = docs[index]
    try:
        act(doc)
    except Exception as exc:  # the same refusal is the same outcome
        return ("error", type(exc).__name__, str(exc), doc.source())
    return ("ok", doc.source(), doc.to_dict())


def targets(doc):
    """A few paths of the document: the middle scalar, the middle mapping and sequence below the root."""
    scalars = [list(p) for p in doc._scalar_paths() if p]
    walks = [list(p) for p in doc._walk_paths() if p]
    kinds = {}
    for p in walks:
        value = doc._copy_path(p)
        if isinstance(value, dict):
            kinds.setdefault("mapping", []).append(p)
        elif isinstance(value, list):
            kinds.setdefault("sequence", []).append(p)
    picked = {}
    if scalars:
        picked["scalar"] = scalars[len(scalars) // 2]
    for kind, paths in kinds.items():
        picked[kind] = paths[len(paths) // 2]
    return picked


def run_file(text):
    try:
        values = vy.safe_loads(text)
    except (vy.YamlParseError, vy.YamlDuplicateKeyError):
        return 0
    many = len(values) > 1
    docs = vy.parse_all_docs(text) if many else [vy.parse(text)] if values else []
    count = 0
    for index, doc in enumerate(docs):
        if doc.root_type() not in ("mapping", "sequence"):
            continue
        picked = targets(doc)
        script = {}
        if "scalar" in picked:
            script.update(edits(picked["scalar"]))
        for kind in ("mapping", "sequence"):
            if kind in picked:
                script.update(collection_edits(picked[kind], kind))
        for name, ways in script.items():
            results = [outcome(text, many, index, act) for act in ways]
            assert results[1] == results[0], (name, "live container")
            assert results[2] == results[0], (name, "text path")
            count += 1
    return count


@pytest.mark.skipif(not FILES, reason="the real-world files are not there")
@pytest.mark.parametrize("crlf", [False, True], ids=["own-line-ends", "crlf"])
def test_live_containers_and_text_paths_edit_as_the_underscored_methods(crlf):
    count = 0
    for path in FILES:
        text = path.read_text(encoding="utf-8")
        if crlf:
            text = corpus.to_crlf(text)
        try:
            count += run_file(text)
        except AssertionError as exc:
            raise AssertionError(f"{path.name}: {exc}") from None
    assert count > 3000
