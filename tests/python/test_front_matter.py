import pytest

import velmo_yaml

# (text, front matter value, body)
SPLITS = [
    ("---\ntitle: Hello\n---\n# Heading\n", {"title": "Hello"}, "\n# Heading\n"),
    ("  \n\n---\na: 1\n---\nbody", {"a": 1}, "\nbody"),
    ("\u3000\u00a0\u2028\t\n---\na: 1\n---\nx", {"a": 1}, "\nx"),
    ("---\n- x\n- y\n---\n", ["x", "y"], "\n"),
    ("---\n42\n---\n", 42, "\n"),
    ("---\na: 1\n---", {"a": 1}, ""),
    ("---\na: 1\n---\nbody  \n\n", {"a": 1}, "\nbody  \n\n"),
    # No front matter: the body is the text without its leading white space.
    ("# Heading\n\ntext", None, "# Heading\n\ntext"),
    ("\n\n# Heading", None, "# Heading"),
    ("", None, ""),
    # Without a closing line there is no front matter at all.
    ("---\na: 1\nno closing delimiter", None, "---\na: 1\nno closing delimiter"),
    ("\n---\ntitle: a --- b\n", None, "---\ntitle: a --- b\n"),
    ("---\n", None, "---\n"),
    ("------\nbody", None, "------\nbody"),
    # An empty front matter loads as null; the body still starts after the closing line.
    ("---\n---\nbody", None, "\nbody"),
    ("---\n# only a comment\n---\nbody", None, "\nbody"),
    # Dashes inside a value close nothing.
    ('---\ntitle: "a --- b"\n---\nbody', {"title": "a --- b"}, "\nbody"),
    ("---\ntitle: a --- b\n---\nbody", {"title": "a --- b"}, "\nbody"),
    ("---\ntitle: a---b\n---\n", {"title": "a---b"}, "\n"),
    # Nor does a rule line that is longer than the delimiter, or indented.
    ("---\nrule: |\n  ----------\nnext: 1\n---\nbody", {"rule": "----------\n", "next": 1}, "\nbody"),
    ("---\nnote: first\n  ----------\n  last\n---\n", {"note": "first ---------- last"}, "\n"),
    ("---\nrule: -----\n---\n", {"rule": "-----"}, "\n"),
    # The first closing line ends it; a later rule belongs to the body.
    ("---\na: 1\n---\ntext\n---\nmore\n", {"a": 1}, "\ntext\n---\nmore\n"),
    # "..." closes too, and the closing line may end in blanks.
    ("---\na: 1\n...\nbody", {"a": 1}, "\nbody"),
    ("---\na: 1\n---  \t\nbody", {"a": 1}, "\nbody"),
    # CR LF line ends.
    ("---\r\ntitle: Hello\r\n---\r\n# Heading\r\n", {"title": "Hello"}, "\r\n# Heading\r\n"),
    ("---\r\ntitle: a --- b\r\n---\r\n", {"title": "a --- b"}, "\r\n"),
    ("---\r\na: 1\r\nno closing\r\n", None, "---\r\na: 1\r\nno closing\r\n"),
    # The opening line holds only "---" and blanks, after an optional byte-order mark.
    ("\ufeff---\ntitle: x\n---\nbody\n", {"title": "x"}, "\nbody\n"),
    ("\ufeff\n---\na: 1\n---\nbody", {"a": 1}, "\nbody"),
    ("\ufeff# Heading\n", None, "# Heading\n"),
    ("---  \t\na: 1\n---\nbody", {"a": 1}, "\nbody"),
    ("----\ntext\n---\nmore\n", None, "----\ntext\n---\nmore\n"),
    ("----\n\n# Title\n\n---\n", None, "----\n\n# Title\n\n---\n"),
    ("---title: x\n---\nbody", None, "---title: x\n---\nbody"),
    ("--- a: 1\n---\nbody", None, "--- a: 1\n---\nbody"),
    ("--- ---\na: 1\n---\n", None, "--- ---\na: 1\n---\n"),
    # Merge keys are resolved and aliases expanded, as safe_load does.
    ("---\nbase: &b {k: 1}\nm:\n  <<: *b\n---\n", {"base": {"k": 1}, "m": {"k": 1}}, "\n"),
    ("---\na: &x [1, {b: 2}]\nc: *x\n---\nbody", {"a": [1, {"b": 2}], "c": [1, {"b": 2}]}, "\nbody"),
]


@pytest.mark.parametrize("text,value,body", SPLITS)
def test_read_markdown_str_splits(text, value, body):
    result = velmo_yaml.read_markdown_str(text)
    assert type(result) is tuple
    assert result == (value, body)


@pytest.mark.parametrize("text,value,body", SPLITS)
def test_read_markdown_reads_the_same_from_a_file(tmp_path, text, value, body):
    path = tmp_path / "page.md"
    path.write_bytes(text.encode("utf-8"))
    assert velmo_yaml.read_markdown(str(path)) == (value, body)


@pytest.mark.parametrize(
    "schema,value",
    [
        ("core", {"n": 1, "f": True, "z": None}),
        ("failsafe", {"n": "1", "f": "true", "z": "null"}),
        ("json", {"n": 1, "f": True, "z": None}),
    ],
)
def test_schema_decides_the_scalars(schema, value):
    assert velmo_yaml.read_markdown_str("---\nn: 1\nf: true\nz: null\n---\n", schema=schema) == (value, "\n")


