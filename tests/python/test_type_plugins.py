"""Custom type plugins: the registry, its functions, and custom types on every load and dump road."""

import os
import subprocess
import sys
import textwrap
import threading

import pytest

import velmo_yaml

try:
    import numpy as np
except ImportError:  # pragma: no cover
    np = None


@pytest.fixture(autouse=True)
def empty_registry():
    """The registry is process-wide: every test starts and ends with it empty."""
    velmo_yaml.clear_type_handlers()
    yield
    velmo_yaml.clear_type_handlers()


class Point:
    def __init__(self, x, y):
        self.x, self.y = x, y

    def __eq__(self, other):
        return isinstance(other, Point) and (self.x, self.y) == (other.x, other.y)

    def __repr__(self):
        return f"Point({self.x}, {self.y})"


class PointType:
    """Points as "x,y" scalars."""

    python_type = Point

    def __init__(self):
        self.offered = []

    def can_parse(self, value):
        self.offered.append(value)
        return isinstance(value, str) and value.count(",") == 1

    def from_yaml(self, value):
        x, y = value.split(",")
        return Point(int(x), int(y))

    def to_yaml(self, point):
        return f"{point.x},{point.y}"


class Labelled:
    """A handler that writes every instance of `python_type` as its label."""

    def __init__(self, label, python_type=object, valid=True):
        self.label = label
        self.python_type = python_type
        self.valid = valid
        self.validated = []

    def can_parse(self, value):
        return True

    def from_yaml(self, value):
        return (self.label, value)

    def to_yaml(self, obj):
        return self.label

    def validate(self, value):
        self.validated.append(value)
        return self.valid


def names():
    return [name for name, _ in velmo_yaml.list_plugins()]


# ---------------------------------------------------------------------------------------------------------------
# The registry


@pytest.mark.parametrize(
    "steps, order",
    [
        ([("reg", "a"), ("reg", "b"), ("reg", "c")], ["a", "b", "c"]),
        # Removal moves the last entry into the gap.
        ([("reg", "a"), ("reg", "b"), ("reg", "c"), ("rm", "a")], ["c", "b"]),
        ([("reg", "a"), ("reg", "b"), ("reg", "c"), ("rm", "b")], ["a", "c"]),
        ([("reg", "a"), ("reg", "b"), ("reg", "c"), ("rm", "c")], ["a", "b"]),
        ([("reg", "a"), ("reg", "b"), ("reg", "c"), ("rm", "a"), ("reg", "a")], ["c", "b", "a"]),
        ([("reg", "a"), ("reg", "b"), ("reg", "c"), ("reg", "d"), ("rm", "b"), ("rm", "a")], ["c", "d"]),
        # Replacing keeps the position.
        ([("reg", "a"), ("reg", "b"), ("reg", "a")], ["a", "b"]),
        ([("reg", "!point"), ("reg", "x"), ("reg", "!point"), ("reg", "y")], ["!point", "x", "y"]),
        # Unknown names change nothing.
        ([("reg", "a"), ("rm", "zz"), ("rm", "A"), ("rm", "!a")], ["a"]),
        ([("reg", "a"), ("reg", "b"), ("clear", None), ("reg", "c")], ["c"]),
        # Names are stored as given: no folding or "!" handling.
        ([("reg", "p"), ("reg", "P"), ("reg", "!p"), ("reg", "!!p")], ["p", "P", "!p", "!!p"]),
    ],
)
def test_registry_order(steps, order):
    for op, name in steps:
        if op == "reg":
            assert velmo_yaml.register_type(name, Labelled(name)) is None
        elif op == "rm":
            assert velmo_yaml.remove_type(name) is None
        else:
            assert velmo_yaml.clear_type_handlers() is None
    assert names() == order


def test_replacing_keeps_one_entry_with_the_second_handler():
    class First:
        pass

    class Second:
        pass

    velmo_yaml.register_type("!point", Labelled("one", First))
    velmo_yaml.register_type("other", Labelled("other", int))
    velmo_yaml.register_type("!point", Labelled("two", Second))
    assert velmo_yaml.list_plugins() == [("!point", repr(Second)), ("other", "<class 'int'>")]
    assert velmo_yaml.safe_load("!point x") == ("two", "x")


def test_registry_keeps_the_handler_alive_until_replaced_or_removed():
    import gc
    import weakref

    handler = Labelled("h")
    ref = weakref.ref(handler)
    velmo_yaml.register_type("h", handler)
    del handler
    gc.collect()
    assert ref() is not None
    velmo_yaml.register_type("h", Labelled("h2"))
    gc.collect()
    assert ref() is None

    handler = Labelled("k")
    ref = weakref.ref(handler)
    velmo_yaml.register_type("k", handler)
    del handler
    velmo_yaml.remove_type("k")
    gc.collect()
    assert ref() is None


class RaisingType(type):
    def __repr__(cls):
        raise RuntimeError("no repr")


class Unprintable(metaclass=RaisingType):
    pass


class NoPythonType:
    pass


class FailingPythonType:
    @property
    def python_type(self):
        raise KeyError("python_type")


@pytest.mark.parametrize(
    "handler, text",
    [
        (Labelled("i", int), "<class 'int'>"),
        (Labelled("t", (int, str)), "(<class 'int'>, <class 'str'>)"),
        (Labelled("n", None), "None"),
        (NoPythonType(), ""),
        (FailingPythonType(), ""),
        (Labelled("u", Unprintable), ""),
        (Labelled("s", "text"), "'text'"),
    ],
)
def test_list_plugins_and_get_plugin_texts(handler, text):
    velmo_yaml.register_type("!h", handler)
    assert velmo_yaml.list_plugins() == [("!h", text)]
    assert velmo_yaml.get_plugin("!h") == ("!h", text)
    assert all(type(s) is str for s in velmo_yaml.get_plugin("!h"))


@pytest.mark.parametrize("asked", ["Point", "!point", "point ", "", "poin"])
def test_get_plugin_compares_names_exactly(asked):
    velmo_yaml.register_type("point", Labelled("p", int))
    assert velmo_yaml.get_plugin(asked) is None
    assert velmo_yaml.get_plugin("point") == ("point", "<class 'int'>")


def test_empty_registry():
    assert velmo_yaml.list_plugins() == []
    assert velmo_yaml.get_plugin("!point") is None
    assert velmo_yaml.remove_type("!point") is None


