"""parse_stream and StreamIterator: event dictionaries, comments, depth, errors, and the YAML test suite's events."""

import io
import gc
import re
import sys
import threading

import pytest

import velmo_yaml as vy
from yaml_suite import SUITE, cases

KEYS = ["line", "column", "type", "value", "style", "anchor", "tag"]


def ev(type_, line, column, value=None, style=None, anchor=None, tag=None):
    return {"line": line, "column": column, "type": type_, "value": value, "style": style, "anchor": anchor,
            "tag": tag}


def events(text, **kwargs):
    return list(vy.parse_stream(text, **kwargs))


def brief(text, **kwargs):
    """(type, value, style, anchor, tag) of each event: what the tests below compare when positions do not matter."""
    return [(e["type"], e["value"], e["style"], e["anchor"], e["tag"]) for e in events(text, **kwargs)]


def types(text):
    return [e["type"] for e in events(text)]


# --- dictionaries ----------------------------------------------------------------------------------------------


def test_simple_mapping_gives_every_event_in_order():
    got = events("a: 1")
    assert [e["type"] for e in got] == ["stream_start", "document_start", "mapping_start", "scalar", "scalar",
                                        "mapping_end", "document_end", "stream_end"]
    assert got[3] == ev("scalar", 0, 0, "a", "plain")
    assert got[4] == ev("scalar", 0, 3, "1", "plain")
    assert got[0] == ev("stream_start", 0, 0)
    assert got[2] == ev("mapping_start", 0, 0)


def test_every_dictionary_has_the_seven_keys_in_order():
    text = "%YAML 1.2\n---\n- &x !!str a # c\n- *x\n- {k: [1]}\n# end\n...\n"
    got = events(text)
    assert {e["type"] for e in got} == {"stream_start", "stream_end", "document_start", "document_end",
                                        "mapping_start", "mapping_end", "sequence_start", "sequence_end",
                                        "scalar", "alias", "comment"}
    for e in got:
        assert list(e) == KEYS
        assert type(e["line"]) is int and type(e["column"]) is int
        assert e["line"] >= 0 and e["column"] >= 0


@pytest.mark.parametrize("text,line,column", [
    ("a: 1\nbb: 2", 1, 4),
    ("- x\n- - y\n  - zz", 2, 4),
    ("k: {a: b, c: dd}", 0, 13),
    # Columns count characters, not bytes.
    ("é: ü", 0, 3),
])
def test_position_of_the_last_scalar(text, line, column):
    scalar = [e for e in events(text) if e["type"] == "scalar"][-1]
    assert (scalar["line"], scalar["column"]) == (line, column)


@pytest.mark.parametrize("text", ["", "  \n", "\n\n\t \n", "\u3000\u2028"])
def test_empty_or_blank_text_gives_no_events(text):
    assert events(text) == []
    seen = []
    assert vy.parse_stream(text, on_event=lambda e: seen.append(e) or True) is None
    assert seen == []


def test_anchor_and_alias_carry_the_names_written():
    got = events("x: &a 1\ny: *a")
    # The scalar starts at its anchor, as PyYAML's events do.
    assert got[4] == ev("scalar", 0, 3, "1", "plain", anchor="a")
    assert got[6] == ev("alias", 1, 3, "a")


def test_anchors_on_collections_and_reused_names():
    assert brief("- &seq [&m {k: v}]\n- *m\n- &seq x\n- *seq\n")[3:-3] == [
        ("sequence_start", None, None, "seq", None),
        ("mapping_start", None, None, "m", None),
        ("scalar", "k", "plain", None, None),
        ("scalar", "v", "plain", None, None),
        ("mapping_end", None, None, None, None),
        ("sequence_end", None, None, None, None),
        ("alias", "m", None, None, None),
        ("scalar", "x", "plain", "seq", None),
        ("alias", "seq", None, None, None),
    ]