@pytest.mark.parametrize(
    "text,kwargs,error",
    [
        ("---\na: 1\na: 2\n---\n", {}, velmo_yaml.YamlDuplicateKeyError),
        ("---\na: [1, 2\n---\n", {}, velmo_yaml.YamlParseError),
        ("---\na: {b: {c: 1}}\n---\n", {"max_depth": 2}, velmo_yaml.YamlMaxDepthError),
        # An unknown schema fails even without front matter.
        ("no front matter", {"schema": "nope"}, velmo_yaml.YamlTypeError),
        ("---\na: 1\n---\n", {"schema": "nope"}, velmo_yaml.YamlTypeError),
        ("---\na: 1\n---\n", {"max_depth": -1}, OverflowError),
        ("---\na: 1\n---\n", {"max_depth": 1.5}, TypeError),
        ("---\na: 1\n---\n", {"schema": 1}, TypeError),
        (b"---\na: 1\n---\n", {}, TypeError),
    ],
)
def test_read_markdown_str_failures(text, kwargs, error):
    with pytest.raises(error) as info:
        velmo_yaml.read_markdown_str(text, **kwargs)
    assert len(info.value.args) == 1


def test_max_depth_is_the_limit_given():
    text = "---\na: {b: {c: 1}}\n---\n"
    assert velmo_yaml.read_markdown_str(text, max_depth=3) == ({"a": {"b": {"c": 1}}}, "\n")
    with pytest.raises(velmo_yaml.YamlMaxDepthError, match=r"\(max=2\)"):
        velmo_yaml.read_markdown_str(text, max_depth=2)


@pytest.mark.parametrize(
    "front",
    ["\na: [1, 2\n", "\nkey: value\n  bad: indent\n", "\nx: 1\ny: 'open\n"],
)
def test_parse_error_positions_count_from_the_front_matter(front):
    # Leading blank lines before the opening delimiter do not move the reported position.
    with pytest.raises(velmo_yaml.YamlParseError) as direct:
        velmo_yaml.safe_load(front)
    with pytest.raises(velmo_yaml.YamlParseError) as markdown:
        velmo_yaml.read_markdown_str("\n\n\n---" + front + "---\nbody")
    assert str(markdown.value) == str(direct.value)
    assert str(markdown.value).startswith("YAML parse error: ")


def test_tag_handlers_change_front_matter_as_they_change_safe_load():
    velmo_yaml.register_tag("!fm-upper", lambda text: text.upper())
    try:
        assert velmo_yaml.safe_load("a: !fm-upper x") == {"a": "X"}
        assert velmo_yaml.read_markdown_str("---\na: !fm-upper x\n---\n") == ({"a": "X"}, "\n")
    finally:
        velmo_yaml.remove_tag("!fm-upper")


@pytest.mark.skipif(not hasattr(velmo_yaml, "register_type"), reason="custom types are not bound")
def test_custom_types_change_front_matter():
    class Point:
        def __init__(self, x, y):
            self.x, self.y = x, y

    class PointType:
        python_type = Point

        def can_parse(self, value):
            return isinstance(value, str) and "," in value

        def from_yaml(self, value):
            return Point(*map(int, value.split(",")))

        def to_yaml(self, obj):
            return f"{obj.x},{obj.y}"

    velmo_yaml.register_type("!fm-point", PointType())
    try:
        value, body = velmo_yaml.read_markdown_str("---\np: !fm-point 3,4\n---\nbody")
        assert isinstance(value["p"], Point) and (value["p"].x, value["p"].y) == (3, 4)
        assert body == "\nbody"
    finally:
        velmo_yaml.remove_type("!fm-point")


def test_read_markdown_file_failures(tmp_path):
    missing = str(tmp_path / "missing.md")
    with pytest.raises(OSError) as info:
        velmo_yaml.read_markdown(missing)
    assert str(info.value).startswith("Failed to read file: ")
    assert len(info.value.args) == 1

    not_utf8 = tmp_path / "latin1.md"
    not_utf8.write_bytes(b"---\na: caf\xe9\n---\n")
    with pytest.raises(OSError, match="stream did not contain valid UTF-8"):
        velmo_yaml.read_markdown(str(not_utf8))

    with pytest.raises(OSError, match="file name contained an unexpected NUL byte"):
        velmo_yaml.read_markdown(str(tmp_path / "a\0b.md"))

    with pytest.raises(OSError):
        velmo_yaml.read_markdown(str(tmp_path))

    # A read failure is raised before the schema is looked at.
    with pytest.raises(OSError):
        velmo_yaml.read_markdown(missing, schema="nope")


@pytest.mark.parametrize("lang", ["en", "ja-JP"])
def test_read_failure_message_is_the_file_read_message(tmp_path, lang):
    missing = str(tmp_path / "missing.md")
    before = velmo_yaml.get_language()
    velmo_yaml.set_language(lang)
    try:
        with pytest.raises(OSError) as markdown:
            velmo_yaml.read_markdown(missing)
        with pytest.raises(OSError) as yaml_file:
            velmo_yaml.parse_file(missing)
    finally:
        velmo_yaml.set_language(before)
    assert str(markdown.value) == str(yaml_file.value)


def test_front_matter_ends_at_the_first_closing_line_of_a_long_text():
    # Thousands of rule-like lines, none a closing line, then the closing one.
    lines = "".join(f"k{i}: a --- b ---- {'-' * (i % 7 + 4)}\n" for i in range(5000))
    value, body = velmo_yaml.read_markdown_str("---\n" + lines + "---\n" + "x ---\n" * 3)
    assert len(value) == 5000 and value["k4999"] == "a --- b ---- " + "-" * (4999 % 7 + 4)
    assert body == "\n" + "x ---\n" * 3