@pytest.mark.parametrize(
    "call",
    [
        lambda: velmo_yaml.register_type(1, Labelled("x")),
        lambda: velmo_yaml.register_type(b"!x", Labelled("x")),
        lambda: velmo_yaml.register_type(None, Labelled("x")),
        lambda: velmo_yaml.remove_type(b"!a"),
        lambda: velmo_yaml.remove_type(1),
        lambda: velmo_yaml.get_plugin(None),
        lambda: velmo_yaml.get_plugin(b"!a"),
    ],
)
def test_names_must_be_str(call):
    velmo_yaml.register_type("!a", Labelled("a", int))
    with pytest.raises(TypeError):
        call()
    assert velmo_yaml.list_plugins() == [("!a", "<class 'int'>")]


@pytest.mark.parametrize(
    "call",
    [
        lambda: velmo_yaml.register_type("!a"),
        lambda: velmo_yaml.register_type("!a", Labelled("a"), 1),
        lambda: velmo_yaml.remove_type(),
        lambda: velmo_yaml.get_plugin(),
        lambda: velmo_yaml.list_plugins(1),
        lambda: velmo_yaml.clear_type_handlers(1),
        lambda: velmo_yaml.validate_custom_types(),
    ],
)
def test_argument_counts(call):
    with pytest.raises(TypeError):
        call()
    assert velmo_yaml.list_plugins() == []


def test_str_subclass_names_and_keywords():
    class Name(str):
        pass

    velmo_yaml.register_type(name=Name("!n"), handler=Labelled("n", int))
    assert velmo_yaml.get_plugin(tag=Name("!n")) == ("!n", "<class 'int'>")
    velmo_yaml.remove_type(name="!n")
    assert velmo_yaml.list_plugins() == []


PARAMS = {
    "register_type": ["name", "handler", "kind"],
    "remove_type": ["name"],
    "clear_type_handlers": [],
    "list_plugins": [],
    "get_plugin": ["tag"],
    "validate_custom_types": ["obj"],
}


@pytest.mark.parametrize("name", sorted(PARAMS))
def test_parameter_names(name):
    # The docstrings are checked with the whole module's in test_module_surface.py.
    import inspect

    assert list(inspect.signature(getattr(velmo_yaml, name)).parameters) == PARAMS[name]


# ---------------------------------------------------------------------------------------------------------------
# Load


def load_roads(tmp_path):
    """Every road from text to values, each as text -> value."""

    def via_file(text):
        path = tmp_path / "doc.yaml"
        path.write_text(text, encoding="utf-8")
        return velmo_yaml.parse_file(str(path)).to_dict()

    def via_yaml_file(text):
        path = tmp_path / "doc2.yaml"
        path.write_text(text, encoding="utf-8")
        return velmo_yaml.YAML().parse_file(str(path)).to_dict()

    return {
        "safe_load": velmo_yaml.safe_load,
        "parse bytes": lambda t: velmo_yaml.parse(t.encode()).to_dict(),
        "safe_loads": lambda t: velmo_yaml.safe_loads(t)[-1],
        "parse to_dict": lambda t: velmo_yaml.parse(t).to_dict(),
        "parse_all_docs": lambda t: velmo_yaml.parse_all_docs(t)[-1].to_dict(),
        "YAML.safe_load": lambda t: velmo_yaml.YAML().safe_load(t),
        "YAML.safe_loads": lambda t: velmo_yaml.YAML().safe_loads(t)[-1],
        "YAML.parse": lambda t: velmo_yaml.YAML().parse(t).to_dict(),
        "parse_file": via_file,
        "YAML.parse_file": via_yaml_file,
    }


ROADS = list(load_roads(None))

# (text, the value with Point registered as "!point")
LOAD_CASES = [
    ("p: !point 1,2\n", {"p": Point(1, 2)}),
    ("- !point 1,2\n- !point '3,4'\n- 5,6\n", [Point(1, 2), Point(3, 4), "5,6"]),
    ("{a: !point \"7,8\", b: [!point '9,10', !point 11]}\n", {"a": Point(7, 8), "b": [Point(9, 10), 11]}),
    ("!point 1,2\n", Point(1, 2)),
    # can_parse says no: the value stays.
    ("p: !point nope\nq: !point 3\n", {"p": "nope", "q": 3}),
    # Other tags are not offered; neither are keys and collections.
    ("p: !pointy 1,2\nq: !!str 1,2\n", {"p": "1,2", "q": "1,2"}),
    ("!point 1,2: x\n", {"1,2": "x"}),
    ("p: !point [1, 2]\nq: !point {a: 1}\n", {"p": [1, 2], "q": {"a": 1}}),
    # Through an alias and a merge (the tree road).
    ("a: &x !point 1,2\nb: *x\n", {"a": Point(1, 2), "b": Point(1, 2)}),
    ("base: &b\n  p: !point 1,2\nm:\n  <<: *b\n  q: 1\n", {"base": {"p": Point(1, 2)}, "m": {"p": Point(1, 2), "q": 1}}),
]


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize("text, expected", LOAD_CASES)
def test_tagged_scalars_on_every_load_road(tmp_path, road, text, expected):
    velmo_yaml.register_type("!point", PointType())
    assert load_roads(tmp_path)[road](text) == expected


@pytest.mark.parametrize("road", ROADS)
def test_no_custom_type_leaves_tags_alone(tmp_path, road):
    velmo_yaml.register_type("!other", PointType())
    assert load_roads(tmp_path)[road]("p: !point 1,2\n") == {"p": "1,2"}


@pytest.mark.parametrize(
    "text, offered",
    [
        # The text as written, whatever the schema would make of it untagged.
        ("!point 3", ["3"]),
        ("!point 1.5", ["1.5"]),
        ("!point 1.10", ["1.10"]),
        ("!point true", ["true"]),
        ("!point '3'", ["3"]),
        ("!point ~", ["~"]),
        ("!point null", ["null"]),
        ("!point", [""]),
        ("!point ''", [""]),
        ("!point 0x1F", ["0x1F"]),
        ("!point |\n  a\n", ["a\n"]),
        ("[!point a, !point 2, b]", ["a", "2"]),
    ],
)
def test_can_parse_gets_the_text_as_written(text, offered):
    handler = PointType()
    velmo_yaml.register_type("!point", handler)
    velmo_yaml.safe_load(text)
    assert handler.offered == offered


