"""Structural validation against a schema's `validate` rules, and YamlDocument.validate with jsonschema."""

import json
import subprocess
import sys
import types

import pytest

import velmo_yaml as vy


def definition(*rules, extends="core"):
    """A schema definition text with the given `validate` items (flow mappings), extending `extends` if set."""
    head = f"extends: {extends}\n" if extends is not None else ""
    return head + "validate:\n" + "".join(f"  - {r}\n" for r in rules)


def violations(data, schema_yaml):
    """The YamlValidateError text, or None when the data conforms."""
    try:
        vy.validate_against_schema(data, schema_yaml)
    except vy.YamlValidateError as e:
        assert len(e.args) == 1
        return e.args[0]
    return None


CORE = "core"
PATTERN_RULE = "rules:\n  - {pattern: '^0x', type: int}\n"

CASES = [
    # name, rules, data, expected message (None: conforms), extends
    ("int conforms", ["{path: $.port, type: int}"], "port: 80", None, CORE),
    ("int violated", ["{path: $.port, type: int}"], "port: abc", '1:7: expected int but got Str("abc")', CORE),
    ("no base: everything is a string", ["{path: $.port, type: int}"], "port: 80",
     '1:7: expected int but got Str("80")', None),
    ("required path missing", ["{path: $.name, required: true}"], "other: 1",
     "$.name: required path is missing", CORE),
    ("required value empty", ["{path: $.name, required: true}"], "name:",
     "$.name: required value is null or missing", CORE),
    ("required value empty, no base", ["{path: $.name, required: true}"], "name:",
     "$.name: required value is null or missing", None),
    ("required value null", ["{path: $.name, required: true}"], "name: null",
     "$.name: required value is null or missing", CORE),
    ("required and typed, null reported once", ["{path: $.name, required: true, type: int}"], "name: ~",
     "$.name: required value is null or missing", CORE),
    ("quoted empty text is a value", ["{path: $.name, required: true}"], "name: ''", None, CORE),
    ("required: no is not required", ["{path: $.name, required: no, type: int}"], "other: 1", None, CORE),
    ("star: the items, not the sequence", ["{path: '$.items[*]', type: int}"], "items:\n  - 1\n  - x\n  - 3\n",
     '3:5: expected int but got Str("x")', CORE),
    ("star: nested keys", ["{path: '$.items[*].port', type: int}"],
     "items:\n- port: 1\n- port: p\n- other: 2\n", '3:9: expected int but got Str("p")', CORE),
    # Path patterns go segment by segment: "[*]" is one sequence item, ".*" one mapping entry.
    ("star: not a longer key", ["{path: '$.ports[*]', type: int}"], "ports: [80]\nports_note: [http]\n", None, CORE),
    ("star: not an entry", ["{path: '$.items[*]', type: int}"], "items: {a: x}", None, CORE),
    ("star: not deeper nodes", ["{path: '$.items[*]', type: int}"], "items:\n- [x]\n- {a: y}\n- 1\n", None, CORE),
    ("two stars", ["{path: '$.a[*][*]', type: int}"], "a: [[1, x]]",
     '1:9: expected int but got Str("x")', CORE),
    ("two stars: not the outer items", ["{path: '$.a[*][*]', type: int}"], "a: [x, [1]]", None, CORE),
    ("entry star", ["{path: '$.env.*', type: str}"], "env: {A: x, B: 1}\nother: 2\n",
     "1:16: expected str but got Int(1)", CORE),
    ("entry star: not items, not deeper", ["{path: '$.env.*', type: str}"], "env: [1, {a: {b: 2}}]", None, CORE),
    ("entry star: a key holding a dot is one entry", ["{path: '$.*', type: int}"], "a.b: x\n",
     '1:6: expected int but got Str("x")', CORE),
    ("entry star then more", ["{path: '$.*.port', type: int}"], "web: {port: x}\ndb: {ports: y}\n",
     '1:13: expected int but got Str("x")', CORE),
    ("star then entry star", ["{path: '$[*].*', type: int}"], "- {a: 1, b: x}\n- [y]\n",
     '1:13: expected int but got Str("x")', CORE),
    ("sequence_of", ["{path: $.items, sequence_of: int}"], "items: [1, x, 2.5, [y], 3]",
     '1:12: expected sequence element int but got Str("x"); '
     "1:15: expected sequence element int but got Float(2.5)", CORE),
    ("sequence_of on a mapping", ["{path: $.items, sequence_of: int}"], "items: {a: x}", None, CORE),
    ("mapping_of", ["{path: $.env, mapping_of: str}"], "env:\n  A: 1\n  B: x\n  C: [2]\n",
     "2:6: expected mapping value str but got Int(1)", CORE),
    ("mapping_of on a sequence", ["{path: $.env, mapping_of: str}"], "env: [1]", None, CORE),
    ("a rule without path meets every node", ["{type: str}"], "a: 1\nb: [x, true, {c: ~}]\n",
     "1:4: expected str but got Int(1); 2:8: expected str but got Bool(true); "
     "2:18: expected str but got Null", CORE),
    ("quoted scalars resolve like plain ones", ["{path: $.a, type: int}", "{path: $.b, type: bool}"],
     "a: \"5\"\nb: 'true'\n", None, CORE),
    ("required paths come first", ["{path: $.a, type: int}", "{path: $.b, required: true}"], "a: x",
     '$.b: required path is missing; 1:4: expected int but got Str("x")', CORE),
    ("a node starting a line", ["{path: $, sequence_of: int}"], "[1,\n2,\nx]",
     '3:1: expected sequence element int but got Str("x")', CORE),
    ("CR LF line ends", ["{path: $.b, type: int}"], "a: 1\r\nb: x\r\n", '2:4: expected int but got Str("x")', CORE),
    # "éé" is 4 bytes: the value starts at byte column 7, character column 5.
    ("columns count bytes", ["{path: $.\u00e9\u00e9, type: int}"], "\u00e9\u00e9: x",
     '1:7: expected int but got Str("x")', CORE),
    ("negative indices count from the end", ["{path: '$.xs[-1]', required: true}",
                                             "{path: '$.xs[-3]', required: true}"],
     "xs: [1, 2]", "$.xs[-3]: required path is missing", CORE),
    ("the path through a scalar is missing", ["{path: $.a.b, required: true}"], "a: 1",
     "$.a.b: required path is missing", CORE),
    ("keys are not escaped", ["{path: $.a.b, type: int}"], "a.b: x", '1:6: expected int but got Str("x")', CORE),
    # Every document is checked; with several, each violation names its document.
    ("the first document", ["{path: $.port, type: int}"], "port: abc\n---\nport: 80\n",
     'document 1, 1:7: expected int but got Str("abc")', CORE),
    ("positions count from the start of the text", ["{path: $.port, type: int}"], "port: 80\n---\nport: x\n",
     'document 2, 3:7: expected int but got Str("x")', CORE),
    ("required in every document", ["{path: $.name, required: true}"], "name: a\n---\nother: 1\n--- {name: ~}\n",
     "document 2, $.name: required path is missing; document 3, $.name: required value is null or missing", CORE),
    ("every document conforms", ["{path: $.port, type: int}"], "port: 1\n---\nport: 2\n...\n", None, CORE),
    # An alias is checked as the node it names (as a load gives it); the position is the named node's.
    ("alias to a string", ["{path: $.port, type: int}"], "b: &b abc\nport: *b\n",
     '1:7: expected int but got Str("abc")', CORE),
    ("alias to an int", ["{path: $.port, type: int}"], "b: &b 80\nport: *b\n", None, CORE),
    ("alias to null", ["{path: $.name, required: true}"], "n: &n ~\nname: *n\n",
     "$.name: required value is null or missing", CORE),
    ("alias to a sequence", ["{path: '$.ports[*]', type: int}"], "l: &l [1, x]\nports: *l\n",
     '1:11: expected int but got Str("x")', CORE),
    ("alias items", ["{path: $.items, sequence_of: int}"], "x: &x abc\nitems: [1, *x]\n",
     '1:7: expected sequence element int but got Str("abc")', CORE),
    ("required path through an alias", ["{path: $.use.port, required: true}"], "b: &b {port: 1}\nuse: *b\n",
     None, CORE),
    # A quoted or tagged empty (or null-looking) text is a string, as `required` takes it for a value.
    ("quoted empty is a string", ["{path: $.name, type: str}"], 'name: ""', None, CORE),
    ("quoted texts that read as null are strings", ["{type: str}"], "a: ''\nb: 'null'\nc: \"~\"\nd: !!str\n",
     None, CORE),
    ("plain empty is still null", ["{path: $.name, type: str}"], "name: ~", "1:7: expected str but got Null", CORE),
    ("quoted empty items", ["{path: $.xs, sequence_of: str}"], "xs: ['', \"\", ~]",
     "1:14: expected sequence element str but got Null", CORE),
    # Merged copies have no place in the text, so the violation is named by its path.
    ("merged entries are checked", ["{path: $.use.port, type: int}"], "base: &b {port: x}\nuse:\n  <<: *b\n",
     '$.use.port: expected int but got Str("x")', CORE),
]


