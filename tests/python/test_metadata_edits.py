"""Metadata of the node at a path (comment, anchor, tag, scalar style, chomping, flow style): the getters, and the
setters that rewrite only the lines of the changed entry or item in the text's own layout; texts that would
inject content when written are refused or written as comment lines."""

import inspect
import io

import pytest
import yaml as pyyaml
from ruamel.yaml import YAML

import velmo_yaml as vy

# ---------------------------------------------------------------------------------------------------------------
# Signatures and docstrings

SIGNATURES = [
    ("_get_comment", "(self, /, segments)", "Get the comment text on the node at `segments` (internal)."),
    ("_get_anchor", "(self, /, segments)", "Get the anchor name on the node at `segments` (internal)."),
    ("_get_tag", "(self, /, segments)", "Get the YAML tag on the node at `segments` (internal)."),
    ("_get_scalar_style", "(self, /, segments)", "Get the scalar style on the node at `segments` (internal)."),
    ("_get_chomping", "(self, /, segments)", "Get the chomping indicator on the node at `segments` (internal)."),
    ("_get_flow_style", "(self, /, segments)", "Get the flow style on the node at `segments` (internal)."),
    ("_set_comment_path", "(self, /, segments, text, standalone=True)",
     "Set a comment on the node at `segments` (internal)."),
    ("_remove_comment_path", "(self, /, segments)", "Remove the comment on the node at `segments` (internal)."),
    ("_set_anchor_path", "(self, /, segments, name)", "Set an anchor on the node at `segments` (internal)."),
    ("_remove_anchor_path", "(self, /, segments)", "Remove the anchor on the node at `segments` (internal)."),
    ("_set_tag_path", "(self, /, segments, tag)", "Set a YAML tag on the node at `segments` (internal)."),
    ("_remove_tag_path", "(self, /, segments)", "Remove the YAML tag on the node at `segments` (internal)."),
    ("_set_scalar_style_path", "(self, /, segments, style)",
     "Set the scalar style on the node at `segments` (internal)."),
    ("_set_chomping_path", "(self, /, segments, chomping)",
     "Set the chomping indicator on the node at `segments` (internal)."),
    ("_set_flow_style_path", "(self, /, segments, flow)", "Set the flow style on the node at `segments` (internal)."),
]


@pytest.mark.parametrize("method,signature,doc", SIGNATURES, ids=[s[0] for s in SIGNATURES])
def test_signature_and_docstring(method, signature, doc):
    function = getattr(vy.YamlDocument, method)
    assert function.__doc__ == doc
    assert str(inspect.signature(function)) == signature


# ---------------------------------------------------------------------------------------------------------------
# Getters

GETTER_TEXT = """\
a: 1  # note
"b": &anc 'x'
# about c
c: 3
s: |+
  body
t: !!str 5
u: !local v
w: !<tag:example.com,2000:w> 1
flow: {k: [1, 2]}
block:
  - *anc
  - >-
    folded
al: *anc  # dropped: an alias carries no comment
"""

GETTERS = [
    ("_get_comment", ["a"], "note"),
    ("_get_comment", ["c"], "about c"),  # the comment line above the entry
    ("_get_comment", ["b"], None),
    ("_get_comment", ["block", 0], None),  # an alias carries nothing
    ("_get_comment", ["al"], None),
    ("_get_anchor", ["al"], None),
    ("_get_anchor", ["b"], "anc"),
    ("_get_anchor", ["a"], None),
    ("_get_tag", ["t"], "!!str"),
    ("_get_tag", ["u"], "!local"),
    ("_get_tag", ["w"], "!<tag:example.com,2000:w>"),
    ("_get_tag", ["a"], None),
    ("_get_scalar_style", ["a"], "plain"),
    ("_get_scalar_style", ["b"], "single_quoted"),
    ("_get_scalar_style", ["s"], "literal"),
    ("_get_scalar_style", ["block", -1], "folded"),
    ("_get_scalar_style", ["flow"], None),
    ("_get_scalar_style", [], None),
    ("_get_chomping", ["s"], "keep"),
    ("_get_chomping", ["block", 1], "strip"),
    ("_get_chomping", ["a"], "clip"),
    ("_get_chomping", ["block"], None),
    ("_get_flow_style", ["flow"], True),
    ("_get_flow_style", ["flow", "k"], True),
    ("_get_flow_style", ["block"], False),
    ("_get_flow_style", ["a"], None),
]


@pytest.mark.parametrize("method,path,expected", GETTERS, ids=[f"{m}-{p}" for m, p, _ in GETTERS])
def test_getter(method, path, expected):
    doc = vy.parse(GETTER_TEXT)
    assert getattr(doc, method)(path) == expected
    assert getattr(doc, method)(segments=tuple(path)) == expected
    assert doc._revision() == 0


@pytest.mark.parametrize(
    "path,message",
    [(["zz"], "missing-path:zz"), (["a", "x"], "cannot-descend-into-scalar:x"), (["block", 5], "missing-path:5"),
     (["block", "k"], "cannot-descend-into-scalar:k"), ([0], "cannot-descend-into-scalar:0")],
)
def test_getter_on_a_path_that_does_not_resolve(path, message):
    doc = vy.parse(GETTER_TEXT)
    for method in ("_get_comment", "_get_anchor", "_get_tag", "_get_scalar_style", "_get_chomping",
                   "_get_flow_style"):
        with pytest.raises(vy.YamlEditError) as info:
            getattr(doc, method)(path)
        assert info.value.args == (message,)


def test_getters_on_a_sequence_root():
    doc = vy.parse("- &a !t x  # c\n- [1]\n")
    assert (doc._get_scalar_style([]), doc._get_chomping([]), doc._get_flow_style([])) == (None, None, False)
    assert (doc._get_anchor([-2]), doc._get_tag([0]), doc._get_comment([0])) == ("a", "!t", "c")
    assert doc._get_flow_style([-1]) is True


