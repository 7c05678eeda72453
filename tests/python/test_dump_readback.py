"""What the writers put out reads back as the same data: through our loader under each schema, and through
PyYAML (a YAML 1.1 reader) and ruamel.yaml (YAML 1.2). Also: interrupts raised by user code while writing or
loading pass through unchanged, and sorting keys of any type never crashes."""

import io
import math
import subprocess
import sys
import textwrap

import pytest
import yaml as pyyaml
from ruamel.yaml import YAML as RuamelYAML

import velmo_yaml as vy
from yaml_suite import same


def ruamel_load(text):
    return RuamelYAML(typ="safe", pure=True).load(text)


def stream_text(documents, **flags):
    sink = io.StringIO()
    vy.YAML().dump_stream(sink, documents, **flags)
    return sink.getvalue()


def file_text(documents, tmp_path, **flags):
    path = tmp_path / "out.yaml"
    vy.YAML().dump_file(str(path), documents, **flags)
    return path.read_text(encoding="utf-8")


# --- interrupts raised in user code


INTERRUPTS = [KeyboardInterrupt, SystemExit, GeneratorExit]


def hostile(method, exception):
    def fail(self, *args):
        raise exception("stop")

    return type("Hostile", (), {method: fail, "__hash__": object.__hash__})()


def dump_ways(tmp_path):
    return {
        "safe_dump": vy.safe_dump,
        "from_dict": vy.from_dict,
        "dump_file": lambda v: vy.dump_file(v, str(tmp_path / "f.yaml")),
        "dump_stream": lambda v: stream_text([v]),
        "dump_stream sorted": lambda v: stream_text([v], sort_keys=True),
        "YAML.dump_file": lambda v: file_text([v], tmp_path),
    }


@pytest.mark.parametrize("exception", INTERRUPTS)
@pytest.mark.parametrize("method", ["__float__", "__index__"])
def test_interrupts_in_number_methods_of_dumped_values_pass_through(method, exception, tmp_path):
    obj = hostile(method, exception)
    for name, dump in dump_ways(tmp_path).items():
        for value in (obj, [obj], {"k": obj}, {obj: 1}, {"a": 1, obj: 2}):
            with pytest.raises(exception, match="stop"):
                dump(value)


def test_ordinary_errors_in_number_methods_still_mean_unsupported(tmp_path):
    for method in ("__float__", "__index__"):
        obj = hostile(method, ValueError)
        for dump in dump_ways(tmp_path).values():
            with pytest.raises(vy.YamlTypeError):
                dump([obj])


@pytest.mark.parametrize("exception", INTERRUPTS)
def test_interrupts_in_tag_handlers_pass_through(exception):
    def handler(text):
        raise exception("stop")

    vy.register_tag("!stop", handler)
    try:
        for load in (vy.safe_load, vy.parse):
            with pytest.raises(exception, match="stop"):
                load("a: !stop x\n")
    finally:
        vy.clear_tag_handlers()


@pytest.mark.parametrize("exception", INTERRUPTS)
def test_interrupts_while_describing_a_failure_pass_through(exception):
    # The handler fails with an ordinary error, but turning that error into text is interrupted.
    class Failure(ValueError):
        def __str__(self):
            raise exception("stop")

    def handler(text):
        raise Failure()

    class Sink:
        def write(self, text):
            raise Failure()

    vy.register_tag("!fail", handler)
    try:
        with pytest.raises(exception, match="stop"):
            vy.safe_load("a: !fail x\n")
    finally:
        vy.clear_tag_handlers()
    with pytest.raises(exception, match="stop"):
        vy.YAML().dump_stream(Sink(), [{"a": 1}])


@pytest.mark.parametrize("exception", INTERRUPTS)
def test_interrupts_in_the_sinks_write_pass_through(exception):
    class Sink:
        def write(self, text):
            raise exception("stop")

    with pytest.raises(exception, match="stop"):
        vy.YAML().dump_stream(Sink(), [{"a": 1}])


# --- sort_keys with keys of every type


