"""What edits write looks as a person would write it: comments inside flow collections are written (the collection
goes over several lines, each comment at its entry), a sort moves comments with their entries, a new item of a
compact sequence is compact, an empty collection value stays on its key's line, and a flow collection written over
several lines stays so when an entry inside it changes. Every case checks the exact source(), that our loader and
PyYAML read it as the tree holds it, and where the text can carry it, that the comment reads back."""

import pytest
import yaml

import velmo_yaml as vy

# name, text, edits, expected source, paths whose comment reads back after reparse() -> expected comment
CASES = [
    # Comments inside flow collections.
    ("trailing comment on a flow item", "branches: [main]\nx: 1\n",
     [("_set_comment_path", ["branches", 0], "note", False)],
     "branches: [\n  main  # note\n  ]\nx: 1\n", {("branches", 0): "note"}),
    ("standalone comment on a flow item", "branches: [main, dev]\nx: 1\n",
     [("_set_comment_path", ["branches", 1], "note", True)],
     "branches: [\n  main,\n  # note\n  dev\n  ]\nx: 1\n", {("branches", 1): "note"}),
    ("flow list deep in block mappings", "ci:\n  push:\n    branches: [main, dev]\nz: 1\n",
     [("_set_comment_path", ["ci", "push", "branches", 0], "first", False)],
     "ci:\n  push:\n    branches: [\n      main,  # first\n      dev\n      ]\nz: 1\n",
     {("ci", "push", "branches", 0): "first"}),
    ("flow list inside a flow mapping", "m: {a: 1, b: [x, y]}\nz: 1\n",
     [("_set_comment_path", ["m", "b", 0], "note", False)],
     "m: {\n  a: 1,\n  b: [\n    x,  # note\n    y\n  ]\n  }\nz: 1\n", {("m", "b", 0): "note"}),
    ("comment of several lines on a flow item", "m: [x, y]\nz: 1\n",
     [("_set_comment_path", ["m", 0], "one\ntwo", False)],
     "m: [\n  x,  # one\n      # two\n  y\n  ]\nz: 1\n", {("m", 0): "one\ntwo"}),
    ("value of a flow mapping", "m: {a: 1, b: 2}\nz: 1\n", [("_set_comment_path", ["m", "b"], "note", False)],
     "m: {\n  a: 1,\n  b: 2  # note\n  }\nz: 1\n", {("m", "b"): "note"}),
    ("flow list as an item", "l:\n  - [a, b]\n  - c\n", [("_set_comment_path", ["l", 0, 0], "note", False)],
     "l:\n  - [\n    a,  # note\n    b\n    ]\n  - c\n", {("l", 0, 0): "note"}),
    ("block mapping turned to flow keeps its comments", "m:\n  a: 1  # one\n  # about b\n  b: 2\nz: 0\n",
     [("_set_flow_style_path", ["m"], True)],
     "m: {\n  a: 1,  # one\n  # about b\n  b: 2\n  }\nz: 0\n", {("m", "a"): "one", ("m", "b"): "about b"}),
    ("removing the comment keeps the lines", "branches: [\n  main  # note\n  ]\nx: 1\n",
     [("_remove_comment_path", ["branches", 0])], "branches: [\n  main\n  ]\nx: 1\n", {("branches", 0): None}),
    # Sorting moves comments with their entries.
    ("sort: a comment line moves with its entry", "b: 2\n# about a\na: 1\n", [("_sort_keys_path", [])],
     "# about a\na: 1\nb: 2\n", {}),
    ("sort: the document's head comment stays first", "# head\n\nb: 2\n# about a\na: 1\n",
     [("_sort_keys_path", [])], "# head\n\n# about a\na: 1\nb: 2\n", {}),
    ("sort: nested mapping", "x:\n  b: 2\n  # about a\n  a: 1\nz: 0\n", [("_sort_keys_path", ["x"])],
     "x:\n  # about a\n  a: 1\n  b: 2\nz: 0\n", {}),
    ("sort: mapping of an item", "- b: 2\n  # about a\n  a: 1\n- c\n", [("_sort_keys_path", [0])],
     "-\n  # about a\n  a: 1\n  b: 2\n- c\n", {}),
    # New items of compact sequences are compact.
    ("compact item appended", "l:\n- name: x\n  v: 1\n", [("_append_path", ["l"], {"name": "web", "v": 2})],
     "l:\n- name: x\n  v: 1\n- name: web\n  v: 2\n", {}),
    ("compact item appended to an indented sequence", "spec:\n  items:\n    - name: a\nz: 0\n",
     [("_append_path", ["spec", "items"], {"name": "b", "v": 2})],
     "spec:\n  items:\n    - name: a\n    - name: b\n      v: 2\nz: 0\n", {}),
    ("compact item inserted first", "l:\n- name: x\n  v: 1\n", [("_insert_path", ["l"], 0, {"name": "w", "v": 0})],
     "l:\n- name: w\n  v: 0\n- name: x\n  v: 1\n", {}),
    # Empty collections go on their key's or dash's line.
    ("empty mapping value", "l:\n- name: x\n  v: 1\n", [("__setitem__", "e", {})],
     "l:\n- name: x\n  v: 1\ne: {}\n", {}),
    ("empty list value", "a: 1\n", [("__setitem__", "e", [])], "a: 1\ne: []\n", {}),
    ("empty list made on the way", "a:\n  b: 1\n", [("_set_path", ["a", "c", "d"], [], True)],
     "a:\n  b: 1\n  c:\n    d: []\n", {}),
    ("empty items", "l:\n- a\n", [("_append_path", ["l"], {}), ("_append_path", ["l"], [])],
     "l:\n- a\n- {}\n- []\n", {}),
    ("empty value in a compact item", "l:\n- a\n", [("_append_path", ["l"], {"k": [], "m": {}})],
     "l:\n- a\n- k: []\n  m: {}\n", {}),
    # Flow collections over several lines stay so.
    ("item appended to a multi-line flow list", "k:\n  l: [\n      a,\n      b\n    ]\nz: 0\n",
     [("_append_path", ["k", "l"], "c")], "k:\n  l: [\n      a,\n      b,\n      c\n    ]\nz: 0\n", {}),
    ("trailing comma kept", "job:\n  args: [\n    \"--a\",\n    \"--b\",\n    ]\n",
     [("_set_path", ["job", "args", 0], "--z")], "job:\n  args: [\n    \"--z\",\n    \"--b\",\n    ]\n", {}),
    ("entries lined up after the bracket", "args: [\"--a\",\n       \"--b\"]\nz: 1\n",
     [("_append_path", ["args"], "--c")], "args: [\"--a\",\n       \"--b\",\n       \"--c\"]\nz: 1\n", {}),
    ("entry added to a multi-line flow mapping", "m: {\n    a: 1,\n    b: 2\n  }\nz: 1\n",
     [("_set_path", ["m", "c"], 3)], "m: {\n    a: 1,\n    b: 2,\n    c: 3\n  }\nz: 1\n", {}),
    ("entry deleted from a multi-line flow mapping", "m: {\n    a: 1,\n    b: 2\n  }\nz: 1\n",
     [("_delete_path", ["m", "a"])], "m: {\n    b: 2\n  }\nz: 1\n", {}),
    # The comment after a key stays on its line when the value becomes a flow collection there.
    ("key comment beside a value turned flow", "a:\nb:  # t\n  - x\n", [("_set_flow_style_path", ["b"], True)],
     "a:\nb: [x]  # t\n", {("b",): "t"}),
]


