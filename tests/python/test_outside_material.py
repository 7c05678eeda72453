"""Inputs and values from outside the project: each case was a wrong result, a lost value or a stall."""

import pytest

import velmo_yaml as vy


# --- %TAG directives: a document may declare many handles, each found by a lookup, not a scan.

def many_tag_directives(count):
    return "".join(f"%TAG !t{i}! tag:example.com,2026:t{i}/\n" for i in range(count))


@pytest.mark.parametrize("handle", ["!t0!", "!t50000!", "!t99999!"])
def test_many_tag_directives_load(handle):
    # 100,000 directives took a quarter of a minute when each new one was compared with all before it.
    text = many_tag_directives(100_000) + f"---\n- {handle}x a\n- b\n"
    assert vy.safe_load(text) == ["a", "b"]


def test_a_repeated_tag_handle_is_refused_among_many():
    text = many_tag_directives(50_000) + "%TAG !t7! tag:other:\n--- a\n"
    with pytest.raises(vy.YamlParseError, match="at most once per handle"):
        vy.safe_load(text)


def test_an_undeclared_handle_is_refused_among_many():
    with pytest.raises(vy.YamlParseError, match="wasn't declared"):
        vy.safe_load(many_tag_directives(1000) + "--- !u!x a\n")


# --- Floats from JSON text and from NumPy arrays read back as floats of the same value, never as integers
# or text. Every reader below tells 1 from 1.0; a number too big for a 64-bit integer read as text.

def readers():
    import yaml as pyyaml

    return {
        "core": vy.safe_load,
        "json": lambda text: vy.safe_load(text, schema="json"),
        "yaml1.1": lambda text: vy.safe_load(text, schema="yaml1.1"),
        "PyYAML": pyyaml.safe_load,
    }


def same_typed(a, b):
    if type(a) is not type(b):
        return False
    if isinstance(a, list):
        return len(a) == len(b) and all(same_typed(x, y) for x, y in zip(a, b))
    if isinstance(a, dict):
        return a.keys() == b.keys() and all(same_typed(a[k], b[k]) for k in a)
    return a == b and (not isinstance(a, float) or str(a) == str(b))  # -0.0 is not 0.0


@pytest.mark.parametrize("json_text", [
    "1.0",
    "-0.0",
    "1e100",
    "1e20",
    "9.3e18",
    "-2.5e300",
    "[2.0, 3, 0.5]",
    '{"interval": 60.0, "timeout": 2}',
    "123456789012345678.0",
])
def test_from_json_numbers_read_back_as_the_json_value(json_text):
    import json

    expected = json.loads(json_text)
    written = vy.from_json(json_text)
    for name, load in readers().items():
        assert same_typed(load(written), expected), (name, written)


def numpy():
    return pytest.importorskip("numpy")


@pytest.mark.parametrize("values, dtype", [
    ([1.0, 2.5], "float64"),
    ([-2.0, 0.0, -0.0], ">f8"),
    ([1e20, 1e100, -1e300], "float64"),
    ([1.0, 16777216.0, 0.5], "float32"),
    ([[1.0, 2.0], [3.0, 4.5]], "float64"),
])
def test_float_array_elements_read_back_as_floats(values, dtype):
    array = numpy().array(values, dtype=dtype)
    written = vy.safe_dump({"a": array})
    for name, load in readers().items():
        assert same_typed(load(written), {"a": array.tolist()}), (name, written)


# --- A zero-size array keeps its dimensions up to the first empty one, as tolist() gives it.

@pytest.mark.parametrize("shape", [(0,), (2, 0), (0, 3), (2, 3, 0), (2, 0, 3), (1, 1, 1, 0)])
def test_zero_size_arrays_keep_their_shape(shape):
    array = numpy().zeros(shape)
    assert vy.safe_load(vy.safe_dump({"a": array})) == {"a": array.tolist()}
    assert vy.safe_load(vy.safe_dump([array])) == [array.tolist()]


# --- JSON escapes of lone surrogates: YAML text cannot hold one, so from_json refuses them, trailing and
# leading alike, instead of handing back a str that cannot be encoded.

@pytest.mark.parametrize("json_text", ['"\\udc00x"', '"a\\udfff"', '{"\\udc00": 1}', '["ok", "\\ude00"]', '"\\ud800"'])
def test_from_json_refuses_lone_surrogates(json_text):
    with pytest.raises(vy.YamlParseError, match="lone (leading|trailing) surrogate"):
        vy.from_json(json_text)


@pytest.mark.parametrize("json_text, value", [
    ('"\\ud83d\\ude00"', "\U0001F600"),
    ('{"\\ud800\\udc00": "\\u00ed\\u0080"}', {"\U00010000": "\u00ed\u0080"}),
    ('"\\ud7ff\\ue000"', "\ud7ff\ue000"),
])
def test_from_json_keeps_surrogate_pairs_and_neighbours(json_text, value):
    assert vy.safe_load(vy.from_json(json_text)) == value
