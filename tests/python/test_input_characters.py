"""Input text at its edges: block scalars that end the input, characters YAML forbids, and a leading byte-order mark."""

import pytest

import velmo_yaml as vy

BOM = "\ufeff"


def every_load(text):
    """The value of `text` through each load entry point that takes a str, as a list of documents each."""
    yaml = vy.YAML()
    return {
        "safe_loads": vy.safe_loads(text),
        "parse_all_docs": [d.to_dict() for d in vy.parse_all_docs(text)],
        "YAML.safe_loads": yaml.safe_loads(text),
        "YAML.parse_all_docs": [d.to_dict() for d in yaml.parse_all_docs(text)],
    }


def single_loads(text):
    yaml = vy.YAML()
    return {
        "safe_load": vy.safe_load(text),
        "parse": vy.parse(text).to_dict(),
        "parse bytes": vy.parse(text.encode("utf-8")).to_dict(),
        "YAML.safe_load": yaml.safe_load(text),
        "YAML.parse": yaml.parse(text).to_dict(),
        "YAML.parse bytes": yaml.parse(text.encode("utf-8")).to_dict(),
    }


# A block scalar whose last line ends the input without a line break: that line still ends with one, which
# chomping then clips (one line feed), keeps, or strips.
BLOCK_AT_END = [
    ("a: |\n  x", {"a": "x\n"}),
    ("a: >\n  x", {"a": "x\n"}),
    ("a: |+\n  x", {"a": "x\n"}),
    ("a: |-\n  x", {"a": "x"}),
    ("a: >-\n  x\n  y", {"a": "x y"}),
    ("a: |\n  x\n  y", {"a": "x\ny\n"}),
    ("a: >\n  x\n\n  y", {"a": "x\ny\n"}),
    ("a: |+\n  x\n\n", {"a": "x\n\n"}),
    ("a: |+\n  x\n  ", {"a": "x\n\n"}),
    ("a: |2\n   x", {"a": " x\n"}),
    ("a: |-2\n   x", {"a": " x"}),
    ("a: >+1\n  x", {"a": " x\n"}),
    ("- a\n- |\n  x", ["a", "x\n"]),
    ("- a\n- >-\n  x", ["a", "x"]),
    ("a:\n- |\n  x", {"a": ["x\n"]}),
    ("a:\n  b:\n    c: |\n      x", {"a": {"b": {"c": "x\n"}}}),
    ("- - >\n    x\n    y", [["x y\n"]]),
    ("- k: |+\n    x", [{"k": "x\n"}]),
    ("|\n x", "x\n"),
    ("--- >\n x", "x\n"),
]


@pytest.mark.parametrize("newline", ["\n", "\r\n"], ids=["LF", "CRLF"])
@pytest.mark.parametrize("text,expected", BLOCK_AT_END, ids=[t for t, _ in BLOCK_AT_END])
def test_block_scalar_that_ends_the_input_keeps_its_line_feed(text, expected, newline):
    text = text.replace("\n", newline)
    for road, value in single_loads(text).items():
        assert value == expected, road
    for road, values in every_load(text).items():
        assert values == [expected], road
    if not text.endswith(newline):
        # A line break and a comment after the last line do not change the value.
        assert vy.safe_load(text + newline + "# end" + newline) == expected


def test_block_scalar_at_the_end_of_a_real_file():
    # The last rule of a Prometheus rule file ends with a literal block and no final line break.
    text = "groups:\n- rules:\n  - expr: |\n      sum(\n        rate(x[5m])\n      )"
    assert vy.safe_load(text) == {"groups": [{"rules": [{"expr": "sum(\n  rate(x[5m])\n)\n"}]}]}


# (text, line, column) of each forbidden character; columns count from 1 as the messages do.
FORBIDDEN = [
    ("a: x\x07y", 1, 5),
    ('a: "x\x07y"', 1, 6),
    ("a: 'x\x01'", 1, 6),
    ("k\x07: 1", 1, 2),
    ("a: 1  # note \x1b[0m", 1, 14),
    ("a: |\n  x\n  y\x08\n", 3, 4),
    ("- [a, b\x0b]", 1, 8),
    ("&a\x07 x", 1, 3),
    ("a: b\x00c", 1, 5),
    ('"a\x00"', 1, 3),
    ("a: \x0c", 1, 4),
    ("a: x\x7f", 1, 5),
    ("a: x\x80", 1, 5),
    ("a: é\x9f", 1, 5),
    ("# \x7f\na: 1", 1, 3),
    ("a: |\n  \x90\n", 2, 3),
    ("a: \ufffe", 1, 4),
    ("a: 1 # \uffff", 1, 8),
    ("{a: b\x85\x81}", 1, 7),
]


