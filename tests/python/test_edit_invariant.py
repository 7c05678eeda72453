"""Random edit sequences, structural and metadata, with flushes, transactions (kept and rolled back) and reparse,
over random documents and over every real-world file in its own line ends and in CR LF. After every step the
document must hold the model's data, its text must load to that data, and only the edited entry's lines may
change; a refused edit must change nothing.

The run is bounded by VELMO_INVARIANT_SECONDS (60 by default, shared by the two runs below; set it to 1800 for a
long run) and seeded by VELMO_INVARIANT_SEED (random by default, printed). Every distinct failure is printed as a
script that reproduces it; VELMO_INVARIANT_REPORT names a file the summaries are appended to as well."""

import math
import os
import random
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).resolve().parent))

import velmo_yaml as vy  # noqa: E402

import edit_corpus_support as corpus  # noqa: E402
import edit_invariant_support as inv  # noqa: E402
from shared_data import CORPUS  # noqa: E402

FILES = corpus.corpus_files(CORPUS)
SECONDS = float(os.environ.get("VELMO_INVARIANT_SECONDS", "60"))
SEED = int(os.environ.get("VELMO_INVARIANT_SEED", str(random.randrange(2 ** 32))))
RANDOM_SHARE = 0.4  # of the time; the rest goes to the real files
# The document's own schema decides how its text reads, so documents are also parsed with other schemas
# (failsafe has no form for anything but strings, so it is not among them).
OTHER_SCHEMAS = ["json", "yaml1.1", inv.CUSTOM_SCHEMA]
inv.register_custom_schema()


def pick_schema(rng, other_share):
    return rng.choice(OTHER_SCHEMAS) if rng.random() < other_share else "core"


def report(title, tally):
    text = tally.summary(f"{title} (seed {SEED})")
    print("\n" + text)
    out = os.environ.get("VELMO_INVARIANT_REPORT")  # a file to keep the findings of a long run in
    if out:
        with open(out, "a", encoding="utf-8") as f:
            f.write(text + "\n")
    return text


def test_random_documents_keep_the_invariant(capsys):
    rng = random.Random(SEED)
    tally = inv.Tally(shrink_seconds=SECONDS * RANDOM_SHARE / 2)
    deadline = time.monotonic() + SECONDS * RANDOM_SHARE
    while time.monotonic() < deadline:
        text = inv.random_document(rng)
        if rng.random() < 0.3:
            text = corpus.to_crlf(text)
        inv.run_text(tally, text, rng, rng.randint(4, 14), schema=pick_schema(rng, 0.3))
    with capsys.disabled():
        text = report("random documents", tally)
    assert tally.texts > 0
    assert not tally.failures, text


@pytest.mark.skipif(not FILES, reason="the real-world YAML corpus is not beside the repository")
def test_real_world_files_keep_the_invariant(capsys):
    rng = random.Random(SEED + 1)
    tally = inv.Tally(shrink_seconds=SECONDS * (1 - RANDOM_SHARE) / 2)
    deadline = time.monotonic() + SECONDS * (1 - RANDOM_SHARE)
    texts = [(p, crlf) for p in FILES for crlf in (False, True)]
    rounds = 0
    covered = 0
    # Every file in both line ends once with a few steps, whatever the time, then again with longer sequences
    # while time is left.
    while rounds == 0 or time.monotonic() < deadline:
        order = texts[:]
        rng.shuffle(order)
        for path, crlf in order:
            if rounds and time.monotonic() >= deadline:
                break
            text = path.read_text(encoding="utf-8")
            if crlf:
                if corpus.line_ends(text) == "crlf":
                    continue
                text = corpus.to_crlf(text)
            name = str(path.relative_to(CORPUS)) + (" (CR LF)" if crlf else "")
            inv.run_text(tally, text, rng, 3 if rounds == 0 else rng.randint(4, 12), name,
                         schema=pick_schema(rng, 0.1))
            covered += rounds == 0
        rounds += 1
    with capsys.disabled():
        text = report(f"real-world files ({covered} of {len(texts)} texts in the first round, {rounds} rounds)",
                      tally)
    assert not tally.failures, text