@pytest.mark.parametrize("text,value,style", [
    ('"a\\tb"', "a\tb", "double_quoted"),
    ("'a\\tb'", "a\\tb", "single_quoted"),
    ('"\\u00e9\\x41\\\\ \\"q\\""', 'éA\\ "q"', "double_quoted"),
    ("'it''s'", "it's", "single_quoted"),
    ("|\n  a\\tb\n", "a\\tb\n", "literal"),
    (">-\n  a\n  b\n", "a b", "folded"),
    ("plain  text", "plain  text", "plain"),
    ('""', "", "double_quoted"),
])
def test_scalar_values_and_styles(text, value, style):
    scalar = [e for e in events(text) if e["type"] == "scalar"]
    assert [(e["value"], e["style"]) for e in scalar] == [(value, style)]


@pytest.mark.parametrize("text,tag", [
    ("!!str 5", "!!str"),
    ("!<tag:x> 5", "!<tag:x>"),
    ("!foo 5", "!foo"),
    ("!!map {a: b}", "!!map"),
    ("!seq [1]", "!seq"),
    ("%TAG !e! tag:example.com,2000:\n--- !e!thing 5", "tag:example.com,2000:thing"),
    ("%TAG !! tag:other:\n--- !!int 5", "tag:other:int"),
    ("!%61b 5", "!ab"),
])
def test_tags_are_rendered_in_source_form(text, tag):
    tagged = [e for e in events(text) if e["tag"] is not None]
    assert [e["tag"] for e in tagged] == [tag]


# --- comments --------------------------------------------------------------------------------------------------


def test_inline_comment_follows_its_scalar_with_its_own_position():
    got = events("a: 1 # note")
    assert [e["type"] for e in got][3:7] == ["scalar", "scalar", "comment", "mapping_end"]
    assert got[5] == ev("comment", 0, 5, "note", "inline")


def test_standalone_comment_goes_before_the_next_collection_event():
    got = events("a: 1\n# c\nb: 2")
    assert [(e["type"], e["value"]) for e in got][3:9] == [
        ("scalar", "a"), ("scalar", "1"), ("scalar", "b"), ("scalar", "2"), ("comment", "c"), ("mapping_end", None)]
    comment, end = got[7], got[8]
    assert comment == ev("comment", end["line"], end["column"], "c", "standalone")


def test_of_several_standalone_comments_only_the_last_is_delivered():
    got = brief("a: 1\n# first\n# second\nb: 2\n")
    assert [c for c in got if c[0] == "comment"] == [("comment", "second", "standalone", None, None)]


@pytest.mark.parametrize("text,expected", [
    # Held across the stream start, delivered before the document start.
    ("# head\na: 1\n", ["stream_start", "comment", "document_start", "mapping_start", "scalar", "scalar",
                         "mapping_end", "document_end", "stream_end"]),
    # Held across nothing here: the next event is the flow sequence's start.
    ("- a\n# mid\n- [b]\n", ["stream_start", "document_start", "sequence_start", "scalar", "comment",
                              "sequence_start", "scalar", "sequence_end", "sequence_end", "document_end",
                              "stream_end"]),
    # Held across the scalars that follow it.
    ("- a\n# mid\n- b\n- c\n", ["stream_start", "document_start", "sequence_start", "scalar", "scalar",
                                  "scalar", "comment", "sequence_end", "document_end", "stream_end"]),
    # After the last node: before the end of the document.
    ("a\n# tail\n", ["stream_start", "document_start", "scalar", "comment", "document_end", "stream_end"]),
    # Aliases are not scalars: a held comment goes before one.
    ("- &x a\n# c\n- *x\n", ["stream_start", "document_start", "sequence_start", "scalar", "comment", "alias",
                              "sequence_end", "document_end", "stream_end"]),
])
def test_where_held_comments_land(text, expected):
    assert types(text) == expected


def test_comment_text_is_trimmed_and_may_be_empty():
    got = brief("a: 1 #   spaced\t \n#\nb: 2")
    assert [(c[1], c[2]) for c in got if c[0] == "comment"] == [("spaced", "inline"), ("", "standalone")]


def test_no_comment_events_without_a_hash():
    assert "comment" not in types("a: 1\nb: [x, y]\n")


