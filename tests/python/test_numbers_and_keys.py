"""Numbers as YAML and Python give them: integers of any size on every load and dump road, the YAML 1.1 number
forms under yaml1.1, the core and JSON schemas' exact rules, and dict keys that would read back as one key."""

import io
import json
import math

import pytest
import yaml as pyyaml

import velmo_yaml as vy

BIG_INTEGERS = [
    2**63,
    -(2**63) - 1,
    2**64 - 1,
    2**64,
    10**30,
    -(10**30),
    123456789012345678901234567890,
    10**400,
    -(10**400) + 7,
]

# Every way a text becomes Python values: the event tape (safe_load and friends), the document tree (parse,
# to_dict, item access, to_json), and the tree again where a key forces the converter off the tape.
LOAD_ROADS = {
    "safe_load": lambda text, schema: vy.safe_load(text, schema=schema),
    "safe_loads": lambda text, schema: vy.safe_loads(text, schema=schema)[0],
    "YAML.safe_load": lambda text, schema: vy.YAML(schema=schema).safe_load(text),
    "parse.to_dict": lambda text, schema: vy.parse(text, schema=schema).to_dict(),
    "parse_all_docs": lambda text, schema: vy.parse_all_docs(text, schema=schema)[0].to_dict(),
    "document item": lambda text, schema: {"a": vy.parse(text, schema=schema)["a"]},
    "to_json": lambda text, schema: json.loads(vy.parse(text, schema=schema).to_json()),
    "tree fallback": lambda text, schema: {"a": vy.safe_load(text + "b: {[1]: 2}\n", schema=schema)["a"]},
}


@pytest.mark.parametrize("road", LOAD_ROADS)
@pytest.mark.parametrize("schema", ["core", "json", "yaml1.1"])
@pytest.mark.parametrize("value", BIG_INTEGERS)
def test_decimal_integers_of_any_size_load_as_int(road, schema, value):
    text = f"a: {value}\n"
    loaded = LOAD_ROADS[road](text, schema)
    assert loaded == {"a": value} and type(loaded["a"]) is int
    assert json.loads(json.dumps({"a": value})) == loaded


@pytest.mark.parametrize("road", LOAD_ROADS)
@pytest.mark.parametrize("schema, text, value", [
    ("core", "0x10000000000000000", 2**64),
    ("core", "0xFFFFFFFFFFFFFFFFFFFF", 2**80 - 1),
    ("core", "0x-10000000000000000", -(2**64)),
    ("core", "0o2000000000000000000000", 2**64),
    ("core", "+000000000000000000000018446744073709551616", 2**64),
    ("yaml1.1", "0x1_0000_0000_0000_0000", 2**64),
    ("yaml1.1", "-0x10000000000000000", -(2**64)),
    ("yaml1.1", "0b1" + "0" * 64, 2**64),
    ("yaml1.1", "02000000000000000000000", 2**64),
    ("yaml1.1", "1_000_000_000_000_000_000_000", 10**21),
    ("yaml1.1", "-1_000_000_000_000_000_000_000", -(10**21)),
    ("yaml1.1", "40000000000:0:0:0:0:0", 40000000000 * 60**5),
    ("yaml1.1", "-40000000000:0:0:0:0:1", -(40000000000 * 60**5 + 1)),
    ("yaml1.1", "1" * 30 + ":30", int("1" * 30) * 60 + 30),
])
def test_prefixed_and_separated_integers_of_any_size(road, schema, text, value):
    loaded = LOAD_ROADS[road](f"a: {text}\n", schema)
    assert loaded == {"a": value} and type(loaded["a"]) is int
    if schema == "yaml1.1":
        assert pyyaml.safe_load(f"a: {text}\n") == {"a": value}


