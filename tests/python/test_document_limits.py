"""YamlDocument under hostile shapes and loads: very deep and very large trees, memory caps, threads, and the
arguments that name files and indents."""

import json
import os
import subprocess
import sys
import textwrap
import threading
import time

import pytest

import velmo_yaml as vy
from sanitizers import address_space_cap, measures_memory


def run_capped(code, address_space=2 << 30):
    """Runs `code` in a fresh interpreter under an address-space cap; returns (returncode, stdout, stderr)."""
    script = (
        address_space_cap(address_space)
        + "import velmo_yaml as vy\n" + textwrap.dedent(code)
    )
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env, timeout=300)
    return out.returncode, out.stdout, out.stderr


# A document nested 100,000 levels deep, which a raised max_depth lets load: every way of reading it either
# works or fails with YamlMaxDepthError, and dropping it frees it.
DEEP_READS = ["doc._walk_paths()", "doc._scalar_paths()", "doc.to_yaml()", "doc.to_json()", "str(doc)", "repr(doc)"]


def test_very_deep_document_reads_fail_with_the_depth_error_and_free():
    code = """
    doc = vy.parse("[" * 100000 + "]" * 100000, max_depth=10**7)
    assert doc.root_type() == "sequence" and len(doc) == 1
    for read in %r:
        try:
            result = eval(read)
        except vy.YamlMaxDepthError as exc:
            print(read, "depth error", exc)
        else:
            print(read, "gave", type(result).__name__)
    del doc
    print("freed")
    """ % (DEEP_READS,)
    rc, out, err = run_capped(code)
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[-1] == "freed"
    outcomes = dict(line.split(" ", 1) for line in lines[:-1])
    for read in ("doc._walk_paths()", "doc._scalar_paths()", "doc.to_yaml()", "doc.to_json()"):
        assert outcomes[read] == "depth error Maximum YAML depth exceeded (max=1000)"
    # str and repr never raise: they stand in a placeholder for a document they cannot write.
    assert outcomes["str(doc)"] == "gave str"
    assert outcomes["repr(doc)"] == "gave str"


@pytest.mark.parametrize("levels, fits", [(999, True), (1000, True), (1001, False)])
def test_walks_stop_where_to_yaml_does(levels, fits):
    doc = vy.parse("[" * levels + "]" * levels, max_depth=levels + 1)
    if fits:
        paths = doc._walk_paths()
        assert paths == [(0,) * n for n in range(levels)]
        assert doc._scalar_paths() == []
        assert vy.parse(doc.to_yaml(), max_depth=levels + 1)._walk_paths() == paths
    else:
        for read in (doc._walk_paths, doc._scalar_paths, doc.to_yaml, doc.to_json):
            with pytest.raises(vy.YamlMaxDepthError):
                read()


def test_deep_collection_keys_compare_without_native_recursion():
    # Two explicit keys nested 90,000 levels deep, equal but for the innermost scalar, then the same key twice.
    code = """
    depth = 90000
    def key(leaf):
        return "[" * depth + leaf + "]" * depth
    doc = vy.parse("? " + key("a") + "\\n: 1\\n? " + key("b") + "\\n: 2\\n", max_depth=10**6)
    print(len(doc))
    try:
        vy.parse("? " + key("a") + "\\n: 1\\n? " + key("a") + "\\n: 2\\n", max_depth=10**6)
    except vy.YamlDuplicateKeyError:
        print("duplicate")
    """
    rc, out, err = run_capped(code)
    assert rc == 0, err
    assert out.split() == ["2", "duplicate"]


@measures_memory
def test_walk_of_a_document_too_big_for_memory_raises_memory_error():
    # 250,000 scalars 900 levels down: their paths need some 1.8 GB, more than the 1 GiB cap allows.
    code = """
    doc = vy.parse("[" * 900 + "1," * 250000 + "]" * 900)
    for walk in (doc._walk_paths, doc._scalar_paths):
        try:
            walk()
        except MemoryError:
            print("MemoryError")
    print(len(doc), len(doc[0]))
    """
    rc, out, err = run_capped(code, address_space=1 << 30)
    assert rc == 0, err
    assert out.split() == ["MemoryError", "MemoryError", "1", "1"]


