"""Custom schemas: the definition language and its error texts, the registry, and loading with a registered
schema through every entry point that takes a schema name."""

import math
import os
import subprocess
import sys
import textwrap
import threading
import uuid

import pytest

import velmo_yaml as vy
from sanitizers import address_space_cap

ON_OFF = "extends: core\nrules:\n  - pattern: '^(on|off)$'\n    type: bool\n"


def fresh_name(prefix="s"):
    """Registrations last for the process: every test registers under names of its own."""
    return f"{prefix}-{uuid.uuid4().hex[:12]}"


def registered(definition):
    name = fresh_name()
    vy.register_schema(name, definition)
    return name


def load_scalar(name, text):
    return vy.safe_load(f"v: {text}\n", schema=name)["v"]


# (definition, plain scalar text, value it must load as)
RESOLUTION_CASES = [
    (ON_OFF, "on", True),
    (ON_OFF, "off", False),
    (ON_OFF, "123", 123),  # no rule matches: the core base decides
    (ON_OFF, "yes", "yes"),
    (ON_OFF, "onward", "onward"),
    (ON_OFF, "\u00a0on\u2003", True),  # rules see the text trimmed of Unicode white space
    ("rules: [{pattern: '^x', type: int}]", "\u00a0xyz", "\u00a0xyz"),  # a string keeps it
    ("extends: core\nrules: [{pattern: '^[0-9]+$', type: str}]", "123", "123"),
    ("extends: core\nrules: [{pattern: '^[0-9]+$', type: str}]", "1.5", 1.5),
    ("rules: [{pattern: x, type: int}]", "0x1F", 31),  # the pattern occurs in the text
    ("rules: [{pattern: x, type: int}]", "xyz", "xyz"),  # matches, but is no integer
    ("rules: [{pattern: x, type: int}]", "0x-1F", -31),
    ("rules: [{pattern: '^0b', type: int}]", "0b1010", 10),
    ("rules: [{pattern: '^0o', type: int}]", "0o17", 15),
    ("rules: [{pattern: '^-', type: int}]", "-0x1", "-0x1"),
    ("rules: [{pattern: x, type: int}]", "123", "123"),  # no rule matches and no base: a string
    ("rules: [{pattern: x, type: int}]", "true", "true"),
    ("extends:\nrules: [{pattern: x, type: int}]", "123", 123),  # a null extends is core
    ("extends:\nrules: [{pattern: x, type: int}]", "true", True),
    ("extends: JSON", "0x1F", "0x1F"),
    ("extends: JSON", "1e3", 1000.0),
    ("extends: Yaml1.1", "yes", True),
    ("extends: yaml11", "Off", False),
    ("extends: failsafe", "123", "123"),
    ("extends: nosuch", "123", "123"),
    ("rules: [{pattern: '^[yn]$', type: bool}]", "Y", "Y"),  # case counts unless the pattern says not
    ("rules: [{pattern: '(?i)^[yn]$', type: bool}]", "Y", True),
    ("rules: [{pattern: '', type: bool}]", "maybe", "maybe"),
    ("rules: [{pattern: '', type: float}]", "-Infinity", -math.inf),
    ("rules: [{pattern: '', type: float}]", "12", 12.0),
    ("rules: [{pattern: '', type: float}]", "1.", 1.0),
    ("rules: [{pattern: '', type: null}]", "anything", None),
    ("rules: [{pattern: 'é', type: null}]", "café", None),  # patterns and texts are UTF-8
    ("rules: [{pattern: '^\\p{Lu}', type: null}]", "Élan", None),
    ("rules: [{pattern: '^\\p{Lu}', type: null}]", "élan", "élan"),
    # Aliases stand for their anchored nodes.
    ("r: &r [{pattern: '^q$', type: null}]\nrules: *r", "q", None),
    ("p: &p '^q$'\nrules: [{pattern: *p, type: null}]", "q", None),
    ("e: &e JSON\nextends: *e", "0x1F", "0x1F"),
    # The first matching rule decides; later rules are not consulted.
    ("rules: [{pattern: '^1', type: str}, {pattern: '^1', type: int}]", "12", "12"),
    ("rules: [{pattern: '^9$', type: int}, {pattern: '^1', type: int}]", "12", 12),
]