def test_getter_segment_of_another_type():
    with pytest.raises(vy.YamlEditError) as info:
        vy.parse(GETTER_TEXT)._get_tag(["a", 1.5])
    assert info.value.args == ("ValueError: segment must be str or int",)


# ---------------------------------------------------------------------------------------------------------------
# Setters: exact text in each layout

def run(doc, edits):
    for edit in edits:
        if edit == "flush":
            doc.flush_source()
            continue
        method, *args = edit
        kwargs = args.pop() if args and isinstance(args[-1], dict) else {}
        getattr(doc, method)(*args, **kwargs)


INLINE = {"standalone": False}

CASES = [
    # name, text, edits, expected source
    ("inline comment", "a: 1\nb: 2\n", [("_set_comment_path", ["a"], "note", INLINE)], "a: 1  # note\nb: 2\n"),
    ("standalone comment", "a: 1\nb: 2\n", [("_set_comment_path", ["a"], "note")], "a:\n  # note\n  1\nb: 2\n"),
    ("comment replaced", "a: 1   # old\nb: 2\n", [("_set_comment_path", ["a"], "new", INLINE)],
     "a: 1  # new\nb: 2\n"),
    ("comment removed", "a: 1   # old\nb: 2  # keep\n", [("_remove_comment_path", ["a"])], "a: 1\nb: 2  # keep\n"),
    ("comment after a block mapping", "a:\n  b: 1\nz: 0\n", [("_set_comment_path", ["a"], "n", INLINE)],
     "a:\n  b: 1\n  # n\nz: 0\n"),
    ("comment after the key goes with the new one", "a:  # k\n  b: 1\n",
     [("_set_comment_path", ["a"], "n", INLINE)], "a:\n  b: 1\n  # n\n"),
    ("comment on a root", "a: 1\n", [("_set_comment_path", [], "top")], "# top\na: 1\n"),
    ("comment on a root replaces the line above", "# old\na: 1\n", [("_set_comment_path", [], "top")],
     "# top\na: 1\n"),
    ("comment on a root after a byte-order mark", "\ufeff# old\na: 1\n", [("_set_comment_path", [], "top")],
     "\ufeff# top\na: 1\n"),
    ("comment on a root after a marker", "---\n# old\na: 1\n", [("_remove_comment_path", [])], "---\na: 1\n"),
    ("standalone comment on an item goes above its dash", "k:\n  - 1\n  - 2\nz: 0\n",
     [("_set_comment_path", ["k", 1], "n\nm")], "k:\n  - 1\n  # n\n  # m\n  - 2\nz: 0\n"),
    ("item comment above replaced by an inline one", "k:\n- 1\n# old\n- 2\nz: 0\n",
     [("_set_comment_path", ["k", 1], "n", INLINE)], "k:\n- 1\n- 2  # n\nz: 0\n"),
    ("item comment above removed", "k:\n    - 1\n    # old\n    - 2\n", [("_remove_comment_path", ["k", -1])],
     "k:\n    - 1\n    - 2\n"),
    ("item comment above set twice", "- 1\n- 2\n",
     [("_set_comment_path", [1], "n"), ("_set_comment_path", [1], "m")], "- 1\n# m\n- 2\n"),
    ("four-space steps", "top:\n    a: 1  # old\n    b: 2\nz: 0\n", [("_set_comment_path", ["top", "a"], "new")],
     "top:\n    a:\n        # new\n        1\n    b: 2\nz: 0\n"),
    ("indentless sequence", "k:\n- a\n- b\nz: 1\n",
     [("_set_comment_path", ["k", 1], "c", INLINE), ("_set_anchor_path", ["k", 0], "x"),
      ("_set_tag_path", ["k", 0], "!!str")],
     "k:\n- &x !!str a\n- b  # c\nz: 1\n"),
    ("indented sequence, last item", "k:\n    - a\n    - b\nz: 1\n", [("_set_tag_path", ["k", -1], "!t")],
     "k:\n    - a\n    - !t b\nz: 1\n"),
    ("compact item", "- name: a\n  x: 1\n- name: b\n", [("_set_comment_path", [0, "name"], "n", INLINE)],
     "- name: a  # n\n  x: 1\n- name: b\n"),
    ("flow collection on the path", "k: {a: 1, b: [1, 2]}\nz: 1\n", [("_set_tag_path", ["k", "b", 0], "!!int")],
     "k: {a: 1, b: [!!int 1, 2]}\nz: 1\n"),
    ("tag", "a: 1\nb: 2\n", [("_set_tag_path", ["a"], "!!int")], "a: !!int 1\nb: 2\n"),
    ("tag without '!'", "a: 1\n", [("_set_tag_path", ["a"], "tag:x")], "a: !tag:x 1\n"),
    ("verbatim tag", "a: 1\n", [("_set_tag_path", ["a"], "!<tag:yaml.org,2002:int>")],
     "a: !<tag:yaml.org,2002:int> 1\n"),
    ("tag removed", "a: !!int 1\nb: !x 2\n", [("_remove_tag_path", ["a"])], "a: 1\nb: !x 2\n"),
    ("anchor and tag", "a: 1\n", [("_set_tag_path", ["a"], "!t"), ("_set_anchor_path", ["a"], "n")],
     "a: &n !t 1\n"),
    ("anchor removed", "a: &n 1\nb: 2\n", [("_remove_anchor_path", ["a"])], "a: 1\nb: 2\n"),
    ("double quotes", "a: x\nb: y\n", [("_set_scalar_style_path", ["a"], "double_quoted")], "a: \"x\"\nb: y\n"),
    ("plain", "a: 'x'\n", [("_set_scalar_style_path", ["a"], "plain")], "a: x\n"),
    ("literal", "a: x\nb: y\n", [("_set_scalar_style_path", ["a"], "literal")], "a: |-\n  x\nb: y\n"),
    ("keep chomping", "s: |\n  text\nb: 2\n", [("_set_chomping_path", ["s"], "keep")], "s: |+\n  text\nb: 2\n"),
    ("chomping of a plain scalar", "s: text\nb: 2\n", [("_set_chomping_path", ["s"], "keep")], "s: text\nb: 2\n"),
    ("style of a mapping", "m:\n  a: 1\n", [("_set_scalar_style_path", ["m"], "literal")], "m:\n  a: 1\n"),
    ("block sequence to flow", "list:\n- a\n- b\nc: 1\n", [("_set_flow_style_path", ["list"], True)],
     "list: [a, b]\nc: 1\n"),
    ("nested block to flow", "m:\n    l:\n        - a\n        - k: v\n    n: 1\n",
     [("_set_flow_style_path", ["m", "l"], True)], "m:\n    l: [a, {k: v}]\n    n: 1\n"),
    ("flow to block", "k: [a, b]\nz: 1\n", [("_set_flow_style_path", ["k"], False)], "k:\n  - a\n  - b\nz: 1\n"),
    ("flow style of a scalar", "a: 1\n", [("_set_flow_style_path", ["a"], True)], "a: 1\n"),
    ("the same entry twice", "a: 1\nb: 2\n",
     [("_set_comment_path", ["a"], "one", INLINE), ("_set_comment_path", ["a"], "two", INLINE)],
     "a: 1  # two\nb: 2\n"),
    ("after a flush", "a: 1\n\nb: 2\n",
     [("_set_comment_path", ["a"], "one", INLINE), "flush", ("_set_tag_path", ["b"], "!!int")],
     "a: 1  # one\n\nb: !!int 2\n"),
    ("comment lines of an earlier edit replaced after a flush", "a: 1\nb: 2\n",
     [("_set_comment_path", ["a"], "x\ny", INLINE), "flush", ("_set_comment_path", ["a"], "z", INLINE)],
     "a: 1  # z\nb: 2\n"),
    ("comment after a block mapping replaced after a flush", "a:\n  b: 1\nc: 2\n",
     [("_set_comment_path", ["a"], "n\no", INLINE), "flush", ("_set_comment_path", ["a"], "m", INLINE)],
     "a:\n  b: 1\n  # m\nc: 2\n"),
    ("comment lines after a block scalar removed after a flush", "s: |\n  t\nc: 2\n",
     [("_set_comment_path", ["s"], "n\no", INLINE), "flush", ("_remove_comment_path", ["s"])],
     "s: |\n  t\nc: 2\n"),
    ("the next entry's comment line stays", "a: 1  # x\n# y\nb: 2\n", [("_set_comment_path", ["a"], "z", INLINE)],
     "a: 1  # z\n# y\nb: 2\n"),
    ("kept by a later value edit", "a: 1\nb: 2\n",
     [("_set_comment_path", ["a"], "c", INLINE), ("_set_tag_path", ["a"], "!t"), ("_set_path", ["a"], 5)],
     "a: !t 5  # c\nb: 2\n"),
    ("item comment kept by a later value edit", "l:\n- 1\n- 2\n",
     [("_set_comment_path", ["l", 1], "c"), ("_set_path", ["l", 1], 5)], "l:\n- 1\n# c\n- 5\n"),
    ("after a structural edit", "a: 1\nb: 2\n", [("_set_path", ["c"], 3), ("_set_anchor_path", ["c"], "x")],
     "a: 1\nb: 2\nc: &x 3\n"),
    # texts that would inject content written raw
    ("line feed in an inline comment", "a: 1\nz: 0\n", [("_set_comment_path", ["a"], "x\nb: 2", INLINE)],
     "a: 1  # x\n      # b: 2\nz: 0\n"),
    ("CR in a standalone comment", "m:\n  a: 1\n", [("_set_comment_path", ["m", "a"], "x\rb: 2")],
     "m:\n  a:\n    # x\n    # b: 2\n    1\n"),
    ("CR LF in a comment after a block scalar", "s: |\n  t\nz: 0\n",
     [("_set_comment_path", ["s"], "x\r\nb: 2", INLINE)], 's: "t\\n"  # x\n          # b: 2\nz: 0\n'),
    ("line separator in a comment", "a: 1\n", [("_set_comment_path", ["a"], "x\u2028b: 2", INLINE)],
     "a: 1  # x\n      # b: 2\n"),
    # A "+" block scalar written last takes in the empty lines after it: it is clipped where that reads the same.
    ("keep chomping before an empty line", "s: |\n  one\n\nb: 2\n", [("_set_chomping_path", ["s"], "keep")],
     "s: |\n  one\n\nb: 2\n"),
    ("folded keep chomping before an empty line", "l:\n- >\n  one\n\n- 2\n", [("_set_chomping_path", ["l", 0], "keep")],
     "l:\n- >\n  one\n\n- 2\n"),
    ("kept block scalar before an empty line written anew", "s: |+\n  one\n\n\nb: 2\n",
     [("_set_scalar_style_path", ["s"], "folded")], "s: >+\n  one\n\n\nb: 2\n"),
    # After a flush, a null an edit wrote reads back as the plain "null" it was written as: the lines found are
    # still the edited node's own.
    ("after a null written and flushed", "r: 1\ns:\n  - n: 2\n    w:\n      p: x\n",
     [("_set_path", ["r"], None), "flush", ("_set_tag_path", ["s", 0, "w", "p"], "!t")],
     "r: null\ns:\n  - n: 2\n    w:\n      p: !t x\n"),
    ("new null entry edited after a flush", "a: 1\nv: http://h/p",
     [("_set_path", ["d"], None), "flush", ("_set_tag_path", ["d"], "!!null")],
     "a: 1\nv: http://h/p\nd: !!null null\n"),
    ("entry of an empty document whose null took a comment", "---\n",
     [("_set_comment_path", [], "note", INLINE), "flush", ("_set_path", ["new", "inner"], "", True)],
     '---\nnew:\n  inner: ""\n'),
    # A second byte-order mark is no more part of the root's line than the first: the old tag's place is found.
    ("root after two byte-order marks", "\ufeff\ufeff!!int 1\n", [("_set_path", [], "a\nb")],
     '\ufeff\ufeff"a\\nb"\n'),
    # A last line of blanks is a "+" block scalar's own: a new entry goes after it.
    ("new entry after a kept block scalar's line of blanks", "s: |+\n  ", [("_set_path", ["d"], "v")],
     "s: |+\n  \nd: v\n"),
    ("two new entries after a kept block scalar's line of blanks", "s: |+\n  x\n  ",
     [("_set_path", ["d"], 1), ("_set_path", ["e"], 2)], "s: |+\n  x\n  \nd: 1\ne: 2\n"),
    # The node of an empty document at the end of a text whose last line is a comment goes on a line of its own.
    ("root after a last comment line without a line break", "---\n#", [("_set_path", [], "# x")],
     '---\n"# x"\n'),
    # Lines added at the end of a text without a last line break start with one, once.
    ("two new entries after a last line without a line break", "x: 0\na: 1",
     [("_set_path", ["b"], 2), ("_set_path", ["c"], 3)], "x: 0\na: 1\nb: 2\nc: 3\n"),
    # A flow collection over several lines stays inside the block around it when that is written anew.
    ("flow lines under a compact item", "run:\n-\n  port: {beta: 1,\n    name: x}\n",
     [("_remove_tag_path", [])], "run:\n- port: {beta: 1,\n   name: x}\n"),
    ("properties of a root on a line of their own", "l:\n- [a,\n  b]\n", [("_set_anchor_path", [], "r")],
     "&r\nl:\n- [a,\n  b]\n"),
]


