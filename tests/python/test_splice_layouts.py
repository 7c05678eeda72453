"""Edits rewrite only the lines of what they change, in the text's own layout: the exact source() after edits on
texts with 2- and 4-space steps, mixed steps, sequences indented or not under their keys, CR LF line ends, a
byte-order mark, flow collections on the path, compact items, merges, repeated edits and edits after a flush."""

import pytest

import velmo_yaml as vy
from shared_data import CORPUS

BOM = "\ufeff"


def edit(doc, op, *args):
    if op == "flush":
        doc.flush_source()
    else:
        getattr(doc, op)(*args)


CASES = [
    # name, text, edits, expected source
    ("leaf", "a: 1\n# about b\nb: 2   # tail\n\nc: 'x'\n", [("_set_path", ["b"], 7)],
     "a: 1\n# about b\nb: 7  # tail\n\nc: 'x'\n"),
    ("four-space steps", "a:\n    b: 1\nz: 0\n", [("_set_path", ["a", "c", "d"], 2, True)],
     "a:\n    b: 1\n    c:\n        d: 2\nz: 0\n"),
    ("mixed steps: each collection keeps its own", "a:\n    b: 1\nz:\n  y: 1\n",
     [("_set_path", ["z", "new"], {"k1": 1, "k2": "x"})], "a:\n    b: 1\nz:\n  y: 1\n  new:\n    k1: 1\n    k2: x\n"),
    ("indentless sequence", "k:\n- a\n- b\nz: 1\n", [("_append_path", ["k"], "c"), ("_set_path", ["new"], ["x"])],
     "k:\n- a\n- b\n- c\nz: 1\nnew:\n- x\n"),
    ("indented sequence", "k:\n    - a\nz: 1\n", [("_set_path", ["new"], ["x", "w"])],
     "k:\n    - a\nz: 1\nnew:\n    - x\n    - w\n"),
    ("CR LF", "a: 1\r\nb:\r\n  c: 2\r\n", [("_set_path", ["b", "c"], 3), ("_set_path", ["b", "d"], {"k": [1]})],
     "a: 1\r\nb:\r\n  c: 3\r\n  d:\r\n    k:\r\n      - 1\r\n"),
    ("byte-order mark", BOM + "a: 1\nb: 2\n", [("_set_path", ["a"], 5), ("_delete_path", ["b"])], BOM + "a: 5\n"),
    ("flow mapping on the path", "k: {a: 1, b: [1, 2]}\nz: 1\n", [("_set_path", ["k", "b", 0], 9)],
     "k: {a: 1, b: [9, 2]}\nz: 1\n"),
    ("flow sequence appended to", "k: [1, 2]  # n\nz: 1\n", [("_append_path", ["k"], 3)], "k: [1, 2, 3]  # n\nz: 1\n"),
    ("compact item, later entry", "- name: a\n  x: 1\n- name: b\n", [("_set_path", [0, "x"], 5)],
     "- name: a\n  x: 5\n- name: b\n"),
    ("compact item, first entry keeps the dash", "- name: a\n  x: 1\n", [("_set_path", [0, "name"], "q")],
     "- name: q\n  x: 1\n"),
    ("compact item, first entry deleted", "- name: a\n  x: 1\n- name: b\n", [("_delete_path", [0, "name"])],
     "- x: 1\n- name: b\n"),
    ("the same value twice", "a: 1\nb: 2\n", [("_set_path", ["a"], 5), ("_set_path", ["a"], 6)], "a: 6\nb: 2\n"),
    ("a new entry edited again", "a: 1\n", [("__setitem__", "b", 2), ("__setitem__", "b", 3)], "a: 1\nb: 3\n"),
    ("a new item edited again", "s:\n  - a\n", [("_append_path", ["s"], "b"), ("_set_path", ["s", 1], "c")],
     "s:\n  - a\n  - c\n"),
    ("edit after a flush", "a: 1  # one\n\nb: 2\n", [("_set_path", ["a"], 5), ("flush",), ("_set_path", ["b"], 6)],
     "a: 5  # one\n\nb: 6\n"),
    ("edits on both sides of a flush", "a: 1\nb: 2\n",
     [("_set_path", ["c"], 3), ("flush",), ("_set_path", ["c"], 4), ("flush",), ("_delete_path", ["a"])],
     "b: 2\nc: 4\n"),
    ("a neighbour's new entry survives", "a: 1\nb: 2\n", [("__setitem__", "c", 3), ("__setitem__", "b", 5)],
     "a: 1\nb: 5\nc: 3\n"),
    ("delete takes the comment lines above", "a: 1\n# about b\n  # more\nb: 2\nc: 3\n", [("__delitem__", "b")],
     "a: 1\nc: 3\n"),
    ("insert under the comment above the first item", "items:\n  # first\n  - a\n  - b\n",
     [("_insert_path", ["items"], 0, "z"), ("_insert_path", ["items"], -1, "m")],
     "items:\n  # first\n  - z\n  - a\n  - m\n  - b\n"),
    ("merged key gets an entry of its own", "base: &b\n  x: 1\nm:\n  <<: *b\n  y: 2\n",
     [("_set_path", ["m", "y"], 3), ("_set_path", ["m", "x"], 4)],
     "base: &b\n  x: 1\nm:\n  <<: *b\n  y: 3\n  x: 4\n"),
    ("quoting carried over", "x: \"old\"\ny: 'a'\n", [("_set_path", ["x"], "new"), ("_set_path", ["y"], "two words")],
     "x: \"new\"\ny: 'two words'\n"),
    ("rename", "a: 1  # c\nb: 2\n", [("_rename_path", ["a"], "z")], "z: 1  # c\nb: 2\n"),
    ("move", "a: 1\nb: 2\n", [("_move_path", ["a"], ["c"])], "b: 2\nc: 1\n"),
    # A rename writes only the key's line: the value's lines, merges among them, stay as they are.
    ("rename keeps the merges below", "p: &a1\n  i: &a2 {g: 1}  # c\n  d:\n      <<: *a2\n",
     [("_rename_path", ["p"], "q"), ("_set_path", ["q", "i", "x"], 5)],
     "q: &a1\n  i: &a2 {g: 1, x: 5}  # c\n  d:\n      <<: *a2\n"),
    ("rename in a flow mapping quotes as flow needs", "m: {a: 1, b: [2]}\n", [("_rename_path", ["m", "b"], "x,y")],
     'm: {a: 1, "x,y": [2]}\n'),
    ("rename keeps the comment after the colon", "a:  # note\n  - 1\n", [("_rename_path", ["a"], "b")],
     "b:  # note\n  - 1\n"),
    ("rename an explicit key", "? a\n: 1\n", [("_rename_path", ["a"], "c")], "? c\n: 1\n"),
    ("sort keys", "top: 1\nm:\n    c: 3\n    a: 1\nend: 0\n", [("_sort_keys_path", ["m"])],
     "top: 1\nm:\n    a: 1\n    c: 3\nend: 0\n"),
    ("set many", "a: 1\nb: 2\nc: 3\n", [("_set_many_path", [(["a"], 9), (["c"], 8)])], "a: 9\nb: 2\nc: 8\n"),
    ("subtree replaced by a scalar", "a:\n  x: 1\n  y: [1]\nb: 2\n", [("_set_path", ["a"], "flat")],
     "a: flat\nb: 2\n"),
    ("last line without a line feed", "a: 1\nb: 2", [("__setitem__", "c", 3)], "a: 1\nb: 2\nc: 3\n"),
    # Lines that go in ahead of lines an earlier edit put after such a last line start with its line break.
    ("deeper entry ahead of a new item after a last line without a line feed", "- w\n- a:",
     [("_append_path", [], "x"), ("_set_path", [1, "b"], 1)], "- w\n- a:\n  b: 1\n- x\n"),
    ("items appended after a last line without a line feed", "- w\n- a",
     [("_append_path", [], "x"), ("_append_path", [], "z")], "- w\n- a\n- x\n- z\n"),
    # A null an edit wrote reads back as the scalar it was written as: the next edits still find their lines.
    ("after a null, a flush and an edit", "a:\n\n  b:\n  - x\nd: s",
     [("_append_path", ["a", "b"], None), ("flush",), ("__setitem__", "d", "k"), ("flush",), ("__delitem__", "d")],
     "a:\n\n  b:\n  - x\n  - null\n"),
    # Comment lines indented under a deleted entry or item go with it (behind a block scalar that keeps its last
    # lines they would become its text).
    ("delete takes the comment lines inside it", "p: >+\nb:\n    # about b\nc: 1\n", [("__delitem__", "b")],
     "p: >+\nc: 1\n"),
    ("delete the last entry and the comment inside it", "p: >+\nb:\n    # about b\n", [("__delitem__", "b")],
     "p: >+\n"),
    ("delete an item and the comment inside it", "l:\n- x\n  # in x\n- y\n", [("_delete_path", ["l", 0])],
     "l:\n- y\n"),
    ("delete keeps a new entry put in before the comment inside it", "x: 1\nb:\n  # about b\n",
     [("__setitem__", "k", -1), ("__delitem__", "b")], "x: 1\nk: -1\n  # about b\n"),
    ("delete leaves the comment at its column", "a:\n  b: 1\n# about c\nc: 1\n", [("__delitem__", "a")],
     "# about c\nc: 1\n"),
    # A block scalar that keeps its trailing lines, put in before a blank line, would take that line in: it is
    # written clipped, which reads the same.
    ("moved kept block scalar before a blank line", "s:\n  i: >+\n    x: 1\n  v:\n    b: |\n\n",
     [("_move_path", ["s", "i"], ["s", "v", "k"])], "s:\n  v:\n    b: |\n    k: >\n      x: 1\n\n"),
    ("sorted last: a kept block scalar before a blank line", "m:\n  b: >+\n    one\n  a: 1\n\nz: 1\n",
     [("_sort_keys_path", ["m"])], "m:\n  a: 1\n  b: >\n    one\n\nz: 1\n"),
    ("moved kept block scalar elsewhere", "s:\n  i: >+\n    x: 1\n  v:\n    b: 1\n",
     [("_move_path", ["s", "i"], ["s", "v", "k"])], "s:\n  v:\n    b: 1\n    k: >+\n      x: 1\n"),
    # A key's comment after its colon stays on the key's line, whatever value the entry gets.
    ("key comment, scalar value", "k:  # note\nz: 1\n", [("__setitem__", "k", 42)], "k: 42  # note\nz: 1\n"),
    ("key comment, empty list", "k:  # note\n  a: 1\nz: 1\n", [("__setitem__", "k", [])], "k: []  # note\nz: 1\n"),
    ("key comment, block value", "'k':  # note\nz:", [("__setitem__", "k", {"a": [1]})],
     "'k':  # note\n  a:\n    - 1\nz:"),
    ("key comment, in a compact item", "- k:  # note\n    a: 1\n  z: 1\n", [("_set_path", [0, "k"], "v")],
     "- k: v  # note\n  z: 1\n"),
    ("key comment, then an entry after it", "'k':  # note\nz:",
     [("__setitem__", "k", 42), ("flush",), ("__setitem__", "n", [1]), ("flush",), ("__setitem__", "n", False)],
     "'k': 42  # note\nz:\n\"n\": false\n"),
]