@pytest.mark.parametrize("definition, text, expected", RESOLUTION_CASES)
def test_plain_scalars_resolve_by_rules_then_base(definition, text, expected):
    value = load_scalar(registered(definition), text)
    assert type(value) is type(expected) and value == expected


def test_rules_see_the_trimmed_text_and_quoted_scalars_stay_strings():
    name = registered(ON_OFF)
    assert vy.safe_load("a: 'on'\nb: \"off\"\nc: |\n  on\nd: on\n", schema=name) == {
        "a": "on", "b": "off", "c": "on\n", "d": True}


def test_a_registered_schema_can_be_extended_and_chains():
    base = registered("extends: core\nrules: [{pattern: '^0x', type: str}]")
    # extends names are lower-cased before the lookup.
    child = registered(f"extends: {base.upper()}\nrules: [{{pattern: '^_', type: null}}]")
    assert vy.safe_load("[0x10, _x, '_x', 16, true]", schema=child) == ["0x10", None, "_x", 16, True]


LANGUAGE_ERRORS = [
    ("[1, 2]", "YAML parse error: schema must be a mapping"),
    ("", "YAML parse error: schema must be a mapping"),
    ("   \n", "YAML parse error: schema must be a mapping"),
    ("rules: {}", "YAML parse error: 'rules' must be a sequence"),
    ("rules:", "YAML parse error: 'rules' must be a sequence"),
    ("rules: [x]", "YAML parse error: each rule must be a mapping with 'pattern' and 'type'"),
    ("rules: [{pattern: x}]", "YAML parse error: rule missing 'type'"),
    ("rules: [{type: int}]", "YAML parse error: rule missing 'pattern'"),
    ("rules: [{pattern: x, type: Int}]", "YAML parse error: invalid schema type 'Int'. Valid: null, bool, int, float, str"),
    ("rules: [{pattern: x, type: ~}]", "YAML parse error: invalid schema type ''. Valid: null, bool, int, float, str"),
    ("rules: [{pattern: x, type: [int]}]", "YAML parse error: expected scalar"),
    ("extends: {a: 1}", "YAML parse error: expected scalar"),
    ("validate: {}", "YAML parse error: 'validate' must be a sequence"),
    ("validate: [1]", "YAML parse error: each validate rule must be a mapping"),
    ("validate: [{path: a}]", "YAML parse error: validate rule missing one of: type, sequence_of, mapping_of, required"),
    ("validate: [{path: a, type: Int}]",
     "YAML parse error: invalid validate type 'Int'. Valid: null, bool, int, float, str"),
    ("validate: [{sequence_of: list}]",
     "YAML parse error: invalid sequence_of type 'list'. Valid: null, bool, int, float, str"),
    ("validate: [{mapping_of: }]",
     "YAML parse error: invalid mapping_of type ''. Valid: null, bool, int, float, str"),
    ("rules: []\nrules: []\n", "duplicate key: rules"),
    ("a: " + "[" * 1001 + "]" * 1001, "max depth exceeded (max=1000)"),
]


@pytest.mark.parametrize("definition, message", LANGUAGE_ERRORS)
def test_definitions_that_break_the_language_give_exact_messages(definition, message):
    name = fresh_name()
    with pytest.raises(vy.YamlParseError) as info:
        vy.register_schema(name, definition)
    assert str(info.value) == "Schema parse error: " + message
    assert name not in vy.list_schemas()  # a failed registration changes nothing


@pytest.mark.parametrize("pattern", ["(", "(a)\\1", "(?=a)", "(?<!a)b", "a{2,1}"])
def test_patterns_the_engine_refuses_carry_its_reason(pattern):
    definition = "rules: [{pattern: '%s', type: int}]" % pattern
    with pytest.raises(vy.YamlParseError) as info:
        vy.register_schema(fresh_name(), definition)
    head = "Schema parse error: YAML parse error: invalid schema pattern '%s': " % pattern
    message = str(info.value)
    assert message.startswith(head) and len(message) > len(head)