def sort_text(key):
    """The sort rule: a key sorts by the text it is written as (floats as the float writer spells them)."""
    if key is None:
        return "null"
    if isinstance(key, bool):
        return "true" if key else "false"
    if isinstance(key, float):
        return {math.inf: ".inf", -math.inf: "-.inf"}.get(key, repr(key))
    return str(key)


SORT_CASES = [
    {100: 1, 20: 2, 3: 3},
    {100.5: 1, 20.25: 2, 3.0: 3, -1.5: 4, math.inf: 5, -math.inf: 6},
    {"b": 1, 10: 2, None: 3, "a": 4, True: 5, 2.5: 6, False: 7, "": 8, -7: 9},
    # Enough entries that sorting moves them far, with texts both short and long.
    {i * 7919 % 1000: i for i in range(300)},
    {(i * 7919 % 1000) / 8: i for i in range(300)},
    {("k" * (i % 40)) + str(i) if i % 2 else i: i for i in range(300)},
]


@pytest.mark.parametrize("data", SORT_CASES, ids=["ints", "floats", "mixed", "many ints", "many floats", "many mixed"])
def test_sort_keys_orders_every_key_type_by_its_text(data, tmp_path):
    expected = sorted(data, key=lambda k: sort_text(k).encode())
    nested = {"outer": data, "list": [{"inner": data}]}
    for write in (lambda d: stream_text([d], sort_keys=True), lambda d: file_text([d], tmp_path, sort_keys=True)):
        text = write(data)
        assert list(pyyaml.safe_load(text)) == expected, text
        again = pyyaml.safe_load(write(nested))
        assert list(again["outer"]) == expected
        assert list(again["list"][0]["inner"]) == expected


def test_sort_keys_through_a_document_tree():
    data = {100: 1, 20: 2, 3: 3, 2.5: 4, None: 5}
    doc = vy.parse(vy.safe_dump(data))
    assert doc.to_yaml_with_options(sort_keys=True) == "100: 1\n2.5: 4\n20: 2\n3: 3\nnull: 5\n"


@pytest.mark.parametrize("key", [(1, 2), frozenset([1]), b"x", 1j])
def test_sort_keys_with_keys_the_dumper_refuses(key, tmp_path):
    with pytest.raises(vy.YamlTypeError):
        stream_text([{key: 1, "a": 2, 10: 3}], sort_keys=True)
    with pytest.raises(vy.YamlTypeError):
        file_text([{"a": {key: 1, 10: 3}}], tmp_path, sort_keys=True)


def test_sort_keys_of_many_number_keys_in_a_fresh_process():
    # The crash this guards against took the process down: run it where that cannot stop the test run.
    code = textwrap.dedent("""
        import io, velmo_yaml as vy
        data = {i: i for i in range(2000, 0, -1)}
        data.update({i / 3: i for i in range(2000)})
        for _ in range(20):
            vy.YAML().dump_stream(io.StringIO(), [data, {"n": data}], sort_keys=True)
        print("ok")
    """)
    result = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert result.returncode == 0 and result.stdout.strip() == "ok", result.stderr


# --- dump_stream keeps what each document says


def test_a_keep_chomped_literal_keeps_its_line_feeds_in_a_stream(tmp_path):
    docs = [vy.parse("|+\n  a\n\n\n"), vy.parse("- |+\n  b\n\n"), "c"]
    expected = ["a\n\n\n", ["b\n\n"], "c"]
    for text in (stream_text(docs), file_text(docs, tmp_path), stream_text(docs, explicit_end=True)):
        assert vy.safe_loads(text) == expected, text
        assert list(pyyaml.safe_load_all(text)) == expected, text
        assert list(RuamelYAML(typ="safe", pure=True).load_all(text)) == expected, text


@pytest.mark.parametrize("first", ["---", "--- # note\n", "# only a comment\n---\n# another\n"])
def test_a_first_document_without_content_still_counts(first, tmp_path):
    docs = [vy.parse(first), "x", vy.parse(first)]
    expected = [d.to_dict() if isinstance(d, vy.YamlDocument) else d for d in docs]
    for text in (stream_text(docs), file_text(docs, tmp_path)):
        assert vy.safe_loads(text) == expected, text
        assert list(pyyaml.safe_load_all(text)) == expected, text