def test_value_under_failsafe_is_the_text():
    handler = PointType()
    velmo_yaml.register_type("!point", handler)
    velmo_yaml.safe_load("!point 3", schema="failsafe")
    assert handler.offered == ["3"]


def test_a_name_without_bang_is_written_with_one_and_reads_back():
    velmo_yaml.register_type("point", PointType())
    text = velmo_yaml.safe_dump({"p": Point(1, 2)})
    assert text == "p:\n  !point 1,2\n"
    assert velmo_yaml.safe_load(text) == {"p": Point(1, 2)}
    assert velmo_yaml.safe_load("a: !!point 1,2\n") == {"a": "1,2"}  # a tag of another handle is not its tag


def test_the_exact_name_wins_over_the_one_without_bang():
    velmo_yaml.register_type("!point", PointType())
    velmo_yaml.register_type("point", Labelled("plain", int))
    assert velmo_yaml.safe_load("p: !point 1,2\n") == {"p": Point(1, 2)}


def test_verbatim_and_handle_tags_by_their_text():
    velmo_yaml.register_type("!!point", PointType())
    assert velmo_yaml.safe_load("a: !!point 1,2\nb: !point 3,4\n") == {"a": Point(1, 2), "b": "3,4"}


def test_tag_handlers_run_before_custom_types():
    velmo_yaml.register_type("!point", PointType())
    velmo_yaml.register_tag("!point", lambda text: text.replace(";", ","))
    try:
        assert velmo_yaml.safe_load("p: !point 1;2\n") == {"p": Point(1, 2)}
    finally:
        velmo_yaml.clear_tag_handlers()


class Boom(Exception):
    pass


def raises_boom(*_):
    raise Boom("boom")


def handler_with(**members):
    return type("Handler", (), {k: (staticmethod(v) if callable(v) else v) for k, v in members.items()})()


@pytest.mark.parametrize("road", ROADS)
@pytest.mark.parametrize(
    "members, error",
    [
        ({"can_parse": raises_boom, "from_yaml": str}, Boom),
        ({"can_parse": lambda v: True, "from_yaml": raises_boom}, Boom),
        ({"can_parse": lambda v: 1, "from_yaml": str}, TypeError),
        ({"can_parse": lambda v: None, "from_yaml": str}, TypeError),
        ({"can_parse": lambda v: "yes", "from_yaml": str}, TypeError),
        ({"from_yaml": str}, AttributeError),
        ({"can_parse": lambda v: True}, AttributeError),
    ],
)
def test_load_failures_propagate(tmp_path, road, members, error):
    velmo_yaml.register_type("!t", handler_with(**members))
    with pytest.raises(error) as info:
        load_roads(tmp_path)[road]("a: 1\nb: [x, !t 2]\n")
    if error is Boom:
        assert info.value.args == ("boom",)
    # Untagged documents never reach the handler.
    assert load_roads(tmp_path)[road]("a: 1\nb: [x, 2]\n") == {"a": 1, "b": ["x", 2]}


@pytest.mark.skipif(np is None, reason="NumPy is not installed")
@pytest.mark.parametrize("answer, expected", [(lambda: np.True_, ("n", "v")), (lambda: np.False_, "v")])
def test_can_parse_may_answer_with_numpy_booleans(answer, expected):
    velmo_yaml.register_type("!n", handler_with(can_parse=lambda v: answer(), from_yaml=lambda v: ("n", v)))
    assert velmo_yaml.safe_load("!n v") == expected
    assert velmo_yaml.parse("!n v").to_dict() == expected


def test_can_parse_may_register_and_remove_types():
    """The registry's lock is not held while handlers run: a handler may change the registry."""

    class Registering:
        def can_parse(self, value):
            velmo_yaml.register_type("!b", handler_with(can_parse=lambda v: True, from_yaml=lambda v: ("b", v)))
            velmo_yaml.list_plugins()
            velmo_yaml.get_plugin("!a")
            return True

        def from_yaml(self, value):
            velmo_yaml.remove_type("!a")
            return ("a", value)

    velmo_yaml.register_type("!a", Registering())
    # Each tagged scalar is looked up when it is reached: !b is found once !a has registered it, and the later
    # !a no longer is.
    assert velmo_yaml.safe_load("[!b 0, !a 1, !b 2, !a 3]") == [0, ("a", "1"), ("b", "2"), 3]
    assert names() == ["!b"]


def test_handler_may_load_yaml_itself():
    """A handler that loads YAML itself, inside a load."""
    velmo_yaml.register_type(
        "!inner", handler_with(can_parse=lambda v: True, from_yaml=lambda v: velmo_yaml.safe_load(v + ": [1, 2]"))
    )
    assert velmo_yaml.safe_load("- !inner k\n- !inner j\n- 3\n") == [{"k": [1, 2]}, {"j": [1, 2]}, 3]


# ---------------------------------------------------------------------------------------------------------------
# Dump


def dump_roads(tmp_path):
    """Every road from Python values to text, each as value -> text."""

    def via_file(value):
        path = tmp_path / "out.yaml"
        velmo_yaml.dump_file(value, str(path))
        return path.read_text(encoding="utf-8")

    def via_stream(value):
        import io

        out = io.StringIO()
        velmo_yaml.YAML().dump_stream(out, [value])
        return out.getvalue()

    def via_stream_file(value):
        path = tmp_path / "stream.yaml"
        velmo_yaml.YAML().dump_file(str(path), [value])
        return path.read_text(encoding="utf-8")

    def via_edit(value):
        doc = velmo_yaml.parse("v: 0\n")
        doc["v"] = value
        return doc.to_yaml()

    def via_new_key(value):
        doc = velmo_yaml.parse("a: 0\n")
        doc["v"] = value
        return doc.to_yaml()

    return {
        "safe_dump": velmo_yaml.safe_dump,
        "from_dict": velmo_yaml.from_dict,
        "dump_file": via_file,
        "YAML.dump_stream": via_stream,
        "YAML.dump_file": via_stream_file,
        "edit": via_edit,
        "edit new key": via_new_key,
    }


DUMP_ROADS = list(dump_roads(None))