@pytest.mark.parametrize("name, rules, data, expected, extends", CASES, ids=[c[0] for c in CASES])
def test_rules(name, rules, data, expected, extends):
    assert violations(data, definition(*rules, extends=extends)) == expected


def test_pattern_rules_decide_types():
    # No base: only the pattern rule reads anything but strings.
    schema = PATTERN_RULE + definition("{path: $.a, type: int}", "{path: $.b, type: int}", extends=None)
    assert violations("a: 0x1F\nb: 12\n", schema) == '2:4: expected int but got Str("12")'


@pytest.mark.parametrize("text, shown", [
    ("false", "Bool(false)"),
    ("-12", "Int(-12)"),
    ("0o17", "Int(15)"),
    ("3.0", "Float(3.0)"),
    ("2.50", "Float(2.5)"),
    ("0.0001", "Float(0.0001)"),
    ("0.00001", "Float(1e-5)"),
    ("1.5e-7", "Float(1.5e-7)"),
    ("1e15", "Float(1000000000000000.0)"),
    ("1e16", "Float(1e16)"),
    ("-2.5e20", "Float(-2.5e20)"),
    ("0.1e1", "Float(1.0)"),
    ("-0.0", "Float(-0.0)"),
    (".nan", "Float(NaN)"),
    (".inf", "Float(inf)"),
    ("-.Inf", "Float(-inf)"),
    ("~", "Null"),
    ('"say \\"hi\\" \\\\ now"', 'Str("say \\"hi\\" \\\\ now")'),
    ('"tab\\there\\nline\\x01"', 'Str("tab\\there\\nline\\u{1}")'),
    ("'caf\u00e9'", 'Str("caf\u00e9")'),
])
def test_results_as_messages_show_them(text, shown):
    # Every value fails `type: bool` except the boolean, which fails `type: str`.
    wanted = "str" if shown.startswith("Bool") else "bool"
    schema = definition(f"{{path: $.v, type: {wanted}}}")
    assert violations(f"v: {text}", schema) == f"1:4: expected {wanted} but got {shown}"


