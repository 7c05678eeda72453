"""The value an edit sets is the value the document holds: a replacing value keeps the old look only where that
look reads back as the value, metadata setters refuse changes that would change the data, and strings are
quoted by the schema the document is read with."""

import io
import math
import random
import uuid

import pytest
import yaml

import velmo_yaml as vy


def same(a, b):
    """Equal with the same types all the way down (1 is not 1.0, True is not 1, "1" is not 1)."""
    if type(a) is not type(b):
        return False
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same(a[k], b[k]) for k in a)
    if isinstance(a, list):
        return len(a) == len(b) and all(same(x, y) for x, y in zip(a, b))
    if isinstance(a, float) and math.isnan(a):
        return math.isnan(b)
    return a == b


def check_holds(doc, expected, schema="core", pyyaml=True):
    """The tree, our reader and PyYAML all give `expected` for the document."""
    assert same(doc.to_dict(), expected), doc.to_dict()
    text = doc.source()
    assert same(vy.safe_loads(text, schema=schema), [expected]), text
    if pyyaml:
        assert same(yaml.safe_load(text), expected), text


def register(definition):
    name = f"values-{uuid.uuid4().hex[:12]}"
    vy.register_schema(name, definition)
    return name


# ---------------------------------------------------------------------------------------------------------------
# Carry-over: the old look stays only where the new value reads back as itself in it

# (source, path, value, exact source after the set, data after the set)
CARRY_OVER = [
    # a number, bool or null over a quoted or block scalar is written plain
    ("a: 'x'\n", ["a"], 1, "a: 1\n", {"a": 1}),
    ('a: "x"\n', ["a"], 1, "a: 1\n", {"a": 1}),
    ("a: 'x'\n", ["a"], 2.5, "a: 2.5\n", {"a": 2.5}),
    ('a: "x"\n', ["a"], False, "a: false\n", {"a": False}),
    ("a: >-\n  x\n", ["a"], 1, "a: 1\n", {"a": 1}),
    ("a: |\n  x\nb: 2\n", ["a"], True, "a: true\nb: 2\n", {"a": True, "b": 2}),
    ("a: >\n  x\n", ["a"], 0.5, "a: 0.5\n", {"a": 0.5}),
    ("l:\n- 'x'\n- y\n", ["l", 0], 7, "l:\n- 7\n- y\n", {"l": [7, "y"]}),
    ("l: ['x', y]\n", ["l", 0], 7, "l: [7, y]\n", {"l": [7, "y"]}),
    ("a: 'x'  # note\n", ["a"], 3, "a: 3  # note\n", {"a": 3}),
    ("a: &k 'x'\nb: *k\n", ["a"], 4, "a: &k 4\nb: *k\n", {"a": 4, "b": 4}),
    # a string over a quoted string keeps the quotes, whatever it looks like
    ("a: 'x'\n", ["a"], "1", "a: '1'\n", {"a": "1"}),
    ("a: 'x'\n", ["a"], "w", "a: 'w'\n", {"a": "w"}),
    ("a: 'x'\n", ["a"], "two words", "a: 'two words'\n", {"a": "two words"}),
    ('a: "x"\n', ["a"], "true", 'a: "true"\n', {"a": "true"}),
    ('a: "x"\n', ["a"], "w", 'a: "w"\n', {"a": "w"}),
    ("a: 'x'\n", ["a"], "", "a: ''\n", {"a": ""}),
    ("a: 'x'\n", ["a"], "p\nq", 'a: "p\\nq"\n', {"a": "p\nq"}),
    # a multi-line string over a block scalar stays a block scalar
    ("a: |\n  x\n  y\n", ["a"], "p\nq\n", "a: |\n  p\n  q\n", {"a": "p\nq\n"}),
    ("a: |\n  x\n  y\n", ["a"], "p\nq", "a: |-\n  p\n  q\n", {"a": "p\nq"}),
    ("a: |-\n  x\n  y\nb: 2\n", ["a"], "p\n\nq\n", "a: |\n  p\n\n  q\nb: 2\n", {"a": "p\n\nq\n", "b": 2}),
    # ... unless it would need "+", which would take in the blank lines after it
    ("a: |\n  x\n\nb: 2\n", ["a"], "p\nq\n\n", 'a: "p\\nq\\n\\n"\n\nb: 2\n', {"a": "p\nq\n\n", "b": 2}),
    ("a: >\n  x\n", ["a"], "p\nq\n", "a: >\n  p\n\n  q\n", {"a": "p\nq\n"}),
    ("l:\n- |\n  x\n", ["l", 0], "1\n2\n", "l:\n- |\n  1\n  2\n", {"l": ["1\n2\n"]}),
    ("a: |\n  x\n", ["a"], "one", "a: |-\n  one\n", {"a": "one"}),
    ("a: |\n  x\n", ["a"], "two words", "a: two words\n", {"a": "two words"}),
    ("a: |\n  x\n", ["a"], "1", 'a: "1"\n', {"a": "1"}),
    # a standard tag stays only where the new value satisfies it
    ("a: !!float 1\n", ["a"], "x", "a: x\n", {"a": "x"}),
    ("a: !!float 1\n", ["a"], 2, "a: 2\n", {"a": 2}),
    ("a: !!float 1\n", ["a"], 2.5, "a: !!float 2.5\n", {"a": 2.5}),
    ("a: !!int 1\n", ["a"], "x", "a: x\n", {"a": "x"}),
    ("a: !!int 1\n", ["a"], "1", 'a: "1"\n', {"a": "1"}),
    ("a: !!int 1\n", ["a"], 7, "a: !!int 7\n", {"a": 7}),
    ("a: !!bool true\n", ["a"], "x", "a: x\n", {"a": "x"}),
    ("a: !!bool true\n", ["a"], False, "a: !!bool false\n", {"a": False}),
    ("a: !!null null\n", ["a"], "x", "a: x\n", {"a": "x"}),
    ("a: !!str x\n", ["a"], 1, "a: 1\n", {"a": 1}),
    ("a: !!str x\n", ["a"], True, "a: true\n", {"a": True}),
    ("a: !!str x\n", ["a"], "w", "a: !!str w\n", {"a": "w"}),
    ("a: !!str x\n", ["a"], "1", 'a: !!str "1"\n', {"a": "1"}),
    ("a: ! x\n", ["a"], 1, "a: 1\n", {"a": 1}),
    ("a: ! x\n", ["a"], "w", "a: ! w\n", {"a": "w"}),
    ("a: ! x\n", ["a"], "=", 'a: "="\n', {"a": "="}),
    ("a: ! 'x'\n", ["a"], "1", "a: '1'\n", {"a": "1"}),
    ("a: !!binary aGk=\n", ["a"], "x", "a: x\n", {"a": "x"}),
    ("a: &k !!int 1\nb: *k\n", ["a"], "s", "a: &k s\nb: *k\n", {"a": "s", "b": "s"}),
]


