"""How many documents a text holds, and what each load road makes of that: single-document loads refuse a second
document, streams of comments alone hold none, empty documents write back as one, an alias inside its own
anchored node is refused, and tag handlers and custom types apply whichever road a text takes."""

import io

import pytest
import yaml
from ruamel.yaml import YAML as RuamelYAML

import velmo_yaml as vy

# YAML 1.2, as this loader reads it (PyYAML reads YAML 1.1, where no bare document may follow "...").
REFERENCE = RuamelYAML(typ="safe", pure=True)

EXTRA = "YAML parse error: expected a single document in the stream, but found another document"


def single_document_roads(tmp_path):
    """Every road that loads one document, as text -> value."""

    def via_file(load):
        def road(text):
            path = tmp_path / "doc.yaml"
            path.write_text(text, encoding="utf-8")
            return load(str(path)).to_dict()

        return road

    return {
        "safe_load": vy.safe_load,
        "YAML(safe).safe_load": vy.YAML(typ="safe").safe_load,
        "YAML(rt).safe_load": vy.YAML().safe_load,
        "parse": lambda t: vy.parse(t).to_dict(),
        "parse bytes": lambda t: vy.parse(t.encode()).to_dict(),
        "YAML.parse": lambda t: vy.YAML().parse(t).to_dict(),
        "parse_file": via_file(vy.parse_file),
        "YAML.parse_file": via_file(vy.YAML().parse_file),
    }


SINGLE_ROADS = list(single_document_roads(None))

# (text, where the second document starts)
SECOND_DOCUMENTS = [
    ("a: 1\n---\n", " at char 5 line 2 column 1"),
    ("a: 1\n---\nb: 2\n", " at char 5 line 2 column 1"),
    ("--- 1\n--- 2\n", " at char 6 line 2 column 1"),
    ("- x\n...\n---\n- y\n", " at char 8 line 3 column 1"),
    ("x\n...\ny\n", " at char 6 line 3 column 1"),
    ("# head\nkey: é\n--- # second\n", " at char 14 line 3 column 1"),
    # Nothing after the second document's start is read.
    ("a: 1\n---\n[unclosed\n", " at char 5 line 2 column 1"),
    # The tree road (an alias, a merge key) refuses alike.
    ("a: &x 1\nb: *x\n---\n", " at char 14 line 3 column 1"),
    ("<<: {a: 1}\n---\n", " at char 11 line 2 column 1"),
]


@pytest.mark.parametrize("road", SINGLE_ROADS)
@pytest.mark.parametrize("text, where", SECOND_DOCUMENTS)
def test_a_second_document_is_refused_where_it_starts(tmp_path, road, text, where):
    with pytest.raises(vy.YamlParseError) as info:
        single_document_roads(tmp_path)[road](text)
    assert str(info.value) == EXTRA + where


@pytest.mark.parametrize("text, where", [c for c in SECOND_DOCUMENTS if "..." not in c[0]])
def test_pyyaml_refuses_the_same_texts_at_the_same_place(text, where):
    with pytest.raises(yaml.composer.ComposerError) as info:
        yaml.safe_load(text)
    mark = info.value.problem_mark
    assert where == f" at char {mark.index} line {mark.line + 1} column {mark.column + 1}"


@pytest.mark.parametrize("text, where", SECOND_DOCUMENTS)
def test_streams_take_every_document(text, where):
    if "[unclosed" in text:
        with pytest.raises(vy.YamlParseError, match="while parsing"):
            vy.safe_loads(text)
        return
    expected = list(REFERENCE.load_all(io.StringIO(text)))
    assert vy.safe_loads(text) == expected
    assert vy.YAML().safe_loads(text) == expected
    assert [d.to_dict() for d in vy.parse_all_docs(text)] == expected


@pytest.mark.parametrize("road", SINGLE_ROADS)
@pytest.mark.parametrize(
    "text, expected",
    [
        ("a: 1\n", {"a": 1}),
        ("---\na: 1\n...\n", {"a": 1}),
        ("a: 1\n...\n# after the end\n", {"a": 1}),
        ("--- # c\n", None),
        ("%YAML 1.2\n---\n[1]\n", [1]),
    ],
)
def test_one_document_loads(tmp_path, road, text, expected):
    assert single_document_roads(tmp_path)[road](text) == expected


