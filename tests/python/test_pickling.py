"""Everything the module hands out crosses process boundaries (pickle, copy) as what it is, or is refused clearly."""

import copy
import io
import pickle

import pytest

import velmo_yaml as vy

PROTOCOLS = range(pickle.HIGHEST_PROTOCOL + 1)

HEX_SCHEMA = "extends: core\nrules:\n  - {pattern: '^0x[0-9a-f]+$', type: int}\n"


def round_trip(obj, protocol=pickle.HIGHEST_PROTOCOL):
    return pickle.loads(pickle.dumps(obj, protocol=protocol))


# --- documents


def edited(doc):
    doc.set(["spec", "replicas"], 3)
    doc.set_comment(["spec", "replicas"], "scaled")
    return doc


def in_transaction(doc):
    with doc:
        doc["extra"] = [1, 2]
        return round_trip(doc), doc


DOCUMENTS = {
    "plain": lambda: vy.parse("a: 1  # one\nb: [x, y]\n"),
    "merges kept": lambda: vy.parse("base: &b {x: 1}\nuse:\n  <<: *b\n  y: 2\n", resolve_merges=False),
    "merges resolved": lambda: vy.parse("base: &b {x: 1}\nuse:\n  <<: *b\n  y: 2\n"),
    "yaml1.1 schema": lambda: vy.parse("on: yes\nmode: 0755\n", schema="yaml1.1"),
    "failsafe schema": lambda: vy.parse("n: 12\nt: true\n", schema="failsafe"),
    "duplicate keys allowed": lambda: vy.parse("a: 1\na: 2\n", allow_duplicate_keys=True),
    "depth limit": lambda: vy.parse("a: {b: [1]}\n", max_depth=3),
    "YAML safe": lambda: vy.YAML(typ="safe", schema="json").parse("base: &b {x: 1}\nuse: {<<: *b}\n"),
    "edits pending": lambda: edited(vy.parse("# deployment\nspec:\n  replicas: 1\n  image: app\n")),
    "second of a stream": lambda: vy.parse_all_docs("a: 1\n---\nb: [2]\n---\nc: 3\n")[1],
    "edited in a stream": lambda: edited(vy.parse_all_docs("x: 0\n---\nspec:\n  replicas: 1\n")[1]),
    "scalar root": lambda: vy.parse("just text\n"),
    "empty": lambda: vy.parse(""),
}


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("make", DOCUMENTS.values(), ids=DOCUMENTS.keys())
def test_a_document_pickles_to_an_equal_document(make, protocol):
    doc = make()
    revision = doc._revision()
    again = round_trip(doc, protocol)
    assert type(again) is vy.YamlDocument and again is not doc
    # Its text with the edits flushed in, its schema and load options, its values.
    assert again.source() == doc.source()
    assert again._state() == doc._state()
    assert again.to_dict() == doc.to_dict()
    assert again.to_yaml() == doc.to_yaml()
    # Pickling flushed the edits but made none.
    assert doc._revision() == revision


@pytest.mark.parametrize("duplicate", [copy.copy, copy.deepcopy])
def test_a_copied_document_is_equal_and_apart(duplicate):
    doc = vy.parse("a: 1  # one\nb: 2\n")
    other = duplicate(doc)
    other["a"] = 5
    assert doc.source() == "a: 1  # one\nb: 2\n"
    assert other.source() == "a: 5  # one\nb: 2\n"


def test_a_document_pickles_with_its_custom_schema_by_name():
    vy.register_schema("pickle-hex", HEX_SCHEMA)
    doc = vy.parse("mask: 0xff\n", schema="pickle-hex")
    again = round_trip(doc)
    assert again.to_dict() == {"mask": 255}
    assert again._state()[0] == "pickle-hex"


def test_a_document_whose_schema_name_was_taken_over_is_refused():
    vy.register_schema("pickle-moved", HEX_SCHEMA)
    doc = vy.parse("mask: 0xff\n", schema="pickle-moved")
    # The name now chooses another schema: read there, the text would give other values.
    vy.register_schema("pickle-moved", "extends: core\n")
    with pytest.raises(TypeError, match="no longer registered"):
        pickle.dumps(doc)
    assert doc.to_dict() == {"mask": 255}


