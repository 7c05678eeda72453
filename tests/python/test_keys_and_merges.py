"""Mapping keys that load alike, alias keys, duplicate-key positions and merge keys."""

import subprocess
import sys
import textwrap

import pytest

import velmo_yaml as vy
from sanitizers import address_space_cap


def loaders():
    """Every load road that checks keys: values straight from text, and the editable document."""
    return [
        ("safe_load", lambda text, **kw: vy.safe_load(text, **kw)),
        ("safe_loads", lambda text, **kw: vy.safe_loads(text, **kw)),
        ("parse", lambda text, **kw: vy.parse(text, **kw).to_dict()),
        ("YAML.safe_load", lambda text, **kw: vy.YAML(typ="safe", **kw).safe_load(text)),
    ]


LOADERS = pytest.mark.parametrize("load", [f for _, f in loaders()], ids=[n for n, _ in loaders()])


# Two keys that load as the same Python key, whatever their style, comment, anchor or tag; the message names
# the later key's line and column, from 1, as parse errors do.
DUPLICATES = [
    ("comment_between", "a: 1\n# note\na: 2\n", "a", 3, 1),
    ("single_quoted", "a: 1\n'a': 2\n", "a", 2, 1),
    ("double_quoted_first", '"a": 1\na: 2\n', "a", 2, 1),
    ("inline_comment_on_key", "a: 1\nb: 2\n? a  # why\n: 3\n", "a", 3, 3),
    ("anchored", "&x a: 1\na: 2\n", "a", 2, 1),
    ("tagged_str", "!!str 1: a\n'1': b\n", "1", 2, 1),
    # Keys are never resolved: a plain number or boolean key is its text.
    ("plain_and_quoted_number", "1: a\n'1': b\n", "1", 2, 1),
    ("plain_and_quoted_bool", "true: a\n'true': b\n", "true", 2, 1),
    ("block_scalar", "? |-\n  k\n: 1\nk: 2\n", "k", 4, 1),
    ("flow", "{a: 1, b: 2, 'a': 3}", "a", 1, 14),
    ("nested_crlf", "top:\r\n  x: 1\r\n  'x': 2\r\n", "x", 3, 3),
    ("after_wide_characters", "\u00e9\u00e9: {k: 1, \u00e9: 0, k: 2}\n", "k", 1, 18),
    ("large_mapping", "".join(f"k{i}: {i}\n" for i in range(50)) + "'k7': again\n", "k7", 51, 1),
    ("alias_key", "&a a: 1\n*a : 2\n", "a", 2, 1),
    ("alias_key_in_flow", "{&a a: 1, b: 2, *a : 3}", "a", 1, 17),
    ("two_alias_keys_of_one_node", "x: &x a\nm: {*x : 1, *x : 2}\n", "a", 2, 13),
    ("alias_keys_in_a_large_mapping",
     "x: &x a\nm:\n" + "".join(f"  k{i}: {i}\n" for i in range(40)) + "  *x : 1\n  *x : 2\n", "a", 44, 3),
    ("alias_key_after_redefinition", "a: &x q\nb: &x a\n*x : 1\n", "a", 3, 1),
]


@LOADERS
@pytest.mark.parametrize("text,key,line,column", [c[1:] for c in DUPLICATES], ids=[c[0] for c in DUPLICATES])
def test_keys_that_load_alike_are_duplicates(load, text, key, line, column):
    with pytest.raises(vy.YamlDuplicateKeyError) as info:
        load(text)
    assert info.value.args == (f"duplicate key: {key} at line {line} column {column}",)


@pytest.mark.parametrize(
    "text,expected",
    [
        ("a: 1\n# note\na: 2\n", {"a": 2}),
        ("a: 1\n'a': 2\n", {"a": 2}),
        ("b: 0\na: 1\n'a': 2\n", {"b": 0, "a": 2}),
        ("".join(f"k{i}: {i}\n" for i in range(50)) + "'k7': again\n",
         {**{f"k{i}": i for i in range(50)}, "k7": "again"}),
    ],
)
def test_allowed_duplicates_load_as_one_entry_with_the_later_value(text, expected):
    assert vy.safe_load(text, allow_duplicate_keys=True) == expected
    assert vy.parse(text, allow_duplicate_keys=True).to_dict() == expected


