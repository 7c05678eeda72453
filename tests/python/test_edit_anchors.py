"""Edits around anchors, aliases and merge keys: an alias always comes after the node it names, a merge's alias
is a use of its anchor, the merged entries of the tree are those the text gives, and moves name their nodes as
the document was before the move."""

import collections
import copy
import itertools
import random
import re

import pytest
import yaml as pyyaml

import velmo_yaml as vy

MERGE = "base: &b {p: 1}\nm:\n  <<: *b\n  q: 2\n"
FLOW_MERGE = "base: &b {p: 1}\nm: {<<: *b}\n"


def state(doc):
    return doc.source(), doc._revision(), doc.to_dict()


def reads_back(doc):
    """The tree holds what the text reads as, in this library and in PyYAML (which refuses an anchor name given
    twice, as YAML 1.1 did)."""
    text = doc.source()
    data = doc.to_dict()
    assert vy.safe_loads(text) == [data]
    if max(collections.Counter(re.findall(r"&(\w+)", text)).values(), default=0) < 2:
        assert pyyaml.safe_load(text) == data
    return data


def edits(*steps):
    def run(doc):
        for step in steps:
            step(doc)
    return run


def set_path(path, value):
    return lambda doc: doc._set_path(path, value)


def delete(path):
    return lambda doc: doc._delete_path(path)


def move(src, dst):
    return lambda doc: doc._move_path(src, dst)


def sort(path):
    return lambda doc: doc._sort_keys_path(path)


# ---------------------------------------------------------------------------------------------------------------
# Edits that succeed: the exact text they leave, and the tree reads as that text.