@pytest.mark.parametrize("name", ["int", "integer", "float", "double", "bool", "boolean", "str", "string", "null"])
def test_type_names_in_messages(name):
    canonical = {"integer": "int", "double": "float", "boolean": "bool", "string": "str"}.get(name, name)
    # A value of another type for each.
    data, shown = ("v: 1", "Int(1)") if canonical == "str" else ("v: x", 'Str("x")')
    # Quoted: a plain null would be a null value, not the name.
    assert violations(data, definition(f"{{path: $.v, type: '{name}'}}")) == (
        f"1:4: expected {canonical} but got {shown}")


def test_alias_expansion_is_bounded():
    # A billion aliased items: the walk stops following aliases past a budget and reports that.
    text = "a0: &a0 [" + ", ".join(["x"] * 10) + "]\n"
    for i in range(1, 9):
        text += f"a{i}: &a{i} [" + ", ".join([f"*a{i - 1}"] * 10) + "]\n"
    message = violations(text, definition("{type: str}"))
    assert message.endswith(": aliases expand beyond what validation follows")
    assert ";" not in message


def test_violations_of_several_documents_place_the_first():
    with pytest.raises(vy.YamlValidateError) as info:
        vy.validate_against_schema("port: 1\n---\nport: x\n", definition("{path: $.port, type: int}"))
    assert (info.value.line, info.value.column) == (3, 7)