@pytest.mark.parametrize(
    "text,key,value",
    [
        # Null-like keys keep their exemption.
        ("~: 1\n'~': 2\n", "~", 2),
        # An alias key stands for the most recent node before it with its anchor name: d, not c.
        ("a: &x c\nc: &x d\n*x : 1\n", "c", "d"),
        # Two alias keys of one name, the anchor defined again between them: the keys a and c.
        ("x: &x a\nm: {*x : 1, k: &x c, *x : 2}\n", "m", {"a": 1, "k": "c", "c": 2}),
    ],
)
def test_keys_that_load_differently_are_not_duplicates(text, key, value):
    assert vy.safe_load(text)[key] == value


def test_duplicate_in_a_later_document_names_its_own_line():
    text = "a: 1\n---\nb: 1\nc: 2\n'b': 3\n"
    for load in (vy.safe_loads, vy.parse_all_docs):
        with pytest.raises(vy.YamlDuplicateKeyError, match=r"^duplicate key: b at line 5 column 1$"):
            load(text)
    # A one-document load stops at the second document.
    with pytest.raises(vy.YamlParseError, match=r"another document at char 5 line 2 column 1$"):
        vy.safe_load(text)


# Merge keys: `<<` takes an alias, an inline mapping, or a list mixing both; earlier sources win over later
# ones, the mapping's own keys win over every merged one, and merges carry through chains.
MERGES = [
    ("alias", "b: &b {x: 1, y: 2}\nm: {<<: *b, y: 3}\n", {"x": 1, "y": 3}),
    ("inline_mapping", "m:\n  <<: {x: 1, y: 2}\n  y: 3\n", {"x": 1, "y": 3}),
    ("list_of_inline_mappings", "m:\n  <<: [{x: 1}, {x: 2, y: 2}]\n", {"x": 1, "y": 2}),
    ("list_mixing_aliases_and_mappings", "a: &a {x: a, p: 1}\nm:\n  <<: [{x: inline}, *a, {q: 2}]\n  own: 0\n",
     {"x": "inline", "p": 1, "q": 2, "own": 0}),
    ("chain", "b: &b {x: 1}\nmid: &mid {<<: *b, y: 2}\nm: {<<: *mid, z: 3}\n", {"x": 1, "y": 2, "z": 3}),
    ("chain_overridden", "b: &b {x: 1, y: 1}\nmid: &mid {<<: *b, y: 2}\nm: {<<: *mid, x: 3}\n",
     {"x": 3, "y": 2}),
    ("inline_mapping_merging_an_alias", "b: &b {x: 1}\nm:\n  <<: {<<: *b, y: 2}\n", {"x": 1, "y": 2}),
    ("every_key_own", "b: &b {x: 1}\nm: {<<: *b, x: 2}\n", {"x": 2}),
    ("own_key_quoted", "b: &b {x: 1}\nm: {<<: *b, 'x': 2}\n", {"x": 2}),
    # A source's quoted "<<" is an ordinary key: it comes in as any other (the merge entry is no key of m).
    ("source_key_quoted_merge_text", "b: &b {x: 1, \"<<\": [1]}\nm: {<<: *b}\n", {"x": 1, "<<": [1]}),
    ("source_key_quoted_merge_text_in_a_chain", "b: &b {'<<': 1}\nmid: &mid {<<: *b}\nm: {<<: *mid, y: 2}\n",
     {"<<": 1, "y": 2}),
    ("redefined_anchor_before", "a: &x {p: 1}\nc: &x {q: 2}\nm: {<<: *x}\n", {"q": 2}),
    ("redefined_anchor_after", "a: &x {p: 1}\nm: {<<: *x}\nc: &x {q: 2}\n", {"p": 1}),
    ("merge_in_sequence_item", "b: &b {x: 1}\nm:\n  - {<<: *b, z: 1}\n", [{"x": 1, "z": 1}]),
    # A mapping anchored inside a merge value stays a source after the value leaves its mapping.
    ("anchored_inline_source", "d:\n  <<: &c {x: 1}\n  y: 2\nm: {<<: *c, z: 3}\n", {"x": 1, "z": 3}),
    ("anchored_inside_a_merge_list", "d: {<<: [{a: 1}, &c {x: 1}]}\nm: {<<: [*c], k: {<<: *c}}\n",
     {"x": 1, "k": {"x": 1}}),
    ("anchor_in_a_source_that_left", "d: {<<: [&s {p: &v [1, 2]}]}\nm: {<<: *s, q: *v}\n",
     {"p": [1, 2], "q": [1, 2]}),
    # Copies take no anchors: the alias after them names the anchor written last before it.
    ("copies_take_no_anchors", "b: &b {p: &v 1}\nc: &v 2\nd: {<<: *b}\nm: {x: *v}\n", {"x": 2}),
]


