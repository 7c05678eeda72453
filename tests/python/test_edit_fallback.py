"""Edits that cannot be written over their own entry's lines write their document's lines anew, and nothing else:
other documents of the stream, document markers and directives, comments above the document, a byte-order mark
and the text's line ends stay as they were. Each case runs in every surrounding: alone, after a header comment,
after directives, each document of a three-document stream, between end markers, after a byte-order mark; in LF,
CR LF and CR line ends."""

import pytest
import yaml

import velmo_yaml as vy

BOM = "\ufeff"

# name, text before the edited document, text after it
SURROUNDINGS = [
    ("alone", "", ""),
    ("header comment", "# header\n\n", ""),
    ("directives", "%YAML 1.2\n---\n", ""),
    ("first of three", "", "---\ny: 2\n---\nz: 3\n"),
    ("second of three", "x: 1\n---\n", "---\nz: 3\n"),
    ("third of three", "x: 1\n---\ny: 2\n---\n", ""),
    ("between end markers", "x: 1\n...\n---\n", "...\n---\nz: 3\n"),
    ("byte-order mark", BOM, ""),
]


LINE_ENDS = ["\n", "\r\n", "\r"]
LINE_END_IDS = ["LF", "CRLF", "CR"]


def surrounded(before, body, after, newline):
    return [p.replace("\n", newline) for p in (before, body, after)]


def doc_index(before):
    """The number of documents in the text before the edited one."""
    return len(vy.safe_loads(before + "~\n")) - 1


def check_invariant(docs, index, before, after, original_text, newline):
    """The edited document reads back as its tree, the others as they were, and the bytes around it stay."""
    doc = docs[index]
    source = doc.source()
    assert source.startswith(before)
    assert source.endswith(after)
    # Every line of the document ends as the text's lines do.
    middle = source[len(before):len(source) - len(after)]
    assert "\r" not in middle.replace(newline, "") and "\n" not in middle.replace(newline, "")
    loaded = vy.safe_loads(source)
    assert loaded[index] == doc.to_dict()
    originals = vy.safe_loads(original_text)
    assert len(loaded) == len(originals)
    assert [d for i, d in enumerate(loaded) if i != index] == [d for i, d in enumerate(originals) if i != index]
    assert list(yaml.safe_load_all(source))[index] == doc.to_dict()


def flush(doc):
    doc.flush_source()


# name, document text, edits, the document's text after them (LF)
CASES = [
    ("standalone comment on an item after a dash", "- - a\n",
     [lambda d: d._set_comment_path([0, 0], "c")],
     "-\n  -\n    # c\n    a\n"),
    ("standalone comment on an inner item, then an edit before the flush", "s:\n- - a\n  - b\nz: 1\n",
     [lambda d: d._set_comment_path(["s", 0, 1], "c"), lambda d: d._set_path(["z"], 2)],
     "s:\n- - a\n  # c\n  - b\nz: 2\n"),
    ("root with an anchor on a line of its own, keys sorted", "&r\nb: 1\na: 2\n",
     [lambda d: d._sort_keys_path([])],
     "&r\na: 2\nb: 1\n"),
    ("root with a tag, a comment set on it", "!!map\nb: 1\na: 2\n",
     [lambda d: d._set_comment_path([], "c")],
     "# c\n!!map\nb: 1\na: 2\n"),
    ("the only key deleted", "a: 1\n", [lambda d: d._delete_path(["a"])], "{}\n"),
    ("the root replaced", "a: 1\n", [lambda d: d._set_path([], {"n": [1, 2]})], '"n":\n  - 1\n  - 2\n'),
    ("kept block scalar: comment, flush, new entry", "a: 1\nw: |+\n  keep\n\n",
     [lambda d: d._set_comment_path(["w"], "c"), flush, lambda d: d.__setitem__("K", "v")],
     "a: 1\nw:\n  # c\n  |+\n    keep\n\nK: v\n"),
    ("kept block scalar: comment, flush, mapping sorted", "m:\n  k: |+\n    kept\n\n\n  j: 1\nn: 2\n",
     [lambda d: d._set_comment_path(["m", "k"], "c"), flush, lambda d: d._sort_keys_path(["m"])],
     "m:\n  j: 1\n  k:\n    # c\n    |+\n      kept\n\n\nn: 2\n"),
    ("kept block scalar item: comment, flush, new item", "- |+\n  kept\n\n",
     [lambda d: d._set_comment_path([0], "c"), flush, lambda d: d._append_path([], "v")],
     "# c\n- |+\n  kept\n\n- v\n"),
    ("kept block scalar: new entry right away", "a: 1\nw: |+\n  keep\n\n\n",
     [lambda d: d.__setitem__("K", "v")],
     "a: 1\nw: |+\n  keep\n\n\nK: v\n"),
    ("standalone comment on a flow value beside an indentless sequence", "d: [1, 2]\nl:\n- x\n",
     [lambda d: d._set_comment_path(["d"], "c")],
     "d:\n  # c\n  [1, 2]\nl:\n- x\n"),
    ("standalone comment on a nested flow value beside an indentless sequence", "m:\n  d: [1, 2]\n  l:\n  - x\n",
     [lambda d: d._set_comment_path(["m", "d"], "c")],
     "m:\n  d:\n    # c\n    [1, 2]\n  l:\n  - x\n"),
    ("standalone comment on a flow value, four-space mappings", "m:\n    k: 1\nd: [1, 2]\nl:\n- x\n",
     [lambda d: d._set_comment_path(["d"], "c")],
     "m:\n    k: 1\nd:\n    # c\n    [1, 2]\nl:\n- x\n"),
]