def test_a_hash_inside_a_scalar_is_no_comment():
    assert brief("a: 'x # y'\nb: c#d")[3:7] == [
        ("scalar", "a", "plain", None, None), ("scalar", "x # y", "single_quoted", None, None),
        ("scalar", "b", "plain", None, None), ("scalar", "c#d", "plain", None, None)]


# --- depth -----------------------------------------------------------------------------------------------------


def test_depth_limit_counts_open_collections():
    with pytest.raises(vy.YamlMaxDepthError, match=r"^Maximum YAML depth exceeded \(max=1\)$"):
        vy.parse_stream("[[1]]", max_depth=1)
    assert types("[[1]]")[2:4] == ["sequence_start", "sequence_start"]
    assert len(events("[[1]]", max_depth=2)) == 9
    with pytest.raises(vy.YamlMaxDepthError):
        vy.parse_stream("{}", max_depth=0)
    assert brief("5", max_depth=0)[2] == ("scalar", "5", "plain", None, None)


def test_depth_counts_siblings_once_and_documents_afresh():
    text = "[[1], [2], {a: [3]}]\n--- [[4]]\n"
    assert events(text, max_depth=3)
    with pytest.raises(vy.YamlMaxDepthError):
        vy.parse_stream(text, max_depth=2)


def test_parse_error_wins_over_depth():
    with pytest.raises(vy.YamlParseError) as info:
        vy.parse_stream("[[[1]]] ]", max_depth=1)
    assert not isinstance(info.value, vy.YamlMaxDepthError)


def test_deep_nesting_within_the_limit():
    depth = 5000
    assert len(events("[" * depth + "]" * depth, max_depth=depth)) == 2 * depth + 4
    with pytest.raises(vy.YamlMaxDepthError, match=r"max=4999\)"):
        vy.parse_stream("[" * depth + "]" * depth, max_depth=depth - 1)


# --- inputs and errors -----------------------------------------------------------------------------------------


@pytest.mark.parametrize("data", [b"a: [1, x]\n", bytearray(b"a: [1, x]\n"), list(b"a: [1, x]\n"),
                                  memoryview(b"a: [1, x]\n")])
def test_bytes_like_inputs(data):
    assert brief(data) == brief("a: [1, x]\n")


@pytest.mark.parametrize("data,message", [
    (b"\xff", "Invalid UTF-8: invalid utf-8 sequence of 1 bytes from index 0"),
    (b"a: \xc3", "Invalid UTF-8: incomplete utf-8 byte sequence from index 3"),
    (b"ab\xe2\x82x", "Invalid UTF-8: invalid utf-8 sequence of 2 bytes from index 2"),
])
def test_invalid_utf8(data, message):
    with pytest.raises(vy.YamlParseError) as info:
        vy.parse_stream(data)
    assert str(info.value) == message


@pytest.mark.parametrize("value", [5, None, 1.5, object(), {"a": 1}])
def test_not_str_or_bytes(value):
    with pytest.raises(vy.YamlTypeError) as info:
        vy.parse_stream(value)
    assert str(info.value) == "Expected str or bytes"


@pytest.mark.parametrize("text", ["[1, 2", "a: b: c", "- a\nb: c", "*nowhere", "a: 1\n--- *a"])
def test_parse_errors_raise_before_any_event(text):
    seen = []
    with pytest.raises(vy.YamlParseError) as info:
        vy.parse_stream(text, on_event=lambda e: seen.append(e) or True)
    assert seen == []
    assert str(info.value).startswith("YAML parse error: ")
    with pytest.raises(vy.YamlParseError) as again:
        vy.parse_stream(text)
    assert str(again.value) == str(info.value)


def test_parse_error_message_is_the_loaders():
    with pytest.raises(vy.YamlParseError) as stream_error:
        vy.parse_stream("a: [1, 2\n")
    with pytest.raises(vy.YamlParseError) as load_error:
        vy.safe_load("a: [1, 2\n")
    assert str(stream_error.value) == str(load_error.value)


@pytest.mark.parametrize("max_depth,error", [(-1, OverflowError), ("3", TypeError), (1.0, TypeError),
                                              (None, TypeError)])
def test_max_depth_conversion(max_depth, error):
    with pytest.raises(error):
        vy.parse_stream("a", max_depth=max_depth)