@pytest.mark.parametrize("text,path,value,source,data", CARRY_OVER)
def test_set_keeps_the_old_look_only_where_the_value_stays(text, path, value, source, data):
    doc = vy.parse(text)
    doc._set_path(path, value)
    assert doc.source() == source
    check_holds(doc, data)


# (source, values set one after another at "a", exact source, data): an earlier value of the user counts as much
# as the loaded one
SEQUENCES = [
    ("a: x\n", ["", 2.5], "a: 2.5\n", {"a": 2.5}),
    ("a: x\n", ["1", 1], "a: 1\n", {"a": 1}),
    ("a: x\n", ["true", True], "a: true\n", {"a": True}),
    ("a: x\n", ["p\nq", 3], "a: 3\n", {"a": 3}),
    ("a: x\n", ["null", None], "a: null\n", {"a": None}),
    ("a: x\n", [1, "1"], 'a: "1"\n', {"a": "1"}),
    ("a: 'x'\n", [1, "w"], "a: w\n", {"a": "w"}),
    ("a: |\n  x\n", [1, "p\nq\n"], 'a: "p\\nq\\n"\n', {"a": "p\nq\n"}),
]


@pytest.mark.parametrize("text,values,source,data", SEQUENCES)
def test_an_earlier_set_value_carries_over_by_the_same_rule(text, values, source, data):
    doc = vy.parse(text)
    for value in values:
        doc["a"] = value
        check_holds(doc, {"a": value})
    assert doc.source() == source
    check_holds(doc, data)