def test_conforming_document_returns_none():
    assert vy.validate_against_schema("port: 80\nname: web\n", definition(
        "{path: $.port, type: int, required: true}", "{path: $.name, type: str}")) is None


def test_no_validate_section_accepts_anything():
    assert vy.validate_against_schema("a: [1, {b: c}]", "extends: core\n") is None


@pytest.mark.parametrize("data, schema_yaml, expected", [
    ("a: [", "rules: []", "failed to parse data: YAML parse error: "),
    # The data is read before the definition is compiled.
    ("a: [", "[1, 2]", "failed to parse data: YAML parse error: "),
    ("a: 1", "[1, 2]", "Schema parse error: YAML parse error: schema must be a mapping"),
    ("a: 1", "validate: {}", "Schema parse error: YAML parse error: 'validate' must be a sequence"),
    ("a: 1", "validate:\n  - {path: a}\n",
     "Schema parse error: YAML parse error: validate rule missing one of: type, sequence_of, mapping_of, required"),
])
def test_parse_failures(data, schema_yaml, expected):
    with pytest.raises(vy.YamlParseError) as info:
        vy.validate_against_schema(data, schema_yaml)
    assert str(info.value).startswith(expected)
    if not expected.endswith(": "):
        assert str(info.value) == expected


@pytest.mark.parametrize("data, expected", [
    ("a: 1\na: 2\n", "failed to parse data: duplicate key: a"),
    ("a: 1\n'a': 2\n", "failed to parse data: duplicate key: a"),
    ("a: 1\na: 2\n---\nb: 1\n", "failed to parse data: duplicate key: a"),
    ("[" * 1001 + "]" * 1001, "failed to parse data: max depth exceeded (max=1000)"),
])
def test_data_load_limits(data, expected):
    with pytest.raises(vy.YamlParseError) as info:
        vy.validate_against_schema(data, definition("{type: int}"))
    assert str(info.value) == expected


def test_depth_limit_admits_1000_levels():
    assert vy.validate_against_schema("[" * 1000 + "]" * 1000, definition("{type: int}")) is None


@pytest.mark.parametrize("call", [
    lambda: vy.validate_against_schema(b"a: 1", "extends: core"),
    lambda: vy.validate_against_schema("a: 1", None),
    lambda: vy.validate_against_registered_schema("a: 1", 5),
])
def test_arguments_must_be_str(call):
    with pytest.raises(TypeError):
        call()


@pytest.mark.parametrize("function, parameters", [
    (vy.validate_against_schema, ["data", "schema_yaml"]),
    (vy.validate_against_registered_schema, ["data", "name"]),
    (vy.YamlDocument.validate, ["self", "schema"]),
])
def test_signatures(function, parameters):
    import inspect
    assert list(inspect.signature(function).parameters) == parameters


def test_arguments_by_keyword():
    with pytest.raises(vy.YamlValidateError) as info:
        vy.validate_against_schema(schema_yaml=definition("{path: $.a, type: int}"), data="a: x")
    assert str(info.value) == '1:4: expected int but got Str("x")'