# The machinery itself, on cases whose right answers are plain to see.

@pytest.mark.parametrize(
    "a,b,equal",
    [
        (1, 1.0, False), (1, True, False), ("1", 1, False), (None, "", False), (math.nan, math.nan, True),
        ({1: "a"}, {True: "a"}, False), ({"a": [1, {"b": 2}]}, {"a": [1, {"b": 2}]}, True),
        ({"a": 1, "b": 2}, {"b": 2, "a": 1}, True), ([1, 2], [2, 1], False),
    ],
)
def test_strict_comparison_tells_types_apart(a, b, equal):
    assert inv.same(a, b) is equal


@pytest.mark.parametrize(
    "text,data",
    [
        ("a: 012\nb: 0o17\nc: 0x1F\nd: 1e3\ne: yes\nf: ~\ng: .NaN\nh: 1_000\n",
         {"a": 12, "b": 15, "c": 31, "d": 1000.0, "e": "yes", "f": None, "g": math.nan, "h": "1_000"}),
        ("a: !!str 1\nb: !!float 1\nc: '1'\nd: |\n  x\n", {"a": "1", "b": 1.0, "c": "1", "d": "x\n"}),
        ("b: &b {p: 1, q: 2}\nm:\n  <<: *b\n  q: 3\nl: [*b]\n",
         {"b": {"p": 1, "q": 2}, "m": {"p": 1, "q": 3}, "l": [{"p": 1, "q": 2}]}),
        ("- 9223372036854775807\n- 9223372036854775808\n", [2 ** 63 - 1, 2 ** 63]),
        ("a: &a {p: 1}\nb: &b {<<: *a, q: 2}\nc: {<<: *b}\n",
         {"a": {"p": 1}, "b": {"p": 1, "q": 2}, "c": {"p": 1, "q": 2}}),
        # A block scalar that ends the input without a line break ends its last line with one all the same.
        ("a: |-\n  x\nb: >\n  one", {"a": "x", "b": "one\n"}),
        ("- |+\n  one", ["one\n"]),
    ],
)
def test_model_reads_text_as_the_core_schema_does(text, data):
    assert inv.same(inv.to_data(inv.models_from_text(text)[0]), data)
    assert inv.same(vy.safe_load(text), data)


@pytest.mark.parametrize(
    "schema,data",
    [
        ("core", {"1": 1, "a": "none", "b": "on", "c": "~x", "d": 31, "e": math.inf, "f": "yes"}),
        ("json", {"1": 1, "a": "none", "b": "on", "c": "~x", "d": "0x1F", "e": ".inf", "f": "yes"}),
        ("yaml1.1", {"1": 1, "a": "none", "b": True, "c": "~x", "d": 31, "e": math.inf, "f": True}),
        ("failsafe", {"1": "1", "a": "none", "b": "on", "c": "~x", "d": "0x1F", "e": ".inf", "f": "yes"}),
        (inv.CUSTOM_SCHEMA, {"1": 1, "a": None, "b": True, "c": "~x", "d": 31, "e": math.inf, "f": "yes"}),
    ],
)
def test_model_reads_text_as_the_documents_schema_does(schema, data):
    text = "1: 1\na: none\nb: on\nc: ~x\nd: 0x1F\ne: .inf\nf: yes\n"  # keys stay their text
    assert inv.same(inv.to_data(inv.models_from_text(text, schema)[0]), data)
    assert inv.same(vy.safe_load(text, schema=schema), data)