def test_arguments_by_keyword():
    seen = []
    assert vy.parse_stream(yaml="[a]", on_event=lambda e: seen.append(e["type"]) or True, max_depth=1) is None
    assert seen == ["stream_start", "document_start", "sequence_start", "scalar", "sequence_end",
                    "document_end", "stream_end"]
    with pytest.raises(TypeError):
        vy.parse_stream()
    with pytest.raises(TypeError):
        vy.parse_stream("a", None, 5, 6)


# --- callback form ---------------------------------------------------------------------------------------------


def test_callback_receives_what_the_iterator_yields():
    text = "a: &x [1, 'two'] # c\nb: *x\n"
    seen = []
    assert vy.parse_stream(text, on_event=lambda e: seen.append(e) or True) is None
    assert seen == events(text)


def test_callback_false_stops_at_once():
    seen = []
    assert vy.parse_stream("a: 1", on_event=lambda e: seen.append(e) is not None) is None
    assert [e["type"] for e in seen] == ["stream_start"]


def test_callback_stops_where_it_says():
    seen = []
    vy.parse_stream("[1, 2, 3]", on_event=lambda e: seen.append(e["value"]) or e["value"] != "2")
    assert seen[-2:] == ["1", "2"]


@pytest.mark.parametrize("result", [None, 1, 0, "yes", []])
def test_callback_result_must_be_bool(result):
    seen = []
    with pytest.raises(TypeError):
        vy.parse_stream("a: 1", on_event=lambda e: seen.append(e) or result)
    assert len(seen) == 1


def test_callback_accepts_numpy_bool():
    np = pytest.importorskip("numpy")
    seen = []
    vy.parse_stream("[1, 2]", on_event=lambda e: seen.append(e) or np.bool_(len(seen) < 3))
    assert len(seen) == 3


def test_callback_exception_propagates_unchanged():
    class Stop(Exception):
        pass

    err = Stop("mine")
    seen = []

    def on_event(e):
        seen.append(e)
        if len(seen) == 2:
            raise err
        return True

    with pytest.raises(Stop) as info:
        vy.parse_stream("a: 1", on_event=on_event)
    assert info.value is err and len(seen) == 2


def test_callback_that_is_not_callable():
    with pytest.raises(TypeError):
        vy.parse_stream("a", on_event=5)


# --- StreamIterator --------------------------------------------------------------------------------------------


def test_iterator_class_and_docstrings():
    it = vy.parse_stream("a")
    assert type(it) is vy.StreamIterator
    assert iter(it) is it and it.__iter__() is it
    assert vy.StreamIterator.__doc__ == "YAML event stream iterator, yielding parsed events one by one."
    assert vy.StreamIterator.__iter__.__doc__ == "Return self (iterator protocol)."
    assert vy.StreamIterator.__next__.__doc__ == "Yield the next event dict; return `None` when the stream ends."
    assert vy.parse_stream.__doc__ == ("Event-stream parsing. With `on_event` callback, consumes events and returns "
                                       "`None`. Otherwise returns a lazy `StreamIterator`.")
    with pytest.raises(TypeError):
        vy.StreamIterator()


@pytest.mark.filterwarnings("ignore:nanobind:RuntimeWarning")  # the module's other classes say they are known
def test_iterator_class_survives_reimport():
    import importlib

    before = vy.StreamIterator
    del sys.modules["velmo_yaml"]
    try:
        again = importlib.import_module("velmo_yaml")
        assert again.StreamIterator is before
        assert type(again.parse_stream("a")) is before
    finally:
        sys.modules["velmo_yaml"] = vy


def test_exhausted_iterator_keeps_ending():
    it = vy.parse_stream("a")
    assert len(list(it)) == 5
    for _ in range(3):
        with pytest.raises(StopIteration):
            next(it)
        with pytest.raises(StopIteration):
            it.__next__()
    assert list(it) == []


