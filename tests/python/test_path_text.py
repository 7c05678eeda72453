"""Paths written as text: parse_path reads them, format_path writes them, and the editing methods take the result."""

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import velmo_yaml as vy
from velmo_yaml.path_text import format_path, parse_path
from shared_data import CORPUS

DEPLOYMENT = CORPUS / "kubernetes" / "AI__model-serving-tensorflow__deployment.yaml"

EXAMPLES = [
    # text, segments, the text format_path writes for them
    ("spec.template.spec.containers[0].image", ["spec", "template", "spec", "containers", 0, "image"],
     "spec.template.spec.containers[0].image"),
    ('metadata.labels["app.kubernetes.io/name"]', ["metadata", "labels", "app.kubernetes.io/name"],
     'metadata.labels["app.kubernetes.io/name"]'),
    ("a['x.y']", ["a", "x.y"], 'a["x.y"]'),
    ("a.'x.y'.b", ["a", "x.y", "b"], 'a["x.y"].b'),
    ('"a.b"', ["a.b"], '["a.b"]'),
    ("[0].name", [0, "name"], "[0].name"),
    ("[0][1]", [0, 1], "[0][1]"),
    ("items[-1]", ["items", -1], "items[-1]"),
    ("items[007]", ["items", 7], "items[7]"),
    ("", [], "."),
    (".", [], "."),
    (".spec.replicas", ["spec", "replicas"], "spec.replicas"),
    (".[2]", [2], "[2]"),
    # A digit key is a key; an index needs brackets.
    ("ports.0", ["ports", "0"], "ports.0"),
    ("on.push", ["on", "push"], "on.push"),
    ("a b.c-d/e:f", ["a b", "c-d/e:f"], "a b.c-d/e:f"),
    ("caf\u00e9.\u65e5\u672c", ["caf\u00e9", "\u65e5\u672c"], "caf\u00e9.\u65e5\u672c"),
    # Quotes: either kind, backslash escapes, the other quote as it is.
    (r'a["say \"hi\""]', ["a", 'say "hi"'], r'a["say \"hi\""]'),
    (r"a['it\'s']", ["a", "it's"], "a[\"it's\"]"),
    ("a[\"it's\"]", ["a", "it's"], "a[\"it's\"]"),
    (r'a["back\\slash"]', ["a", "back\\slash"], r'a["back\\slash"]'),
    (r'a["l1\nl2\tx\r\0"]', ["a", "l1\nl2\tx\r\0"], r'a["l1\nl2\tx\r\x00"]'),
    (r'a["\x41\u00e9\U0001F600"]', ["a", "A\u00e9\U0001F600"], "a.A\u00e9\U0001F600"),
    ('a["[0]"]', ["a", "[0]"], 'a["[0]"]'),
    ('a[""]', ["a", ""], 'a[""]'),
    ('a[" padded "]', ["a", " padded "], 'a[" padded "]'),
    ('a["]"]', ["a", "]"], 'a["]"]'),
]


@pytest.mark.parametrize("text, segments, written", EXAMPLES, ids=[e[0] or "empty" for e in EXAMPLES])
def test_examples(text, segments, written):
    assert parse_path(text) == segments
    assert format_path(segments) == written
    assert parse_path(written) == segments


MISTAKES = [
    # text, what the message says, its column (1-based)
    ("a..b", "empty key between dots", 3),
    ("..", "empty key between dots", 2),
    ("a.", "missing key after the trailing '.'", 2),
    ("a.b.", "missing key after the trailing '.'", 4),
    ("a[0", "unclosed '['", 2),
    ("a[", "unclosed '['", 2),
    ("[", "unclosed '['", 1),
    ("a[-", "unclosed '['", 2),
    ('a["x', 'unclosed " quote', 3),
    ("a['x\\'", "unclosed ' quote", 3),
    ('a["x"', "unclosed '['", 2),
    ('"a', 'unclosed " quote', 1),
    ("a]", "']' without '['", 2),
    ("a[x]", "expected an index or a quoted key after '['", 3),
    ("a[ 0]", "expected an index or a quoted key after '['", 3),
    ("a[+1]", "expected an index or a quoted key after '['", 3),
    ("a[1.5]", "expected ']'", 4),
    ('a["x"y]', "expected ']'", 6),
    ("a.[0]", "'[' right after '.'", 3),
    ('"a"b', "expected '.' or '[' after a segment", 4),
    ("[0]b", "expected '.' or '[' after a segment", 4),
    ("a\\.b", "'\\\\' in a plain key", 2),
    ('ab"c', "'\"' in a plain key", 3),
    (r'a["\q"]', "unknown escape '\\q'", 4),
    (r'a["\x4"]', "'\\x' needs 2 hexadecimal digits", 4),
    (r'a["\u00g1"]', "'\\u' needs 4 hexadecimal digits", 4),
    (r'a["\U00110000"]', "beyond the last Unicode character", 4),
]


@pytest.mark.parametrize("text, what, column", MISTAKES, ids=[m[0] for m in MISTAKES])
def test_mistakes_name_their_column(text, what, column):
    with pytest.raises(vy.YamlPathError) as info:
        parse_path(text)
    assert isinstance(info.value, ValueError)
    message = str(info.value)
    assert message.startswith(f"invalid path {text!r}: ")
    assert what in message
    assert message.endswith(f" at column {column}")


@pytest.mark.parametrize("call, bad", [
    (parse_path, None),
    (parse_path, ["a"]),
    (format_path, [1.5]),
    (format_path, [True]),
    (format_path, [None]),
    (format_path, [("a",)]),
])
def test_types_are_refused(call, bad):
    with pytest.raises(TypeError):
        call(bad)


SEGMENTS = st.lists(st.one_of(st.text(), st.integers(), st.sampled_from(["", ".", "[", "]", "'", '"', "\\", " "])),
                    max_size=6)


@settings(max_examples=400, deadline=None)
@given(SEGMENTS)
def test_format_then_parse_gives_the_segments_back(segments):
    assert parse_path(format_path(segments)) == segments


@settings(max_examples=400, deadline=None)
@given(st.text(alphabet=st.sampled_from(list("ab0-.[]'\"\\ xu")), max_size=12))
def test_any_text_reads_as_a_path_or_is_refused_cleanly(text):
    try:
        segments = parse_path(text)
    except vy.YamlPathError as e:
        assert " at column " in str(e)
        return
    assert parse_path(format_path(segments)) == segments


@pytest.mark.skipif(not DEPLOYMENT.is_file(), reason="the real-world YAML corpus is not beside the repository")
def test_every_node_of_a_manifest_is_found_by_its_text_path():
    doc = vy.parse(DEPLOYMENT.read_text(encoding="utf-8"))
    paths = doc._walk_paths()
    assert len(paths) > 20
    for path in paths:
        text = format_path(path)
        assert doc._copy_path(parse_path(text)) == doc._copy_path(list(path)), text


@pytest.mark.parametrize("text, expected", [
    ("items[-1]", "items: [a, b, z]\n"),
    ("items[0]", "items: [z, b, c]\n"),
    ('["items"][1]', "items: [a, z, c]\n"),
])
def test_parsed_paths_drive_the_edits(text, expected):
    doc = vy.parse("items: [a, b, c]\n")
    doc._set_path(parse_path(text), "z")
    assert doc.source() == expected