def test_set_many_and_move_make_no_carry_over():
    doc = vy.parse("a: 'x'\nb: !!int 1\nc: |\n  k\n")
    doc._set_many_path([(["a"], "w"), (["b"], "z"), (["c"], "p\nq\n")])
    assert doc.source() == 'a: w\nb: z\nc: "p\\nq\\n"\n'
    check_holds(doc, {"a": "w", "b": "z", "c": "p\nq\n"})
    doc = vy.parse("a: x\nb: !!float 1\n")
    doc._move_path(["a"], ["b"])
    assert doc.source() == "b: x\n"
    check_holds(doc, {"b": "x"})


# ---------------------------------------------------------------------------------------------------------------
# Metadata setters refuse what would change the data

REFUSED = [
    ("a: text\n", "_set_tag_path", (["a"], "!!int"), "edit failed: tag-mismatch:"),
    ("a: 1\n", "_set_tag_path", (["a"], "!!null"), "edit failed: tag-mismatch:"),
    ("a: 1\n", "_set_tag_path", (["a"], "!!str"), "edit failed: tag-mismatch:"),
    ("a: 1\n", "_set_tag_path", (["a"], "!!float"), "edit failed: tag-mismatch:"),
    ("a: 1.5\n", "_set_tag_path", (["a"], "!!int"), "edit failed: tag-mismatch:"),
    ("a: 1\n", "_set_tag_path", (["a"], "!"), "edit failed: tag-mismatch:"),
    ("a: maybe\n", "_set_tag_path", (["a"], "!!bool"), "edit failed: tag-mismatch:"),
    ("a: [1]\n", "_set_tag_path", (["a"], "!!str"), "edit failed: tag-mismatch:"),
    ("a: {b: 1}\n", "_set_tag_path", (["a"], "!!int"), "edit failed: tag-mismatch:"),
    ("a:\n  b: 1\n", "_set_tag_path", (["a"], "!<tag:yaml.org,2002:null>"), "edit failed: tag-mismatch:"),
    ("a: !!str 1\n", "_remove_tag_path", (["a"],), "edit failed: tag-mismatch:"),
    ("a: " + "é" * 30 + "\n", "_set_tag_path", (["a"], "!!float"), "edit failed: tag-mismatch:"),
    ("a: !!str true\n", "_remove_tag_path", (["a"],), "edit failed: tag-mismatch:"),
    ("a: '1'\n", "_set_scalar_style_path", (["a"], "plain"), "edit failed: style-changes-value:"),
    ("a: 'true'\n", "_set_scalar_style_path", (["a"], "plain"), "edit failed: style-changes-value:"),
    ("a: ''\n", "_set_scalar_style_path", (["a"], "plain"), "edit failed: style-changes-value:"),
    ('a: "null"\n', "_set_scalar_style_path", (["a"], "plain"), "edit failed: style-changes-value:"),
    ("m: ['   ', x]\n", "_set_scalar_style_path", (["m", 0], "plain"), "edit failed: style-changes-value:"),
    ("a: 1\n", "_set_scalar_style_path", (["a"], "single_quoted"), "edit failed: style-changes-value:"),
    ("a: 1.5\n", "_set_scalar_style_path", (["a"], "literal"), "edit failed: style-changes-value:"),
    ("a: true\n", "_set_scalar_style_path", (["a"], "double_quoted"), "edit failed: style-changes-value:"),
    ("a: ~\n", "_set_scalar_style_path", (["a"], "folded"), "edit failed: style-changes-value:"),
]


@pytest.mark.parametrize("text,method,args,prefix", REFUSED)
def test_metadata_change_that_would_change_the_data_is_refused(text, method, args, prefix):
    doc = vy.parse(text)
    before = doc.to_dict()
    with pytest.raises(vy.YamlEditError) as info:
        getattr(doc, method)(*args)
    assert info.value.args[0].startswith(prefix)
    assert len(info.value.args[0]) > len(prefix)  # says why
    assert doc._revision() == 0
    assert doc.source() == text
    check_holds(doc, before)