def test_iterators_are_independent_and_outlive_their_input():
    text = "x: &anchor_name " + "long value " * 20 + "\ny: *anchor_name\n"
    data = bytearray(text.encode())
    a = vy.parse_stream(data)
    b = vy.parse_stream(text)
    data[:] = b"changed: 1"
    del text
    gc.collect()
    first = [next(a) for _ in range(3)]
    assert [e["type"] for e in first] == ["stream_start", "document_start", "mapping_start"]
    rest_b = list(b)
    assert list(a) == rest_b[3:]
    assert rest_b[4]["anchor"] == "anchor_name" and rest_b[6]["value"] == "anchor_name"


@pytest.mark.parametrize("make", [str, lambda t: t.encode(), lambda t: bytearray(t.encode())],
                         ids=["str", "bytes", "bytearray"])
@pytest.mark.parametrize("words", ["plain ascii words", "n\u00e4her \u00e0 la caf\u00e9 \U0001f600"])
def test_events_outlive_the_input_object(make, words):
    text = "".join(f"k{i}: {words} {i} # c{i}\n" for i in range(200))
    expected = list(vy.parse_stream(text))
    data = make(text)
    size = len(text)
    it = vy.parse_stream(data)
    del data, text
    gc.collect()
    junk = [b"- " * (size // 2 + i % 8) for i in range(64)]  # reuses the freed memory, should the input be gone
    assert list(it) == expected
    del junk


@pytest.mark.skipif(sys.version_info >= (3, 12), reason="a collection runs inside the allocating call before 3.12")
def test_reentrant_next_is_refused():
    # With a threshold of 1 a garbage collection starts while __next__ allocates its dictionary, and the gc
    # callback calls next() inside that call.
    it = vy.parse_stream("[" + ", ".join(["x"] * 200) + "]")
    errors, taken = [], []

    def callback(phase, info):
        if phase == "start" and not errors:
            try:
                taken.append(next(it))
            except RuntimeError as e:
                errors.append(str(e))
            except StopIteration:
                pass

    old = gc.get_threshold()
    gc.callbacks.append(callback)
    try:
        gc.set_threshold(1)
        got = list(it)
    finally:
        gc.set_threshold(*old)
        gc.callbacks.remove(callback)
    assert errors == ["Already borrowed"]
    # Nothing lost and nothing twice: a refused call takes no event.
    assert len(got) + len(taken) == 206


def test_iterator_shared_between_threads_delivers_each_event_once():
    n = 20000
    it = vy.parse_stream("[" + ",".join(str(i) for i in range(n)) + "]")
    seen, refused = [], []
    lock = threading.Lock()

    def worker():
        while True:
            try:
                e = next(it)
            except StopIteration:
                return
            except RuntimeError as err:
                with lock:
                    refused.append(str(err))
                continue
            with lock:
                seen.append(e["value"])

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert set(refused) <= {"Already borrowed"}
    values = [v for v in seen if v is not None]
    assert sorted(values, key=int) == [str(i) for i in range(n)]
    assert len(seen) == n + 6


# --- the YAML test suite ---------------------------------------------------------------------------------------

ALL = cases()
suite = pytest.mark.skipif(not SUITE.is_dir(), reason="the YAML test suite is not beside the repository")

STYLES = {":": "plain", "'": "single_quoted", '"': "double_quoted", "|": "literal", ">": "folded"}
KINDS = {"+STR": "stream_start", "-STR": "stream_end", "+DOC": "document_start", "-DOC": "document_end",
         "+MAP": "mapping_start", "-MAP": "mapping_end", "+SEQ": "sequence_start", "-SEQ": "sequence_end",
         "=VAL": "scalar", "=ALI": "alias"}
ESCAPES = {"\\\\": "\\", "\\n": "\n", "\\t": "\t", "\\r": "\r", "\\b": "\b"}

# Cases whose test.event we cannot match, each with its reason. None at present; a case belongs here only for a
# deliberate rule of this parser.
UNMATCHED = {}


def suite_event(line):
    """One line of test.event as (type, value, style, anchor, tag), the tag in its full form."""
    kind, rest = line[:4], line[4:]
    value = style = anchor = tag = None
    while rest:
        if rest[0] == " ":
            rest = rest[1:]
        elif kind == "=ALI":
            value, rest = rest[1:], ""
        elif rest[0] == "&":
            anchor, _, rest = rest[1:].partition(" ")
        elif rest[0] == "<":
            tag, _, rest = rest[1:].partition(">")
        elif rest[:2] in ("{}", "[]", "--", ".."):
            rest = rest[3:] if rest[:3] in ("---", "...") else rest[2:]
        else:
            style = STYLES[rest[0]]
            value = re.sub(r"\\[\\ntrb]", lambda m: ESCAPES[m.group()], rest[1:])
            rest = ""
    return (KINDS[kind], value, style, anchor, tag)


def full_tag(tag):
    """Our source-form tag as the resolved tag the suite writes."""
    if tag is None:
        return None
    if tag.startswith("!!"):
        return "tag:yaml.org,2002:" + tag[2:]
    if tag.startswith("!<") and tag.endswith(">"):
        return tag[2:-1]
    return tag


def stream_events(data):
    return [(e["type"], e["value"], e["style"], e["anchor"], full_tag(e["tag"]))
            for e in vy.parse_stream(data) if e["type"] != "comment"]


OK_CASES = [c for c in ALL if not (c[1] / "error").exists()]
ERROR_CASES = [c for c in ALL if (c[1] / "error").exists()]


@suite
@pytest.mark.parametrize("case_id,folder", OK_CASES, ids=[c[0] for c in OK_CASES])
def test_suite_events(case_id, folder):
    expected = [suite_event(line) for line in (folder / "test.event").read_text(encoding="utf-8").splitlines()
                if line]
    got = stream_events((folder / "in.yaml").read_bytes())
    if case_id in UNMATCHED:
        assert got != expected, "listed as unmatched but matches"
        return
    if not got:
        # A text of white space alone gives no events at all, where the suite has the stream's start and end.
        assert expected == [("stream_start",) + (None,) * 4, ("stream_end",) + (None,) * 4]
        return
    assert got == expected


@suite
@pytest.mark.parametrize("case_id,folder", ERROR_CASES, ids=[c[0] for c in ERROR_CASES])
def test_suite_error_cases_raise(case_id, folder):
    with pytest.raises(vy.YamlParseError):
        vy.parse_stream((folder / "in.yaml").read_bytes())


@suite
def test_suite_is_all_there():
    assert len(OK_CASES) > 250 and len(ERROR_CASES) > 80
    assert set(UNMATCHED) <= {c[0] for c in OK_CASES}


# --- real-world files against PyYAML's event parser ------------------------------------------------------------

CORPUS = SUITE.parent / "real-world-yaml"
FILES = sorted(p for p in CORPUS.glob("*/*") if p.suffix in (".yaml", ".yml")) if CORPUS.is_dir() else []

# Files where PyYAML is right and our event parser is not, each with its reason.
PARSER_FAULTS = {
    # A literal block scalar ends the file without a line break: clipping has no line break to keep, but the
    # parser gives the value one.
    "kubernetes/AI__vllm-deployment__hpa__prometheus-rule.yaml",
}

PYYAML_TYPES = {"StreamStartEvent": "stream_start", "StreamEndEvent": "stream_end",
                "DocumentStartEvent": "document_start", "DocumentEndEvent": "document_end",
                "MappingStartEvent": "mapping_start", "MappingEndEvent": "mapping_end",
                "SequenceStartEvent": "sequence_start", "SequenceEndEvent": "sequence_end",
                "ScalarEvent": "scalar", "AliasEvent": "alias"}
PYYAML_STYLES = {None: "plain", "": "plain", "'": "single_quoted", '"': "double_quoted", "|": "literal", ">": "folded"}


def pyyaml_events(yaml_module, text):
    """(type, value, style, anchor, full tag) of each event, and the (line, column) of each scalar with neither
    anchor nor tag (where a node's start is not a matter of convention)."""
    out, places = [], []
    for e in yaml_module.parse(text, Loader=getattr(yaml_module, "CSafeLoader", yaml_module.SafeLoader)):
        kind = PYYAML_TYPES[type(e).__name__]
        node = kind in ("scalar", "mapping_start", "sequence_start")
        value = e.value if kind == "scalar" else e.anchor if kind == "alias" else None
        style = PYYAML_STYLES[e.style] if kind == "scalar" else None
        anchor, tag = (e.anchor, e.tag) if node else (None, None)
        out.append((kind, value, style, anchor, tag))
        if kind == "scalar" and anchor is None and tag is None:
            places.append((e.start_mark.line, e.start_mark.column))
    return out, places


def our_events(text):
    out, places = [], []
    for e in vy.parse_stream(text):
        if e["type"] == "comment":
            continue
        out.append((e["type"], e["value"], e["style"], e["anchor"], full_tag(e["tag"])))
        if e["type"] == "scalar" and e["anchor"] is None and e["tag"] is None:
            places.append((e["line"], e["column"]))
    return out, places


def test_long_text_with_every_kind_of_value_matches_pyyaml():
    # Values far into the text, long values, deep columns, large line jumps and texts that were decoded (escapes,
    # folding) one after another: every record must come back with its own text and place.
    yaml_module = pytest.importorskip("yaml")
    parts = []
    for i in range(3000):
        key = "k" * (i % 150 + 1) + str(i)
        parts.append(f"{key}: plain value {i}\n")
        parts.append(f'{key}_q: "tab\\there \\u00e9 {i}"\n')
        parts.append(f"{key}_l: '{'x' * (i % 300)}'\n")
        parts.append("\n" * (i % 90))
        parts.append(f"{key}_f: >\n  folded {i}\n  text\n")
    text = "".join(parts)
    assert len(text) > 1_000_000
    assert our_events(text) == pyyaml_events(yaml_module, text)


@pytest.mark.skipif(not FILES, reason="the real-world YAML corpus is not beside the repository")
@pytest.mark.parametrize("path", FILES, ids=[f"{p.parent.name}/{p.name}" for p in FILES])
def test_real_world_events_match_pyyaml(path):
    yaml_module = pytest.importorskip("yaml")
    text = path.read_text(encoding="utf-8")
    name = f"{path.parent.name}/{path.name}"
    got, expected = our_events(text), pyyaml_events(yaml_module, text)
    if name in PARSER_FAULTS:
        assert got != expected, "listed as a parser fault but matches"
        return
    assert got == expected



# --- positions of nodes with properties, against PyYAML's events -----------------------------------------------

PROPERTY_TEXTS = [
    "a: &x 1\nb: !t 2\n",
    "&a !t\nk: v\n",
    "- !!str &q x\n- &m {a: 1}\n- !s [1]\n",
    "a: !!null\nb: &e\nc: 1\n",
    "--- &r\n- 1\n",
    "? &k a\n: &v b\n",
    "[&a x, !t y, &b !u {c: d}]\n",
    "a:\n  &x\n  b: 1\n",
    "a: &x # note\n  b: 1\n",
    "!<tag:x> &z v\n",
    "--- !m\n- &i !i |\n  text\n- !!binary &b >\n  x\n",
    "x: &a 1\ny: *a\n",
]
PYYAML_TYPES = {"StreamStartEvent": "stream_start", "StreamEndEvent": "stream_end",
                "DocumentStartEvent": "document_start", "DocumentEndEvent": "document_end",
                "MappingStartEvent": "mapping_start", "MappingEndEvent": "mapping_end",
                "SequenceStartEvent": "sequence_start", "SequenceEndEvent": "sequence_end",
                "ScalarEvent": "scalar", "AliasEvent": "alias"}


@pytest.mark.parametrize("text", PROPERTY_TEXTS)
def test_nodes_with_properties_start_where_pyyaml_starts_them(text):
    import yaml

    expected = [(PYYAML_TYPES[type(e).__name__], e.start_mark.line, e.start_mark.column) for e in yaml.parse(text)]
    from_text = [(e["type"], e["line"], e["column"]) for e in vy.parse_stream(text) if e["type"] != "comment"]
    from_file = [(e["type"], e["line"], e["column"])
                 for e in vy.YAML().load_stream(io.StringIO(text)) if e["type"] != "comment"]
    assert from_text == expected
    assert from_file == expected