SUCCEEDING = [
    # A merge source that changes: the mappings merging it follow.
    ("source value", MERGE, set_path(["base", "p"], 5),
     "base: &b {p: 5}\nm:\n  <<: *b\n  q: 2\n", {"p": 5, "q": 2}),
    ("source replaced by a mapping", MERGE, set_path(["base"], {"r": 2}),
     "base: &b {r: 2}\nm:\n  <<: *b\n  q: 2\n", {"r": 2, "q": 2}),
    ("source loses its key", MERGE, delete(["base", "p"]),
     "base: &b {}\nm:\n  <<: *b\n  q: 2\n", {"q": 2}),
    ("nested source value", "base: &b {p: {x: 1}}\nm:\n  <<: *b\n", set_path(["base", "p", "x"], 2),
     "base: &b {p: {x: 2}}\nm:\n  <<: *b\n", {"p": {"x": 2}}),
    # An own key that hid a merged one goes: the merged one is back, in the text and in the tree.
    ("set then delete a merged key", MERGE, edits(set_path(["m", "p"], 9), delete(["m", "p"])),
     MERGE, {"p": 1, "q": 2}),
    ("set, flush, delete", MERGE, edits(set_path(["m", "p"], 9), lambda d: d.source(), delete(["m", "p"])),
     MERGE, {"p": 1, "q": 2}),
    ("rename the hiding key", "base: &b {p: 1}\nm:\n  <<: *b\n  p: 9\n",
     lambda d: d._rename_path(["m", "p"], "r"),
     "base: &b {p: 1}\nm:\n  <<: *b\n  r: 9\n", {"p": 1, "r": 9}),
    # A key the mapping has only through the merge: the mapping is written with its merged entries as its own.
    ("delete a merged-in key", MERGE, delete(["m", "p"]), "base: &b {p: 1}\nm:\n  q: 2\n", {"q": 2}),
    ("delete a merged-in key of the root", "base: &b {p: 1}\n<<: *b\nq: 2\n", delete(["p"]),
     "base: &b {p: 1}\nq: 2\n", None),
    # Setting "<<" replaces the merge value; the merge stays a merge.
    ("merge value", MERGE, set_path(["m", "<<"], {"z": 1}),
     "base: &b {p: 1}\nm:\n  <<:\n    z: 1\n  q: 2\n", {"z": 1, "q": 2}),
    ("merge value, own key wins", MERGE, set_path(["m", "<<"], {"q": 7, "z": 1}),
     "base: &b {p: 1}\nm:\n  <<:\n    q: 7\n    z: 1\n  q: 2\n", {"z": 1, "q": 2}),
    ("merge list", MERGE, set_path(["m", "<<"], [{"a": 1}, {"a": 3, "b": 2}]),
     "base: &b {p: 1}\nm:\n  <<:\n    - a: 1\n    - a: 3\n      b: 2\n  q: 2\n", {"a": 1, "b": 2, "q": 2}),
    ("merge value in flow", "base: &b {p: 1}\nm: {<<: *b, q: 2}\n", set_path(["m", "<<"], {"z": 1}),
     "base: &b {p: 1}\nm: {<<: {z: 1}, q: 2}\n", {"z": 1, "q": 2}),
    ("merge value after other edits", MERGE, edits(set_path(["base", "p"], 3), set_path(["m", "<<"], {"q": 0})),
     "base: &b {p: 3}\nm:\n  <<:\n    q: 0\n  q: 2\n", {"q": 2}),
    # Without a merge in the text, "<<" is an ordinary key, written quoted.
    ("ordinary << key", "m: {q: 2}\n", set_path(["m", "<<"], {"z": 1}),
     'm: {q: 2, "<<": {z: 1}}\n', {"q": 2, "<<": {"z": 1}}),
    # Sorting keeps every alias after its anchor: the first in the new order is the anchored node.
    ("sort nested flow", "top: {z: &x 1, a: *x}\n", sort(["top"]), "top: {a: &x 1, z: *x}\n", None),
    ("sort compact item", "l:\n- z: &x 1\n  a: *x\n", sort(["l", 0]), "l:\n- a: &x 1\n  z: *x\n", None),
    ("sort root", "z: &x 1\na: *x\n", sort([]), "a: &x 1\nz: *x\n", None),
    ("sort moves what the anchored node holds", "top:\n  z: &x {k: &y 1}\n  m: *y\n  a: *x\n", sort(["top"]),
     "top:\n  a: &x {k: &y 1}\n  m: *y\n  z: *x\n", None),
    ("sort with the anchor outside", "z: &x 1\ntop: {b: *x, a: *x}\n", sort(["top"]),
     "z: &x 1\ntop: {a: *x, b: *x}\n", None),
    # Moves: both paths name nodes of the document before the move.
    ("move onto the next item", "l: [x, y, z]\n", move(["l", 0], ["l", 1]), "l: [x, z]\n", None),
    ("move onto the last item", "l: [a, b, c]\n", move(["l", 0], ["l", 2]), "l: [b, a]\n", None),
    ("move from the end", "l: [a, b, c]\n", move(["l", -1], ["l", 0]), "l: [c, b]\n", None),
    ("move onto itself", "l: [a, b, c]\n", move(["l", 1], ["l", 1]), "l: [a, b, c]\n", None),
    ("move out of its holder", "a: {b: {c: 1}}\n", move(["a", "b"], ["a"]), "a: {c: 1}\n", None),
    ("move to a new key", "a: 1\nb: 2\n", move(["b"], ["c"]), "a: 1\nc: 2\n", None),
    ("move an alias after its anchor", "a: &x 1\nm: {k: 0}\nb: *x\n", move(["b"], ["m", "b"]),
     "a: &x 1\nm: {k: 0, b: *x}\n", None),
    # Onto itself nothing moves, the root included, and the text keeps its layout.
    ("move the root onto itself", "# c\nx:   [1,   2]\n", move([], []), "# c\nx:   [1,   2]\n", None),
    ("move onto itself counted from the end", "x:   [1,   2]\n", move(["x", 0], ["x", -2]), "x:   [1,   2]\n",
     None),
    ("move onto what holds it", "x:   [1,   2]\n", move(["x", 0], ["x"]), "x: 1\n", None),
    # A merge that goes with the node that holds it no longer uses the anchor.
    ("delete what holds a merge and its source", "x: 1\nspec:\n  m: &a {p: 1}\n  n:\n    <<: *a\n",
     delete(["spec"]), "x: 1\n", None),
    ("replace what holds a merge and its source", "x: 1\nspec:\n  m: &a {p: 1}\n  n:\n    <<: *a\n",
     set_path(["spec"], 5), "x: 1\nspec: 5\n", None),
    ("delete a list of a merge source and its merge", "x: 1\nl:\n- &a {p: 1}\n- <<: *a\n", delete(["l"]),
     "x: 1\n", None),
    # A mapping written anew keeps its merge entry: its merged entries go on following their source.
    ("tag a mapping that merges", MERGE, lambda d: d._set_tag_path(["m"], "!!map"),
     "base: &b {p: 1}\nm: !!map\n  <<: *b\n  q: 2\n", {"p": 1, "q": 2}),
    ("flow style of a mapping that merges", MERGE, lambda d: d._set_flow_style_path(["m"], True),
     "base: &b {p: 1}\nm: {<<: *b, q: 2}\n", {"p": 1, "q": 2}),
    ("own key over a merged one, to flow", "base: &b {p: 1}\nm:\n  <<: *b\n  p: 2\n",
     lambda d: d._set_flow_style_path(["m"], True), "base: &b {p: 1}\nm: {<<: *b, p: 2}\n", {"p": 2}),
    ("set in a flow mapping that merges", "base: &b {p: 1}\nm: {<<: *b, q: 2}\n", set_path(["m", "q"], 3),
     "base: &b {p: 1}\nm: {<<: *b, q: 3}\n", {"p": 1, "q": 3}),
    ("add after a flow merge entry", "base: &b {p: 1}\nm: {q: 2, <<: *b}\n", set_path(["m", "r"], 3),
     "base: &b {p: 1}\nm: {q: 2, <<: *b, r: 3}\n", {"p": 1, "q": 2, "r": 3}),
    ("merge list in a mapping written anew", "base: &b {p: 1}\nc: &c {s: 1}\nm:\n  <<: [*b, *c]\n  q: 2\n",
     lambda d: d._set_tag_path(["m"], "!!map"), "base: &b {p: 1}\nc: &c {s: 1}\nm: !!map\n  <<: [*b, *c]\n  q: 2\n",
     {"p": 1, "s": 1, "q": 2}),
    ("nested mapping that merges, holder written anew", "base: &b {p: 1}\nout:\n  m:\n    <<: *b\n    q: 2\n",
     lambda d: d._set_tag_path(["out"], "!!map"), "base: &b {p: 1}\nout: !!map\n  m:\n    <<: *b\n    q: 2\n", None),
    ("own key deleted after the mapping was written anew", "base: &b {p: 1}\nm:\n  <<: *b\n  p: 2\n",
     edits(lambda d: d._set_tag_path(["m"], "!!map"), lambda d: d.source(), delete(["m", "p"])),
     "base: &b {p: 1}\nm: !!map\n  <<: *b\n", {"p": 1}),
    ("flow style over merged block collections", "base: &b\n  l:\n  - 1\nm:\n  <<: *b\n",
     edits(lambda d: d._set_flow_style_path(["m"], True), lambda d: d._append_path(["base", "l"], 2)),
     "base: &b\n  l:\n  - 1\n  - 2\nm: {<<: *b}\n", {"l": [1, 2]}),
    ("sort with merges after their anchors", "a: &a {p: 1}\nz:\n  <<: *a\nb: 1\n", sort([]),
     "a: &a {p: 1}\nb: 1\nz:\n  <<: *a\n", None),
    ("source changed after the mapping was written anew", MERGE,
     edits(lambda d: d._set_flow_style_path(["m"], True), lambda d: d.source(), set_path(["base", "p"], 7)),
     "base: &b {p: 7}\nm: {<<: *b, q: 2}\n", {"p": 7, "q": 2}),
]