@pytest.mark.parametrize("name,text,edits,expected", CASES, ids=[c[0] for c in CASES])
def test_edits_splice_in_the_texts_own_layout(name, text, edits, expected):
    doc = vy.parse(text)
    for e in edits:
        edit(doc, *e)
    data = doc.to_dict()
    assert doc.source() == expected
    assert vy.safe_load(expected) == data


@pytest.mark.parametrize("name,text,edits,expected", CASES, ids=[c[0] for c in CASES])
def test_edits_splice_the_same_with_cr_lf(name, text, edits, expected):
    to_crlf = lambda s: s.replace("\r\n", "\n").replace("\n", "\r\n")
    doc = vy.parse(to_crlf(text))
    for e in edits:
        edit(doc, *e)
    assert doc.source() == to_crlf(expected)


def test_one_document_of_a_stream_changes_only_its_own_lines():
    text = "a: 1\n---\n# second\nb: 2\nc: 3\n---\nd: 4\n"
    docs = vy.parse_all_docs(text)
    docs[1]["b"] = 5
    docs[1]["b"] = 6
    assert docs[1].source() == "a: 1\n---\n# second\nb: 6\nc: 3\n---\nd: 4\n"
    docs[1]._set_path([], "root")
    assert docs[1].source() == "a: 1\n---\n# second\nroot\n---\nd: 4\n"
    # The documents of one stream share its text: the others show the edit too.
    assert docs[2].source() == docs[0].source() == "a: 1\n---\n# second\nroot\n---\nd: 4\n"