@pytest.mark.parametrize("name,text,edits,expected", CASES, ids=[c[0] for c in CASES])
def test_edits_splice_in_the_texts_own_layout(name, text, edits, expected):
    doc = vy.parse(text)
    run(doc, edits)
    assert doc.source() == expected
    assert doc._revision() == len([e for e in edits if e != "flush"])
    assert vy.parse(expected).to_dict() == doc.to_dict()


@pytest.mark.parametrize("name,text,edits,expected", CASES, ids=[c[0] for c in CASES])
def test_edits_splice_the_same_with_cr_lf(name, text, edits, expected):
    doc = vy.parse(text.replace("\n", "\r\n"))
    run(doc, edits)
    assert doc.source() == expected.replace("\n", "\r\n")


# An inline comment of several lines: its further lines stand right below it with their '#' in its column, where
# loading takes them as the same comment, and later edits of the node write them anew instead of adding to them.
SEVERAL_LINES = [
    # name, text, path, source after the comment and three edits of the node
    ("top-level value", "a: 1\nb: 2\nc: 3\n", ["b"], "a: 1\nb: &n 7  # x\n         # y\nc: 3\n"),
    ("nested value", "top:\n  a: 1\n  b: 2\n", ["top", "b"], "top:\n  a: 1\n  b: &n 7  # x\n           # y\n"),
    ("sequence item", "- 1\n- 2\n- 3\n", [1], "- 1\n- &n 7  # x\n        # y\n- 3\n"),
    ("compact item", "- n: 1\n  m: 2\n", [0, "n"], "- n: &n 7  # x\n           # y\n  m: 2\n"),
    ("wide characters before it", "é: ü\nc: 2\n", ["é"], "é: &n 7  # x\n         # y\nc: 2\n"),
    ("block scalar, written quoted", "s: |\n  t\nc: 2\n", ["s"], "s: &n 7  # x\n         # y\nc: 2\n"),
    ("above the next entry's comment", "a: 1\n# about c\nc: 3\n", ["a"],
     "a: &n 7  # x\n         # y\n# about c\nc: 3\n"),
]