def test_error_classes():
    assert issubclass(vy.YamlValidateError, ValueError)
    with pytest.raises(ValueError):
        vy.validate_against_schema("port: x", definition("{path: $.port, type: int}"))


# Registered schemas.

def test_registered_schema_is_used_by_name():
    vy.register_schema("validation-port", definition("{path: $.port, type: int}"))
    assert vy.validate_against_registered_schema("port: 80", "validation-port") is None
    with pytest.raises(vy.YamlValidateError) as info:
        vy.validate_against_registered_schema("port: abc", "validation-port")
    assert info.value.args == ('1:7: expected int but got Str("abc")',)


@pytest.mark.parametrize("registered_as, asked_for, found", [
    ("validation-lower", "VALIDATION-LOWER", True),  # lower-cased before the lookup
    ("validation-lower", "validation-lower", True),
    ("Validation-Mixed", "Validation-Mixed", True),  # capitals kept at registration: found as written
    ("Validation-Mixed", "validation-mixed", False),
    ("Validation-Mixed", "VALIDATION-MIXED", False),
])
def test_registered_names_are_looked_up_as_loads_look_them_up(registered_as, asked_for, found):
    vy.register_schema(registered_as, definition("{path: $.a, required: true}"))
    try:
        vy.safe_load("b: 1", schema=asked_for)
        loads = True
    except vy.YamlTypeError:
        loads = False
    assert loads == found
    with pytest.raises(vy.YamlValidateError) as info:
        vy.validate_against_registered_schema("b: 1", asked_for)
    assert str(info.value) == ("$.a: required path is missing" if found else f"unknown schema '{asked_for}'")


def test_registration_replaces_the_rules():
    vy.register_schema("validation-replaced", definition("{path: $.a, type: int}"))
    vy.register_schema("validation-replaced", definition("{path: $.a, type: str}"))
    assert vy.validate_against_registered_schema("a: x", "validation-replaced") is None
    with pytest.raises(vy.YamlValidateError):
        vy.validate_against_registered_schema("a: 1", "validation-replaced")


@pytest.mark.parametrize("data", ["a: 1", "a: ["])
def test_unknown_schema_is_reported_before_the_data_is_read(data):
    with pytest.raises(vy.YamlValidateError) as info:
        vy.validate_against_registered_schema(data, "nosuch")
    assert info.value.args == ("unknown schema 'nosuch'",)


@pytest.mark.parametrize("name", ["failsafe", "json", "core", "yaml1.1", "CORE", "Json", "1.1", "yaml11"])
def test_every_listed_or_built_in_name_is_accepted(name):
    assert {"failsafe", "json", "core", "yaml1.1"} <= set(vy.list_schemas())
    # A built-in schema has no rules: data that loads conforms, data that does not is reported.
    assert vy.validate_against_registered_schema("a: 1", name) is None
    with pytest.raises(vy.YamlParseError):
        vy.validate_against_registered_schema("a: [", name)


def test_registered_schema_with_bad_data():
    vy.register_schema("validation-any", definition("{type: int}"))
    with pytest.raises(vy.YamlParseError) as info:
        vy.validate_against_registered_schema("a: [", "validation-any")
    assert str(info.value).startswith("failed to parse data: YAML parse error: ")


def test_registered_schema_extending_a_registered_one():
    vy.register_schema("validation-hex", "extends: core\nrules:\n  - {pattern: '^0x', type: str}\n")
    vy.register_schema("validation-uses-hex", definition("{path: $.a, type: str}", "{path: $.b, type: int}",
                                                         extends="validation-hex"))
    # 0x10 is a string by the base's rule; 16 an int by the core schema under it.
    assert vy.validate_against_registered_schema("a: 0x10\nb: 16\n", "validation-uses-hex") is None


# YamlDocument.validate with jsonschema.