@pytest.mark.parametrize(
    "lang, text",
    [
        ("zh-CN", "YAML 解析错误：流中应只有一个文档，但发现了另一个文档 at char 5 line 2 column 1"),
        ("ja-JP", "YAML 解析エラー：ストリームには文書が一つだけのはずですが、別の文書が見つかりました at char 5 line 2 column 1"),
        ("ko-KR", "YAML 파싱 오류: 스트림에는 문서가 하나만 있어야 하지만 다른 문서가 있습니다 at char 5 line 2 column 1"),
    ],
)
def test_the_refusal_in_every_language(lang, text):
    vy.set_language(lang)
    for load in (vy.safe_load, vy.parse):
        with pytest.raises(vy.YamlParseError) as info:
            load("a: 1\n---\nb: 2\n")
        assert str(info.value) == text


@pytest.mark.parametrize(
    "lang, text",
    [
        ("zh-CN", "YAML 解析错误：别名 *a 位于其锚点所指的节点之内 at char 4 line 1 column 5"),
        ("ja-JP", "YAML 解析エラー：エイリアス *a がそのアンカーの指すノードの内側にあります at char 4 line 1 column 5"),
        ("ko-KR", "YAML 파싱 오류: 별칭 *a이(가) 그 앵커가 가리키는 노드 안에 있습니다 at char 4 line 1 column 5"),
    ],
)
def test_the_recursive_alias_in_every_language(lang, text):
    vy.set_language(lang)
    for load in (vy.safe_load, vy.safe_loads, vy.parse):
        with pytest.raises(vy.YamlParseError) as info:
            load("&a [*a]")
        assert str(info.value) == text


@pytest.mark.parametrize(
    "markdown, message",
    [
        ("---\na: 1\n--- b\n---\nbody\n", EXTRA + " at char 6 line 3 column 1"),
        ("---\na: 1\n...\nbody\n", None),
    ],
)
def test_front_matter_is_one_document(tmp_path, markdown, message):
    path = tmp_path / "page.md"
    path.write_text(markdown, encoding="utf-8")
    for read in (lambda: vy.read_markdown_str(markdown), lambda: vy.read_markdown(str(path))):
        if message is None:
            assert read() == ({"a": 1}, "\nbody\n")
            continue
        with pytest.raises(vy.YamlParseError) as info:
            read()
        assert str(info.value) == message


# ---------------------------------------------------------------------------------------------------------------
# Streams without a document

# Markers without content hold no document either (the YAML test suite's HWV9 and QT73), which PyYAML and ruamel
# do not read.
NO_DOCUMENT = ["", "\n  \n", "# c\n", "# a\n\n   # b", "# c\r\n", "# c\n...\n", "...\n"]


@pytest.mark.parametrize("text", NO_DOCUMENT)
def test_a_stream_of_comments_holds_no_document(text):
    if "..." not in text:
        assert list(yaml.safe_load_all(text)) == []
    assert vy.safe_loads(text) == []
    assert vy.YAML().safe_loads(text) == []
    assert vy.parse_all_docs(text) == []
    assert vy.YAML().parse_all_docs(text) == []
    assert vy.safe_load(text) is None
    assert vy.YAML().safe_load(text) is None
    for doc in (vy.parse(text), vy.YAML().parse(text)):
        assert doc.to_dict() is None
        assert doc.source() == text


@pytest.mark.parametrize(
    "text, expected",
    [
        ("", "a: 1\n"),
        ("# c\n", "# c\na: 1\n"),
        ("---\n", "---\na: 1\n"),
        ("~\n", "a: 1\n"),
        ("null\n", "a: 1\n"),
        ("# head\n--- # marker\n# tail\n", "# head\n--- # marker\n# tail\na: 1\n"),
        # Whatever reads as null: the anchor stays, a tag goes with the scalar it tagged.
        ("&n1 null\n", "&n1\na: 1\n"),
        ("!!null ~\n", "a: 1\n"),
        ("--- !!null ''  # c\n", "---\na: 1\n"),
        ("!custom\n", "a: 1\n"),
    ],
)
def test_a_key_set_on_a_null_root_makes_a_mapping_and_keeps_the_comments(text, expected):
    doc = vy.parse(text)
    doc["a"] = 1
    assert doc.source() == expected
    assert doc.to_dict() == {"a": 1}
    assert vy.safe_loads(doc.source()) == [{"a": 1}]
    assert yaml.safe_load(doc.source()) == {"a": 1}
    doc["b"] = {"c": [1]}
    assert doc.to_dict() == {"a": 1, "b": {"c": [1]}}
    assert vy.safe_load(doc.source()) == {"a": 1, "b": {"c": [1]}}
    assert doc.source().startswith(expected)