def test_a_pickled_file_document_saves_to_its_file(tmp_path):
    path = tmp_path / "app.yaml"
    path.write_text("replicas: 1  # keep\n")
    again = round_trip(vy.parse_file(str(path)))
    again["replicas"] = 2
    again.save()
    assert path.read_text() == "replicas: 2  # keep\n"


def test_the_documents_of_a_pickled_stream_keep_the_whole_stream():
    docs = vy.parse_all_docs("a: 1\n---\nb: 2\n")
    docs[1]["b"] = 3
    first, second = round_trip(docs)
    assert first.source() == second.source() == "a: 1\n---\nb: 3\n"
    assert (first.to_dict(), second.to_dict()) == ({"a": 1}, {"b": 3})
    # Each unpickled document is an editable document of its stream.
    second["b"] = 4
    assert second.source() == "a: 1\n---\nb: 4\n"


def test_a_document_pickled_inside_a_transaction_carries_its_state_then():
    doc = vy.parse("a: 1\n")
    again, doc = in_transaction(doc)
    assert again.source() == doc.source() == "a: 1\nextra:\n  - 1\n  - 2\n"
    # The copy is its own document: no transaction of the original's is open on it.
    again["a"] = 2
    assert again.to_dict() == {"a": 2, "extra": [1, 2]}


# --- the other classes


def yaml_instance_equal(a, b):
    """Two YAML instances behave alike: merges, duplicate keys, depth and schema."""
    probes = ["base: &b {x: 1}\nuse: {<<: *b}\n", "a: 1\na: 2\n", "[[[[1]]]]\n", "n: 0x1f\n"]
    for text in probes:
        outcomes = []
        for instance in (a, b):
            try:
                outcomes.append(("ok", instance.parse(text).to_dict(), instance.safe_load(text)))
            except Exception as exc:
                outcomes.append((type(exc), str(exc)))
        assert outcomes[0] == outcomes[1], text
    return True


@pytest.mark.parametrize("options", [
    {}, {"typ": "safe", "schema": "json"}, {"typ": "full", "max_depth": 3, "allow_duplicate_keys": True},
    {"schema": "yaml1.1"},
])
def test_a_yaml_instance_pickles_with_its_options(options):
    yaml = vy.YAML(**options)
    again = round_trip(yaml)
    assert type(again) is vy.YAML
    assert yaml_instance_equal(yaml, again)
    assert yaml_instance_equal(vy.YAML(**options), copy.deepcopy(yaml))


def live_mapping():
    return vy.parse("a: {b: 1}\n")["a"]


def live_list():
    return vy.parse("a: [1, {b: 2}]\n")["a"]


# Every class the module exposes, with what pickling gives: an equal object or a clear refusal.
CLASSES = {
    "YAML": (lambda: vy.YAML(typ="safe"), "equal"),
    "YamlDocument": (lambda: vy.parse("a: 1\n"), "equal"),
    "YamlMapping": (live_mapping, {"b": 1}),
    "YamlList": (live_list, [1, {"b": 2}]),
    # Iterators over a text or file being read: the position in the input does not travel.
    "StreamIterator": (lambda: vy.parse_stream("a: 1\n"), TypeError),
    "YamlStream": (lambda: vy.YAML().load_stream(io.StringIO("a: 1\n")), TypeError),
    # The event type describes plain dicts, which travel as themselves.
    "YamlEvent": (lambda: next(iter(vy.parse_stream("a: 1\n"))), "plain"),
}


def test_the_class_table_covers_every_class():
    exposed = {name for name in dir(vy) if isinstance(getattr(vy, name), type)
               and not issubclass(getattr(vy, name), BaseException)}
    assert exposed | {"YamlStream"} == set(CLASSES)