CASE_IDS = [c[0] for c in CASES]
SURROUNDING_IDS = [s[0] for s in SURROUNDINGS]


@pytest.mark.parametrize("newline", LINE_ENDS, ids=LINE_END_IDS)
@pytest.mark.parametrize("where,before,after", SURROUNDINGS, ids=SURROUNDING_IDS)
@pytest.mark.parametrize("name,body,edits,expected", CASES, ids=CASE_IDS)
def test_edit_writes_only_its_documents_lines(name, body, edits, expected, where, before, after, newline):
    index = doc_index(before)
    before, text_body, after = surrounded(before, body, after, newline)
    text = before + text_body + after
    docs = vy.parse_all_docs(text)
    for edit in edits:
        edit(docs[index])
    if newline != "\r":
        assert docs[index].source() == before + expected.replace("\n", newline) + after
    # Lines that end with a carriage return alone are written anew as a whole document, each time.
    check_invariant(docs, index, before, after, text, newline)


# Edits whose written text other parts of the editor decide (comments inside flow collections, merged keys): the
# document's own lines change, nothing around them does.
AROUND_ONLY = [
    ("comment on an item of a flow list", "l: [1, 2]\n", lambda d: d._set_comment_path(["l", 0], "c")),
    ("comment on a value of a flow mapping", "m: {a: 1, b: 2}\n", lambda d: d._set_comment_path(["m", "b"], "c")),
    ("merged-in key deleted", "b: &b {p: 1}\nm:\n  <<: *b\n  q: 2\n", lambda d: d._delete_path(["m", "p"])),
    ("merged-in key set", "b: &b {p: 1}\nm:\n  <<: *b\n  q: 2\n", lambda d: d._set_path(["m", "p"], 9)),
]


@pytest.mark.parametrize("newline", LINE_ENDS, ids=LINE_END_IDS)
@pytest.mark.parametrize("where,before,after", SURROUNDINGS, ids=SURROUNDING_IDS)
@pytest.mark.parametrize("name,body,edit", AROUND_ONLY, ids=[c[0] for c in AROUND_ONLY])
def test_edit_keeps_everything_around_its_document(name, body, edit, where, before, after, newline):
    index = doc_index(before)
    before, text_body, after = surrounded(before, body, after, newline)
    text = before + text_body + after
    docs = vy.parse_all_docs(text)
    edit(docs[index])
    check_invariant(docs, index, before, after, text, newline)


def test_issue_stream_keeps_its_other_documents():
    docs = vy.parse_all_docs("x: 1\n---\nl: [1, 2]\n---\ny: 3\n")
    docs[1]._set_comment_path(["l", 0], "c")
    source = docs[1].source()
    assert source.startswith("x: 1\n---\n")
    assert source.endswith("---\ny: 3\n")
    assert vy.safe_loads(source) == [{"x": 1}, {"l": [1, 2]}, {"y": 3}]


# Root comments: the comment lines above the document are the root's own, so a change of the root's comment
# rewrites them, and only them.
ROOT_COMMENTS = [
    ("comment added", "x: 1\n---\n- 1\n- 2\n---\nz: 3\n", lambda d: d._set_comment_path([], "c"),
     "x: 1\n---\n# c\n- 1\n- 2\n---\nz: 3\n"),
    ("comment changed", "x: 1\n---\n# old\n- 1\n- 2\n---\nz: 3\n", lambda d: d._set_comment_path([], "new"),
     "x: 1\n---\n# new\n- 1\n- 2\n---\nz: 3\n"),
    ("comment removed", "x: 1\n---\n# old\n- 1\n- 2\n---\nz: 3\n", lambda d: d._remove_comment_path([]),
     "x: 1\n---\n- 1\n- 2\n---\nz: 3\n"),
    ("comment on a root after its marker", "x: 1\n--- [1, 2]\n---\nz: 3\n", lambda d: d._set_comment_path([], "c"),
     "x: 1\n---\n# c\n[1, 2]\n---\nz: 3\n"),
    ("comment on a tagged root after its marker", "x: 1\n--- !!map\na: 1\n---\nz: 3\n",
     lambda d: d._set_comment_path([], "c"), "x: 1\n---\n# c\n!!map\na: 1\n---\nz: 3\n"),
    ("anchored root after its marker, sorted", "x: 1\n--- &r\nb: 1\na: 2\n---\nz: 3\n",
     lambda d: d._sort_keys_path([]), "x: 1\n--- &r\na: 2\nb: 1\n---\nz: 3\n"),
    ("an empty document gets a root", "x: 1\n---\n---\nz: 3\n", lambda d: d._set_path([], {"k": "v"}),
     "x: 1\n---\nk: v\n---\nz: 3\n"),
    ("an empty last document without a line feed", "x: 1\n---", lambda d: d._set_path([], ["v"]),
     "x: 1\n---\n- v\n"),
]