@pytest.mark.parametrize("text,line,column", FORBIDDEN, ids=[repr(t) for t, _, _ in FORBIDDEN])
def test_forbidden_characters_are_refused_with_their_position(text, line, column):
    for load in (vy.safe_load, vy.safe_loads, vy.parse, lambda t: vy.parse(t.encode("utf-8"))):
        with pytest.raises(vy.YamlParseError) as raised:
            load(text)
        assert f"line {line} column {column}" in str(raised.value)


# A byte-order mark anywhere but in front of a document, and tags that are not URIs.
MALFORMED = [
    ("--- \ufeffa: 1\n", 1, 5),
    ("---\n\ufeffa: 1\n", 2, 1),
    ("a: 1\n\ufeffb: 2\n", 2, 1),
    ("a: 1\r\n\ufeffb: 2\r\n", 2, 1),
    ("a: \ufeff1\n", 1, 4),
    ("a: x\ufeffy\n", 1, 5),
    ("  \ufeffa: 1\n", 1, 3),
    ("a: !<!> x", 1, 4),
    ("a: !<$:?> x", 1, 4),
    ("a: !e%4 x", 1, 6),
    ("a: !e%zz x", 1, 6),
    ("a: !<tag:x%g1> x", 1, 11),
]


@pytest.mark.parametrize("text,line,column", MALFORMED, ids=[repr(t) for t, _, _ in MALFORMED])
def test_misplaced_byte_order_marks_and_invalid_tags_are_refused(text, line, column):
    with pytest.raises(vy.YamlParseError) as raised:
        vy.safe_loads(text)
    assert f"line {line} column {column}" in str(raised.value)


VALID = [
    ('a: "\\x07\\x7f\\u0085\\ufeff"', {"a": "\x07\x7f\x85\ufeff"}),
    ('a: "\x7f\x80\x9f\ufffe\uffff\ufeff"', {"a": "\x7f\x80\x9f\ufffe\uffff\ufeff"}),
    ("a: '\x7f\x85'", {"a": "\x7f\x85"}),
    ("a: x\x85y  # \x85", {"a": "x\x85y"}),
    ("a: x\ty\nb: |\n  \tz\n# c\td", {"a": "x\ty", "b": "\tz\n"}),
    ("a: !<tag:yaml.org,2002:str> x", {"a": "x"}),
    ("a: !<!local> x", {"a": "x"}),
    ("a: !!str%41 x", {"a": "x"}),
]


@pytest.mark.parametrize("text,expected", VALID, ids=[repr(t) for t, _ in VALID])
def test_escapes_quoted_characters_tabs_and_uris_stay_valid(text, expected):
    assert vy.safe_load(text) == expected


@pytest.mark.parametrize(
    "text,expected",
    [
        ("a: 1\n...\n\ufeffb: 2\n", [{"a": 1}, {"b": 2}]),
        ("a: 1\n\ufeff---\nb: 2\n", [{"a": 1}, {"b": 2}]),
        ("a: 1\n\ufeff# next\n\n---\nb: 2\n", [{"a": 1}, {"b": 2}]),
        ("a: 1\n...\n\ufeff%YAML 1.2\n---\nb: 2\n", [{"a": 1}, {"b": 2}]),
        ("\ufeff--- a\n\ufeff--- b\n", ["a", "b"]),
    ],
)
def test_byte_order_mark_in_a_document_prefix_stays_valid(text, expected):
    for newline in ("\n", "\r\n"):
        assert vy.safe_loads(text.replace("\n", newline)) == expected


SINGLE = "\ufeffa: 1\nb: [2, 3]\nc:\n  d: x\n"
MULTI = "\ufeffa: 1\nb: 2\n---\n- c\n- d\n"


@pytest.mark.parametrize("newline", ["\n", "\r\n"], ids=["LF", "CRLF"])
def test_leading_byte_order_mark_is_skipped_by_every_entry_point(newline, tmp_path):
    single = SINGLE.replace("\n", newline)
    multi = MULTI.replace("\n", newline)
    expected = {"a": 1, "b": [2, 3], "c": {"d": "x"}}
    expected_all = [{"a": 1, "b": 2}, ["c", "d"]]
    for road, value in single_loads(single).items():
        assert value == expected, road
    for road, values in every_load(multi).items():
        assert values == expected_all, road
    assert vy.safe_loads(single) == [expected]
    path = tmp_path / "bom.yaml"
    path.write_bytes(single.encode("utf-8"))
    assert vy.parse_file(str(path)).to_dict() == expected
    assert vy.YAML().parse_file(str(path)).to_dict() == expected
    # The document keeps the text it was given, mark included.
    assert vy.parse(single).source() == single


def test_error_positions_after_a_leading_byte_order_mark_count_from_the_first_character():
    with pytest.raises(vy.YamlParseError) as raised:
        vy.safe_load("\ufeffab\x07: 1\n")
    assert "line 1 column 3" in str(raised.value)