# (source, method, args, exact source after): changes that keep the value go on working
ALLOWED = [
    ("a: x\n", "_set_scalar_style_path", (["a"], "single_quoted"), "a: 'x'\n"),
    ("a: x\n", "_set_scalar_style_path", (["a"], "double_quoted"), 'a: "x"\n'),
    ("a: 'x'\n", "_set_scalar_style_path", (["a"], "plain"), "a: x\n"),
    ('a: "p\\nq"\n', "_set_scalar_style_path", (["a"], "literal"), "a: |-\n  p\n  q\n"),
    ('a: "p\\nq\\n"\n', "_set_scalar_style_path", (["a"], "folded"), "a: >\n  p\n\n  q\n"),
    ("a: '1'\n", "_set_scalar_style_path", (["a"], "double_quoted"), 'a: "1"\n'),
    ("a: 1\n", "_set_scalar_style_path", (["a"], "plain"), "a: 1\n"),
    ("a: 1\n", "_set_tag_path", (["a"], "!!int"), "a: !!int 1\n"),
    ("a: 1.5\n", "_set_tag_path", (["a"], "!!float"), "a: !!float 1.5\n"),
    ("a: x\n", "_set_tag_path", (["a"], "!!str"), "a: !!str x\n"),
    ("a: '1'\n", "_set_tag_path", (["a"], "!!str"), "a: !!str '1'\n"),
    ("a: x\n", "_set_tag_path", (["a"], "!"), "a: ! x\n"),
    ("a: null\n", "_set_tag_path", (["a"], "!!null"), "a: !!null null\n"),
    ("a: [1]\n", "_set_tag_path", (["a"], "!!seq"), "a: !!seq [1]\n"),
    ("a: !!int 1\n", "_remove_tag_path", (["a"],), "a: 1\n"),
    ("a: !!str x\n", "_remove_tag_path", (["a"],), "a: x\n"),
]


@pytest.mark.parametrize("text,method,args,source", ALLOWED)
def test_metadata_change_that_keeps_the_data_is_made(text, method, args, source):
    doc = vy.parse(text)
    before = doc.to_dict()
    getattr(doc, method)(*args)
    assert doc.source() == source
    check_holds(doc, before)


# ---------------------------------------------------------------------------------------------------------------
# The document's own schema decides quoting

NONE_IS_NULL = "extends: core\nrules: [{pattern: '^(none|N/A)$', type: null}]\n"


@pytest.fixture(scope="module")
def none_schema():
    return register(NONE_IS_NULL)


# (source, path, value, exact source, data)
SCHEMA_QUOTING = [
    ("name: x\n", ["name"], "none", 'name: "none"\n', {"name": "none"}),
    ("name: x\n", ["name"], "N/A", 'name: "N\\/A"\n', {"name": "N/A"}),
    ("name: x\n", ["name"], None, "name: null\n", {"name": None}),
    ("name: x\n", ["name"], "nonempty", "name: nonempty\n", {"name": "nonempty"}),
    ("name: 'x'\n", ["name"], "none", "name: 'none'\n", {"name": "none"}),
    ("l: [x]\n", ["l", 0], "none", 'l: ["none"]\n', {"l": ["none"]}),
    ("m: x\n", ["m"], {"none": "N/A", "k": ["none"]}, 'm:\n  "none": "N\\/A"\n  k:\n    - "none"\n',
     {"m": {"none": "N/A", "k": ["none"]}}),
    ("name: x\n", ["new"], "none", 'name: x\nnew: "none"\n', {"name": "x", "new": "none"}),
    ("name: x\n", ["none"], 1, 'name: x\n"none": 1\n', {"name": "x", "none": 1}),
    ("name: x\n", ["N/A", "k"], "N/A", 'name: x\n"N\\/A":\n  k: "N\\/A"\n', {"name": "x", "N/A": {"k": "N/A"}}),
]


@pytest.mark.parametrize("text,path,value,source,data", SCHEMA_QUOTING)
def test_strings_are_quoted_by_the_documents_schema(none_schema, text, path, value, source, data):
    doc = vy.parse(text, schema=none_schema)
    doc._set_path(path, value, create_missing=True)
    assert doc.source() == source
    check_holds(doc, data, schema=none_schema)


def test_item_access_under_a_custom_schema(none_schema):
    doc = vy.parse("name: x\nother: none\n", schema=none_schema)
    assert doc["other"] is None
    doc["name"] = "none"
    assert doc["name"] == "none"
    check_holds(doc, {"name": "none", "other": None}, schema=none_schema, pyyaml=False)