@pytest.mark.parametrize(
    "text, index, first, second",
    [
        ("a: 1\n---\n", 1, "a: 1\n---\nk: 1\n", "a: 1\n---\nk: 1\nj: 2\n"),
        ("a: 1\n--- ~\n", 1, "a: 1\n---\nk: 1\n", "a: 1\n---\nk: 1\nj: 2\n"),
        ("--- # c\n---\nb: 2\n", 0, "--- # c\nk: 1\n---\nb: 2\n", "--- # c\nk: 1\nj: 2\n---\nb: 2\n"),
        ("---\n...\n# t\n", 0, "---\nk: 1\n...\n# t\n", "---\nk: 1\nj: 2\n...\n# t\n"),
    ],
)
def test_keys_set_on_an_empty_document_of_a_stream_go_where_it_stands(text, index, first, second):
    docs = vy.parse_all_docs(text) if text.count("---") > 1 or index else [vy.parse(text)]
    doc = docs[index]
    doc["k"] = 1
    assert doc.source() == first
    doc["j"] = 2
    assert doc.source() == second
    assert doc.to_dict() == {"k": 1, "j": 2}
    assert vy.safe_loads(second)[index] == {"k": 1, "j": 2}


# ---------------------------------------------------------------------------------------------------------------
# Empty documents written back


@pytest.mark.parametrize(
    "text, expected",
    [
        ("---\n", "null\n"),
        ("--- # c\n", "null  # c\n"),
        ("# c\n---\n", "# c\nnull\n"),
        ("", "null\n"),
        ("~\n", "~\n"),
    ],
)
def test_an_empty_document_writes_as_one_null_document(text, expected):
    written = vy.parse(text).to_yaml()
    assert written == expected
    assert vy.safe_loads(written) == [None]
    assert yaml.safe_load(written) is None


# ---------------------------------------------------------------------------------------------------------------
# An alias inside its own anchored node


def every_load_road(tmp_path):
    """Every road from text to values: the single-document ones, the streams, the documents and front matter."""
    roads = single_document_roads(tmp_path)
    roads.update(
        {
            "safe_loads": lambda t: vy.safe_loads(t)[-1],
            "YAML.safe_loads": lambda t: vy.YAML().safe_loads(t)[-1],
            "parse_all_docs": lambda t: vy.parse_all_docs(t)[-1].to_dict(),
            "YAML.parse_all_docs": lambda t: vy.YAML().parse_all_docs(t)[-1].to_dict(),
            "read_markdown_str": lambda t: vy.read_markdown_str("---\n" + t + "---\nbody\n")[0],
        }
    )
    return roads


ALL_ROADS = list(every_load_road(None))


@pytest.mark.parametrize("road", ALL_ROADS)
@pytest.mark.parametrize(
    "text, alias, where",
    [
        ("&a [*a]\n", "a", " at char 4 line 1 column 5"),
        ("&a\n- x\n- [y, *a]\n", "a", " at char 13 line 3 column 7"),
        ("top: &m\n  inner:\n    <<: *m\n", "m", " at char 25 line 3 column 9"),
        ("&k {*k : 1}\n", "k", " at char 4 line 1 column 5"),
        ("a: &x [1]\nb: &y [*x, *y]\n", "y", " at char 21 line 2 column 12"),
    ],
)
def test_an_alias_inside_its_own_node_is_refused(tmp_path, road, text, alias, where):
    with pytest.raises(vy.YamlParseError) as info:
        every_load_road(tmp_path)[road](text)
    message = str(info.value)
    assert message.startswith(f"YAML parse error: the alias *{alias} lies inside the node its anchor names at char ")
    if road == "read_markdown_str":
        # The front matter starts on the line after the opening marker.
        line, column = where.split(" line ")[1].split(" column ")
        assert message.endswith(f" line {int(line) + 1} column {column}")
    else:
        assert message.endswith(where)