@pytest.mark.parametrize("name,text,path,expected", SEVERAL_LINES, ids=[c[0] for c in SEVERAL_LINES])
@pytest.mark.parametrize("crlf", [False, True], ids=["lf", "crlf"])
def test_inline_comment_of_several_lines_is_written_once(name, text, path, expected, crlf):
    if crlf:
        text, expected = text.replace("\n", "\r\n"), expected.replace("\n", "\r\n")
    doc = vy.parse(text)
    doc._set_comment_path(path, "x\ny", standalone=False)
    doc._set_path(path, 5)
    doc._set_anchor_path(path, "n")
    doc._set_path(path, 7)
    assert doc.source() == expected
    data = doc.to_dict()
    assert vy.parse(doc.to_yaml())._get_comment(path) == "x\ny"
    doc.reparse()
    assert doc._get_comment(path) == "x\ny"
    assert doc.to_dict() == data
    assert pyyaml.safe_load(expected) == data


# Comment lines right below an inline comment, with their '#' in its column, are more lines of it; lines in another
# column, or after a blank line, are comments of their own.
CONTINUED = [
    ("aligned", "b: 5  # x\n      # y\n      # z\nc: 1\n", {("b",): "x\ny\nz", ("c",): None}),
    ("in another column", "b: 5  # x\n     # y\nc: 1\n", {("b",): "x", ("c",): "y"}),
    ("after a blank line", "b: 5  # x\n\n      # y\nc: 1\n", {("b",): "x", ("c",): "y"}),
    ("of an alias, dropped with it", "a: &a 1\nb: *a  # x\n       # y\nc: 1\n", {("c",): None}),
    ("in a flow sequence", "k: [a,  # x\n        # y\n  b]\n", {("k", 0): "x\ny", ("k", 1): None}),
    ("with CR LF", "b: 5  # x\r\n      # y\r\nc: 1\r\n", {("b",): "x\ny", ("c",): None}),
    ("without content", "- 1\n- 2  #\n     #   y\n", {(1,): "\ny"}),
]