@pytest.mark.parametrize("text,expected", [c[1:] for c in MERGES], ids=[c[0] for c in MERGES])
def test_merge_keys(text, expected):
    assert vy.safe_load(text)["m"] == expected
    assert vy.parse(text).to_dict()["m"] == expected


def test_merges_agree_with_pyyaml_on_random_documents():
    yaml = pytest.importorskip("yaml")
    import random

    rng = random.Random(11)
    for _ in range(400):
        anchors = []

        def mapping(depth):
            keys = rng.sample("abcdefg", rng.randint(0, 4))
            merge_at = rng.randint(0, len(keys)) if anchors and rng.random() < 0.7 else None
            parts = []
            for i, key in enumerate(keys + [None]):
                if i == merge_at:
                    sources = [
                        "*" + rng.choice(anchors) if anchors and rng.random() < 0.6
                        else (mapping(depth + 1) if depth < 3 else "{z: 9}")
                        for _ in range(rng.randint(1, 3))
                    ]
                    parts.append("<<: [" + ", ".join(sources) + "]")
                if key is None:
                    break
                if depth < 3 and rng.random() < 0.3:
                    value = mapping(depth + 1)
                elif anchors and rng.random() < 0.3:
                    value = "*" + rng.choice(anchors)
                else:
                    value = str(rng.randint(0, 99))
                parts.append(f"{key}: {value}")
            text = "{" + ", ".join(parts) + "}"
            if rng.random() < 0.5:
                name = f"a{len(anchors)}"
                anchors.append(name)
                text = f"&{name} {text}"
            return text

        text = "".join(f"n{i}: {mapping(0)}\n" for i in range(rng.randint(1, 6)))
        assert vy.safe_load(text) == yaml.safe_load(text), text


@pytest.mark.parametrize("text", ["s: &s x\nm: {<<: *s, y: 1}\n", "s: &s [1]\nm: {<<: *s, y: 1}\n",
                                  "m: {<<: x, y: 1}\n"])
def test_a_merge_value_naming_no_mapping_stays_an_ordinary_entry(text):
    assert "<<" in vy.safe_load(text)["m"]


def test_a_repeated_merge_source_counts_once():
    # 10,000 mentions of one 10,000-key mapping: 200 kB of text.
    keys = ", ".join(f"k{i}: {i}" for i in range(10000))
    text = f"a: &a {{{keys}}}\nb:\n  <<: [{', '.join(['*a'] * 10000)}]\n  own: 1\n"
    loaded = vy.safe_load(text)
    assert len(loaded["b"]) == 10001
    assert loaded["b"]["k9999"] == 9999


@pytest.mark.parametrize(
    "text",
    [
        # 2,000 keys merged into 2,000 mappings: 8 million copies from 30 kB.
        "base: &b {" + ", ".join(f"k{i}: 1" for i in range(2000)) + "}\nitems:\n" + "- {<<: *b}\n" * 2000,
        # 50 sources of the same 500 keys merged into 200 mappings: little is copied (the first source wins
        # every key), but each merge visits every key of every source.
        "".join(f"s{j}: &s{j} {{" + ", ".join(f"k{i}: {j}" for i in range(500)) + "}\n" for j in range(50))
        + "items:\n" + ("- {<<: [" + ", ".join(f"*s{j}" for j in range(50)) + "]}\n") * 200,
        # Each mapping merges the one before and adds a key: the copies grow with the square of the chain.
        "".join(f"m{i}: &m{i} {{<<: *m{i - 1}, k{i}: 0}}\n" if i else "m0: &m0 {k0: 0}\n" for i in range(20000)),
    ],
    ids=["copies", "visits", "growing_chain"],
)
def test_merge_work_is_bounded(text):
    with pytest.raises(vy.YamlParseError, match=r"^YAML parse error: merge keys would copy or visit more than \d+ nodes$"):
        vy.safe_load(text)


def test_long_merge_chains_in_limited_memory():
    # 300,000 mappings, each merging the one before: linear work, no native recursion.
    script = address_space_cap(2 << 30) + textwrap.dedent(
        """
        import velmo_yaml as vy
        n = 300000
        text = "m0: &m0 {k: 0}\\n" + "".join(f"m{i}: &m{i} {{<<: *m{i - 1}}}\\n" for i in range(1, n))
        loaded = vy.safe_load(text)
        assert len(loaded) == n and loaded[f"m{n - 1}"] == {"k": 0}
        print("ok")
        """
    )
    result = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=600)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == "ok"