@pytest.mark.parametrize("name, text, edits, expected, comments", CASES, ids=[c[0] for c in CASES])
def test_edit_layout(name, text, edits, expected, comments):
    doc = vy.parse(text)
    for op, *args in edits:
        getattr(doc, op)(*args)
    out = doc.source()
    assert out == expected
    data = doc.to_dict()
    assert vy.safe_loads(out) == [data]
    assert yaml.safe_load(out) == data
    doc.reparse()
    assert doc.to_dict() == data
    for path, comment in comments.items():
        assert doc._get_comment(list(path)) == comment


# Whole-tree output (to_yaml) writes comments inside flow collections too, over several lines.
TO_YAML = [
    ("m: {a: 1, b: 2}\nz: 1\n", [(["m", "a"], "one")], "m: {\n  a: 1,  # one\n  b: 2\n  }\nz: 1\n"),
    ("k: [a, [b, c]]\n", [(["k", 1, 1], "deep")], "k: [\n  a,\n  [\n    b,\n    c  # deep\n  ]\n  ]\n"),
]


@pytest.mark.parametrize("text, comments, expected", TO_YAML)
def test_to_yaml_writes_flow_comments(text, comments, expected):
    doc = vy.parse(text)
    for path, comment in comments:
        doc._set_comment_path(path, comment, standalone=False)
    out = doc.to_yaml()
    assert out == expected
    assert yaml.safe_load(out) == doc.to_dict()
    assert vy.safe_loads(out) == [doc.to_dict()]
