"""Round-trip properties of emission: documents through to_yaml, and generated Python values through safe_dump."""

import pytest
import yaml as pyyaml
from hypothesis import given, settings, strategies as st

import velmo_yaml as vy
from yaml_suite import SUITE, cases, same

SUITE_CASES = [(name, folder) for name, folder in cases() if (folder / "in.json").exists()] if SUITE.is_dir() else []


@pytest.mark.skipif(not SUITE_CASES, reason="the YAML test suite is not beside the repository")
@pytest.mark.parametrize("sort_keys", [False, True], ids=["stored", "sorted"])
@pytest.mark.parametrize("name, folder", SUITE_CASES, ids=[n for n, _ in SUITE_CASES])
def test_suite_documents_survive_to_yaml(name, folder, sort_keys):
    text = (folder / "in.yaml").read_bytes().decode("utf-8")
    try:
        docs = vy.parse_all_docs(text)
    except (vy.YamlParseError, vy.YamlDuplicateKeyError):
        pytest.skip("in.yaml does not load")
    for doc in docs:
        written = doc.to_yaml_with_options(sort_keys=True) if sort_keys else doc.to_yaml()
        if sort_keys and "*" in text and any(str(key).startswith("Alias {") for key in _keys(doc.to_dict())):
            # An alias key loads as its diagnostic text; sorted first, it is written as the node it names so
            # that the text still reads back, and then loads as that node's text.
            vy.safe_load(written)
            continue
        assert same(vy.safe_load(written), doc.to_dict()), written
    # Under the yaml1.1 schema too: plain texts keep their style, so they read back as the same values there.
    if not sort_keys:
        for doc in vy.parse_all_docs(text, schema="yaml1.1"):
            written = doc.to_yaml()
            assert same(vy.safe_load(written, schema="yaml1.1"), doc.to_dict()), written


def _keys(value):
    if isinstance(value, dict):
        for key, item in value.items():
            yield key
            yield from _keys(item)
    elif isinstance(value, list):
        for item in value:
            yield from _keys(item)


@pytest.mark.parametrize("text, written", [
    # The alias sorts first: it takes the anchored node, whose own place becomes the alias.
    ("b: &x [1, 2]\na: *x\n", "a: &x [1, 2]\nb: *x\n"),
    ("z: &x {k: 1}\ny: [*x, *x]\nm: *x\n", "m: &x {k: 1}\ny: [*x, *x]\nz: *x\n"),
    ("b: &x {q: 1}\na: {f: *x}\n", "a: {f: &x {q: 1}}\nb: *x\n"),
    ("b: &x\n  - 1\na:\n  - *x\n", "a:\n  -\n    &x\n    - 1\nb: *x\n"),
    # Already in order, or unsorted (flow mappings keep their order): written as stored.
    ("a: &x 1\nb: *x\n", "a: &x 1\nb: *x\n"),
    ("{b: &x 1, a: *x}", "{b: &x 1, a: *x}\n"),
])
def test_sorting_keeps_anchors_ahead_of_their_aliases(text, written):
    doc = vy.parse(text)
    assert doc.to_yaml_with_options(sort_keys=True) == written
    assert vy.safe_load(written) == doc.to_dict()


# Python values that the direct dump writes and the core schema reads back unchanged.
scalars = (
    st.none()
    | st.booleans()
    | st.integers(min_value=-(10**400), max_value=10**400)
    | st.floats()
    | st.text(st.characters(blacklist_categories=("Cs",)), max_size=30)
    | st.sampled_from(["true", "null", "~", "1.5", "-x", "a: b", "#c", "C:\\p", "it's", " x ", "- a", "...", "---",
                       "[a]", "{b}", "&a", "*a", "!t", "|", ">", "%", "@", "`", "\t", "\r\n", "0x1F", ".inf", "1e3",
                       "yes", "No", "ON", "y", "N", "0b101", "1_000", "1:20", "2001-12-14", "=", "<<", "+.inf",
                       "a\u2028b", "\x85", "\ufeff",
                       "x" * 100 + " " + "y" * 10, "a " * 60])
)
# Loading gives every mapping key as a str, so only str keys read back unchanged.
keys = st.text(st.characters(blacklist_categories=("Cs",)), max_size=20) | st.sampled_from(
    ["true", "1", "", " k", "k" * 1001, "\x07" * 200, "yes", "n", "off", "<<", "=", "1:2", "2002-12-14"])
values = st.recursive(
    scalars,
    lambda children: st.lists(children, max_size=5) | st.dictionaries(keys, children, max_size=5),
    max_leaves=40,
)


# Other readers of what we write: our yaml1.1 schema and PyYAML, a YAML 1.1 reader. Every generated value is
# compared, with no exclusion: the writer spells floats without an exponent (PyYAML reads 1e3 as a string) and
# infinities and NaN as .inf, -.inf and .nan, and quotes every text that a 1.1 reader types.
READERS = {
    "core": vy.safe_load,
    "yaml1.1": lambda text: vy.safe_load(text, schema="yaml1.1"),
    "PyYAML": pyyaml.safe_load,
}


@settings(max_examples=400, deadline=None)
@given(values)
def test_safe_dump_reads_back(value):
    text = vy.safe_dump(value)
    for name, load in READERS.items():
        assert same(load(text), value), (name, text)


@settings(max_examples=100, deadline=None)
@given(st.lists(values, max_size=5))
def test_dump_stream_reads_back(documents):
    chunks = []

    class Sink:
        def write(self, s):
            chunks.append(s)

    vy.YAML().dump_stream(Sink(), documents)
    text = "".join(chunks)
    if documents:
        readers = {
            "core": vy.safe_loads,
            "yaml1.1": lambda t: vy.safe_loads(t, schema="yaml1.1"),
            "PyYAML": lambda t: list(pyyaml.safe_load_all(t)),
        }
        for name, load in readers.items():
            back = load(text)
            assert len(back) == len(documents) and all(same(a, b) for a, b in zip(back, documents)), (name, text)
    else:
        assert text == ""


json_values = st.recursive(
    st.none() | st.booleans() | st.integers(min_value=-(10**400), max_value=10**400)
    | st.floats(allow_nan=False, allow_infinity=False) | st.text(max_size=20)
    | st.sampled_from(["yes", "Off", "n", "0b1", "1_0", "1:2", "2001-12-14", "=", "<<", "a\u2028"]),
    lambda c: st.lists(c, max_size=4) | st.dictionaries(st.text(max_size=8), c, max_size=4),
    max_leaves=30,
)


@settings(max_examples=200, deadline=None)
@given(json_values)
def test_from_json_reads_back(value):
    import json

    text = json.dumps(value)
    written = vy.from_json(text)
    for name, load in READERS.items():
        assert same(load(written), json.loads(text)), (name, written)