@pytest.mark.parametrize("text, value", [
    ("!!int 123456789012345678901234567890", 123456789012345678901234567890),
    ("!!int 0x10000000000000000", 2**64),
    ("!!float 123456789012345678901234567890", 1.2345678901234568e29),
    ("!!float 0x10000000000000000", 18446744073709551616.0),
])
def test_tagged_big_integers(text, value):
    for loaded in (vy.safe_load(f"a: {text}\n"), vy.parse(f"a: {text}\n").to_dict()):
        assert loaded == {"a": value} and type(loaded["a"]) is type(value)


def test_custom_schema_int_rules_read_big_integers():
    vy.register_schema("numbers-big-ints", "extends: failsafe\nrules:\n  - {pattern: '^(0x)?[0-9]+$', type: int}\n")
    text = "a: 123456789012345678901234567890\nb: 0x10000000000000000\nc: 12\n"
    expected = {"a": 123456789012345678901234567890, "b": 2**64, "c": 12}
    assert vy.safe_load(text, schema="numbers-big-ints") == expected
    assert vy.parse(text, schema="numbers-big-ints").to_dict() == expected


@pytest.mark.parametrize("extends, text, shown", [
    ("core", "123456789012345678901234567890", "Int(123456789012345678901234567890)"),
    ("core", "-9223372036854775809", "Int(-9223372036854775809)"),
    ("core", "0x10000000000000000", "Int(18446744073709551616)"),
    ("yaml1.1", "1_000_000_000_000_000_000_000", "Int(1000000000000000000000)"),
    ("yaml1.1", "-0b1" + "0" * 64, "Int(-18446744073709551616)"),
    ("yaml1.1", "40000000000:0:0:0:0:0", f"Int({40000000000 * 60**5})"),
])
def test_validation_shows_big_integers_in_decimal(extends, text, shown):
    ints = f"extends: {extends}\nvalidate:\n  - {{path: $.v, type: int}}\n"
    vy.validate_against_schema(f"v: {text}", ints)  # an int conforms
    bools = f"extends: {extends}\nvalidate:\n  - {{path: $.v, type: bool}}\n"
    with pytest.raises(vy.YamlValidateError) as info:
        vy.validate_against_schema(f"v: {text}", bools)
    assert str(info.value) == f"1:4: expected bool but got {shown}"


def test_integer_beyond_the_interpreter_digit_limit_is_a_clear_error():
    with pytest.raises(ValueError, match="digits"):
        vy.safe_load("a: " + "9" * 5000)


def dump_stream_text(value):
    out = io.StringIO()
    vy.YAML().dump_stream(out, [value])
    return out.getvalue()


def dump_file_text(value, tmp_path):
    path = tmp_path / "out.yaml"
    vy.dump_file(value, str(path))
    return path.read_text()


def edited_source(value):
    doc = vy.parse("a: 1  # kept\nb: 2\n")
    doc["a"] = value
    return doc.source()


DUMP_ROADS = {
    "safe_dump": lambda value, tmp_path: vy.safe_dump(value),
    "from_dict": lambda value, tmp_path: vy.from_dict(value),
    "dump_file": dump_file_text,
    "dump_stream": lambda value, tmp_path: dump_stream_text(value),
    "to_yaml of a document": lambda value, tmp_path: vy.parse(vy.safe_dump(value)).to_yaml(),
}


@pytest.mark.parametrize("road", DUMP_ROADS)
@pytest.mark.parametrize("value", BIG_INTEGERS)
def test_big_integers_dump_as_their_digits(road, value, tmp_path):
    text = DUMP_ROADS[road]({"a": value, str(value): [value]}, tmp_path)
    assert text == f"a: {value}\n\"{value}\":\n  - {value}\n"
    assert vy.safe_load(text) == {"a": value, str(value): [value]}
    assert pyyaml.safe_load(text) == {"a": value, str(value): [value]}


@pytest.mark.parametrize("value", BIG_INTEGERS)
def test_big_integers_as_keys_and_sorted(value):
    assert vy.safe_dump({value: 1}) == f"{value}: 1\n"
    out = io.StringIO()
    vy.YAML().dump_stream(out, [{value: 1, "a": 2}], sort_keys=True)
    assert out.getvalue() == "\n".join(sorted([f"{value}: 1", "a: 2"])) + "\n"