@pytest.mark.parametrize("text,edit,expected,merged", [c[1:] for c in SUCCEEDING], ids=[c[0] for c in SUCCEEDING])
def test_edit_leaves_text_and_tree_that_agree(text, edit, expected, merged):
    doc = vy.parse(text)
    edit(doc)
    assert doc.source() == expected
    data = reads_back(doc)
    if merged is not None:
        assert data["m"] == merged
    # The next edit finds its lines in the text left.
    doc._set_path(["added"], 1)
    assert doc.source() == expected + "added: 1\n"
    reads_back(doc)


def test_merges_follow_in_every_document_of_a_stream():
    docs = vy.parse_all_docs("x: 1\n---\n" + MERGE + "---\ny: 2\n")
    docs[1]._set_path(["base", "p"], 5)
    docs[1]._delete_path(["m", "q"])
    assert docs[1].to_dict() == {"base": {"p": 5}, "m": {"p": 5}}
    docs[1]._set_path(["base", "r"], 0)
    docs[1]._delete_path(["m", "p"])
    assert docs[1].source() == "x: 1\n---\nbase: &b {p: 5, r: 0}\nm:\n  r: 0\n---\ny: 2\n"
    assert vy.safe_loads(docs[1].source())[1] == docs[1].to_dict() == {"base": {"p": 5, "r": 0}, "m": {"r": 0}}