def test_a_document_built_from_values_is_written_whole():
    doc = vy.YAML().parse(vy.safe_dump({"a": 1}))
    doc["b"] = [1, 2]
    assert doc.source() == "a: 1\nb:\n  - 1\n  - 2\n"


# Sequences of edits on real files that once left a text which read back as other data than the tree: a new
# collection edited inside, an entry deleted next to an edited or inserted one, edits on both sides of a flush.
SEQUENCES = [
    ("compose/wasmedge-mysql-nginx__compose.yml",
     [("_set_path", ["services", "backend", "platform"], [1, 2]),
      ("_insert_path", ["services", "backend", "platform"], 2, "ins")]),
    ("kubernetes/web__guestbook-go__redis-master-controller.yaml",
     [("_set_path", ["spec", "template", "spec", "containers", 0, "ports", 0, "name"], {"k": 1}),
      ("_set_path", ["spec", "template", "spec", "containers", 0, "ports", 0, "name", "newkey5"], 1)]),
    ("helm-values/charts__alertmanager__Chart.yaml",
     [("_set_path", ["maintainers", 0, "email"], 5), ("_delete_path", ["maintainers", 0, "name"])]),
    ("github-workflows/code-scanning__checkmarx-one.yml",
     [("_set_path", ["jobs", "build", "steps", 0, "newkey2"], 1), ("_delete_path", ["jobs", "build", "steps", 0, "name"])]),
    ("helm-values/charts__prometheus-mongodb-exporter__ci__dns-and-host-values.yaml",
     [("_insert_path", ["dnsConfig", "options"], 1, "ins"), ("_delete_path", ["dnsConfig", "options", 2]),
      ("flush_source",), ("_append_path", ["dnsConfig", "options"], {"a": 1})]),
    ("github-workflows/code-scanning__ossar.yml",
     [("_sort_keys_path", []), ("_append_path", ["jobs", "OSSAR-Scan", "steps"], "it")]),
    ("kubernetes/_archived__selenium__selenium-node-firefox-deployment.yaml",
     [("_rename_path", ["spec", "template", "spec", "containers", 0, "ports"], "renamed1"),
      ("_set_path", ["spec", "template", "spec", "containers", 0, "renamed1", 0, "newkey3"], {"m": [1]})]),
]


@pytest.mark.skipif(not CORPUS.is_dir(), reason="the real-world YAML corpus is not beside the repository")
@pytest.mark.parametrize("crlf", [False, True], ids=["lf", "crlf"])
@pytest.mark.parametrize("name,edits", SEQUENCES, ids=[s[0].split("/")[1] for s in SEQUENCES])
def test_sequences_of_edits_read_back_as_the_tree(name, edits, crlf):
    text = (CORPUS / name).read_text(encoding="utf-8")
    if crlf:
        text = text.replace("\r\n", "\n").replace("\n", "\r\n")
    for docs in (vy.parse(text), vy.parse_all_docs(text)[0]):
        for e in edits:
            edit(docs, *e)
        assert vy.safe_load(docs.source()) == docs.to_dict()