@pytest.mark.parametrize("road", ALL_ROADS)
@pytest.mark.parametrize(
    "text, expected",
    [
        ("&a [&a x, *a]\n", ["x", "x"]),
        ("&a [&a [x], *a]\n", [["x"], ["x"]]),
        ("a: &x [1]\nb: [*x, *x]\n", {"a": [1], "b": [[1], [1]]}),
    ],
)
def test_an_alias_of_a_finished_node_loads(tmp_path, road, text, expected):
    assert every_load_road(tmp_path)[road](text) == expected


# ---------------------------------------------------------------------------------------------------------------
# Tag handlers and custom types


class Money:
    def __init__(self, cents):
        self.cents = cents

    def __eq__(self, other):
        return isinstance(other, Money) and other.cents == self.cents

    def __repr__(self):
        return f"Money({self.cents})"


class MoneyType:
    python_type = Money

    def can_parse(self, value):
        return isinstance(value, str) and value.startswith("$")

    def from_yaml(self, value):
        return Money(int(value[1:].replace(".", "")))

    def to_yaml(self, money):
        return f"${money.cents // 100}.{money.cents % 100:02d}"


@pytest.fixture
def registered():
    vy.clear_tag_handlers()
    vy.clear_type_handlers()
    # The handler writes the text the custom type then reads.
    vy.register_tag("!upper", lambda s: s.upper())
    vy.register_tag("!money", lambda s: "$" + s)
    vy.register_type("!money", MoneyType())
    yield
    vy.clear_tag_handlers()
    vy.clear_type_handlers()


TAGGED = [
    ("a: !upper x\nb: x\n", {"a": "X", "b": "x"}),
    ("- !money 1.50\n- !upper [y]\n", [Money(150), ["y"]]),
    ("!upper text\n", "TEXT"),
    ("a: &v !upper x\nb: *v\n", {"a": "X", "b": "X"}),
    ("base: &b {p: !money 2.00}\nm:\n  <<: *b\n", {"base": {"p": Money(200)}, "m": {"p": Money(200)}}),
]


@pytest.mark.parametrize("road", ALL_ROADS)
@pytest.mark.parametrize("text, expected", TAGGED)
def test_tag_handlers_and_custom_types_apply_on_every_road(registered, tmp_path, road, text, expected):
    assert every_load_road(tmp_path)[road](text) == expected


def test_every_document_of_a_stream_gets_the_handlers(registered):
    text = "!upper a\n--- !money 3.25\n--- [!upper b]\n"
    expected = ["A", Money(325), ["B"]]
    assert vy.safe_loads(text) == expected
    assert vy.YAML().safe_loads(text) == expected
    assert [d.to_dict() for d in vy.parse_all_docs(text)] == expected
    assert [d.to_dict() for d in vy.YAML().parse_all_docs(text)] == expected


def test_reparse_gets_the_handlers(registered):
    docs = vy.parse_all_docs("!upper a\n--- !upper b\n")
    for doc, expected in zip(docs, ["A", "B"]):
        doc.reparse()
        assert doc.to_dict() == expected


@pytest.mark.parametrize(
    "edits, expected",
    [
        ([lambda d: d._move_path(["port"], []), lambda d: d._set_path(["k"], 1)], "k: 1\n"),
        ([lambda d: d._move_path(["port"], ["x"]), lambda d: d._move_path(["x"], []),
          lambda d: d._set_anchor_path([], "n1"), lambda d: d._set_path(["k"], False)], "&n1\nk: false\n"),
        ([lambda d: d._set_path([], None), lambda d: d._set_path(["k", "j"], 1, True)], "k:\n  j: 1\n"),
    ],
)
def test_a_root_an_edit_made_null_takes_keys_too(edits, expected):
    doc = vy.parse("port:\n")
    for edit in edits:
        edit(doc)
        doc.source()
    assert doc.source() == expected
    assert vy.safe_load(doc.source()) == doc.to_dict()


def test_a_root_that_reads_as_a_string_under_its_schema_takes_no_key():
    doc = vy.parse("~\n", schema="json")
    with pytest.raises(vy.YamlEditError, match="create-needs-mapping"):
        doc["a"] = 1
    assert doc.source() == "~\n" and doc.to_dict() == "~"