def test_a_yaml_syntax_error_in_a_definition_keeps_one_prefix():
    with pytest.raises(vy.YamlParseError) as info:
        vy.register_schema(fresh_name(), "rules: [")
    message = str(info.value)
    assert message.startswith("Schema parse error: YAML parse error: ")
    assert "YAML parse error: YAML parse error" not in message


def test_a_failed_registration_keeps_the_previous_definition():
    name = registered(ON_OFF)
    with pytest.raises(vy.YamlParseError):
        vy.register_schema(name, "rules: {}")
    assert load_scalar(name, "on") is True


def test_registering_again_replaces_the_definition():
    name = registered(ON_OFF)
    vy.register_schema(name, "extends: core")
    assert load_scalar(name, "on") == "on"


def test_the_last_document_of_a_definition_is_the_one_compiled():
    name = registered("rules: [{pattern: x, type: int}]\n---\nrules: [{pattern: '^7$', type: str}]\n")
    assert load_scalar(name, "7") == "7"
    assert load_scalar(name, "0x1F") == "0x1F"


def test_list_schemas_holds_the_built_ins_and_registered_names():
    name = registered(ON_OFF)
    names = vy.list_schemas()
    assert isinstance(names, list) and all(isinstance(n, str) for n in names)
    assert {"failsafe", "json", "core", "yaml1.1", name} <= set(names)
    assert len(names) == len(set(names))


def test_unknown_schema_names_list_the_registered_ones():
    name = registered(ON_OFF)
    with pytest.raises(vy.YamlTypeError) as info:
        vy.safe_load("a: 1", schema="no-such-schema")
    message = str(info.value)
    assert message.startswith("Unsupported schema 'no-such-schema'. Supported: core, json, failsafe, yaml1.1")
    assert f", '{name}'" in message


def test_load_schema_reads_a_file(tmp_path):
    path = tmp_path / "schema.yaml"
    path.write_text(ON_OFF, encoding="utf-8")
    name = fresh_name()
    assert vy.load_schema(name, str(path)) is None
    assert load_scalar(name, "off") is False


def test_load_schema_reports_unreadable_files(tmp_path):
    # A file that cannot be read is an OSError of the class Python gives for the failure; a text that is no
    # schema is a parse error.
    missing = str(tmp_path / "missing.yaml")
    with pytest.raises(FileNotFoundError) as info:
        vy.load_schema(fresh_name(), missing)
    assert str(info.value) == f"failed to read schema file '{missing}': No such file or directory (os error 2)"
    assert (info.value.errno, info.value.filename) == (2, missing)
    with pytest.raises(IsADirectoryError) as info:
        vy.load_schema(fresh_name(), str(tmp_path))
    assert str(info.value).startswith(f"failed to read schema file '{tmp_path}': ")
    not_utf8 = tmp_path / "latin1.yaml"
    not_utf8.write_bytes(b"name: caf\xe9\n")
    with pytest.raises(vy.YamlParseError) as info:
        vy.load_schema(fresh_name(), str(not_utf8))
    assert str(info.value) == f"failed to read schema file '{not_utf8}': stream did not contain valid UTF-8"
    bad = tmp_path / "bad.yaml"
    bad.write_text("rules: {}", encoding="utf-8")
    with pytest.raises(vy.YamlParseError) as info:
        vy.load_schema(fresh_name(), str(bad))
    assert str(info.value) == "Schema parse error: YAML parse error: 'rules' must be a sequence"


@pytest.mark.parametrize("call", [
    lambda: vy.register_schema(1, "rules: []"),
    lambda: vy.register_schema("x", b"rules: []"),
    lambda: vy.load_schema("x", None),
    lambda: vy.register_schema("x"),
])
def test_arguments_must_be_strings(call):
    with pytest.raises(TypeError):
        call()


# Every entry point that takes a schema name, on the fast (event tape) road and on the tree road (an alias
# and a merge key send a load through the tree).
ENTRY_POINTS = {
    "safe_load": lambda text, name: vy.safe_load(text, schema=name),
    "safe_loads": lambda text, name: vy.safe_loads(text, schema=name)[-1],
    "parse": lambda text, name: vy.parse(text, schema=name).to_dict(),
    "parse_all_docs": lambda text, name: vy.parse_all_docs(text, schema=name)[-1].to_dict(),
    "YAML.safe_load": lambda text, name: vy.YAML(typ="safe", schema=name).safe_load(text),
    "YAML.safe_loads": lambda text, name: vy.YAML(schema=name).safe_loads(text)[-1],
    "YAML.parse": lambda text, name: vy.YAML(schema=name).parse(text).to_dict(),
    "YAML.parse_all_docs": lambda text, name: vy.YAML(schema=name).parse_all_docs(text)[-1].to_dict(),
    "reparse": lambda text, name: _reparsed(text, name),
}