@pytest.mark.parametrize(
    "text,step,outcome,data",
    [
        ("a: 'x'\n", inv.Step("__setitem__", ("a", 1)), inv.OK, {"a": 1}),
        ("l: [x, y, z]\n", inv.Step("_move_path", (["l", 0], ["l", 1])), inv.OK, {"l": ["x", "z"]}),
        ("l: [a, b, c]\n", inv.Step("_move_path", (["l", 0], ["l", 2])), inv.OK, {"l": ["b", "a"]}),
        ("l: [a, b]\n", inv.Step("_move_path", ([], [])), inv.OK, {"l": ["a", "b"]}),
        ("l: [a, b]\n", inv.Step("_move_path", (["l", 1], ["l", -1])), inv.OK, {"l": ["a", "b"]}),
        ("l: [a, b]\n", inv.Step("_move_path", (["l", 1], ["l"])), inv.OK, {"l": "b"}),
        ("l: [a, b]\n", inv.Step("_move_path", ([], ["l"])), inv.ERROR, None),
        ("l: {a: 1}\n", inv.Step("_move_path", (["l"], ["l", "a"])), inv.ERROR, None),
        ("a: &x 1\nb: *x\n", inv.Step("_set_path", (["a"], 2)), inv.EITHER_NEW, {"a": 2, "b": 2}),
        ("a: 1\n", inv.Step("_set_path", (["b", "c"], 1, True)), inv.OK, {"a": 1, "b": {"c": 1}}),
        ("a: 5\n", inv.Step("_set_path", (["a", "x"], 1, True)), inv.ERROR, None),
        ("a: 1\n", inv.Step("_delete_path", (["b"],)), inv.ERROR, None),
        ("a: 1\nb: 2\n", inv.Step("_rename_path", (["a"], "b")), inv.ERROR, None),
        ("a: 1\n", inv.Step("_set_tag_path", (["a"], "!!str")), inv.EITHER, {"a": 1}),
        ("b: &b {p: 1}\nm: {<<: *b}\n", inv.Step("_delete_path", (["b"],)), inv.LOOSE, None),
        ("b: &b {p: 1}\nm: {<<: *b}\n", inv.Step("_delete_path", (["m", "p"],)), inv.LOOSE, None),
        ("l: [1, 2]\n", inv.Step("_insert_path", (["l"], -1, 0)), inv.OK, {"l": [1, 0, 2]}),
        ("l: [1, 2]\n", inv.Step("_insert_path", (["l"], 3, 0)), inv.ERROR, None),
        ("m: {b: 1, a: 2}\n", inv.Step("_set_many_path", ([(["m", "a"], 3), (["zz", "q"], 2)],)), inv.ERROR, None),
    ],
)
def test_model_applies_edits_as_plain_data(text, step, outcome, data):
    got, root, _, _ = inv.apply_model(inv.models_from_text(text)[0], step)
    assert got == outcome
    if data is not None:
        assert inv.same(inv.to_data(root), data)


@pytest.mark.parametrize(
    "text,step,region",
    [
        ("a: 1\nb:\n  c: 2\n  d: 3\ne: 4\n", inv.Step("_set_path", (["b", "d"], 5)), (3, 3)),
        ("a: 1\n# about b\nb: 2\ne: 4\n", inv.Step("_delete_path", (["b"],)), (1, 2)),
        ("a: 1\nb:\n  c: 2\ne: 4\n", inv.Step("_set_path", (["b", "new"], 5)), (1, 3)),
        ("s:\n- n: 1\n  m: 2\n- n: 3\n", inv.Step("_set_comment_path", (["s", 1, "n"], "x")), (3, 3)),
        ("\ufeff# h\na: >+\n\nb: 1\n", inv.Step("__setitem__", ("a", 1)), (0, 2)),
        ("a: >+\nb:\n  # in b\nc: 1\n", inv.Step("_delete_path", (["b"],)), (1, 2)),
    ],
)
def test_allowed_lines_are_the_edited_entry_and_the_comments_above_it(text, step, region):
    assert inv.allowed_region(text, 0, step) == region


def test_a_fault_is_reported_with_a_script_that_reproduces_it():
    """A document whose tree is tampered with behind the model's back fails part 1, and the script says so."""
    case = inv.Case("a: 1\nb: 2\n", 0)
    case.doc._set_path(["a"], 5)  # not told to the model
    fail = case.run(inv.Step("_set_path", (["b"], 3)))
    assert fail is not None and fail.check.startswith("part 1")
    script = inv.reproducer("a: 1\nb: 2\n", 0, [inv.Step("_set_path", (["b"], 3))], True, fail)
    assert "doc._set_path(['b'], 3)" in script and "vy.parse(text)" in script