@pytest.mark.parametrize("newline", LINE_ENDS, ids=LINE_END_IDS)
@pytest.mark.parametrize("name,text,edit,expected", ROOT_COMMENTS, ids=[c[0] for c in ROOT_COMMENTS])
def test_root_edits_in_a_stream(name, text, edit, expected, newline):
    text, expected = text.replace("\n", newline), expected.replace("\n", newline)
    docs = vy.parse_all_docs(text)
    edit(docs[1])
    assert docs[1].source() == expected
    loaded = vy.safe_loads(expected)
    assert loaded[1] == docs[1].to_dict()
    assert loaded[0] == {"x": 1}


# A standalone comment that the text holds inside the lines an edit writes anew (after the dashes of an item of
# items, or on an entry that a sort brings to the front) is written with them.
INNER_COMMENTS = [
    ("comment after the dashes, item written again", "- - a\n  - b\n- z\n",
     [lambda d: d._set_comment_path([0, 0], "c"), flush, lambda d: d._remove_anchor_path([0])],
     "-\n  -\n    # c\n    a\n  - b\n- z\n"),
    ("comment after the dashes, root written again", "- - a\n",
     [lambda d: d._set_comment_path([0, 0], "c"), flush, lambda d: d._set_flow_style_path([], False)],
     "-\n  -\n    # c\n    a\n"),
    ("root keys sorted", "b: 2\n# about a\na: 1\n", [lambda d: d._sort_keys_path([])],
     "# about a\na: 1\nb: 2\n"),
    ("root keys sorted under the root's comment", "# top\n\nb: 2\n# about a\na: 1\n",
     [lambda d: d._sort_keys_path([])], "# top\n\n# about a\na: 1\nb: 2\n"),
]


@pytest.mark.parametrize("name,text,edits,expected", INNER_COMMENTS, ids=[c[0] for c in INNER_COMMENTS])
def test_comments_inside_rewritten_lines_are_written_again(name, text, edits, expected):
    doc = vy.parse(text)
    for edit in edits:
        edit(doc)
    assert doc.source() == expected
    assert vy.safe_loads(expected)[0] == doc.to_dict()


def test_after_the_fallback_edits_splice_again():
    docs = vy.parse_all_docs("x: 1\n---\n- - a\n- b   # keep\n---\nz: 3\n")
    doc = docs[1]
    doc._set_comment_path([0, 0], "c")
    first = doc.source()
    assert first == "x: 1\n---\n-\n  -\n    # c\n    a\n- b  # keep\n---\nz: 3\n"
    doc._set_path([1], "d")
    assert doc.source() == "x: 1\n---\n-\n  -\n    # c\n    a\n- d  # keep\n---\nz: 3\n"


def test_fallback_rolled_back_leaves_the_text():
    text = "x: 1\r\n---\r\n- - a\r\n---\r\nz: 3\r\n"
    doc = vy.parse_all_docs(text)[1]
    revision = doc._revision()
    with pytest.raises(RuntimeError):
        with doc:
            doc._set_comment_path([0, 0], "c")
            raise RuntimeError("undo")
    assert doc.source() == text
    assert doc._revision() == revision
    doc._set_path([0, 0], "b")
    assert doc.source() == "x: 1\r\n---\r\n- - b\r\n---\r\nz: 3\r\n"


def test_fallback_inside_a_transaction_then_more_edits():
    doc = vy.parse_all_docs(BOM + "# head\nx: 1\n---\n- - a\n...\n")[1]
    with doc:
        doc._set_comment_path([0, 0], "c")
        doc._append_path([], "new")
    assert doc.source() == BOM + "# head\nx: 1\n---\n-\n  -\n    # c\n    a\n- new\n...\n"
    assert vy.safe_loads(doc.source())[1] == doc.to_dict() == [["a"], "new"]