def _reparsed(text, name):
    doc = vy.parse(text)
    doc.reparse(schema=name)
    return doc.to_dict()


TEXTS = {
    "plain": ("a: on\nb: [off, 7, x]\n", {"a": True, "b": [False, 7, "x"]}),
    "alias": ("a: &v on\nb: [*v, off]\n", {"a": True, "b": [True, False]}),
    "merge": ("base: &b {k: off}\nm:\n  <<: *b\n  j: on\n", {"base": {"k": False}, "m": {"k": False, "j": True}}),
}


@pytest.mark.parametrize("entry", sorted(ENTRY_POINTS))
@pytest.mark.parametrize("shape", sorted(TEXTS))
def test_every_entry_point_loads_with_a_registered_schema(entry, shape):
    name = registered(ON_OFF)
    text, expected = TEXTS[shape]
    assert ENTRY_POINTS[entry](text, name) == expected


def test_file_entry_points_use_the_registered_schema(tmp_path):
    name = registered(ON_OFF)
    path = tmp_path / "data.yaml"
    path.write_text("a: on\n", encoding="utf-8")
    assert vy.parse_file(str(path), schema=name).to_dict() == {"a": True}
    assert vy.YAML(schema=name).parse_file(str(path)).to_dict() == {"a": True}


def test_schema_names_are_looked_up_in_lower_case():
    name = registered(ON_OFF)
    assert vy.safe_load("a: on", schema=name.upper()) == {"a": True}
    # Registration keeps a name as written: one with capitals is listed, and selected by its own spelling, also
    # through extends, but no other spelling finds it.
    mixed = "Mixed-" + fresh_name()
    vy.register_schema(mixed, ON_OFF)
    assert mixed in vy.list_schemas()
    assert vy.safe_load("a: on", schema=mixed) == {"a": True}
    assert vy.YAML(schema=mixed).safe_load("a: on") == {"a": True}
    child = registered(f"extends: {mixed}\n")
    assert vy.safe_load("a: on", schema=child) == {"a": True}
    with pytest.raises(vy.YamlTypeError):
        vy.safe_load("a: on", schema=mixed.upper())


# (how the name is registered, how a definition registered under it names it in `extends`)
SELF_EXTENDS = [
    ("self-{}", "self-{}"),
    ("self-{}", "SELF-{}"),  # lower-cased first, which is the name being registered
    ("Self-{}", "Self-{}"),  # a name with capitals is selected by its own spelling
]


@pytest.mark.parametrize("name, extends", SELF_EXTENDS)
def test_a_definition_cannot_extend_its_own_name(name, extends):
    tail = uuid.uuid4().hex[:12]
    name, extends = name.format(tail), extends.format(tail)
    vy.register_schema(name, ON_OFF)
    with pytest.raises(vy.YamlParseError) as info:
        vy.register_schema(name, f"extends: {extends}\nrules: [{{pattern: '^x$', type: null}}]\n")
    assert str(info.value) == (f"Schema parse error: YAML parse error: schema '{name}' cannot extend itself; "
                               "register the extended version under another name")
    assert vy.safe_load("[on, x]", schema=name) == [True, "x"]  # the previous version stays


@pytest.mark.parametrize("name", ["core", "json"])
def test_a_built_in_name_may_be_extended_under_that_name(name):
    # The base is the built-in schema, not an earlier registration: no chain of versions forms.
    out = run_python(f"""
        import velmo_yaml as vy
        vy.register_schema("{name}", "extends: {name}\\nrules: [{{pattern: '^x$', type: null}}]")
        vy.register_schema("{name}", "extends: {name}\\nrules: [{{pattern: '^y$', type: null}}]")
        print("ok")
    """)
    assert out.returncode == 0, out.stderr


