"""What tags and aliases make of loaded values: standard tags decide types, aliases name the last anchor before
them, alias keys, keys that meet in one dict, and the depth of values that aliases expand."""

import math
import subprocess
import sys
import textwrap

import pytest

import velmo_yaml as vy
from sanitizers import address_space_cap

# An anchor and an alias that send a load through the document tree instead of the event tape; both roads must
# give the same values and errors.
TREE_ROAD = "zz_anchor: &zz_anchor 0\nzz_alias: *zz_anchor\n"


def both_roads(text):
    """The values of a mapping document loaded by each road, without the entries that force the tree."""
    tape = vy.safe_load(text)
    head, marker, body = text.rpartition("---\n")
    tree = vy.safe_load(head + marker + TREE_ROAD + body)
    del tree["zz_anchor"], tree["zz_alias"]
    return tape, tree


def same_value(a, b):
    """Equal, with the same types all the way down (1 == 1.0 == True in Python), NaN equal to NaN."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return list(a) == list(b) and all(same_value(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same_value(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    return a == b


# --- aliases name the most recent node before them with their anchor ---

@pytest.mark.parametrize("text, expected", [
    ("a: &x 1\nb: *x\nc: &x 2\nd: *x\n", {"a": 1, "b": 1, "c": 2, "d": 2}),
    ("- &a 1\n- *a\n- &a 2\n- *a\n", [1, 1, 2, 2]),
    ("a: &x [1]\nb: *x\nc: &x {k: v}\nd: *x\n", {"a": [1], "b": [1], "c": {"k": "v"}, "d": {"k": "v"}}),
    # An alias inside an expanded node keeps the anchor it had where it was written.
    ("a: &x 1\nb: &y [*x]\nc: &x 2\nd: *y\ne: *x\n", {"a": 1, "b": [1], "c": 2, "d": [1], "e": 2}),
    # Expanding a node does not redefine the anchors inside it for the aliases after it.
    ("a: &y [&x 1]\nb: &x 2\nc: *y\nd: *x\n", {"a": [1], "b": 2, "c": [1], "d": 2}),
    # A key's anchor is defined before its value.
    ("&k a: *k\n", {"a": "a"}),
])
def test_an_alias_names_the_last_node_before_it_with_its_anchor(text, expected):
    assert vy.safe_load(text) == expected
    assert vy.parse(text).to_dict() == expected
    assert vy.YAML(typ="safe").safe_load(text) == expected
    assert vy.safe_loads(text + "---\n" + text) == [expected, expected]


@pytest.mark.filterwarnings("ignore")
def test_redefined_anchors_agree_with_ruamel():
    ruamel = pytest.importorskip("ruamel.yaml")
    text = "a: &x 1\nb: *x\nc: &x [2]\nd: *x\ne: &y [*x, &x 3]\nf: *x\ng: *y\n"
    assert vy.safe_load(text) == ruamel.YAML(typ="safe", pure=True).load(text)


# --- an alias as a mapping key is the key of its anchored node ---

@pytest.mark.parametrize("text, expected", [
    ("x: &a k\n*a : 2\n", {"x": "k", "k": 2}),
    ("x: &a 'q r'\n*a : 2\n", {"x": "q r", "q r": 2}),
    ("- &a k\n- {*a : 1}\n", ["k", {"k": 1}]),
])
def test_alias_key_is_its_anchored_key(text, expected):
    assert vy.safe_load(text) == expected


@pytest.mark.parametrize("text, position, allowed", [
    ("&a a: 1\n*a : 2\n", "at line 2 column 1", {"a": 2}),
    ("{&a a: 1, *a : 2}", "at line 1 column 11", {"a": 2}),
    ("x: 0\n&a a: 1\nb: 2\n*a : 3\n", "at line 4 column 1", {"x": 0, "a": 3, "b": 2}),
])
def test_alias_key_duplicating_its_anchored_key(text, position, allowed):
    with pytest.raises(vy.YamlDuplicateKeyError) as info:
        vy.safe_load(text)
    message = str(info.value)
    assert message.startswith("duplicate key: a")
    assert "Alias" not in message
    assert message.endswith(position)
    data = vy.safe_load(text, allow_duplicate_keys=True)
    assert list(data.items()) == list(allowed.items())


def test_collection_key_through_an_alias():
    data = vy.safe_load("x: &k [1, 2]\n*k : y\n")
    assert data["x"] == [1, 2]
    (key,) = [k for k in data if k != "x"]
    # The key the anchored sequence (at bytes 6..12) makes, never the alias's own diagnostic text.
    assert key.startswith('Sequence { items: [Scalar { value: "1"')
    assert key.endswith('anchor: Some("k"), tag: None, source_range: Some(6..12) } }')
    with pytest.raises(vy.YamlDuplicateKeyError):
        vy.safe_load("? &k [1, 2]\n: x\n*k : y\n")


# --- standard tags decide the value ---

@pytest.mark.parametrize("text, expected", [
    ("a: !!str 123", {"a": "123"}),
    ("a: !!str true", {"a": "true"}),
    ("a: !!str null", {"a": "null"}),
    ("a: !!str ~", {"a": "~"}),
    ("a: !!str 1.5", {"a": "1.5"}),
    ("a: !!str\nb: 1", {"a": "", "b": 1}),
    ("a: [!!str , x]", {"a": ["", "x"]}),
    ("a: ! 123", {"a": "123"}),
    ("a: ! true", {"a": "true"}),
    ("a: !!int 12", {"a": 12}),
    ("a: !!int '12'", {"a": 12}),
    ('a: !!int "0x1F"', {"a": 31}),
    ("a: !!int 0o17", {"a": 15}),
    ("a: !!float 1", {"a": 1.0}),
    ("a: !!float '2'", {"a": 2.0}),
    ("a: !!float 1e3", {"a": 1000.0}),
    ("a: !!float .inf", {"a": math.inf}),
    ("a: !!float -.INF", {"a": -math.inf}),
    ("a: !!float .nan", {"a": math.nan}),
    ("a: !!float 99999999999999999999", {"a": 1e20}),
    ("a: !!bool true", {"a": True}),
    ('a: !!bool "False"', {"a": False}),
    ("a: !!null", {"a": None}),
    ("a: !!null ~", {"a": None}),
    ("a: !!null 'null'", {"a": None}),
    ("a: !<tag:yaml.org,2002:str> 5", {"a": "5"}),
    ("a: !<tag:yaml.org,2002:int> '5'", {"a": 5}),
    ("%TAG !e! tag:yaml.org,2002:\n---\na: !e!int '7'", {"a": 7}),
    # Other tags keep the value the schema gives.
    ("a: !!binary aGVsbG8=", {"a": "aGVsbG8="}),
    ("a: !!timestamp 2001-12-14", {"a": "2001-12-14"}),
    ("a: !local 12", {"a": 12}),
    ("a: !!set {x, y}", {"a": {"x": None, "y": None}}),
    ("a: !!omap [x: 1, y: 2]", {"a": [{"x": 1}, {"y": 2}]}),
    ("a: !!map {x: 1}", {"a": {"x": 1}}),
])
def test_standard_tags_decide_the_value(text, expected):
    for value in both_roads(text):
        assert same_value(value, expected), value
    assert same_value(vy.parse(text).to_dict(), expected)


@pytest.mark.parametrize("schema, text, expected", [
    ("yaml1.1", "a: !!bool yes", {"a": True}),
    ("yaml1.1", "a: !!bool 'off'", {"a": False}),
    ("json", "a: !!float 3", {"a": 3.0}),
    ("json", "a: !!str 3", {"a": "3"}),
    ("core", "a: !!str 3", {"a": "3"}),
    # Failsafe knows only strings: tags change nothing.
    ("failsafe", "a: !!int 12", {"a": "12"}),
    ("failsafe", "a: !!bool x", {"a": "x"}),
])
def test_tags_follow_the_schema(schema, text, expected):
    assert same_value(vy.safe_load(text, schema=schema), expected)
    assert same_value(vy.safe_load(TREE_ROAD + text, schema=schema)["a"], expected["a"])


@pytest.mark.parametrize("schema, text, tag, line, column", [
    ("core", "a: !!int abc", "!!int", 1, 10),
    ("core", "a: 1\nb: !!float x\n", "!!float", 2, 12),
    ("core", "- !!bool 1", "!!bool", 1, 10),
    ("core", "- !!bool yes", "!!bool", 1, 10),
    ("core", "- !!null 0", "!!null", 1, 10),
    ("core", "- !!int ''", "!!int", 1, 9),
    ("core", "- !!int 1.5", "!!int", 1, 9),
    ("json", "- !!int 0x1F", "!!int", 1, 9),
    ("json", "- !!float .inf", "!!float", 1, 11),
])
def test_a_text_its_tag_refuses_fails_with_its_position(schema, text, tag, line, column):
    for source, first_line in ((text, line), ("x: &q 1\ny: *q\nz:\n  " + text.replace("\n", "\n  "), line + 3)):
        with pytest.raises(vy.YamlParseError) as info:
            vy.safe_load(source, schema=schema)
        message = str(info.value)
        assert tag in message
        if source is text:
            assert message.endswith(f" at line {first_line} column {column}")
        else:
            assert f" at line {first_line} column " in message


@pytest.mark.parametrize("text, tag, line, column", [
    ("a: !!str [1]", "!!str", 1, 10),
    ("a: !!int {x: 1}", "!!int", 1, 10),
    ("a: !!null\n- 1\n", "!!null", 2, 1),
    ("- !!bool\n  k: v\n", "!!bool", 2, 3),
])
def test_a_scalar_tag_on_a_collection_fails_with_its_position(text, tag, line, column):
    expected = f"YAML parse error: {tag} tags a collection, not a scalar at line {line} column {column}"
    for load in (vy.safe_load, lambda t: vy.parse(t).to_dict(), vy.safe_loads):
        with pytest.raises(vy.YamlParseError) as info:
            load(text)
        assert str(info.value) == expected
    # Under failsafe tags decide nothing; collection tags and other tags keep their collections.
    assert vy.safe_load(text, schema="failsafe") is not None
    for other in ("!!map {x: 1}", "!!seq [1]", "!local [1]", "! [1]"):
        assert vy.safe_load("a: " + other)["a"] in ({"x": 1}, [1])


def test_tag_handlers_come_before_the_standard_tags():
    vy.clear_tag_handlers()
    try:
        vy.register_tag("!!int", lambda s: "42")
        assert vy.safe_load("a: !!int abc") == {"a": 42}
    finally:
        vy.clear_tag_handlers()


# --- keys that become the same Python key are duplicates ---

@pytest.mark.parametrize("text, line", [
    ("a: 1\n'a': 2\n", 2),
    ('x: {"a": 1, a: 2}', 1),
    ("a: 1\n# note\na: 2\n", 3),
    ("a: 1\n!!str a: 2\n", 2),
    ("1: x\n'1': y\n", 2),
    ("b: 0\na: 1\nc: 2\n\"a\": 3\n", 4),
])
def test_keys_that_meet_in_one_dict_are_duplicates(text, line):
    for source, shift in ((text, 0), (TREE_ROAD + text, 2)):
        with pytest.raises(vy.YamlDuplicateKeyError) as info:
            vy.safe_load(source)
        assert f" at line {line + shift} column " in str(info.value)


def test_allowed_duplicates_keep_the_first_place_and_the_later_value():
    for text in ("a: 1\nb: 2\n'a': 3\n", TREE_ROAD + "a: 1\nb: 2\n'a': 3\n"):
        data = vy.safe_load(text, allow_duplicate_keys=True)
        assert [(k, v) for k, v in data.items() if not k.startswith("zz_")] == [("a", 3), ("b", 2)]


@pytest.mark.parametrize("text, expected", [
    ("~: 1\n'~': 2\n", {"~": 2}),
    ("null: 1\n'null': 2\n", {"null": 2}),
    ("'': 1\n\"\": 2\n", {"": 2}),
    # Distinct texts stay distinct keys: keys are never resolved.
    ("1: x\n0x1: y\n1.0: z\n", {"1": "x", "0x1": "y", "1.0": "z"}),
])
def test_null_like_keys_are_exempt_and_distinct_texts_stay_distinct(text, expected):
    assert vy.safe_load(text) == expected
    assert vy.safe_load(TREE_ROAD + text) == {"zz_anchor": 0, "zz_alias": 0, **expected}


def test_merged_keys_give_way_to_the_mappings_own():
    text = "base: &b {a: 1, c: 3}\nm:\n  <<: *b\n  'a': 2\n"
    assert vy.safe_load(text)["m"] == {"a": 2, "c": 3}


# --- aliases do not take a value past max_depth ---

def alias_chain(links):
    yield "a0: &a0 [0]\n"
    for i in range(1, links):
        yield f"a{i}: &a{i} [*a{i - 1}]\n"


def test_alias_chain_respects_max_depth():
    text = "".join(alias_chain(12))
    with pytest.raises(vy.YamlMaxDepthError) as info:
        vy.safe_load(text, max_depth=10)
    assert str(info.value) == "Maximum YAML depth exceeded (max=10)"
    # a11 nests 12 lists inside the root mapping.
    data = vy.safe_load(text, max_depth=13)
    value, depth = data["a11"], 0
    while isinstance(value, list):
        value, depth = value[0], depth + 1
    assert (value, depth) == (0, 12)
    with pytest.raises(vy.YamlMaxDepthError):
        vy.safe_load(text, max_depth=12)


def test_document_values_keep_the_limits_they_were_loaded_with():
    text = "".join(alias_chain(12))
    for doc in (vy.parse(text, max_depth=10), vy.YAML(max_depth=10).parse(text), vy.parse_all_docs(text, max_depth=10)[0]):
        for read in (doc.to_dict, doc.to_json, lambda: doc["a11"]):
            with pytest.raises(vy.YamlMaxDepthError):
                read()
        assert doc["a5"] == [[[[[[0]]]]]]
    assert vy.parse(text, max_depth=13)["a11"] == vy.safe_load(text, max_depth=13)["a11"]


@pytest.mark.parametrize("max_depth, fails", [(5, True), (6, False)])
def test_depth_counts_the_place_an_alias_expands_at(max_depth, fails):
    text = "a: &a [[[1]]]\nb: [[*a]]\n"
    if fails:
        with pytest.raises(vy.YamlMaxDepthError):
            vy.safe_load(text, max_depth=max_depth)
    else:
        assert vy.safe_load(text, max_depth=max_depth)["b"] == [[[[[1]]]]]


def run_isolated(code, memory_bytes=3 << 30, timeout=300):
    """Runs `code` in a fresh interpreter with capped memory; returns (exit status, output)."""
    script = address_space_cap(memory_bytes) + textwrap.dedent(code)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=timeout)
    return done.returncode, done.stdout + done.stderr


def test_a_long_alias_chain_fails_at_once():
    status, output = run_isolated("""
        import velmo_yaml as vy
        links = 1_000_000
        text = "".join(["a0: &a0 [0]\\n"] + [f"a{i}: &a{i} [*a{i - 1}]\\n" for i in range(1, links)])
        try:
            vy.safe_load(text)
        except vy.YamlMaxDepthError as e:
            print("depth error:", e)
    """)
    assert status == 0, output
    assert "depth error: Maximum YAML depth exceeded (max=1000)" in output


def test_a_long_chain_through_alias_keys_loads():
    # Alias keys make their anchored node's key; they are never expanded into one another.
    text = "k0: &k0 {x: 0}\n" + "".join(f"k{i}: &k{i} {{? *k{i - 1} : {i}}}\n" for i in range(1, 20000))
    data = vy.safe_load(text)
    assert len(data) == 20000
    (key,) = data["k19999"]
    assert isinstance(key, str) and key.startswith("Mapping { pairs: {Alias")


# --- converting a deep tree never overflows the native stack ---

def test_converting_a_deep_document_works():
    status, output = run_isolated("""
        import velmo_yaml as vy
        text = "[" * 100000 + "]" * 100000
        for value in (vy.parse(text, max_depth=10**7).to_dict(), vy.safe_load(text, max_depth=10**7)):
            depth = 0
            while value:
                value, depth = value[0], depth + 1
            print("depth", depth)
    """)
    assert status == 0, output
    assert output.split() == ["depth", "99999", "depth", "99999"]