@pytest.mark.parametrize("keep", [True, False])
def test_merged_entries_roll_back_with_the_transaction(keep):
    doc = vy.parse(MERGE)
    before = state(doc)
    try:
        with doc:
            doc._set_path(["base", "p"], 5)
            doc._set_path(["m", "<<"], {"z": 1})
            doc._delete_path(["m", "q"])
            assert doc.to_dict()["m"] == {"z": 1}
            if not keep:
                raise KeyError("roll back")
    except KeyError:
        pass
    if keep:
        assert doc.source() == "base: &b {p: 5}\nm:\n  <<:\n    z: 1\n"
        reads_back(doc)
    else:
        assert state(doc) == before
        doc._set_path(["base", "p"], 4)
        assert doc.to_dict()["m"] == {"p": 4, "q": 2}
        reads_back(doc)


@pytest.mark.parametrize(
    "path,expected,data",
    [
        (["spec"], "x: 1\r\n", {"x": 1}),
        (["spec", "n", "p"], "x: 1\r\nspec:\r\n  m: &a {p: 1}\r\n  n: {}\r\n", {"x": 1, "spec": {"m": {"p": 1}, "n": {}}}),
    ],
)
def test_merges_of_a_document_written_from_its_tree(path, expected, data):
    """A lone CR makes the document be written whole from the tree, its merges as plain entries: the old text's
    merges no longer bring anything back."""
    doc = vy.parse("x: 1\r\nspec:\r\n  m: &a {p: 1}\r\n  n: {<<: *a}\r")
    doc._delete_path(path)
    assert doc.to_dict() == data
    assert doc.source() == expected
    reads_back(doc)


def test_after_a_root_sort_the_tree_holds_the_anchor_where_the_text_does():
    doc = vy.parse("z: &x 1\na: *x\n")
    doc._sort_keys_path([])
    with pytest.raises(vy.YamlEditError, match="anchor-in-use:x"):
        del doc["a"]
    del doc["z"]
    assert doc.source() == "a: &x 1\n"
    reads_back(doc)


# ---------------------------------------------------------------------------------------------------------------
# Edits that are refused: the detail, and nothing changed (text, revision, tree), with or without an edit pending.

SEQUENCE_MERGE = "a: &a {p: 1}\nb: &b {q: 2}\nm:\n  <<: [*a, *b]\n  r: 3\n"

