"""Path edits on every real-world configuration file, in its own line ends and in CR LF: each edit of a fixed
script, on a fresh document, must give the edited data and should rewrite only the edited entry's or item's lines.

Run as a script with --report for the figures and the list of files whose edits touch more lines than that."""

import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import velmo_yaml as vy  # noqa: E402

import edit_corpus_support as support  # noqa: E402
from shared_data import CORPUS  # noqa: E402

FILES = support.corpus_files(CORPUS)
MINIMAL_SHARE = 99.0


@pytest.fixture(scope="module")
def report():
    """The script run once over the corpus, for the tests that judge it."""
    return support.run_corpus(FILES, CORPUS)


@pytest.mark.skipif(not FILES, reason="the real-world YAML corpus is not beside the repository")
@pytest.mark.skipif(not hasattr(vy.YamlDocument, "_set_path"), reason="path edits are not bound")
def test_every_edit_is_correct_and_nearly_every_edit_minimal(capsys, report):
    with capsys.disabled():
        print("\n" + report.text())
    assert report.total >= 7 * len(FILES)  # every file in both line ends gives edits
    assert report.wrong == []
    assert report.share(report.minimal) >= MINIMAL_SHARE


@pytest.mark.skipif(not FILES, reason="the real-world YAML corpus is not beside the repository")
@pytest.mark.skipif(not hasattr(vy.YamlDocument, "_set_comment_path"), reason="metadata edits are not bound")
def test_every_metadata_edit_keeps_the_data_and_nearly_every_one_is_minimal(report):
    for edit in support.METADATA_EDITS:
        wrong = [row for row in report.wrong if row[1] == edit]
        assert wrong == []
        # most files have a leaf entry; many have no block sequence
        assert report.by_edit[edit][0] >= len(FILES) // 2
        assert report.edit_share(edit) >= MINIMAL_SHARE, edit


@pytest.mark.skipif(not FILES, reason="the real-world YAML corpus is not beside the repository")
@pytest.mark.skipif(not hasattr(vy.YamlDocument, "_set_path"), reason="path edits are not bound")
def test_every_value_of_another_type_is_stored_as_set_and_nearly_every_one_is_minimal(report):
    for edit, (kind, _) in support.RETYPE_EDITS.items():
        assert [row for row in report.wrong if row[1] == edit] == []
        assert report.by_edit[edit][0] >= len(FILES) // 4, edit  # int leaves are the rarest
        assert report.edit_share(edit) >= MINIMAL_SHARE, edit


# The checker itself, on hand-made texts whose right verdicts are plain to see.
LINES_CASES = [
    # (old, new, shape, region, window, passes)
    ("a: 1\nb: 2\nc: 3\n", "a: 1\nb: 5\nc: 3\n", "replace", (1, 1), None, True),
    ("a: 1\nb: 2\nc: 3\n", "a: 5\nb: 5\nc: 3\n", "replace", (1, 1), None, False),
    ("a: 1\nb: 2\nc: 3\n", "a: 1\nb: 2\nc: 3\n", "replace", (1, 1), None, False),
    ("a: 1\r\nb: 2\r\n", "a: 1\r\nb: 5\n", "replace", (1, 1), None, False),
    ("a: 1\r\nb: 2\r\n", "a: 1\r\nb: 5\r\n", "replace", (1, 1), None, True),
    ("a: 1\nb: 2", "a: 1\nb: 5", "replace", (1, 1), None, True),
    ("a:\n- x\n- x\nb: 1\n", "a:\n- x\n- x\n- x\nb: 1\n", "insert", None, (3, 3), True),
    ("a:\n- x\nb: 1\n", "a:\n- x\nb: 1\n- y\n", "insert", None, (2, 2), False),
    ("a:\n- x\nb: 1\n", "a:\n- y\nb: 1\n", "insert", None, (2, 2), False),
    ("a:\n- x", "a:\n- x\n- y\n", "insert", None, (2, 2), True),
    ("a:\r\n- x", "a:\r\n- x\r\n- y\r\n", "insert", None, (2, 2), True),
    ("a:\n- x", "a:\n- z\n- y\n", "insert", None, (2, 2), False),
    ("a:\n- x", "a:\n- x\n- y", "insert", None, (2, 2), True),
    ("# c\nb: 2\nc: 3\n", "c: 3\n", "delete", (0, 1), None, True),
    ("b: 2\nc: 3\nd: 4\n", "b: 2\n", "delete", (1, 1), None, False),
    ("b: 2\nc: 3\nd: 4\n", "b: 2\nd: 5\n", "delete", (1, 1), None, False),
]