@pytest.mark.parametrize("road", DUMP_ROADS)
@pytest.mark.parametrize(
    "value",
    [
        {"v": Point(1, 2)},
        {"v": [Point(1, 2), {"q": Point(-3, 4)}, "1,2", 5]},
        {"v": {"a": Point(0, 0), "b": None}},
        {"v": Point(10, 20)},
    ],
)
def test_round_trip_through_dump_and_load(tmp_path, road, value):
    velmo_yaml.register_type("!point", PointType())
    text = dump_roads(tmp_path)[road](value["v"] if road.startswith("edit") else value)
    assert "!point " in text
    loaded = velmo_yaml.safe_load(text)
    assert loaded["v"] == value["v"]
    # PyYAML reads the same structure, with the tag's text as a plain scalar.
    import yaml

    class Loader(yaml.SafeLoader):
        pass

    Loader.add_constructor("!point", lambda loader, node: ("point", loader.construct_scalar(node)))
    assert "v" in yaml.load(text, Loader=Loader)


def test_direct_dump_layout():
    velmo_yaml.register_type("!point", PointType())
    value = {"p": Point(1, 2), "l": [Point(3, 4)], "f": 1.5}
    assert velmo_yaml.safe_dump(value) == "p:\n  !point 1,2\nl:\n  - \n    !point 3,4\nf: 1.5\n"
    assert velmo_yaml.safe_dump(Point(5, 6)) == "!point 5,6\n"


@pytest.mark.parametrize("road", DUMP_ROADS)
def test_text_that_needs_quotes_reads_back(tmp_path, road):
    velmo_yaml.register_type("!s", handler_with(python_type=Point, to_yaml=lambda p: f"{p.x}: #{p.y}",
                                                can_parse=lambda v: True, from_yaml=lambda v: ("s", v)))
    value = Point(1, 2)
    text = dump_roads(tmp_path)[road](value if road.startswith("edit") else {"v": value})
    assert velmo_yaml.safe_load(text)["v"] == ("s", "1: #2")


@pytest.mark.parametrize("road", DUMP_ROADS)
def test_precedence_is_by_position(tmp_path, road):
    def dumped_by(value):
        text = dump_roads(tmp_path)[road](value if road.startswith("edit") else {"v": value})
        return velmo_yaml.safe_load(text)["v"]

    for label in ["a", "b", "c"]:
        velmo_yaml.register_type("!" + label, Labelled(label, Point))
    assert dumped_by(Point(0, 0)) == ("c", "c")
    # Replacing a keeps its first position: c still wins.
    velmo_yaml.register_type("!a", Labelled("a2", Point))
    assert dumped_by(Point(0, 0)) == ("c", "c")
    # Removing a moves c into position 0: b is now the latest.
    velmo_yaml.remove_type("!a")
    assert names() == ["!c", "!b"]
    assert dumped_by(Point(0, 0)) == ("b", "b")


class Value:
    pass


@pytest.mark.parametrize("road", DUMP_ROADS)
@pytest.mark.parametrize(
    "broken",
    [
        handler_with(to_yaml=lambda o: "no"),  # no python_type
        handler_with(python_type=None, to_yaml=lambda o: "no"),
        FailingPythonType(),
        handler_with(python_type=5, to_yaml=lambda o: "no"),  # isinstance raises
        handler_with(python_type=int, to_yaml=lambda o: "no"),  # no match
    ],
)
def test_handlers_that_cannot_match_are_skipped(tmp_path, road, broken):
    velmo_yaml.register_type("!ok", Labelled("ok", Value))
    velmo_yaml.register_type("!broken", broken)
    text = dump_roads(tmp_path)[road](Value() if road.startswith("edit") else {"v": Value()})
    assert velmo_yaml.safe_load(text)["v"] == ("ok", "ok")


def test_replaced_isinstance_is_asked():
    import builtins

    velmo_yaml.register_type("!ok", Labelled("ok", Value))
    original = builtins.isinstance
    caught = None
    builtins.isinstance = lambda obj, cls: "yes"  # not a bool: the handler does not take part
    try:
        velmo_yaml.safe_dump({"v": Value()})
    except velmo_yaml.YamlTypeError as e:
        caught = e
    finally:
        builtins.isinstance = original
    assert caught is not None
    assert velmo_yaml.safe_load(velmo_yaml.safe_dump({"v": Value()})) == {"v": ("ok", "ok")}


@pytest.mark.parametrize("road", DUMP_ROADS)
def test_to_yaml_error_propagates_unchanged(tmp_path, road):
    velmo_yaml.register_type("!b", handler_with(python_type=Value, to_yaml=raises_boom))
    with pytest.raises(Boom) as info:
        dump_roads(tmp_path)[road](Value() if road.startswith("edit") else {"v": Value()})
    assert info.value.args == ("boom",)


@pytest.mark.parametrize("road", DUMP_ROADS)
@pytest.mark.parametrize("value", [(1, 2), {1, 2}, b"x", Value()])
def test_to_yaml_without_str_claims_nothing(tmp_path, road, value):
    # The later handler matches and declines; the earlier one is not asked.
    velmo_yaml.register_type("!early", Labelled("early", object))
    velmo_yaml.register_type("!late", handler_with(python_type=object, to_yaml=lambda o: 42))
    with pytest.raises(velmo_yaml.YamlTypeError, match="^Unsupported Python type for YAML conversion$"):
        dump_roads(tmp_path)[road](value if road.startswith("edit") else {"v": value})


@pytest.mark.parametrize("road", DUMP_ROADS)
def test_claimed_tuples_sets_and_bytes(tmp_path, road):
    velmo_yaml.register_type("!seq", handler_with(python_type=(tuple, frozenset, bytes),
                                                  to_yaml=lambda o: "n" + str(len(o))))
    cases = [((1, 2), "n2"), (frozenset({1}), "n1"), (b"abc", "n3")]
    outs = [dump_roads(tmp_path)[road](value if road.startswith("edit") else {"v": value}) for value, _ in cases]
    # The handler has no can_parse: loading its tag fails while it is registered.
    with pytest.raises(AttributeError):
        velmo_yaml.safe_load(outs[0])
    velmo_yaml.clear_type_handlers()
    for out, (_, text) in zip(outs, cases):
        assert "!seq " + text in out
        assert velmo_yaml.safe_load(out)["v"] == text


@pytest.mark.parametrize("road", DUMP_ROADS)
def test_booleans_integers_and_strings_are_not_offered_to_the_direct_dump(tmp_path, road):
    asked = []

    def to_yaml(o):
        asked.append(o)
        return "claimed"

    velmo_yaml.register_type("!any", handler_with(python_type=object, to_yaml=to_yaml))
    values = [True, False, 7]
    if np is not None:
        values += [np.True_, np.False_]
    for value in values:
        out = dump_roads(tmp_path)[road](value if road.startswith("edit") else {"v": value})
        assert velmo_yaml.safe_load(out)["v"] == value
    assert asked == []