@pytest.mark.parametrize("value", BIG_INTEGERS)
def test_edits_write_big_integers(value):
    assert edited_source(value) == f"a: {value}  # kept\nb: 2\n"
    doc = vy.parse("a: 1\n")
    doc["a"] = {"n": value}
    assert doc.to_dict() == {"a": {"n": value}}
    assert vy.safe_load(doc.source()) == {"a": {"n": value}}


@pytest.mark.parametrize("json_text, yaml_text", [
    ("18446744073709551616", "18446744073709551616\n"),
    ("18446744073709551615", "18446744073709551615\n"),
    ("-9223372036854775809", "-9223372036854775809\n"),
    ('{"big": 123456789012345678901234567890}', "big: 123456789012345678901234567890\n"),
    (str(10**400), f"{10**400}\n"),
    (f'{{"a": [-{"9" * 400}, 1.5, "{"1" * 400}", 1{"0" * 400}.5e-400]}}', None),
    ("[1e400]", None),
    (f"[1{'0' * 400}.5]", None),
    ("[1.5, -0, 0, 1e20, -1.0e-3]", None),
])
def test_from_json_keeps_integer_digits(json_text, yaml_text):
    if json_text in ("[1e400]", f"[1{'0' * 400}.5]"):
        with pytest.raises(vy.YamlParseError, match="number out of range"):
            vy.from_json(json_text)
        return
    out = vy.from_json(json_text)
    back = vy.safe_load(out)
    assert back == json.loads(json_text)
    assert json.dumps(back) == json.dumps(json.loads(json_text))  # types too: 1 and 1.0 differ here
    if yaml_text is not None:
        assert out == yaml_text


def test_numpy_unsigned_scalars_dump_exactly():
    np = pytest.importorskip("numpy")
    value = {"s": np.uint64(2**64 - 1), "a": np.array([2**64 - 1], dtype=np.uint64), "i": np.int64(-(2**63))}
    expected = "s: 18446744073709551615\na:\n  - 18446744073709551615\ni: -9223372036854775808\n"
    assert vy.safe_dump(value) == expected
    assert vy.from_dict(value) == expected
    doc = vy.parse("s: 0\n")
    doc["s"] = np.uint64(2**64 - 1)
    assert doc.source() == "s: 18446744073709551615\n"
    assert vy.safe_load(expected) == {"s": 2**64 - 1, "a": [2**64 - 1], "i": -(2**63)}


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        return self.value


def test_objects_with_a_big_index_dump_their_digits():
    assert vy.safe_dump({"a": Index(2**70)}) == f"a: {2**70}\n"
    doc = vy.parse("a: 1\n")
    doc["a"] = Index(-(2**70))
    assert doc.source() == f"a: {-(2**70)}\n"


# YAML 1.1's integer and float forms under schema="yaml1.1", as PyYAML (a YAML 1.1 reader) reads them.
YAML11_NUMBERS = [
    ("0644", 420),
    ("-0644", -420),
    ("+010", 8),
    ("00", 0),
    ("0_17", 15),
    ("0b101", 5),
    ("-0b1_0", -2),
    ("0x_1F", 31),
    ("0x1F", 31),
    ("-0x1F", -31),
    ("1_000", 1000),
    ("-1_000", -1000),
    ("190:20:30", 685230),
    ("-1:30", -90),
    ("1:5", 65),
    ("190:20:30.15", 685230.15),
    ("1:30.5", 90.5),
    ("1_000.5", 1000.5),
    ("1_0.5e+1", 105.0),
    ("12", 12),
    ("1.5", 1.5),
    ("0", 0),
    (".inf", math.inf),
    ("+.inf", math.inf),
    ("-.inf", -math.inf),
]