PORT_SCHEMA = {"type": "object", "properties": {"port": {"type": "integer"}}, "required": ["port"]}


def jsonschema_message(instance, schema):
    import jsonschema
    try:
        jsonschema.validate(instance=instance, schema=schema)
    except jsonschema.exceptions.ValidationError as e:
        return e.message
    return None


@pytest.mark.parametrize("schema", [PORT_SCHEMA, json.dumps(PORT_SCHEMA)], ids=["dict", "json text"])
def test_document_validate_reports_jsonschema_message(schema):
    doc = vy.parse("port: abc\n")
    with pytest.raises(vy.YamlValidateError) as info:
        doc.validate(schema)
    expected = jsonschema_message({"port": "abc"}, PORT_SCHEMA)
    assert expected == "'abc' is not of type 'integer'"
    assert info.value.args == (f"1:7: $.port: {expected}",)
    assert (info.value.line, info.value.column) == (1, 7)
    assert info.value.violations == [f"1:7: $.port: {expected}"]


@pytest.mark.parametrize("schema", [PORT_SCHEMA, json.dumps(PORT_SCHEMA)], ids=["dict", "json text"])
def test_document_validate_conforming(schema):
    assert vy.parse("port: 8080\nname: x\n").validate(schema) is None


INTS = {"type": "integer"}

# (document, schema, message): every violation names its JSON path and where its node starts; a node the text
# does not hold (merged in, reached through an alias) is placed at its nearest ancestor that the text holds.
PLACED_VIOLATIONS = [
    ("other: 1\n", PORT_SCHEMA, "1:1: $: 'port' is a required property"),
    ("a:\n  b: [1, x]\n", {"properties": {"a": {"properties": {"b": {"items": INTS}}}}},
     "2:10: $.a.b[1]: 'x' is not of type 'integer'"),
    ("- 1\n- - y\n", {"items": {"anyOf": [INTS, {"items": INTS}]}},
     "2:3: $[1]: ['y'] is not valid under any of the given schemas"),
    ("base: &b {p: x}\nuse: *b\n", {"properties": {"use": {"properties": {"p": INTS}}}},
     "2:6: $.use.p: 'x' is not of type 'integer'"),
    ("m: {a: 1}\nn:\n  <<: {p: x}\n", {"properties": {"n": {"properties": {"p": INTS}}}},
     "3:3: $.n.p: 'x' is not of type 'integer'"),
    ("true: y\n1: x\n", {"additionalProperties": INTS},
     "1:7: $.true: 'y' is not of type 'integer'; 2:4: $.1: 'x' is not of type 'integer'"),
    ("? [k]\n: v\na: x\n", {"properties": {"a": INTS}}, "3:4: $.a: 'x' is not of type 'integer'"),
    ("# c\n\nport: 'x'  # c\n", PORT_SCHEMA, "3:7: $.port: 'x' is not of type 'integer'"),
]


@pytest.mark.parametrize("text, schema, message", PLACED_VIOLATIONS)
def test_document_validate_places_each_violation(text, schema, message):
    with pytest.raises(vy.YamlValidateError) as info:
        vy.parse(text).validate(schema)
    assert info.value.args == (message,)


def test_document_validate_places_violations_in_later_documents_of_a_stream():
    docs = vy.parse_all_docs("port: 1\n---\nport: x\n")
    with pytest.raises(vy.YamlValidateError) as info:
        docs[1].validate(PORT_SCHEMA)
    assert str(info.value) == "3:7: $.port: 'x' is not of type 'integer'"


def test_document_validate_shows_the_first_hundred_violations_and_keeps_all():
    doc = vy.parse("".join(f"- {i}\n" for i in range(250)))
    with pytest.raises(vy.YamlValidateError) as info:
        doc.validate({"items": {"type": "string"}})
    texts = [f"{i + 1}:3: $[{i}]: {i} is not of type 'string'" for i in range(250)]
    assert info.value.violations == texts
    assert str(info.value) == "; ".join(texts[:100]) + "; ... and 150 more (250 violations in all)"