def test_floats_may_be_claimed():
    class Money(float):
        pass

    velmo_yaml.register_type("!money", handler_with(python_type=Money, to_yaml=lambda m: f"{m:.2f} EUR"))
    assert velmo_yaml.safe_dump({"a": Money(1.5), "b": 1.5}) == "a: !money 1.50 EUR\nb: 1.5\n"


def test_no_registry_no_claim():
    with pytest.raises(velmo_yaml.YamlTypeError):
        velmo_yaml.safe_dump({"v": Point(1, 2)})
    velmo_yaml.register_type("!point", PointType())
    velmo_yaml.clear_type_handlers()
    with pytest.raises(velmo_yaml.YamlTypeError):
        velmo_yaml.safe_dump({"v": Point(1, 2)})


def test_to_yaml_may_change_the_registry():
    def to_yaml(o):
        velmo_yaml.remove_type("!a")
        velmo_yaml.register_type("!z", Labelled("z", object))
        return "a"

    velmo_yaml.register_type("!a", handler_with(python_type=Value, to_yaml=to_yaml))
    assert velmo_yaml.safe_dump([Value()]) == "- \n  !a a\n"
    assert names() == ["!z"]


# ---------------------------------------------------------------------------------------------------------------
# validate_custom_types


def test_validate_walks_values_in_order():
    handler = Labelled("i", int)
    velmo_yaml.register_type("!i", handler)
    assert velmo_yaml.validate_custom_types({"a": [1, (2, {3})], 9: "x", "b": {"c": 4.5}}) is None
    assert handler.validated == [1, 2, 3]


@pytest.mark.parametrize(
    "obj, expected",
    [
        (True, [True]),  # a bool is an int
        ([False, 1], [False, 1]),
        ({"k": {5: 6}}, [6]),
        (frozenset({7}), [7]),
        ("8", []),
        (None, []),
        ({}, []),
    ],
)
def test_validate_leaves(obj, expected):
    handler = Labelled("i", int)
    velmo_yaml.register_type("!i", handler)
    velmo_yaml.validate_custom_types(obj)
    assert handler.validated == expected


def test_containers_are_never_leaves():
    handler = Labelled("d", (dict, list, tuple))
    velmo_yaml.register_type("!d", handler)
    velmo_yaml.validate_custom_types({"a": [{}, [], ()]})
    assert handler.validated == []


def test_validate_failure_names_the_handler():
    velmo_yaml.register_type("!pos", Labelled("pos", int, valid=False))
    with pytest.raises(ValueError) as info:
        velmo_yaml.validate_custom_types({"a": [1]})
    assert type(info.value) is ValueError
    assert info.value.args == ("value failed validation for custom type '!pos'",)


def test_validate_precedence_and_first_match_decides():
    early = Labelled("early", int, valid=False)
    late = Labelled("late", int, valid=True)
    velmo_yaml.register_type("early", early)
    velmo_yaml.register_type("late", late)
    velmo_yaml.validate_custom_types([1, 2])
    assert late.validated == [1, 2] and early.validated == []
    velmo_yaml.register_type("late", Labelled("late", str))
    with pytest.raises(ValueError, match="^value failed validation for custom type 'early'$"):
        velmo_yaml.validate_custom_types([1, 2])


@pytest.mark.parametrize(
    "validate, error",
    [
        (raises_boom, Boom),
        (lambda v: 1, TypeError),
        (lambda v: None, TypeError),
    ],
)
def test_validate_errors(validate, error):
    velmo_yaml.register_type("!v", handler_with(python_type=int, validate=validate))
    with pytest.raises(error):
        velmo_yaml.validate_custom_types({"a": 1})


@pytest.mark.skipif(np is None, reason="NumPy is not installed")
def test_validate_accepts_numpy_booleans():
    velmo_yaml.register_type("!v", handler_with(python_type=int, validate=lambda v: np.bool_(v > 0)))
    assert velmo_yaml.validate_custom_types([1, 2]) is None
    with pytest.raises(ValueError, match="^value failed validation for custom type '!v'$"):
        velmo_yaml.validate_custom_types([1, -2])


def test_validate_skips_handlers_that_cannot_match():
    velmo_yaml.register_type("!ok", Labelled("ok", int, valid=False))
    for i, broken in enumerate([NoPythonType(), FailingPythonType(), Labelled("n", None), Labelled("x", 5)]):
        velmo_yaml.register_type(f"!broken{i}", broken)
    with pytest.raises(ValueError, match="'!ok'"):
        velmo_yaml.validate_custom_types([1])


def test_validate_with_empty_registry_does_not_walk():
    looped = []
    looped.append(looped)  # walking it would recurse without end
    assert velmo_yaml.validate_custom_types(looped) is None


def test_validate_of_a_value_that_contains_itself_fails_cleanly():
    velmo_yaml.register_type("!i", Labelled("i", int))
    looped = [1]
    looped.append(looped)
    with pytest.raises(RecursionError):
        velmo_yaml.validate_custom_types(looped)


def test_dict_changed_during_validation():
    data = {"a": 1, "b": 2}

    def validate(value):
        data["c" + str(value)] = 0
        return True

    velmo_yaml.register_type("!v", handler_with(python_type=int, validate=validate))
    with pytest.raises(RuntimeError, match="^dictionary changed size during iteration$"):
        velmo_yaml.validate_custom_types(data)


def test_validate_works_on_a_copy_of_the_registry():
    seen = []

    def validate(value):
        seen.append(value)
        velmo_yaml.clear_type_handlers()
        return True

    velmo_yaml.register_type("!v", handler_with(python_type=int, validate=validate))
    velmo_yaml.validate_custom_types([1, 2, 3])
    assert seen == [1, 2, 3]
    assert velmo_yaml.list_plugins() == []


# ---------------------------------------------------------------------------------------------------------------
# Re-entrancy and threads, in a child process so that a deadlock fails the test instead of hanging the run.


def run_child(code, timeout=120):
    env = dict(os.environ)
    result = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        env=env,
        capture_output=True,
        text=True,
        timeout=timeout,
    )
    assert result.returncode == 0, result.stderr
    return result.stdout