@pytest.mark.parametrize("road", LOAD_ROADS)
@pytest.mark.parametrize("text, value", YAML11_NUMBERS)
def test_yaml11_reads_yaml11_numbers(road, text, value):
    loaded = LOAD_ROADS[road](f"a: {text}\n", "yaml1.1")
    assert loaded == {"a": value} and type(loaded["a"]) is type(value)
    # PyYAML adds up base 60 floats group by group, which may round differently in the last place.
    assert pyyaml.safe_load(f"a: {text}\n")["a"] == pytest.approx(value, rel=1e-15)


@pytest.mark.parametrize("text, yaml11, core", [
    # Not numbers in YAML 1.1 either; core's reading where core has one.
    ("0_8", "0_8", "0_8"),
    ("1:60", "1:60", "1:60"),
    ("0:30", "0:30", "0:30"),
    ("_1", "_1", "_1"),
    ("1_0e5", "1_0e5", "1_0e5"),
    ("0b", "0b", "0b"),
    ("0x_", "0x_", "0x_"),
    ("._", "._", "._"),
    # Core reads these as it always did; YAML 1.1 agrees on the value or has no form of its own for them.
    ("0o17", 15, 15),
    ("1e3", 1000.0, 1000.0),
    ("0644", 420, 644),
    ("1_000", 1000, "1_000"),
    ("yes", True, "yes"),
    ("~", None, None),
])
def test_yaml11_numbers_against_core(text, yaml11, core):
    assert vy.safe_load(f"a: {text}", schema="yaml1.1") == {"a": yaml11}
    assert vy.safe_load(f"a: {text}") == {"a": core}


@pytest.mark.parametrize("text", [t for t, _ in YAML11_NUMBERS] + ["0_", "1__0_", "._5", "1.5_", "0b1" + "0" * 64,
                                                                   "4000000000:0:0:0:0:0", "08", "1:20"])
def test_strings_that_yaml11_reads_as_numbers_are_quoted_on_every_dump_road(text, tmp_path):
    for road, dump in DUMP_ROADS.items():
        written = dump({"a": text}, tmp_path)
        assert vy.safe_load(written, schema="yaml1.1") == {"a": text}, (road, written)
        assert pyyaml.safe_load(written) == {"a": text}, (road, written)
    for schema in ("core", "yaml1.1"):
        doc = vy.parse("a: x\n", schema=schema)
        doc["a"] = text
        assert doc.to_dict() == {"a": text}
        assert vy.safe_load(doc.source(), schema="yaml1.1") == {"a": text}, doc.source()


@pytest.mark.parametrize("text, value", [
    ("+.inf", math.inf),
    ("+.Inf", math.inf),
    ("+.INF", math.inf),
    (".inf", math.inf),
    ("-.inf", -math.inf),
    ("+.iNf", "+.iNf"),
    ("+inf", "+inf"),
])
def test_core_reads_signed_infinity(text, value):
    for road in LOAD_ROADS:
        assert LOAD_ROADS[road](f"a: {text}\n", "core") == {"a": value}


JSON_SCHEMA = [
    # The YAML 1.2 JSON schema: null, true|false, -?(0|[1-9][0-9]*) and
    # -?(0|[1-9][0-9]*)(\.[0-9]*)?([eE][-+]?[0-9]+)?; every other plain text is a string.
    ("null", None),
    ("true", True),
    ("false", False),
    ("0", 0),
    ("-0", 0),
    ("-12", -12),
    ("1.5", 1.5),
    ("1.", 1.0),
    ("-2.5E-1", -0.25),
    ("1e3", 1000.0),
    ("1E+2", 100.0),
    ("True", "True"),
    ("FALSE", "FALSE"),
    ("Null", "Null"),
    ("NULL", "NULL"),
    ("~", "~"),
    ("+12.3", "+12.3"),
    ("+5", "+5"),
    ("012", "012"),
    (".5", ".5"),
    ("0x1F", "0x1F"),
    (".inf", ".inf"),
    ("1e", "1e"),
]