def test_a_long_chain_of_schemas_extending_each_other_is_freed_on_a_small_stack():
    # Two names extending each other in turn make every new version hold the one before: 20,000 links, freed
    # at once on a 256 KiB thread stack when both names are registered afresh.
    out = run_python("""
        import threading
        import velmo_yaml as vy
        def run():
            for _ in range(10_000):
                vy.register_schema("a", "extends: b")
                vy.register_schema("b", "extends: a\\nrules: [{pattern: '^z$', type: null}]")
            assert vy.safe_load("z", schema="a") is None
            vy.register_schema("a", "extends: core")
            vy.register_schema("b", "extends: core")
            print("freed")
        threading.stack_size(256 * 1024)
        t = threading.Thread(target=run)
        t.start()
        t.join()
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "freed\n"


def test_tag_handlers_do_not_bypass_the_custom_schema():
    name = registered(ON_OFF)
    vy.register_tag("!up", lambda s: s.upper())
    try:
        assert vy.safe_load("a: on\nb: !up x\n", schema=name) == {"a": True, "b": "X"}
    finally:
        vy.remove_tag("!up")


def test_nested_repetition_patterns_finish():
    # Exponential for a backtracking engine; RE2 answers in linear time.
    name = registered("extends: core\nrules: [{pattern: '(a+)+$', type: null}]")
    text = "a" * 10000 + "b"
    assert vy.safe_load(f"v: {text}\n", schema=name) == {"v": text}
    assert vy.safe_load(f"v: b{'a' * 10000}\n", schema=name) == {"v": None}


def run_python(code):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    script = address_space_cap(2 << 30) + textwrap.dedent(code)
    return subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=120)


def test_registering_under_a_built_in_name_does_not_change_the_built_in():
    # In a process of its own: the registry cannot be restored.
    out = run_python("""
        import velmo_yaml as vy
        vy.register_schema("core", "rules: [{pattern: '', type: str}]")
        assert sorted(vy.list_schemas()).count("core") == 1
        assert vy.YAML(schema="core").safe_load("a: 1") == {"a": 1}
        assert vy.safe_load("a: 1", schema="core") == {"a": 1}
        print("ok")
    """)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "ok\n"


def test_four_threads_register_list_and_load_at_once():
    errors = []
    barrier = threading.Barrier(4)

    def work(index):
        try:
            barrier.wait()
            for round_ in range(60):
                name = f"thread-{index}-{round_}-{uuid.uuid4().hex[:6]}"
                word = f"w{index}x{round_}"
                vy.register_schema(name, f"extends: core\nrules: [{{pattern: '^{word}$', type: null}}]\n")
                names = vy.list_schemas()
                if name not in names or "core" not in names:
                    errors.append(("missing", name))
                got = vy.safe_load(f"a: {word}\nb: 5\nc: 0x{round_:x}\n", schema=name)
                if got != {"a": None, "b": 5, "c": round_}:
                    errors.append(("load", name, got))
                got = vy.parse(f"- {word}\n- '5'\n", schema=name).to_dict()
                if got != [None, "5"]:
                    errors.append(("parse", name, got))
        except Exception as exc:  # collected: an exception on a thread would otherwise be lost
            errors.append(("raised", repr(exc)))

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []


SEARCH_PATTERNS = ["^ab", "ab$", "b", "^a.c$", "[0-9]{3}", "^(x|y)+z", "c|^q", "^$", "\\d\\.\\d"]
SEARCH_TEXTS = ["ab", "xab", "abx", "abc", "a-c", "12", "a123b", "xyz", "xxz", "qa", "ac", "1.5", "b"]


@pytest.mark.parametrize("pattern", SEARCH_PATTERNS)
def test_rules_search_the_text_as_python_re_does(pattern):
    # For patterns both engines read alike, a rule matches exactly when re.search finds the pattern.
    import re

    name = registered("rules: [{pattern: '%s', type: null}]" % pattern)
    texts = SEARCH_TEXTS
    loaded = vy.safe_load("[" + ", ".join(texts) + "]", schema=name)
    expected = [None if re.search(pattern, t) else t for t in texts]
    assert loaded == expected