def test_rename_quotes_by_the_documents_schema(none_schema):
    doc = vy.parse("name: x\n", schema=none_schema)
    doc._rename_path(["name"], "none")
    assert doc.source() == '"none": x\n'
    check_holds(doc, {"none": "x"}, schema=none_schema)


def test_style_change_is_judged_by_the_documents_schema(none_schema):
    doc = vy.parse("a: 'none'\nb: 'nothing'\n", schema=none_schema)
    with pytest.raises(vy.YamlEditError) as info:
        doc._set_scalar_style_path(["a"], "plain")
    assert info.value.args[0].startswith("edit failed: style-changes-value:")
    doc._set_scalar_style_path(["b"], "plain")
    assert doc.source() == "a: 'none'\nb: nothing\n"
    check_holds(doc, {"a": "none", "b": "nothing"}, schema=none_schema)


def test_yaml_object_writes_values_for_the_schema_it_reads_with(none_schema, tmp_path):
    data = {"a": "none", "none": ["N/A", "x", None], "b": "nothing"}
    stream = io.StringIO()
    vy.YAML(schema=none_schema).dump_stream(stream, [data])
    assert stream.getvalue() == 'a: "none"\n"none":\n  - "N\\/A"\n  - x\n  - null\nb: nothing\n'
    assert vy.safe_loads(stream.getvalue(), schema=none_schema) == [data]
    path = tmp_path / "out.yaml"
    vy.YAML(schema=none_schema).dump_file(str(path), [data])
    assert path.read_text() == stream.getvalue()
    # The core schema reads "none" as a string: no quotes are needed there.
    stream = io.StringIO()
    vy.YAML().dump_stream(stream, [{"a": "none"}])
    assert stream.getvalue() == "a: none\n"


class Version:
    """A value written as the text it was made from."""

    def __init__(self, text):
        self.text = text

    def __eq__(self, other):
        return type(other) is Version and type(other.text) is type(self.text) and other.text == self.text

    def __repr__(self):
        return f"Version({self.text!r})"


class VersionHandler:
    python_type = Version

    def can_parse(self, value):
        return True

    def from_yaml(self, value):
        return Version(value)

    def to_yaml(self, value):
        return value.text


@pytest.fixture
def version_type():
    vy.register_type("!ver", VersionHandler())
    yield
    vy.clear_type_handlers()


# (schema or None for core, text of the value, exact source after `a` is set to it)
CUSTOM_TYPE_TEXTS = [
    (None, "1", 'a: !ver "1"\n'),
    (None, "true", 'a: !ver "true"\n'),
    (None, "yes", 'a: !ver "yes"\n'),
    (None, "1.2.3", "a: !ver 1.2.3\n"),
    (NONE_IS_NULL, "none", 'a: !ver "none"\n'),
    (NONE_IS_NULL, "nonesuch", "a: !ver nonesuch\n"),
]


@pytest.mark.parametrize("definition,text,source", CUSTOM_TYPE_TEXTS)
def test_custom_type_text_is_quoted_where_it_would_load_as_another_type(version_type, definition, text, source):
    schema = register(definition) if definition else "core"
    doc = vy.parse("a: x\n", schema=schema)
    doc["a"] = Version(text)
    assert doc.source() == source
    assert doc.to_dict() == {"a": Version(text)}
    assert vy.safe_loads(doc.source(), schema=schema) == [{"a": Version(text)}]
    if definition is None:
        assert vy.safe_load(vy.safe_dump({"a": Version(text)})) == {"a": Version(text)}


# ---------------------------------------------------------------------------------------------------------------
# Seeded property: any value set over any scalar reads back as itself, and the other lines stay

OLD_SCALARS = [
    "x", "'x'", '"x"', "''", "1", "2.5", "true", "null", "~", "!!str x", "!!str 1", "!!int 1", "!!float 1",
    "!!float 2.5", "!!bool false", "!!null null", "! x", "&k 'x'", "'two words'",
]
OLD_BLOCKS = ["|\n  x\n  y\n", "|-\n  x\n", ">\n  x\n", ">-\n  x y\n", "|+\n  x\n\n"]
NEW_VALUES = [
    0, 1, -7, 10**12, 2.5, -0.0, 1e20, 1e-7, float("inf"), True, False, None,
    "", "x", "1", "-1", "0x1F", "0o17", "1_000", "1:20", "1e3", ".5", ".inf", "-.inf", ".nan", "2001-12-14",
    "2001-12-14 21:59:43.10 -5", "yes", "No", "ON", "off", "y", "n", "true", "False", "null", "Null", "~", "=", "<<",
    "two words", " lead", "trail ", "a: b", "#x", "- a", "[x]", "{x}", "'q'", '"dq"', "é", "p\nq", "p\nq\n",
    "p\n\nq\n\n", "\n", "  indented\nx\n", "x\n  deeper\n",
]