@pytest.mark.parametrize("member", ["python_type", "repr"])
def test_list_plugins_may_run_code_that_changes_the_registry(member):
    out = run_child(
        f"""
        import velmo_yaml

        class Meta(type):
            def __repr__(cls):
                velmo_yaml.register_type("!added", None)
                velmo_yaml.remove_type("!gone")
                return "T"

        class T(metaclass=Meta):
            pass

        class Handler:
            if {member!r} == "repr":
                python_type = T
            else:
                @property
                def python_type(self):
                    velmo_yaml.register_type("!added", None)
                    velmo_yaml.remove_type("!gone")
                    return int

        velmo_yaml.register_type("!gone", None)
        velmo_yaml.register_type("!h", Handler())
        print(velmo_yaml.get_plugin("!h"))
        print(velmo_yaml.list_plugins())
        """
    )
    text = "'T'" if member == "repr" else "\"<class 'int'>\""
    # get_plugin's text registers !added and removes !gone, whose place !added takes; the handler None has no
    # python_type.
    assert out.splitlines() == [f"('!h', {text})", f"[('!added', ''), ('!h', {text})]"]


def test_four_threads_register_and_load_at_once():
    out = run_child(
        """
        import sys
        import threading
        import velmo_yaml

        sys.setswitchinterval(1e-5)  # switch threads as often as possible

        class Box:
            def __init__(self, tag, v):
                self.tag, self.v = tag, v
            def __eq__(self, o):
                return (self.tag, self.v) == (o.tag, o.v)

        def handler(tag):
            class H:
                python_type = Box
                def can_parse(self, v):
                    velmo_yaml.get_plugin(tag)
                    return True
                def from_yaml(self, v):
                    return Box(tag, v)
                def to_yaml(self, b):
                    return str(b.v)
                def validate(self, b):
                    return True
            return H()

        errors = []
        barrier = threading.Barrier(4)

        def work(n):
            try:
                tag = f"!t{n}"
                barrier.wait()
                for i in range(300):
                    velmo_yaml.register_type(tag, handler(tag))
                    velmo_yaml.register_type(f"!tmp{n}", handler(f"!tmp{n}"))
                    text = f"a: {tag} {i}\\nb: [1, {tag} x]\\nc: !other 5\\n"
                    expected = {"a": Box(tag, str(i)), "b": [1, Box(tag, "x")], "c": 5}
                    assert velmo_yaml.safe_load(text) == expected, i
                    assert velmo_yaml.parse(text).to_dict() == expected, i
                    dumped = velmo_yaml.safe_dump({"k": [1, 2.5]})
                    assert dumped == "k:\\n  - 1\\n  - 2.5\\n", dumped
                    velmo_yaml.list_plugins()
                    velmo_yaml.remove_type(f"!tmp{n}")
                    if i % 50 == 49:
                        velmo_yaml.validate_custom_types({"x": [Box(tag, 1)]})
            except BaseException as e:
                errors.append(repr(e))

        threads = [threading.Thread(target=work, args=(n,)) for n in range(4)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        print(errors)
        print(sorted(name for name, _ in velmo_yaml.list_plugins()))
        """,
        timeout=300,
    )
    assert out.splitlines() == ["[]", "['!t0', '!t1', '!t2', '!t3']"]


# ---------------------------------------------------------------------------------------------------------------
# Texts that look like other types


class Ver:
    def __init__(self, text):
        self.text = text

    def __eq__(self, other):
        return isinstance(other, Ver) and other.text == self.text

    def __repr__(self):
        return f"Ver({self.text!r})"


class VerType:
    python_type = Ver

    def can_parse(self, value):
        return isinstance(value, str)

    def from_yaml(self, value):
        return Ver(value)

    def to_yaml(self, ver):
        return ver.text


def all_load_roads(tmp_path):
    """The load roads, and Markdown front matter."""
    roads = load_roads(tmp_path)
    roads["read_markdown_str"] = lambda t: velmo_yaml.read_markdown_str("---\n" + t + "---\nbody\n")[0]
    return roads


LOOKALIKE_TEXTS = ["1.10", "2", "-3", "0x1F", "1e3", ".inf", "true", "False", "yes", "~", "null", "", " padded ",
                   "a: b", "#c", "- x", "[1]", "two\nlines", "1,2"]


@pytest.mark.parametrize("road", DUMP_ROADS)
@pytest.mark.parametrize("text", LOOKALIKE_TEXTS)
def test_texts_that_look_like_other_types_round_trip(tmp_path, road, text):
    velmo_yaml.register_type("!ver", VerType())
    value = Ver(text)
    dumped = dump_roads(tmp_path)[road](value if road.startswith("edit") else {"v": value})
    assert "!ver " in dumped
    # Quoted wherever the plain text would read as something else: without its tag it is still the same str.
    assert velmo_yaml.safe_load(dumped.replace("!ver ", ""))["v"] == text
    for name, load in all_load_roads(tmp_path).items():
        assert load(dumped)["v"] == value, name


@pytest.mark.parametrize("road", list(all_load_roads(None)))
def test_handlers_read_scalars_as_written_on_every_load_road(tmp_path, road):
    velmo_yaml.register_type("!ver", VerType())
    text = "a: !ver 1.10\nb: !ver ~\nc: !ver\nd: !ver true\ne: !ver ''\nf: [!ver 2, !ver 0o7]\n"
    assert all_load_roads(tmp_path)[road](text) == {
        "a": Ver("1.10"), "b": Ver("~"), "c": Ver(""), "d": Ver("true"), "e": Ver(""), "f": [Ver("2"), Ver("0o7")],
    }


def test_a_declined_text_loads_as_it_would_untagged():
    velmo_yaml.register_type("!ver", handler_with(can_parse=lambda v: False, from_yaml=Ver))
    assert velmo_yaml.safe_load("[!ver 1.10, !ver ~, !ver true, !ver x]") == [1.1, None, True, "x"]


# ---------------------------------------------------------------------------------------------------------------
# Names


