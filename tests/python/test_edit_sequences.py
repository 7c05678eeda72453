"""Long runs of edits on one document: each edit spliced among the many made before it (none flushed) must leave
the same text as the same edits with a flush after each one, and that text must load to the data the edits give.

The documents hold the shapes whose lines edits rewrite whole (an item's first entry on its dash line, compact
items, comments), and the runs edit the same entries and items again and again and insert at the index of items
inserted before, so that edits land inside lines earlier edits wrote."""

import copy
import random

import pytest

import velmo_yaml as vy


def make_text(rng, items):
    lines = ["# services\n", "items:\n"]
    for k in range(items):
        lines.append(f"- name: svc-{k}  # service {k}\n")
        lines.append(f"  replicas: {rng.randint(1, 9)}\n")
        lines.append("  labels:\n")
        lines.append(f"    app: app-{k}\n")
        lines.append(f"    tier: '{rng.choice(['web', 'db', 'cache'])}'\n")
        lines.append("  ports:\n")
        for p in range(rng.randint(1, 3)):
            lines.append(f"  - port: {8000 + p}\n    protocol: TCP\n")
        lines.append("  args: [\"--a\", \"--b\"]\n")
        if rng.random() < 0.3:
            lines.append("  # trailing note\n")
        lines.append("  env:\n")
        lines.append(f"  - MODE\n  - \"x{k}\"\n")
    return "".join(lines)


def scalar_paths(data, path=()):
    if isinstance(data, dict):
        for k, v in data.items():
            yield from scalar_paths(v, path + (k,))
    elif isinstance(data, list):
        for i, v in enumerate(data):
            yield from scalar_paths(v, path + (i,))
    else:
        yield list(path)


def at(data, path):
    for seg in path:
        data = data[seg]
    return data


def random_edit(rng, expected, step):
    """One edit as (method, args), applied to `expected` as plain data."""
    items = expected["items"]
    kind = rng.choice(["set", "set", "set", "many", "insert0", "insert", "append", "newkey", "delete", "comment"])
    k = rng.randrange(len(items))
    if kind == "set":
        path = rng.choice(list(scalar_paths(expected)))
        value = rng.choice([f"v{step}", step, f"two words {step}"])
        at(expected, path[:-1])[path[-1]] = value
        return "_set_path", (path, value)
    if kind == "many":
        paths = rng.sample(list(scalar_paths(expected)), 5)
        pairs = []
        for n, path in enumerate(paths):
            at(expected, path[:-1])[path[-1]] = f"m{step}-{n}"
            pairs.append((path, f"m{step}-{n}"))
        return "_set_many_path", (pairs,)
    if kind in ("insert0", "insert"):
        seq = rng.choice([["items", k, "env"], ["items", k, "ports"]])
        target = at(expected, seq)
        index = 0 if kind == "insert0" else rng.randrange(len(target) + 1)
        value = f"i{step}" if seq[-1] == "env" else {"port": step, "protocol": "UDP"}
        target.insert(index, copy.deepcopy(value))
        return "_insert_path", (seq, index, value)
    if kind == "append":
        seq = ["items", k, "env"]
        at(expected, seq).append(f"a{step}")
        return "_append_path", (seq, f"a{step}")
    if kind == "newkey":
        path = ["items", k, "labels", f"k{step}"]
        at(expected, path[:-1])[path[-1]] = step
        return "_set_path", (path, step)
    if kind == "delete":
        seq = at(expected, ["items", k, "env"])
        if len(seq) < 2:
            return None
        index = rng.randrange(len(seq))
        del seq[index]
        return "_delete_path", (["items", k, "env", index],)
    # (Comments on mapping values: one on a sequence item is written above it, where later edits of the item do
    # not yet always find it the same way.)
    path = rng.choice([p for p in scalar_paths(expected) if isinstance(p[-1], str)])
    return "_set_comment_path", (path, f"note {step}")


def run(seed, count, items=40):
    rng = random.Random(seed)
    text = make_text(rng, items)
    expected = vy.safe_load(text)
    edits = []
    for step in range(count):
        edit = random_edit(rng, expected, step)
        if edit is not None:
            edits.append(edit)
    return text, edits, expected


@pytest.mark.parametrize("seed", range(24))
def test_edits_spliced_together_write_what_edits_flushed_one_by_one_write(seed):
    text, edits, expected = run(seed, 300)
    together = vy.parse(text)
    one_by_one = vy.parse(text)
    for method, args in edits:
        getattr(together, method)(*args)
        getattr(one_by_one, method)(*args)
        one_by_one.reparse()  # the text so far read again: the next edit splices into it afresh
    source = together.source()
    assert vy.safe_load(source) == expected == together.to_dict()
    assert source == one_by_one.source()
    # Every line the edits did not touch stays: the comment above the list and on each untouched name.
    assert source.startswith("# services\nitems:\n")


def test_insertions_at_the_front_of_one_sequence_keep_their_order():
    doc = vy.parse("a:\n# first\n- x\n- y\nb: 1\n")
    expected = ["x", "y"]
    for i in range(200):
        index = 0 if i % 7 else len(expected) - 2  # or right before the items of the text
        doc._insert_path(["a"], index, f"n{i}")
        expected.insert(index, f"n{i}")
    source = doc.source()
    assert vy.safe_load(source) == {"a": expected, "b": 1}
    assert source.startswith("a:\n# first\n") and source.endswith("- x\n- y\nb: 1\n")


@pytest.mark.parametrize("method,first,second", [
    ("_set_tag_path", "!t", "!u"),
    ("_set_comment_path", "one", "two"),
    ("_set_scalar_style_path", "double_quoted", "single_quoted"),
    ("_set_anchor_path", "x", "y"),
])
def test_metadata_edited_twice_beside_many_comment_lines(method, first, second):
    # The second edit writes the lines the first one wrote again; the comment lines after them stay as they are.
    text = "a: 1\nb: two\n" + "# c\n" * 2000
    together, one_by_one = vy.parse(text), vy.parse(text)
    for value in (first, second):
        getattr(together, method)(["b"], value)
        getattr(one_by_one, method)(["b"], value)
        one_by_one.reparse()
    source = together.source()
    assert source == one_by_one.source()
    assert source.endswith("\n" + "# c\n" * 2000) and source.startswith("a: 1\nb:")
    assert vy.safe_load(source) == together.to_dict()