@pytest.mark.parametrize("road", LOAD_ROADS)
@pytest.mark.parametrize("text, value", JSON_SCHEMA)
def test_json_schema_reads_only_json_words_and_numbers(road, text, value):
    loaded = LOAD_ROADS[road](f"a: {text}\n", "json")
    assert loaded == {"a": value} and type(loaded["a"]) is type(value)
    try:
        as_json = json.loads(text)
    except ValueError:
        as_json = text
    assert as_json == value or text == "1."


def test_json_schema_empty_value_is_null():
    assert vy.safe_load("a:\nb: ''\n", schema="json") == {"a": None, "b": ""}


# Dicts whose keys are distinct in Python but written as one text: keys load as their text, so the written
# text would hold a duplicate key (refused on load) or two keys that become one.
MEETING_KEYS = [
    ({1: "a", "1": "b"}, "1", "'1'", "1"),
    ({None: 1, "null": 2}, "None", "'null'", "null"),
    ({True: 1, "true": 2}, "True", "'true'", "true"),
    ({"false": 1, False: 2}, "'false'", "False", "false"),
    ({1.5: 1, "1.5": 2}, "1.5", "'1.5'", "1.5"),
    ({2**64: 1, str(2**64): 2}, str(2**64), repr(str(2**64)), str(2**64)),
    ({math.inf: 1, ".inf": 2}, "inf", "'.inf'", ".inf"),
    ({"x": 0, -7: 1, "-7": 2}, "-7", "'-7'", "-7"),
]


def meeting_roads(tmp_path):
    def edit(value):
        doc = vy.parse("a: 1\n")
        before = (doc.source(), doc._revision())
        try:
            doc["k"] = value
        finally:
            assert (doc.source(), doc._revision()) == before
        return doc.source()

    def sorted_stream(value):
        out = io.StringIO()
        vy.YAML().dump_stream(out, [value], sort_keys=True)
        return out.getvalue()

    return {
        "safe_dump": vy.safe_dump,
        "from_dict": vy.from_dict,
        "dump_file": lambda v: vy.dump_file(v, str(tmp_path / "keys.yaml")),
        "dump_stream": dump_stream_text,
        "dump_stream sorted": sorted_stream,
        "nested in a dict": lambda v: vy.safe_dump({"outer": {"inner": v}}),
        "in a list": lambda v: vy.safe_dump([v]),
        "edit": edit,
        "nested edit": lambda v: edit({"inner": [v]}),
    }


@pytest.mark.parametrize("keys, first, second, text", MEETING_KEYS)
def test_dict_keys_that_meet_on_reload_are_refused(keys, first, second, text, tmp_path):
    for road, dump in meeting_roads(tmp_path).items():
        with pytest.raises(vy.YamlSerializeError) as info:
            dump(keys)
        message = str(info.value)
        assert first in message and second in message and f"'{text}'" in message, (road, message)


@pytest.mark.parametrize("keys, loaded", [
    ({1: "a", "2": "b", None: "c", False: "d", 1.5: "e"},
     {"1": "a", "2": "b", "null": "c", "false": "d", "1.5": "e"}),
    ({"1.0": 1, 1: 2}, {"1.0": 1, "1": 2}),
    ({"~": 1, None: 2}, {"~": 1, "null": 2}),
    ({"a": {1: "x"}, 1: {"a": "y"}}, {"a": {"1": "x"}, "1": {"a": "y"}}),
])
def test_dict_keys_with_distinct_texts_dump_and_read_back(keys, loaded, tmp_path):
    for road, dump in meeting_roads(tmp_path).items():
        if road in ("dump_file", "edit", "nested edit", "nested in a dict", "in a list"):
            continue
        assert vy.safe_load(dump(keys)) == loaded, road
    doc = vy.parse("a: 1\n")
    doc["k"] = keys
    assert vy.safe_load(doc.source()) == {"a": 1, "k": loaded}


def test_meeting_keys_message_in_english():
    with pytest.raises(vy.YamlSerializeError) as info:
        vy.safe_dump({1: "a", "1": "b"})
    assert str(info.value) == "dict keys 1 and '1' would both read back as the key '1'"