@pytest.mark.parametrize(
    "name, tag",
    [
        ("!ver", "!ver"),
        ("ver", "!ver"),
        ("!!ver", "!!ver"),
        ("!a-b.c_d", "!a-b.c_d"),
        ("!a/b:c", "!a/b:c"),
        ("!#;?@&=+$~*'()", "!#;?@&=+$~*'()"),
        ("x1", "!x1"),
    ],
)
def test_accepted_names_are_their_tags_both_ways(tmp_path, name, tag):
    velmo_yaml.register_type(name, VerType())
    for road in DUMP_ROADS:
        value = Ver("1.10")
        dumped = dump_roads(tmp_path)[road](value if road.startswith("edit") else {"v": value})
        assert tag + ' "1.10"' in dumped, road
        assert velmo_yaml.safe_load(dumped)["v"] == value, road
    assert velmo_yaml.safe_load(f"{tag} 1") == Ver("1")


@pytest.mark.parametrize(
    "name, why",
    [
        ("q w", "a blank"),
        ("!q\tw", "a blank"),
        ("é", "outside ASCII"),
        ("!点", "outside ASCII"),
        ("a,b", "','"),
        ("a{b}", "'{'"),
        ("!a}", "'}'"),
        ("[a", "'['"),
        ("!a]", "']'"),
        ("!a!b", "'!' may only start it"),
        ("!!!a", "'!' may only start it"),
        ("", "no name"),
        ("!", "no name"),
        ("!!", "no name"),
        ("a%20b", "'%'"),
        ("a\"b", "'\"'"),
        ("a<b>", "'<'"),
        ("a\nb", "control character"),
        ("a\0b", "control character"),
        ("a|b", "'|'"),
        ("a`b", "'`'"),
    ],
)
def test_names_that_do_not_read_back_are_refused(name, why):
    velmo_yaml.register_type("!kept", VerType())
    with pytest.raises(ValueError, match="cannot be written as a tag and read back as itself") as info:
        velmo_yaml.register_type(name, VerType())
    assert why in str(info.value)
    assert names() == ["!kept"]


@pytest.mark.parametrize(
    "kind, error",
    [("map", ValueError), ("Mapping", ValueError), ("", ValueError), (None, TypeError), (1, TypeError)],
)
def test_kind_must_name_one_of_three(kind, error):
    with pytest.raises(error, match="kind"):
        velmo_yaml.register_type("!p", VerType(), kind=kind)
    assert names() == []


# ---------------------------------------------------------------------------------------------------------------
# Mapping and sequence types


class MapPointType:
    """Points as {x: .., y: ..} mappings."""

    python_type = Point

    def __init__(self):
        self.offered = []

    def can_parse(self, value):
        self.offered.append(value)
        return isinstance(value, dict) and set(value) == {"x", "y"}

    def from_yaml(self, value):
        return Point(value["x"], value["y"])

    def to_yaml(self, point):
        return {"x": point.x, "y": point.y}


class Span:
    def __init__(self, *items):
        self.items = list(items)

    def __eq__(self, other):
        return isinstance(other, Span) and other.items == self.items

    def __repr__(self):
        return f"Span{tuple(self.items)}"


class SpanType:
    """Spans as sequences."""

    python_type = Span

    def can_parse(self, value):
        return isinstance(value, list)

    def from_yaml(self, value):
        return Span(*value)

    def to_yaml(self, span):
        return list(span.items)


def register_collection_types():
    velmo_yaml.register_type("!point", MapPointType(), kind="mapping")
    velmo_yaml.register_type("!span", SpanType(), kind="sequence")
    velmo_yaml.register_type("!ver", VerType())


COLLECTION_VALUES = [
    Point(1, 2),
    [Point(1, 2), Point(-3, 4)],
    {"a": Point(0, 0), "b": [Span(1, "x", None)], "c": Span()},
    Span(Point(1, 2), Span(3), Ver("1.10")),
    Point(Ver("true"), Span(Point(5, 6))),
    {"empty": Span(), "nested": {"deep": [[Point("a: b", "")]]}},
]


@pytest.mark.parametrize("road", DUMP_ROADS)
@pytest.mark.parametrize("value", COLLECTION_VALUES, ids=repr)
def test_mapping_and_sequence_types_through_every_dump_and_load_road(tmp_path, road, value):
    register_collection_types()
    dumped = dump_roads(tmp_path)[road](value if road.startswith("edit") else {"v": value})
    for name, load in all_load_roads(tmp_path).items():
        assert load(dumped)["v"] == value, (name, dumped)
    # PyYAML reads the same structure under the same tags.
    import yaml

    class Loader(yaml.SafeLoader):
        pass

    Loader.add_constructor("!point", lambda loader, node: ("point", loader.construct_mapping(node, deep=True)))
    Loader.add_constructor("!span", lambda loader, node: ("span", loader.construct_sequence(node, deep=True)))
    Loader.add_constructor("!ver", lambda loader, node: ("ver", loader.construct_scalar(node)))
    assert "v" in yaml.load(dumped, Loader=Loader)


@pytest.mark.parametrize("road", list(all_load_roads(None)))
@pytest.mark.parametrize(
    "text, expected",
    [
        ("p: !point {x: 1, y: 2}\n", {"p": Point(1, 2)}),
        ("p: !point\n  x: 1\n  y: [!span [1, 2]]\n", {"p": Point(1, [Span(1, 2)])}),
        ("- !span\n  - !point {x: a, y: b}\n- !span []\n", [Span(Point("a", "b")), Span()]),
        ("!point\nx: !ver 1.10\ny: ~\n", Point(Ver("1.10"), None)),
        # can_parse says no: the dict stays.
        ("p: !point {x: 1}\n", {"p": {"x": 1}}),
        # A scalar under a mapping type, or a mapping under a sequence type, is not offered.
        ("p: !point 1,2\nq: !span {a: 1}\nr: !ver [1]\n", {"p": "1,2", "q": {"a": 1}, "r": [1]}),
        # Through an alias and a merge.
        ("a: &p !point {x: 1, y: 2}\nb: *p\n", {"a": Point(1, 2), "b": Point(1, 2)}),
        ("base: &b {x: 1}\np: !point\n  <<: *b\n  y: 2\n", {"base": {"x": 1}, "p": Point(1, 2)}),
    ],
)
def test_tagged_collections_on_every_load_road(tmp_path, road, text, expected):
    register_collection_types()
    assert all_load_roads(tmp_path)[road](text) == expected


def test_collection_types_do_not_change_scalar_types():
    velmo_yaml.register_type("!point", PointType())
    velmo_yaml.register_type("!span", SpanType(), kind="sequence")
    assert velmo_yaml.safe_load("[!point '1,2', !point {x: 1, y: 2}, !span [1]]") == [Point(1, 2), {"x": 1, "y": 2}, Span(1)]
    assert velmo_yaml.safe_dump({"p": Point(1, 2)}) == "p:\n  !point 1,2\n"