def test_structural_validation_shows_the_first_hundred_violations_and_keeps_all():
    data = "".join(f"k{i}: x\n" for i in range(250))
    with pytest.raises(vy.YamlValidateError) as info:
        vy.validate_against_schema(data, definition("{mapping_of: int}"))
    texts = [f'{i + 1}:{len(f"k{i}: ") + 1}: expected mapping value int but got Str("x")' for i in range(250)]
    assert info.value.violations == texts
    assert str(info.value) == "; ".join(texts[:100]) + "; ... and 150 more (250 violations in all)"


def test_document_validate_sees_edits_and_anchors():
    doc = vy.parse("base: &b 5\nport: *b\n")
    assert doc.validate(PORT_SCHEMA) is None
    doc["port"] = "text"
    with pytest.raises(vy.YamlValidateError) as info:
        doc.validate(PORT_SCHEMA)
    assert str(info.value) == "2:7: $.port: 'text' is not of type 'integer'"


# Mistakes in the call, not faults of the document: their own exception classes.
@pytest.mark.parametrize("schema, error, start", [
    (None, TypeError, "schema must be a dict or a str of JSON, not NoneType"),
    (b'{"type": "object"}', TypeError, "schema must be a dict or a str of JSON, not bytes"),
    (5, TypeError, "schema must be a dict or a str of JSON, not int"),
    ({"type": 5}, ValueError, "invalid JSON Schema: "),
    ({"$ref": "#/definitions/nowhere"}, ValueError, "the JSON Schema cannot be applied: "),
    ({"properties": {"a": {"$ref": "urn:nowhere"}}}, ValueError, "the JSON Schema cannot be applied: "),
])
def test_document_validate_refuses_schemas_it_cannot_apply(schema, error, start):
    with pytest.raises(error) as info:
        vy.parse("a: 1").validate(schema)
    assert not isinstance(info.value, vy.YamlValidateError)
    assert str(info.value).startswith(start)


@pytest.mark.parametrize("schema", [True, {}])
def test_document_validate_accepts_any_schema_jsonschema_does(schema):
    assert vy.parse("a: 1").validate(schema) is None
    with pytest.raises(vy.YamlValidateError):
        vy.parse("a: 1").validate(False)


def test_document_validate_bad_json_text_propagates():
    with pytest.raises(json.JSONDecodeError):
        vy.parse("a: 1").validate("{not json")


@pytest.fixture
def stub_jsonschema(monkeypatch):
    """A jsonschema module whose validator raises what the test sets while it checks."""
    import jsonschema as real

    module = types.ModuleType("jsonschema")
    module.raises = None
    module.exceptions = real.exceptions

    class Checker:
        @staticmethod
        def check_schema(schema):
            pass

        def __init__(self, schema):
            pass

        def iter_errors(self, instance):
            raise module.raises
            yield

    module.validators = types.SimpleNamespace(validator_for=lambda schema: Checker)
    monkeypatch.setitem(sys.modules, "jsonschema", module)
    return module


# Exception classes, not instances: a raised instance keeps the frames it passed through, and with them the
# document, for as long as the test's parameters live.
@pytest.mark.parametrize("kind", [KeyboardInterrupt, SystemExit, TypeError, ValueError])
def test_document_validate_lets_other_exceptions_through(stub_jsonschema, kind):
    raised = kind("x")
    stub_jsonschema.raises = raised
    with pytest.raises(type(raised)) as info:
        vy.parse("a: 1").validate({})
    assert info.value is raised


def test_document_validate_without_jsonschema(monkeypatch):
    monkeypatch.setitem(sys.modules, "jsonschema", None)
    with pytest.raises(ImportError):
        vy.parse("a: 1").validate({})


def test_jsonschema_is_not_imported_with_the_module():
    code = "import sys, velmo_yaml; print('jsonschema' in sys.modules)"
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout.strip() == "False"