@pytest.mark.parametrize("name,text,comments", CONTINUED, ids=[c[0] for c in CONTINUED])
def test_comment_lines_below_an_inline_comment_continue_it(name, text, comments):
    doc = vy.parse(text)
    for path, comment in comments.items():
        assert doc._get_comment(list(path)) == comment


@pytest.mark.parametrize("crlf", [False, True], ids=["lf", "crlf"])
def test_root_comment_of_several_lines_after_a_document_marker(crlf):
    doc = vy.parse("--- 1\r\n" if crlf else "--- 1\n")
    doc._set_comment_path([], "x\ny", standalone=False)
    doc._set_anchor_path([], "n")
    doc._set_tag_path([], "!!int")
    expected = "--- &n !!int 1  # x\n                # y\n"
    assert doc.source() == (expected.replace("\n", "\r\n") if crlf else expected)
    doc.reparse()
    assert (doc._get_comment([]), doc.to_dict()) == ("x\ny", 1)


@pytest.mark.parametrize("edit,expected", [
    (("_set_path", ["b"], 6), "b: 6  # x\n      # y\nc: 1\n"),
    (("_set_comment_path", ["b"], "z", INLINE), "b: 5  # z\nc: 1\n"),
    (("_remove_comment_path", ["b"]), "b: 5\nc: 1\n"),
    (("_delete_path", ["b"]), "c: 1\n"),
    (("_delete_path", ["c"]), "b: 5  # x\n      # y\n"),
], ids=["value", "comment", "comment removed", "delete it", "delete the next entry"])
def test_loaded_comment_lines_go_with_their_comment(edit, expected):
    doc = vy.parse("b: 5  # x\n      # y\nc: 1\n")
    run(doc, [edit])
    assert doc.source() == expected


# New entries and items go after the further lines of the last one's comment, also before a flush.
@pytest.mark.parametrize("text,path,edit,expected", [
    ("a: 1\n", ["a"], ("_set_path", ["c"], 1), "a: 1  # x\n      # y\nc: 1\n"),
    # (The line of blanks stays where it was, at the end.)
    ("a:\n  b: 1\n  ", ["a", "b"], ("_set_path", ["c"], 1), "a:\n  b: 1  # x\n        # y\nc: 1\n  "),
    ("l:\n- 1\n", ["l", 0], ("_append_path", ["l"], 2), "l:\n- 1  # x\n     # y\n- 2\n"),
], ids=["entry", "after a line of blanks", "item"])
def test_new_lines_go_after_comment_lines(text, path, edit, expected):
    doc = vy.parse(text)
    run(doc, [("_set_comment_path", path, "x\ny", INLINE), edit])
    assert doc.source() == expected
    assert vy.parse(expected)._get_comment(path) == "x\ny"


# Tags written under the text's %TAG directives: one that came through a directive in its shorthand form under
# that directive, a local or standard tag whose handle a directive takes for another prefix in the verbatim form.
DIRECTIVE_TAGS = [
    ("root through the primary handle", "%TAG ! p\n---\n!f x\n", [("_set_scalar_style_path", [], "double_quoted")],
     '%TAG ! p\n---\n!f "x"\n', {(): "pf"}),
    ("entry through the primary handle", "%TAG ! p\n---\na: !f x\nb: 1\n",
     [("_set_scalar_style_path", ["a"], "double_quoted")], '%TAG ! p\n---\na: !f "x"\nb: 1\n', {("a",): "pf"}),
    ("through a named handle", "%TAG !e! tag:example.com,2000:\n---\na: !e!f x\n",
     [("_set_scalar_style_path", ["a"], "single_quoted"), ("_set_path", ["b"], 1)],
     "%TAG !e! tag:example.com,2000:\n---\na: !e!f 'x'\nb: 1\n", {("a",): "tag:example.com,2000:f"}),
    ("collection written anew", "%TAG ! p\n---\nm: !f\n  a: 1\n", [("_set_flow_style_path", ["m"], True)],
     "%TAG ! p\n---\nm: !f {a: 1}\n", {("m",): "pf"}),
    ("second document's own directive", "--- a\n...\n%TAG ! q\n--- !f x\n",
     [("_set_scalar_style_path", [], "double_quoted")], '--- a\n...\n%TAG ! q\n--- !f "x"\n', {(): "qf"}),
    ("local tag where '!' is taken", "%TAG ! p\n---\na: !f x\nb: 1\n", [("_set_tag_path", ["b"], "!t")],
     "%TAG ! p\n---\na: !f x\nb: !<!t> 1\n", {("b",): "!<!t>"}),
    ("standard tag where '!!' is taken", "%TAG !! tag:example.com,2000:\n---\na: 1\n",
     [("_set_tag_path", ["a"], "!!int")], "%TAG !! tag:example.com,2000:\n---\na: !<tag:yaml.org,2002:int> 1\n",
     {("a",): "!<tag:yaml.org,2002:int>"}),
]