REFUSED = [
    ("delete a merge source", FLOW_MERGE, delete(["base"]), "anchor-in-use:b"),
    ("delete a source of a merge list", SEQUENCE_MERGE, delete(["b"]), "anchor-in-use:b"),
    ("remove its anchor", FLOW_MERGE, lambda d: d._remove_anchor_path(["base"]), "anchor-in-use:b"),
    ("rename its anchor", FLOW_MERGE, lambda d: d._set_anchor_path(["base"], "c"), "anchor-in-use:b"),
    ("replace it by a scalar", FLOW_MERGE, set_path(["base"], 5), "anchor-in-use:b"),
    ("replace it by a list", MERGE, set_path(["base"], [1]), "anchor-in-use:b"),
    ("replace what holds it", "cfg: {base: &b {p: 1}}\nm: {<<: *b}\n", set_path(["cfg"], 1), "anchor-in-use:b"),
    ("move it after the merge", FLOW_MERGE, move(["base"], ["z"]), "anchor-in-use:b"),
    # A source's quoted "<<" comes in through the merge: edits inside it would write a second "<<".
    ("edit inside a merged-in quoted <<", "b: &b {'<<': {k: v}}\nm:\n  <<: *b\n",
     set_path(["m", "<<", "k"], 1), "cannot-edit-inside-merge:<<"),
    ("delete inside a merged-in quoted <<", "b: &b {'<<': {k: v}}\nm:\n  <<: *b\n",
     delete(["m", "<<", "k"]), "cannot-edit-inside-merge:<<"),
    ("drop a merge that holds an anchor used elsewhere", "b: &b {p: 1}\nm:\n  <<: [*b, &o {z: 0}]\nu: *o\n",
     delete(["m", "z"]), "anchor-in-use:o"),
    ("create under the merge key", MERGE, lambda d: d._set_path(["m", "<<", "z"], 1, True),
     "cannot-edit-inside-merge:<<"),
    ("rename a key to the merge key", MERGE, lambda d: d._rename_path(["m", "q"], "<<"), "rename-key-exists"),
    ("merge value a scalar", MERGE, set_path(["m", "<<"], 5), "merge-value-not-a-mapping:<<"),
    ("merge value null", MERGE, set_path(["m", "<<"], None), "merge-value-not-a-mapping:<<"),
    ("merge value an empty list", MERGE, set_path(["m", "<<"], []), "merge-value-not-a-mapping:<<"),
    ("merge value a list of scalars", MERGE, set_path(["m", "<<"], [{"a": 1}, 2]), "merge-value-not-a-mapping:<<"),
    ("move an alias above its anchor", "m: {k: 0}\na: &x 1\nb: *x\n", move(["b"], ["m", "b"]),
     "alias-before-anchor:x"),
    ("move an alias onto another anchor of its name", "a: &x 1\nl: [0, &x 2]\nb: *x\n", move(["b"], ["l", 0]),
     "alias-target-changes:x"),
    ("sort past a redefined anchor", "a: &x 0\ntop: {z: &x 1, a: *x}\n", sort(["top"]), "alias-target-changes:x"),
    ("sort past an anchor named twice, alias after the mapping", "top: {z: &x 1, a: &x 2}\nb: *x\n", sort(["top"]),
     "alias-target-changes:x"),
    ("sort an alias key ahead of its anchor", "top: {z: &x k, a: {*x : 1}}\n", sort(["top"]),
     "alias-before-anchor:x"),
    ("sort an alias", "a: &x {b: 1}\nc: *x\n", sort(["c"]), "cannot-edit-alias"),
    # A merge's alias counts as any alias does.
    ("sort a merge ahead of its anchor", "top:\n  z: &a {p: 1}\n  b:\n    <<: *a\n", sort(["top"]),
     "alias-before-anchor:a"),
    ("sort the root, merge ahead of its anchor", "z: &a {p: 1}\nb:\n  <<: *a\n", sort([]), "alias-before-anchor:a"),
    ("sort a merge list ahead of an anchor", "z: &a {p: 1}\nb: &b {q: 1}\nc:\n  <<: [*b, *a]\n", sort([]),
     "alias-before-anchor:a"),
    ("move into itself", "a: {b: 1}\n", move(["a"], ["a", "c"]), "move-into-itself"),
    ("move an alias into the node it names", "b:\n  port: &a2 [p, q]\n  env: *a2\n",
     move(["b", "env"], ["b", "port", 1]), "alias-inside-its-anchor:a2"),
    ("move an alias under the node it names", "b:\n  m: &m {k: 1}\n  env: *m\n", move(["b", "env"], ["b", "m", "j"]),
     "alias-inside-its-anchor:m"),
    ("move past the end", "l: [a, b, c]\n", move(["l", 0], ["l", 3]), "index-out-of-range-edit:3"),
]


@pytest.mark.parametrize("pending", [False, True], ids=["fresh", "pending-edit"])
@pytest.mark.parametrize("text,edit,detail", [c[1:] for c in REFUSED], ids=[c[0] for c in REFUSED])
def test_refused_edit_changes_nothing(text, edit, detail, pending):
    doc = vy.parse(text)
    if pending:
        doc._set_path(["other"], "x")
    before = state(doc)
    with pytest.raises(vy.YamlEditError) as info:
        edit(doc)
    assert str(info.value) == "edit failed: " + detail
    assert state(doc) == before
    reads_back(doc)


# ---------------------------------------------------------------------------------------------------------------
# _move_path against a model: a copy of the node `src` named replaces the node `dst` named (or becomes the entry
# it names), then the node `src` named goes, both named on the document before the move.

class Refused(Exception):
    pass


def absolute(data, path):
    out, node = [], data
    for seg in path:
        if isinstance(node, list) and isinstance(seg, int) and -len(node) <= seg < len(node):
            seg %= len(node)
            node = node[seg]
        elif isinstance(node, dict) and isinstance(seg, str) and seg in node:
            node = node[seg]
        else:
            node = None
        out.append(seg)
    return out


def get(data, path):
    for seg in path:
        if isinstance(data, list) and isinstance(seg, int) and 0 <= seg < len(data):
            data = data[seg]
        elif isinstance(data, dict) and seg in data:
            data = data[seg]
        else:
            raise Refused
    return data