def test_from_yaml_gets_the_filled_dict():
    handler = MapPointType()
    velmo_yaml.register_type("!point", handler, kind="mapping")
    velmo_yaml.safe_load("- !point {x: [1, {z: 2}], y: {}}\n- !point {}\n")
    assert handler.offered == [{"x": [1, {"z": 2}], "y": {}}, {}]


@pytest.mark.parametrize(
    "written",
    [lambda p: "x", lambda p: [p.x], lambda p: (p.x, p.y), lambda p: None],
)
def test_a_mapping_type_that_writes_no_dict_claims_nothing(written):
    velmo_yaml.register_type("!point", handler_with(python_type=Point, to_yaml=written), kind="mapping")
    with pytest.raises(velmo_yaml.YamlTypeError):
        velmo_yaml.safe_dump({"v": Point(1, 2)})


def test_collection_type_errors_propagate():
    velmo_yaml.register_type("!point", handler_with(can_parse=lambda v: True, from_yaml=raises_boom), kind="mapping")
    with pytest.raises(Boom):
        velmo_yaml.safe_load("a: [1, !point {x: 1}]\n")
    velmo_yaml.register_type("!point", handler_with(python_type=Point, to_yaml=raises_boom), kind="mapping")
    for dump in (velmo_yaml.safe_dump, velmo_yaml.from_dict):
        with pytest.raises(Boom):
            dump({"v": Point(1, 2)})


class Celsius(float):
    pass


def test_a_float_claimed_by_a_mapping_type_is_written_in_flow_style():
    velmo_yaml.register_type(
        "!temp",
        handler_with(python_type=Celsius, to_yaml=lambda c: {"c": float(c), "note": "a: b"},
                     can_parse=lambda v: True, from_yaml=lambda v: Celsius(v["c"])),
        kind="mapping",
    )
    for dump in (velmo_yaml.safe_dump, velmo_yaml.from_dict):
        text = dump({"t": Celsius(21.5), "l": [Celsius(-1.0)]})
        assert velmo_yaml.safe_load(text) == {"t": 21.5, "l": [-1.0]}
        assert type(velmo_yaml.safe_load(text)["t"]) is Celsius


def test_edits_keep_a_mapping_type_readable():
    register_collection_types()
    doc = velmo_yaml.parse("a: 1\nb: !point {x: 1, y: 2}\nc: [x]\n")
    assert doc["b"] == Point(1, 2)
    doc["a"] = Point(3, 4)
    doc["c"] = Span(Point(5, 6))
    assert doc.to_dict() == {"a": Point(3, 4), "b": Point(1, 2), "c": Span(Point(5, 6))}
    assert velmo_yaml.safe_load(doc.to_yaml()) == doc.to_dict()
    assert velmo_yaml.parse(doc.to_yaml()).to_dict() == doc.to_dict()


# ---------------------------------------------------------------------------------------------------------------
# Handlers that load again


@pytest.mark.parametrize("road", ["safe_load", "safe_loads", "parse", "YAML.safe_load", "read_markdown_str"])
@pytest.mark.parametrize("kind", ["scalar", "mapping"])
@pytest.mark.parametrize("stack", [None, 256 * 1024])
def test_a_handler_that_includes_itself_ends_in_recursion_error(road, kind, stack):
    out = run_child(
        f"""
        import threading
        import velmo_yaml

        text = "a: !include x\\n" if {kind!r} == "scalar" else "a: !include {{f: x}}\\n"
        loads = {{
            "safe_load": velmo_yaml.safe_load,
            "safe_loads": lambda t: velmo_yaml.safe_loads(t)[0],
            "parse": lambda t: velmo_yaml.parse(t).to_dict(),
            "YAML.safe_load": lambda t: velmo_yaml.YAML().safe_load(t),
            "read_markdown_str": lambda t: velmo_yaml.read_markdown_str("---\\n" + t + "---\\nbody\\n")[0],
        }}
        load = loads[{road!r}]

        class Include:
            python_type = None
            def can_parse(self, value):
                return True
            def from_yaml(self, value):
                return load(text)

        velmo_yaml.register_type("!include", Include(), kind={kind!r})

        def run():
            try:
                load(text)
            except RecursionError:
                print("RecursionError")
            # The stack is whole again: an ordinary load still works.
            velmo_yaml.clear_type_handlers()
            print(load(text))

        if {stack!r} is None:
            run()
        else:
            threading.stack_size({stack!r})
            thread = threading.Thread(target=run)
            thread.start()
            thread.join()
        """
    )
    assert out.splitlines()[0] == "RecursionError"
    assert out.splitlines()[1].startswith("{'a':")


@pytest.mark.parametrize("depth, outcome", [(500, "ok"), (100_000, "RecursionError")])
def test_deeply_nested_collection_types_end_in_recursion_error(depth, outcome):
    out = run_child(
        f"""
        import velmo_yaml

        velmo_yaml.register_type("!s", type("S", (), {{
            "python_type": None,
            "can_parse": lambda self, v: True,
            "from_yaml": lambda self, v: ("s", v),
        }})(), kind="sequence")
        text = "!s [" * {depth} + "1" + "]" * {depth}
        try:
            value = velmo_yaml.safe_load(text, max_depth={depth} + 1)
        except RecursionError:
            print("RecursionError")
        else:
            levels = 0
            while isinstance(value, tuple):
                value = value[1][0]
                levels += 1
            print("ok" if levels == {depth} and value == 1 else levels)
        """
    )
    assert out.strip() == outcome


def test_re_registering_changes_the_kind_in_place():
    velmo_yaml.register_type("!first", VerType())
    velmo_yaml.register_type("!point", MapPointType(), kind="mapping")
    text = "[!point {x: 1, y: 2}, !point '1,2']"
    assert velmo_yaml.safe_load(text) == [Point(1, 2), "1,2"]
    velmo_yaml.register_type("!point", PointType())
    assert names() == ["!first", "!point"]
    for load in (velmo_yaml.safe_load, velmo_yaml.safe_loads, lambda t: velmo_yaml.parse(t).to_dict()):
        value = load(text)
        assert (value[-1] if load is velmo_yaml.safe_loads else value) == [{"x": 1, "y": 2}, Point(1, 2)]