@pytest.mark.parametrize("name", CLASSES)
def test_every_class_pickles_or_refuses(name):
    make, expected = CLASSES[name]
    obj = make()
    if expected is TypeError:
        with pytest.raises(TypeError, match="cannot pickle"):
            pickle.dumps(obj)
        return
    again = round_trip(obj)
    if expected == "plain":
        assert type(obj) is dict and round_trip(obj) == obj
        return
    if expected == "equal":
        assert type(again) is type(obj)
        if isinstance(obj, vy.YamlDocument):
            assert again.source() == obj.source()
        else:
            assert yaml_instance_equal(again, obj)
    else:
        # A live container travels as its plain data: bound to no document.
        assert type(again) is type(expected) and again == expected


# --- exceptions


def raised(call):
    with pytest.raises(Exception) as info:
        call()
    return info.value


def stale_container():
    doc = vy.parse("a: {b: 1}\nc: 2\n")
    live = doc["a"]
    del doc["a"]
    return raised(lambda: live.__setitem__("b", 2))


def failing_tag_handler():
    def handler(text):
        raise ValueError("no " + text)
    vy.register_tag("!pickle-fail", handler)
    try:
        return raised(lambda: vy.parse("a: !pickle-fail x\n"))
    finally:
        vy.remove_tag("!pickle-fail")


def serialize_error():
    # Two keys that would be written alike.
    return raised(lambda: vy.safe_dump({1: "a", "1": "b"}))


# Every exception class, raised by the module where it raises it, and made by hand (as users raise YamlTagSkip and
# YamlPathError); each must come back of its class with its message and attributes.
EXCEPTIONS = {
    "YamlParseError": lambda: raised(lambda: vy.safe_load("a: [1,\n")),
    "YamlParseError in a stream": lambda: raised(lambda: vy.parse_all_docs("a: 1\n---\nb: [\n")),
    "YamlDuplicateKeyError": lambda: raised(lambda: vy.safe_load("k: 1\nk: 2\n")),
    "YamlMaxDepthError": lambda: raised(lambda: vy.safe_load("[[[1]]]", max_depth=2)),
    "YamlTypeError": lambda: raised(lambda: vy.safe_load(5)),
    "YamlEditError": lambda: raised(lambda: vy.parse("a: 1\n").set(["a", "b"], 2)),
    "YamlValidateError": lambda: raised(lambda: vy.validate_against_schema(
        "n: x\n", "validate:\n  - {path: $.n, type: int}\n")),
    "YamlSerializeError": serialize_error,
    "YamlTagError": failing_tag_handler,
    "YamlTagSkip": lambda: vy.YamlTagSkip("declined"),
    "YamlPathError": lambda: vy.YamlPathError("no such path"),
    "YamlStaleContainerError": stale_container,
    "with place set by hand": lambda: _with_place(vy.YamlEditError("detail text")),
}


def _with_place(exc):
    exc.line, exc.column, exc.offset, exc.document, exc.detail = 3, 4, 17, 1, "why"
    return exc


def test_the_exception_table_covers_every_exception_class():
    exposed = {name for name in dir(vy) if isinstance(getattr(vy, name), type)
               and issubclass(getattr(vy, name), BaseException)}
    made = {type(make()).__name__ for make in EXCEPTIONS.values()}
    assert exposed <= made, exposed - made


@pytest.mark.parametrize("protocol", PROTOCOLS)
@pytest.mark.parametrize("make", EXCEPTIONS.values(), ids=EXCEPTIONS.keys())
def test_every_exception_pickles_with_its_message_and_attributes(make, protocol):
    exc = make()
    assert type(exc).__module__ == "velmo_yaml"
    again = round_trip(exc, protocol)
    assert type(again) is type(exc)
    assert again.args == exc.args and str(again) == str(exc)
    assert vars(again) == vars(exc)
    for name in ("line", "column", "offset", "document"):
        assert getattr(again, name) == getattr(exc, name)


def test_raised_exceptions_name_their_place():
    # What the table pickles is worth pickling: the module's errors carry their place as attributes.
    exc = EXCEPTIONS["YamlParseError"]()
    assert (exc.line, exc.column) == (2, 1)
    exc = EXCEPTIONS["YamlParseError in a stream"]()
    assert exc.document == 1