# --- characters that YAML forbids raw or that YAML 1.1 takes as line breaks


FORBIDDEN_RAW = (
    [chr(c) for c in range(0x20) if c not in (0x09, 0x0A)]
    + ["\x7f", "\x85"] + [chr(c) for c in range(0x80, 0xA0)]
    + ["\u2028", "\u2029", "\ufeff", "\ufffe", "\uffff", "\U0001fffe", "\U0010ffff"]
)
ESCAPES = {"\x85": "\\N", "\u2028": "\\L", "\u2029": "\\P"}


@pytest.mark.parametrize("char", FORBIDDEN_RAW, ids=lambda c: f"U+{ord(c):04X}")
def test_characters_yaml_forbids_raw_are_escaped(char):
    for value in (f"a{char}b", char, f"C:\\x{char}", {f"k{char}": f"v{char}"}):
        text = vy.safe_dump(value)
        assert char not in text, repr(text)
        if char in ESCAPES:
            assert ESCAPES[char] in text
        assert same(vy.safe_load(text), value), text
        assert same(pyyaml.safe_load(text), value), text
        assert same(ruamel_load(text), value), text


@pytest.mark.parametrize("source", [
    '"a\\Lb"', '"a\\Pb"', '"a\\Nb"', "'a\u2028b'", '"\\ufeff"', '"a\\x7fb"',
    "- |\n  x\u2028y\n", "k: >\n  x\u2029y\n", '{"k\\L": "v"}',
])
def test_trees_write_those_characters_escaped(source):
    doc = vy.parse(source)
    text = doc.to_yaml()
    for char in FORBIDDEN_RAW:
        assert char not in text, repr(text)
    value = vy.safe_load(source)
    assert vy.safe_load(text) == value and pyyaml.safe_load(text) == value, text


def test_lone_surrogates_are_refused_not_written():
    for value in ("\ud800", ["a\udfffb"], {"\ud83d": 1}):
        with pytest.raises(UnicodeEncodeError):
            vy.safe_dump(value)


# --- infinities and NaN


def test_infinities_and_nan_use_the_spellings_every_reader_takes():
    assert vy.safe_dump([math.inf, -math.inf, math.nan]) == "- .inf\n- -.inf\n- .nan\n"
    text = vy.safe_dump({"a": math.inf, "b": -math.inf, "c": math.nan, math.inf: 1})
    for load in (vy.safe_load, lambda t: vy.safe_load(t, schema="yaml1.1"), pyyaml.safe_load, ruamel_load):
        back = load(text)
        assert back["a"] == math.inf and back["b"] == -math.inf and math.isnan(back["c"]), text


# --- texts that YAML 1.1 readers take for other types


TYPED_UNDER_YAML11 = [
    "yes", "Yes", "YES", "yEs", "no", "No", "NO", "on", "On", "ON", "off", "Off", "OFF", "y", "Y", "n", "N",
    "0b101", "-0b1", "1_000", "1_0.5", "0x_1F", "1:20", "190:20:30", "-1:20", "1:20.5", "+.inf", "+.INF",
    "9223372036854775808", "-9223372036854775809", "2001-12-14", "2002-1-4",
    "2001-12-14t21:59:43.10-05:00", "2001-12-14 21:59:43.10 -5", "2001-12-15T02:59:43.1Z", "=", "<<",
    "1_0e5", "0o17",
]
STILL_PLAIN = ["yesterday", "nope", "only", "1.2.3", "192.168.0.1", "2001-12-14 is a date", "=x", "<<a", "a_1", "v1.2"]


@pytest.mark.parametrize("text", TYPED_UNDER_YAML11)
def test_yaml11_typed_texts_are_quoted_and_read_back(text):
    for value in (text, [text], {text: text}):
        written = vy.safe_dump(value)
        assert same(vy.safe_load(written), value), written
        assert same(vy.safe_load(written, schema="yaml1.1"), value), written
        assert same(pyyaml.safe_load(written), value), written
        assert same(ruamel_load(written), value), written
    assert vy.from_json(f'["{text}"]') == vy.safe_dump([text])