def random_value(rng):
    return rng.choice(NEW_VALUES)


@pytest.mark.parametrize("seed", range(6))
def test_random_values_over_random_scalars(seed):
    rng = random.Random(seed)
    for _ in range(120):
        layout = rng.choice(["map", "seq", "flow"])
        old = rng.choice(OLD_SCALARS + (OLD_BLOCKS if layout != "flow" else []))
        if layout == "map":
            text, path, other = f"# head\na: {old}\nb: 2  # tail\n", ["a"], ("# head\n", "b: 2  # tail\n")
        elif layout == "seq":
            text, path, other = f"l:\n- {old}\n- 2\n", ["l", 0], ("l:\n", "- 2\n")
        else:
            text, path, other = f"f: [{old}, 2]\nz: 1\n", ["f", 0], ("z: 1\n",)
        doc = vy.parse(text)
        expected = doc.to_dict()
        for _ in range(rng.randint(1, 3)):
            value = random_value(rng)
            doc._set_path(path, value)
            target = expected
            for segment in path[:-1]:
                target = target[segment]
            target[path[-1]] = value
            assert same(doc.to_dict(), expected), (text, value)
            if rng.random() < 0.5:
                source = doc.source()
                assert same(vy.safe_loads(source), [expected]), (text, value, source)
        source = doc.source()
        assert same(vy.safe_loads(source), [expected]), (text, source)
        for line in other:
            assert line in source, (text, source)
        # PyYAML reads YAML 1.1: it agrees wherever the written text means the same there
        try:
            pyyaml = yaml.safe_load(source)
        except yaml.YAMLError:
            pytest.fail(f"PyYAML cannot read {source!r}")
        assert same_where_pyyaml_agrees(pyyaml, expected), (text, source, pyyaml)


def same_where_pyyaml_agrees(got, want):
    """PyYAML writes no float without a dot and reads 1e20 as a string: that one difference of 1.1 is allowed."""
    if isinstance(want, float) and isinstance(got, str):
        return float(got) == want or (math.isnan(want) and got.lower() == ".nan")
    if isinstance(want, dict):
        return type(got) is dict and got.keys() == want.keys() and all(
            same_where_pyyaml_agrees(got[k], want[k]) for k in want)
    if isinstance(want, list):
        return type(got) is list and len(got) == len(want) and all(
            same_where_pyyaml_agrees(g, w) for g, w in zip(got, want))
    return same(got, want)


# (text, path deleted, exact source after): blank lines below a deleted entry or item that follows a block scalar
# keeping its trailing lines would become that scalar's text; they go with what is deleted.
AFTER_KEEP = [
    ("name:\n  - |+\nport: [x]\n\nrun:", ["port"], "name:\n  - |+\nrun:"),
    ("a: |+\n  x\nb: 1\n\n\nc: 2\n", ["b"], "a: |+\n  x\nc: 2\n"),
    ("a: |+\n  x\nb: 1\n  \n", ["b"], "a: |+\n  x\n"),
    ("l:\n- >+\n  x\n- 1\n\n- 2\n", ["l", 1], "l:\n- >+\n  x\n- 2\n"),
    ("a: |+\r\n  x\r\nb: 1\r\n\r\nc: 2\r\n", ["b"], "a: |+\r\n  x\r\nc: 2\r\n"),
    # Other block scalars keep the blank lines as they were.
    ("a: |\n  x\nb: 1\n\nc: 2\n", ["b"], "a: |\n  x\n\nc: 2\n"),
]


@pytest.mark.parametrize("text,path,source", AFTER_KEEP)
def test_delete_after_a_block_scalar_that_keeps_its_trailing_lines(text, path, source):
    doc = vy.parse(text)
    before = doc.to_dict()
    doc._delete_path(path)
    assert doc.source() == source
    assert vy.safe_loads(source) == [doc.to_dict()]
    holder = before
    for key in path[:-1]:
        holder = holder[key]
    del holder[path[-1]]
    assert doc.to_dict() == before