@pytest.mark.parametrize("old,new,shape,region,window,passes", LINES_CASES)
def test_line_check_tells_minimal_from_wider_changes(old, new, shape, region, window, passes):
    assert (support.check_lines(old, new, shape, region, window) is None) == passes


REGION_CASES = [
    # (text, path, edit, expected (shape, region, window)) with lines from 0
    ("a: 1\nb:\n  c: 2\n  d: 3\ne: 4\n", ("b", "d"), "set-leaf", ("replace", (3, 3), None)),
    ("a: 1\nb:\n  c: 2\n  d: 3\ne: 4\n", ("b",), "add-key", ("insert", None, (4, 4))),
    ("a: 1\n# about b\nb: |\n  x\n  # y\n\ne: 4\n", ("b",), "delete-entry", ("delete", (1, 4), None)),
    ("s:\n- n: 1\n  m: 2\n- n: 3\n  m: 4\n", ("s", 1, "m"), "set-leaf", ("replace", (3, 4), None)),
    ("s:\n- n:\n    k: 1\n  m: 2\n", ("s", 0, "m"), "set-leaf", ("replace", (3, 3), None)),
    ("s:\n- n:\n    k: 1\n  m: 2\n", ("s", 0, "n"), "replace-subtree", ("replace", (1, 3), None)),
    ("a: {x: [1,\n  2]}\nb: 1\n", ("a", "x", 1), "set-leaf", ("replace", (0, 1), None)),
    ("s:\n  - 1\n  - 2\n# end\n", ("s",), "append-item", ("insert", None, (3, 3))),
]


@pytest.mark.parametrize("text,path,edit,expected", REGION_CASES)
def test_allowed_lines_follow_entries_items_and_widening_layouts(text, path, edit, expected):
    lines = support.Lines(text)
    chain = support.ref_chain(support.compose(text)[0], path)
    assert support.allowed(lines, support.Target(0, path, chain), edit) == expected


def test_marked_positions_are_left_out():
    text = "base: &b {x: 1}\nuse:\n  <<: *b\n  y: 2\nplain:\n  z: 3\n"
    values = vy.safe_loads(text)
    doc = vy.parse(text)
    found = support.candidates(values, support.compose(text), [(doc._walk_paths(), doc._scalar_paths())])
    assert [t.path for t in found["leaf"]] == [("plain", "z")]


@pytest.mark.parametrize(
    "text,kind,paths",
    [
        # leaf entries outside flow collections: no items, no leaves inside a flow mapping
        ("a: 1\nf: {b: 2}\nl:\n  - 3\n  - c: 4\n", "leaf-entry", [("a",), ("l", 1, "c")]),
        # block sequences only, nested ones included
        ("a: [1, 2]\nb:\n- x\n- - y\n", "block-sequence", [("b",), ("b", 1)]),
        # leaves by the type they hold and by how they are written
        ("a: 'x'\nb: 1\nc: y\nd: |\n  z\ne: true\n", "str-leaf", [("a",), ("c",), ("d",)]),
        ("a: 'x'\nb: 1\nc: y\nd: |\n  z\ne: true\n", "quoted-str-leaf", [("a",)]),
        ("a: 'x'\nb: 1\nc: y\nd: |\n  z\ne: true\n", "int-leaf", [("b",)]),
        ("a: 'x'\nb: 1\nc: y\nd: |\n  z\ne: true\nf:\n", "plain-leaf", [("b",), ("c",), ("e",)]),
    ],
)
def test_metadata_edit_targets(text, kind, paths):
    values = vy.safe_loads(text)
    doc = vy.parse(text)
    found = support.candidates(values, support.compose(text), [(doc._walk_paths(), doc._scalar_paths())])
    assert [t.path for t in found[kind]] == paths


def main(argv):
    if "--report" not in argv:
        print(__doc__)
        return 2
    report = support.run_corpus(FILES, CORPUS)
    print(report.text())
    return 0 if not report.wrong and report.share(report.minimal) >= MINIMAL_SHARE else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