@pytest.mark.parametrize("text", STILL_PLAIN)
def test_texts_near_them_stay_plain(text):
    assert vy.safe_dump([text]) == f"- {text}\n"
    assert pyyaml.safe_load(vy.safe_dump([text])) == [text]


# --- to_yaml of trees that loading reorders or annotates


@pytest.mark.parametrize("source", [
    "a: 1\n~: x\nb: &a 2\n~: *a\n",
    "a: 1\nnull: [x]\nb: &a [2, 3]\n~: *a\nc: *a\n",
    "- {~: 1, b: &n 5, null: *n}\n",
])
def test_an_alias_moved_ahead_of_its_anchor_still_reads_back(source):
    doc = vy.parse(source)
    text = doc.to_yaml()
    assert vy.safe_load(text) == vy.safe_load(source), text
    assert vy.parse(text).to_yaml() == text


def test_a_key_keeps_its_trailing_comment_so_it_cannot_turn_into_another_key():
    source = "? a # about a\n: 1\nb: 2\n"
    text = vy.parse(source).to_yaml()
    assert "# about a" in text
    assert vy.safe_load(text) == {"a": 1, "b": 2} == pyyaml.safe_load(text)
    # Dropping the comment would make this pair of keys a duplicate, which the loader then refuses.
    source = "? a # c\n: 1\n'a': 2\n"
    doc = vy.parse(source, allow_duplicate_keys=True)
    text = doc.to_yaml()
    assert "# c" in text
    assert vy.safe_load(text, allow_duplicate_keys=True) == vy.safe_load(source, allow_duplicate_keys=True)


# --- NumPy


np = pytest.importorskip("numpy")


@pytest.mark.filterwarnings("error")
@pytest.mark.parametrize("value, text", [
    (np.complex64(1j), "(0+1j)"),
    (np.complex64(1.5 - 2j), "(1.5+-2j)"),
    (np.complex128(1 + 2j), "(1+2j)"),
    (np.array(3 + 4j), "(3+4j)"),
    (np.complex128(complex(math.inf, math.nan)), "(.inf+.nanj)"),
])
def test_numpy_complex_values_keep_both_parts(value, text):
    # As the elements of complex arrays are written, and never their real part alone (nor a ComplexWarning).
    assert vy.safe_dump([value]) == f"- {text}\n"
    assert vy.safe_dump({"k": value}) == f"k: {text}\n"
    assert vy.safe_dump([value]) != vy.safe_dump([value.real])


def test_complex_values_that_cannot_be_written_are_refused():
    for value in (np.clongdouble(1j), 1j, complex(2, 0)):
        with pytest.raises(vy.YamlTypeError):
            vy.safe_dump([value])


@pytest.mark.parametrize("array, expected", [
    (np.ma.masked_array([1, 2, 3], mask=[0, 1, 0]), [1, None, 3]),
    (np.ma.masked_array([1.5, 2.5, 3.5], mask=[1, 0, 1]), [None, 2.5, None]),
    (np.ma.masked_array([[1, 2], [3, 4]], mask=[[0, 1], [1, 0]]), [[1, None], [None, 4]]),
    (np.ma.masked_array([[1, 2], [3, 4]], mask=[[0, 1], [1, 0]]).T, [[1, None], [None, 4]]),
    (np.ma.masked_array(np.arange(6), mask=[0, 1] * 3)[::2], [0, 2, 4]),
    (np.ma.masked_array(np.arange(6), mask=[0, 1] * 3)[1::2], [None, None, None]),
    (np.ma.masked_array([True, False], mask=False), [True, False]),
    (np.ma.masked_array([1, 2], mask=np.ma.nomask), [1, 2]),
])
def test_masked_elements_are_written_as_null(array, expected):
    text = vy.safe_dump({"a": array})
    assert vy.safe_load(text) == {"a": expected}, text
    assert pyyaml.safe_load(text) == {"a": expected}, text


def test_the_masked_constant_is_null():
    assert vy.safe_dump([np.ma.masked, 1]) == "- null\n- 1\n"