@pytest.mark.parametrize("name,text,edits,expected,tags", DIRECTIVE_TAGS, ids=[c[0] for c in DIRECTIVE_TAGS])
def test_tags_are_written_under_the_texts_directives(name, text, edits, expected, tags):
    docs = vy.parse_all_docs(text)
    doc = docs[-1]
    run(doc, edits)
    assert doc.source() == expected
    again = vy.parse_all_docs(expected)[-1]
    assert again.to_dict() == doc.to_dict()
    for path, tag in tags.items():
        assert again._get_tag(list(path)) == tag


def test_a_tag_whose_directive_is_gone_is_written_verbatim_only_where_that_reads_back():
    uri = vy.parse("%TAG ! tag:example.com,2000:\n---\na: !f x\n")
    assert uri.to_yaml() == "a: !<tag:example.com,2000:f> x\n"
    bare = vy.parse("%TAG ! p\n---\na: !f x\n")
    with pytest.raises(vy.YamlSerializeError, match="unwritable-tag:pf"):
        bare.to_yaml()


def test_edit_writes_only_its_lines_and_keeps_the_rest_byte_for_byte():
    text = "# head\na:   1    # spaced\nb:  'q'\nc:\n    -   x\n"
    doc = vy.parse(text)
    doc._set_tag_path(["b"], "!t")
    assert doc.source() == "# head\na:   1    # spaced\nb: !t 'q'\nc:\n    -   x\n"


# ---------------------------------------------------------------------------------------------------------------
# Counting and failures

@pytest.mark.parametrize(
    "method,args",
    [("_remove_comment_path", (["a"],)), ("_remove_anchor_path", (["a"],)), ("_remove_tag_path", (["a"],)),
     ("_set_scalar_style_path", (["m"], "folded")), ("_set_chomping_path", (["m"], "keep")),
     ("_set_flow_style_path", (["a"], False)), ("_set_comment_path", (["a"], "", False))],
)
def test_edit_that_changes_nothing_still_counts(method, args):
    doc = vy.parse("a: 1\nm:\n  k: v\n")
    getattr(doc, method)(*args)
    assert doc._revision() == 1
    assert vy.safe_load(doc.source()) == {"a": 1, "m": {"k": "v"}}


BASE = """\
a: 1
seq:
  - &x one
  - *x
m:
  k: v
al: *x
"""

FAILURES = [
    ("_set_anchor_path", (["seq", 1], "y"), "edit failed: cannot-edit-alias"),
    ("_set_comment_path", (["al"], "c"), "edit failed: cannot-edit-alias"),
    ("_remove_tag_path", (["al"],), "edit failed: cannot-edit-alias"),
    ("_set_scalar_style_path", (["al"], "plain"), "edit failed: cannot-edit-alias"),
    ("_set_flow_style_path", (["al"], True), "edit failed: cannot-edit-alias"),
    ("_set_tag_path", (["seq", 5], "!t"), "edit failed: index-out-of-range-edit"),
    ("_set_tag_path", (["seq", -3], "!t"), "edit failed: index-out-of-range-edit"),
    ("_set_tag_path", (["zz"], "!t"), "edit failed: missing-path"),
    ("_set_tag_path", (["seq", "k"], "!t"), "edit failed: missing-path"),
    ("_set_tag_path", (["m", 0], "!t"), "edit failed: missing-path"),
    ("_set_tag_path", (["a", "b"], "!t"), "edit failed: missing-path"),
    ("_set_tag_path", (["zz", "b"], "!t"), "edit failed: missing-path:zz"),
    ("_set_tag_path", (["a", "b", "c"], "!t"), "edit failed: cannot-descend-into-scalar:b"),
    ("_set_tag_path", (["al", "b", "c"], "!t"), "edit failed: cannot-descend-into-scalar:b"),
    ("_remove_anchor_path", (["seq", 0],), "edit failed: anchor-in-use:x"),
    ("_set_anchor_path", (["seq", 0], "other"), "edit failed: anchor-in-use:x"),
    *[("_set_comment_path", (["a"], f"x{c}y"), f"edit failed: invalid-comment:x{c}y")
      for c in ("\x00", "\x1b", "\x7f", "\x9b", "\ufeff", "\ufffe")],
    ("_set_anchor_path", (["a"], ""), "edit failed: invalid-anchor:"),
    ("_set_anchor_path", (["a"], "a b: 2"), "edit failed: invalid-anchor:a b: 2"),
    ("_set_anchor_path", (["a"], "x\ny"), "edit failed: invalid-anchor:x\ny"),
    ("_set_anchor_path", (["a"], "x\ty"), "edit failed: invalid-anchor:x\ty"),
    ("_set_anchor_path", (["a"], "x\u2029y"), "edit failed: invalid-anchor:x\u2029y"),
    ("_set_anchor_path", (["a"], "x\x07"), "edit failed: invalid-anchor:x\x07"),
    *[("_set_anchor_path", (["a"], f"a{c}b"), f"edit failed: invalid-anchor:a{c}b") for c in "[]{},"],
    ("_set_tag_path", (["a"], "!t\nb: 2"), "edit failed: invalid-tag:!t\nb: 2"),
    ("_set_tag_path", (["a"], "!t b"), "edit failed: invalid-tag:!t b"),
    ("_set_tag_path", (["a"], "!t\x00"), "edit failed: invalid-tag:!t\x00"),
    ("_set_tag_path", (["a"], "!<>"), "edit failed: invalid-tag:!<>"),
    ("_set_tag_path", (["a"], "!!"), "edit failed: invalid-tag:!!"),
    ("_set_tag_path", (["a"], "!<not a uri>"), "edit failed: invalid-tag:!<not a uri>"),
    ("_set_tag_path", (["a"], "!<{x}>"), "edit failed: invalid-tag:!<{x}>"),
    *[("_set_tag_path", (["a"], f"!a{c}b"), f"edit failed: invalid-tag:!a{c}b") for c in "[]{},"],
    ("_set_scalar_style_path", (["a"], "Plain"),
     "unknown scalar style 'Plain': expected one of plain, single_quoted, double_quoted, literal, folded"),
    ("_set_scalar_style_path", (["zz"], "bold"),
     "unknown scalar style 'bold': expected one of plain, single_quoted, double_quoted, literal, folded"),
    ("_set_chomping_path", (["a"], "KEEP"), "unknown chomping 'KEEP': expected one of strip, clip, keep"),
    ("_set_chomping_path", (["a"], ""), "unknown chomping '': expected one of strip, clip, keep"),
    ("_set_comment_path", (["a", 1.5], "c"), "ValueError: segment must be str or int"),
]