def model_move(data, src, dst):
    data = copy.deepcopy(data)
    src, dst = absolute(data, src), absolute(data, dst)
    if dst[:len(src)] == src and len(dst) > len(src):
        raise Refused
    value = copy.deepcopy(get(data, src))
    if not dst:
        data = value
    else:
        holder = get(data, dst[:-1])
        if isinstance(holder, list) and isinstance(dst[-1], int) and 0 <= dst[-1] < len(holder):
            holder[dst[-1]] = value
        elif isinstance(holder, dict) and isinstance(dst[-1], str):
            holder[dst[-1]] = value
        else:
            raise Refused
    if src[:len(dst)] != dst:
        del get(data, src[:-1])[src[-1]]
    return data


MOVE_TEXTS = [
    "l: [a, b, c]\nm: {x: 1, y: [p, q]}\n",
    "l:\n- a\n- b\n- c\nm:\n  x: 1\n  y:\n  - p\n  - q\n",
]
MOVE_PATHS = [["l", i] for i in range(-4, 4)] + [["l"], ["m"], ["m", "x"], ["m", "y"], ["m", "y", 0],
                                                   ["m", "y", -1], ["m", "new"]]


@pytest.mark.parametrize("text", MOVE_TEXTS, ids=["flow", "block"])
def test_move_matches_the_model(text):
    original = vy.safe_load(text)
    for src, dst in itertools.product(MOVE_PATHS, MOVE_PATHS):
        doc = vy.parse(text)
        try:
            expected = model_move(original, src, dst)
        except Refused:
            with pytest.raises(vy.YamlEditError):
                doc._move_path(src, dst)
            assert doc.source() == text and doc._revision() == 0 and doc.to_dict() == original, (src, dst)
            continue
        doc._move_path(src, dst)
        assert doc.to_dict() == expected, (src, dst)
        assert doc._revision() == 1
        assert reads_back(doc) == expected, (src, dst)


# ---------------------------------------------------------------------------------------------------------------
# Random edit sequences over documents with merges and aliases: after every step, edited or refused, the tree
# holds what the text reads as.

RANDOM_TEXTS = [
    "base: &b {p: 1, s: x}\nm:\n  <<: *b\n  q: 2\nn: {<<: [*b, {t: 3}], u: 4}\nl: [a, b]\n",
    "base: &b\n  p: 1\n  s: {k: v}\nother: &o {z: 0}\nm:\n  <<: [*b, *o]\n  q: 2\nl:\n- <<: *b\n  r: 1\n- x\n",
    "a: &x 1\nb: *x\ntop: {z: &y [1, 2], a: *y, m: *x}\nl: [&z 3, *z]\n",
]
RANDOM_VALUES = [1, "s", None, True, 2.5, {"k": 1}, [1, 2], {"p": 7}, "<<"]


def data_paths(node, prefix=()):
    out = [list(prefix)]
    if isinstance(node, dict):
        for key, value in node.items():
            out += data_paths(value, prefix + (key,))
    elif isinstance(node, list):
        for index, value in enumerate(node):
            out += data_paths(value, prefix + (index,))
    return out


def random_step(doc, rng):
    paths = data_paths(doc.to_dict())
    path, other = rng.choice(paths), rng.choice(paths)
    value = copy.deepcopy(rng.choice(RANDOM_VALUES))
    steps = [
        lambda: doc._set_path(path, value) if path else None,
        lambda: doc._set_path(path + [rng.choice(["<<", "p"])], value),
        lambda: doc._delete_path(path),
        lambda: doc._move_path(path, other),
        lambda: doc._sort_keys_path(path),
        lambda: doc._rename_path(path, rng.choice(["p", "q", "<<"])),
        lambda: doc._remove_anchor_path(path),
        lambda: doc.source(),
    ]
    before = state(doc)
    try:
        rng.choice(steps)()
    except vy.YamlEditError:
        assert state(doc) == before


@pytest.mark.parametrize("seed", range(4))
def test_random_edits_keep_tree_and_text_in_agreement(seed):
    rng = random.Random(seed)
    for _ in range(40):
        doc = vy.parse(rng.choice(RANDOM_TEXTS))
        for _ in range(6):
            random_step(doc, rng)
            assert vy.safe_loads(doc.source()) == [doc.to_dict()]