# (text, path, value, exact source after): lines of blanks after a replaced value stay where they were, unless
# the new lines end with a block scalar, whose text they would become (they then go with the old lines).
SPACE_LINES = [
    ("a:\n   \nb: 2\n", ["a"], False, "a: false\n   \nb: 2\n"),
    ("services:\n         ", ["services"], False, "services: false\n         "),
    ("a: 1\n\t\nb: 2\n", ["a"], 5, "a: 5\n\t\nb: 2\n"),
    ("l:\n- x\n  \n- y\n", ["l", 0], "z", "l:\n- z\n  \n- y\n"),
    ("a: |\n  x\n    \nb: 2\n", ["a"], "x\ny\n", "a: |\n  x\n  y\nb: 2\n"),
    ("a: |+\n  x\n   \nb: 2\n", ["a"], 5, "a: 5\nb: 2\n"),
]


@pytest.mark.parametrize("text,path,value,source", SPACE_LINES)
def test_lines_of_blanks_after_a_replaced_value(text, path, value, source):
    doc = vy.parse(text)
    doc._set_path(path, value)
    assert doc.source() == source
    assert vy.safe_loads(source) == [doc.to_dict()]


# (text, exact source after adding m.new = 1): a new entry after a block scalar kept with "+" goes after all of
# its trailing lines, empty ones included.
ADD_AFTER_KEEP = [
    ("m:\n  k: >+\n    one\n\nz: 1\n", "m:\n  k: >+\n    one\n\n  new: 1\nz: 1\n"),
    ("m:\n  k: |+\n    one\n\n  \nz: 1\n", "m:\n  k: |+\n    one\n\n  \n  new: 1\nz: 1\n"),
    ("m:\n  k: |+\n    one\n\n", "m:\n  k: |+\n    one\n\n  new: 1\n"),
]


@pytest.mark.parametrize("text,source", ADD_AFTER_KEEP)
def test_add_after_a_block_scalar_that_keeps_its_trailing_lines(text, source):
    doc = vy.parse(text)
    before = doc.to_dict()
    doc._set_path(["m", "new"], 1)
    assert doc.source() == source
    before["m"]["new"] = 1
    assert doc.to_dict() == before
    assert vy.safe_loads(source) == [before]


# A second edit inside lines the first one wrote anew (the first item of a nested compact sequence shares its
# dash line with the item holding it): the first edit's lines stay in the text.
SECOND_EDITS = [
    ("flow style", lambda d: d._set_flow_style_path(["a", 0, 1], True)),
    ("set", lambda d: d._set_path(["a", 0, 1], "z")),
    ("tag", lambda d: d._set_tag_path(["a", 0, 1], "!!str")),
    ("comment", lambda d: d._set_comment_path(["a", 0, 1], "c", False)),
    ("style", lambda d: d._set_scalar_style_path(["a", 0, 1], "double_quoted")),
]


@pytest.mark.parametrize("edit", [e[1] for e in SECOND_EDITS], ids=[e[0] for e in SECOND_EDITS])
def test_edit_after_an_insert_into_a_nested_compact_sequence(edit):
    doc = vy.parse("a:\n- - u\n")
    doc._insert_path(["a", 0], 0, "x")
    edit(doc)
    text = doc.source()
    assert doc.to_dict()["a"][0][0] == "x"
    assert vy.safe_loads(text) == [doc.to_dict()]


# A collection set over a flow one is written in flow style, its own collections too; an entry added inside one of
# them later is written in flow style as well.
@pytest.mark.parametrize("text,value,path,source", [
    ("spec: ['1', ~]", [{"k": "v"}, {"e": "x"}], ["spec", 1, "w"],
     "spec: [{k: v}, {e: x, w: [s]}]\n"),
    ("a: {x: 1}\n", {"m": {"z": 1}}, ["a", "m", "w"], "a: {m: {z: 1, w: [s]}}\n"),
])
def test_entry_added_inside_a_flow_value_set_earlier(text, value, path, source):
    doc = vy.parse(text)
    doc._set_path(path[:1], value)
    doc.source()
    doc._set_path(path, ["s"], True)
    assert doc.source() == source
    assert vy.safe_loads(source) == [doc.to_dict()]
