"""Configuration files as people write them load to the same data as with ruamel.yaml's pure-Python safe loader.

Both read YAML 1.2 with the core schema. Where the two disagree by a rule, the reference is brought to this
loader's rule, each in one place below, so that every other difference shows up as a failure:
- keys are compared as text (a key `80` and a key "80" are the same entry of a configuration file);
- timestamps: ruamel resolves `2001-12-14` and its kin to dates and datetimes, the core schema here keeps them as
  text; the text this loader gives must be what ruamel reads as that very timestamp;
- a block scalar that ends the input without a line break: this loader ends its last line with one as chomping says,
  where ruamel keeps none, so the reference reads the text with its final line break added.
Files of one document load alike through safe_load too; safe_load refuses files of several, as ruamel's load does.
"""

import datetime
import io

import pytest

import velmo_yaml as vy
from shared_data import CORPUS

ruamel_yaml = pytest.importorskip("ruamel.yaml")

FILES = sorted(p for p in CORPUS.glob("*/*") if p.suffix in (".yaml", ".yml")) if CORPUS.is_dir() else []

pytestmark = pytest.mark.skipif(not FILES, reason="the real-world YAML corpus is not beside the repository")

REFERENCE = ruamel_yaml.YAML(typ="safe", pure=True)


def reference_documents(text):
    if text and not text.endswith(("\n", "\r")):
        text += "\n"
    return list(REFERENCE.load_all(io.StringIO(text)))


def reference_scalar(text):
    return REFERENCE.load(io.StringIO(text))


def differences(ours, theirs, path="$"):
    """Where the two values differ, as (path, ours, theirs), keys compared as text."""
    if isinstance(theirs, dict):
        if not isinstance(ours, dict):
            return [(path, ours, theirs)]
        ours_by_text = {str(k): v for k, v in ours.items()}
        theirs_by_text = {str(k): v for k, v in theirs.items()}
        if len(ours_by_text) != len(ours) or len(theirs_by_text) != len(theirs):
            return [(path, "keys equal as text", list(ours), list(theirs))]
        if ours_by_text.keys() != theirs_by_text.keys():
            return [(path, sorted(ours_by_text.keys() - theirs_by_text.keys()), sorted(theirs_by_text.keys() - ours_by_text.keys()))]
        out = []
        for key, value in theirs_by_text.items():
            out += differences(ours_by_text[key], value, f"{path}.{key}")
        return out
    if isinstance(theirs, list):
        if not isinstance(ours, list) or len(ours) != len(theirs):
            return [(path, ours, theirs)]
        out = []
        for i, (a, b) in enumerate(zip(ours, theirs)):
            out += differences(a, b, f"{path}[{i}]")
        return out
    if isinstance(theirs, (datetime.date, datetime.datetime)):
        # The core schema keeps a timestamp as its text: it must be the text of the same timestamp.
        if isinstance(ours, str) and reference_scalar(ours) == theirs:
            return []
        return [(path, ours, theirs)]
    if type(ours) is not type(theirs) or ours != theirs:
        return [(path, ours, theirs)]
    return []


@pytest.mark.parametrize("path", FILES, ids=[f"{p.parent.name}/{p.name}" for p in FILES])
def test_file_loads_like_the_reference(path):
    text = path.read_bytes().decode("utf-8")
    try:
        theirs = reference_documents(text)
    except ruamel_yaml.YAMLError:
        pytest.skip("the reference refuses this file")
    try:
        ours = vy.safe_loads(text)
    except vy.YamlDuplicateKeyError:
        pytest.fail("refused for a duplicate key that the reference accepts")
    found = differences(ours, theirs)
    assert not found, found[:5]
    if len(theirs) > 1:
        with pytest.raises(vy.YamlParseError, match="expected a single document in the stream"):
            vy.safe_load(text)
    elif theirs:
        found = differences(vy.safe_load(text), theirs[0])
        assert not found, found[:5]
    else:
        assert vy.safe_load(text) is None


def test_reference_normalisations_keep_faults_visible():
    # A value that differs, a timestamp given as another text, and a missing line feed are still differences.
    assert differences({"a": 1}, {"a": 2})
    assert differences({"d": "2001-12-15"}, {"d": datetime.date(2001, 12, 14)})
    assert not differences({"d": "2001-12-14"}, {"d": datetime.date(2001, 12, 14)})
    assert differences({"a": "x"}, reference_documents("a: |\n  x")[0])
    assert differences({1: "a", "1": "b"}, {1: "a", "2": "b"})