@pytest.mark.parametrize("method,args,message", FAILURES, ids=[f"{m}-{i}" for i, (m, _, _) in enumerate(FAILURES)])
def test_failed_edit_raises_and_changes_nothing(method, args, message):
    doc = vy.parse(BASE)
    with pytest.raises(vy.YamlEditError) as info:
        getattr(doc, method)(*args)
    assert info.value.args == (message,)
    assert doc._revision() == 0
    assert doc.source() == BASE


@pytest.mark.parametrize(
    "method,args,kwargs",
    [("_set_comment_path", (["a"], 5), {}), ("_set_comment_path", (["a"], "c"), {"standalone": 1}),
     ("_set_anchor_path", (["a"], None), {}), ("_set_tag_path", (["a"], b"!t"), {}),
     ("_set_scalar_style_path", (["a"], 0), {}), ("_set_chomping_path", (["a"], None), {}),
     ("_set_flow_style_path", (["m"], "yes"), {}), ("_set_tag_path", ("a", "!t"), {}),
     ("_set_comment_path", (["a"],), {})],
)
def test_argument_conversion_failures_change_nothing(method, args, kwargs):
    doc = vy.parse(BASE)
    with pytest.raises(TypeError):
        getattr(doc, method)(*args, **kwargs)
    assert doc._revision() == 0
    assert doc.source() == BASE


# (text, edit, exact source after): an alias names the latest node anchored before it, so two nodes may share a
# name as long as every alias keeps naming the node it named.
SHARED_NAMES = [
    ("a: &x 1\nc: *x\nb: 2\n", ("_set_anchor_path", ["b"], "x"), "a: &x 1\nc: *x\nb: &x 2\n"),
    ("a: 0\nb: &x 2\nc: *x\n", ("_set_anchor_path", ["a"], "x"), "a: &x 0\nb: &x 2\nc: *x\n"),
    ("a: &x 1\nb: &x 1\nc: *x\n", ("_remove_anchor_path", ["a"]), "a: 1\nb: &x 1\nc: *x\n"),
    ("a: &x 1\nb: &y 2\n", ("_set_anchor_path", ["b"], "x"), "a: &x 1\nb: &x 2\n"),
]


@pytest.mark.parametrize("text,edit,expected", SHARED_NAMES)
def test_two_nodes_may_share_an_anchor_name(text, edit, expected):
    doc = vy.parse(text)
    data = doc.to_dict()
    run(doc, [edit])
    assert doc.source() == expected
    assert doc.to_dict() == data == vy.safe_load(expected)  # (PyYAML refuses a name given twice)


# (text, edit, exact detail): metadata that the text would read as other data is refused, and nothing changes.
CHANGES_DATA = [
    # An alias after the node would name it instead of the node it names.
    ("a: &x 1\nb: 2\nc: *x\n", ("_set_anchor_path", ["b"], "x"), "anchor-in-use:x"),
    ("a: &x 1\nb: [2, {k: 3}]\nc: *x\n", ("_set_anchor_path", ["b", 1], "x"), "anchor-in-use:x"),
    ("l:\n- &x 1\n- &y 2\n- *x\n", ("_set_anchor_path", ["l", 1], "x"), "anchor-in-use:x"),
    # ... or an earlier node of the same name, or none.
    ("a: &x 1\nb: &x 2\nc: *x\n", ("_remove_anchor_path", ["b"]), "anchor-in-use:x"),
    ("a: &x 1\nb: &x 2\nc: *x\n", ("_set_anchor_path", ["b"], "y"), "anchor-in-use:x"),
    # An alias inside the node would name the node holding it.
    ("a: &x 1\nb: {c: *x}\n", ("_set_anchor_path", ["b"], "x"), "anchor-in-use:x"),
    # A merge names the anchor as an alias does.
    ("a: &x {p: 1}\nb: {q: 2}\nm:\n  <<: *x\n", ("_set_anchor_path", ["b"], "x"), "anchor-in-use:x"),
    ("a: &x {p: 1}\nb: &x {p: 1}\nm:\n  <<: *x\n", ("_remove_anchor_path", ["b"]), "anchor-in-use:x"),
    # A collection tag on another kind of node.
    ("a: 1\n", ("_set_tag_path", ["a"], "!!map"), 'tag-mismatch:"1" cannot be a mapping'),
    ("a: x\n", ("_set_tag_path", ["a"], "!!seq"), 'tag-mismatch:"x" cannot be a sequence'),
    ("a:\n", ("_set_tag_path", ["a"], "!!seq"), 'tag-mismatch:"" cannot be a sequence'),
    ("a: ~\n", ("_set_tag_path", ["a"], "!!map"), 'tag-mismatch:"~" cannot be a mapping'),
    ("- 1\n", ("_set_tag_path", [0], "!<tag:yaml.org,2002:set>"), 'tag-mismatch:"1" cannot be a mapping'),
    ("a: [1]\n", ("_set_tag_path", ["a"], "!!map"), "tag-mismatch:a sequence cannot be a mapping"),
    ("a: {b: 1}\n", ("_set_tag_path", ["a"], "!!omap"), "tag-mismatch:a mapping cannot be a sequence"),
    ("a:\n  b: 1\n", ("_set_tag_path", ["a"], "!!seq"), "tag-mismatch:a mapping cannot be a sequence"),
    # Plain text that YAML 1.1 readers take for another value, or that plain cannot carry.
    ("a: '='\n", ("_set_scalar_style_path", ["a"], "plain"), 'style-changes-value:"=" cannot be written plain'),
    ("a: \"<<\"\n", ("_set_scalar_style_path", ["a"], "plain"), 'style-changes-value:"<<" cannot be written plain'),
    ("l: ['yes']\n", ("_set_scalar_style_path", ["l", 0], "plain"),
     'style-changes-value:"yes" cannot be written plain'),
    ("a: ' lead'\n", ("_set_scalar_style_path", ["a"], "plain"),
     'style-changes-value:" lead" cannot be written plain'),
    ("a: |\n  x\n  y\n", ("_set_scalar_style_path", ["a"], "plain"),
     'style-changes-value:"x\\ny\\n" cannot be written plain'),
]