def big_mapping(n):
    return "".join(f"k{i}: {i}\n" for i in range(n))


def test_reading_every_entry_of_a_large_mapping():
    # Each step costs the same at any size: at 300,000 entries, a walk over every key that started over at each
    # step would not finish.
    n = 300_000
    doc = vy.parse(big_mapping(n))
    keys = list(doc)
    assert keys == [f"k{i}" for i in range(n)]
    assert all(doc[key] == i for i, key in enumerate(keys))
    assert all(key in doc for key in keys)
    assert all(doc.get(key) == i for i, key in enumerate(keys))
    assert "k300000" not in doc and doc.get("k300000", "none") == "none"
    with pytest.raises(KeyError):
        doc["k300000"]


def test_entries_read_one_by_one_still_resolve_aliases():
    doc = vy.parse("base: &b {x: 1, y: [&i 2]}\nuse: *b\nitem: *i\nlist: [*i, {z: *b}]\nplain: 3\n")
    assert doc["use"] == {"x": 1, "y": [2]}
    assert doc.get("item") == 2
    assert doc["list"] == [2, {"z": {"x": 1, "y": [2]}}]
    assert doc["plain"] == 3
    assert list(vy.parse("- &a 1\n- *a\n- [*a]\n")) == [1, 1, [1]]


@pytest.mark.parametrize("parse_file", [vy.parse_file, vy.YAML().parse_file], ids=["parse_file", "YAML.parse_file"])
def test_parse_file_refuses_a_path_holding_nul(tmp_path, parse_file):
    (tmp_path / "a.yaml").write_text("a: 1\n")
    path = str(tmp_path / "a.yaml")
    assert parse_file(path).to_dict() == {"a": 1}
    with pytest.raises(OSError) as read_error:
        parse_file(path + "\x00.png")
    with pytest.raises(OSError) as write_error:
        vy.dump_file({"a": 1}, path + "\x00.png")
    # The same refusal as dump_file's, for reading.
    assert str(read_error.value) == "Failed to read file: file name contained an unexpected NUL byte"
    assert str(write_error.value) == "Failed to write file: file name contained an unexpected NUL byte"
    assert vy.safe_load(open(path).read()) == {"a": 1}


def test_threads_read_one_document_together():
    text = "".join(f"key{i}: [{i}, text {i}, {{nested: {i}}}]\n" for i in range(2000))
    doc = vy.parse(text)
    expected = doc.to_yaml()
    errors = []
    counts = []

    def reader():
        count = 0
        deadline = time.monotonic() + 1.5
        try:
            while time.monotonic() < deadline:
                assert doc.to_yaml() == expected
                assert str(doc) == expected
                assert repr(doc) == f"YamlDocument({expected})"
                assert doc.source() == text
                assert doc.get("key7") == [7, "text 7", {"nested": 7}]
                assert len(doc) == 2000 and "key1999" in doc
                count += 1
        except Exception as exc:  # noqa: BLE001 - every failure of a reader is the finding
            errors.append(exc)
        counts.append(count)

    threads = [threading.Thread(target=reader) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    assert len(counts) == 4 and all(counts)


@pytest.mark.parametrize("indent", [None, 0, 1, 4, -1, True, "\t", "--"])
def test_to_json_takes_what_json_dumps_takes_for_indent(indent):
    doc = vy.parse("a: [1, 2.5, x]\nb: {c: null, d: true}\n")
    assert doc.to_json(indent=indent) == json.dumps(doc.to_dict(), indent=indent)


def test_to_json_indent_default_and_refusals():
    doc = vy.parse("a: [1, 2]\n")
    assert doc.to_json() == json.dumps({"a": [1, 2]}, indent=2)
    for bad in (1.5, b"  ", [2]):
        with pytest.raises(TypeError):
            doc.to_json(indent=bad)