@pytest.mark.parametrize("text,edit,detail", CHANGES_DATA)
def test_metadata_the_text_would_read_as_other_data_is_refused(text, edit, detail):
    doc = vy.parse(text)
    data = doc.to_dict()
    with pytest.raises(vy.YamlEditError) as info:
        run(doc, [edit])
    assert info.value.args == ("edit failed: " + detail,)
    assert doc._revision() == 0
    assert doc.source() == text
    assert doc.to_dict() == data


def test_getters_read_what_setters_wrote():
    doc = vy.parse("a: 1\nl:\n  - x\n")
    doc._set_comment_path(["a"], "c\u00e9", standalone=False)
    doc._set_anchor_path(["l", 0], "an")
    doc._set_tag_path(["a"], "tag:x")
    doc._set_scalar_style_path(["l", -1], "single_quoted")
    doc._set_chomping_path(["a"], "strip")
    doc._set_flow_style_path(["l"], True)
    assert (doc._get_comment(["a"]), doc._get_anchor(["l", 0]), doc._get_tag(["a"]), doc._get_scalar_style(["l", 0]),
            doc._get_chomping(["a"]), doc._get_flow_style(["l"])) == ("c\u00e9", "an", "!tag:x", "single_quoted",
                                                                        "strip", True)
    reread = vy.parse(doc.source())
    assert (reread._get_comment(["a"]), reread._get_anchor(["l", 0]), reread._get_tag(["a"]),
            reread._get_scalar_style(["l", 0]), reread._get_flow_style(["l"])) == ("c\u00e9", "an", "!tag:x",
                                                                                    "single_quoted", True)


# ---------------------------------------------------------------------------------------------------------------
# Texts that would change the structure when written raw: every reader reads the tree's own data back

def other_readers(text):
    ruamel = YAML(typ="safe", pure=True)
    return [pyyaml.safe_load(text), ruamel.load(io.StringIO(text))]


INJECTIONS = [
    ("_set_comment_path", (["a"], "x\nb: 2"), {"standalone": False}),
    ("_set_comment_path", (["a"], "x\nb: 2"), {}),
    ("_set_comment_path", (["a"], "x\rb: 2"), {"standalone": False}),
    ("_set_comment_path", (["a"], "x\r\nb: 2"), {}),
    ("_set_comment_path", (["a"], "x\u0085b: 2"), {"standalone": False}),
    ("_set_comment_path", (["a"], "x\u2028b: 2"), {"standalone": False}),
    ("_set_comment_path", (["a"], "x\u2029b: 2"), {"standalone": False}),
    ("_set_comment_path", (["s"], "x\nb: 2"), {"standalone": False}),
    ("_set_comment_path", (["l"], "x\nb: 2"), {"standalone": False}),
    ("_set_comment_path", (["l", 0], "x\n- 2"), {"standalone": False}),
    ("_set_comment_path", (["f"], "x\nb: 2"), {"standalone": False}),
    ("_set_comment_path", ([], "x\nb: 2"), {"standalone": False}),
    ("_set_comment_path", ([], "x\nb: 2"), {}),
    ("_set_anchor_path", (["a"], "a b: 2"), {}),
    ("_set_anchor_path", (["a"], "a\nb: 2"), {}),
    ("_set_anchor_path", (["a"], "a\rb: 2"), {}),
    ("_set_anchor_path", (["f"], "a,b"), {}),
    ("_set_tag_path", (["a"], "!t\nb: 2"), {}),
    ("_set_tag_path", (["a"], "!t b: 2"), {}),
    ("_set_tag_path", (["a"], "t\rb: 2"), {}),
    ("_set_tag_path", (["a"], "!<t\nb: 2>"), {}),
    ("_set_tag_path", (["f", 0], "!t,b"), {}),
]


@pytest.mark.parametrize("method,args,kwargs", INJECTIONS, ids=[f"{m}-{i}" for i, (m, _, _) in enumerate(INJECTIONS)])
@pytest.mark.parametrize("line_end", ["\n", "\r\n"], ids=["lf", "crlf"])
def test_metadata_text_never_injects_content(method, args, kwargs, line_end):
    text = "a: 1\ns: |\n  t\nl:\n- 1\nf: [1, 2]\n".replace("\n", line_end)
    doc = vy.parse(text)
    data = doc.to_dict()
    try:
        getattr(doc, method)(*args, **kwargs)
    except vy.YamlEditError as error:
        assert error.args[0].startswith(("edit failed: invalid-anchor:", "edit failed: invalid-tag:"))
        assert doc.source() == text
    assert doc.to_dict() == data
    written = doc.source()
    assert vy.safe_load(written) == data
    for read in other_readers(written):
        assert read == data
