"""Editing at scale: many edits of one large document, each kind against the parse of the same text.

A script that rewrites every value of a big file makes one edit per value, or one `_set_many_path` call: the
whole run should cost a small multiple of the parse, not grow with the square of the number of edits.
BENCH_BYTES sets the document's size, BENCH_EDITS the number of edits of each kind, BENCH_BUDGET the seconds a
kind may take before it stops early (its time per edit is then projected to the full count).
"""

import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))

import velmo_yaml  # noqa: E402

from corpus import corpus, best_of  # noqa: E402

EDITS = int(os.environ.get("BENCH_EDITS", 100_000))
BUDGET = float(os.environ.get("BENCH_BUDGET", 8.0))
GOAL = 2.0


def spread(paths, count):
    """`count` distinct paths evenly spread over `paths` (document order)."""
    step = len(paths) / count
    return [list(paths[int(i * step)]) for i in range(count)]


def timed_loop(edit, count):
    """Runs `edit(i)` for i below `count`, or until the budget is spent; returns (edits made, seconds)."""
    clock = time.perf_counter
    start = clock()
    deadline = start + BUDGET
    done = 0
    while done < count:
        edit(done)
        done += 1
        if clock() > deadline:
            break
    return done, clock() - start


def check(doc, name, probe):
    """The flushed text reads back as the tree, and `probe(reread)` holds for the edits made."""
    text = doc.source()
    reread = velmo_yaml.parse(text)
    if reread.to_dict() != doc.to_dict() or not probe(reread):
        print(f"  FAILED: after {name} the text does not read back as the edited tree")
        sys.exit(1)


def main():
    data, yaml_text, _ = corpus(int(os.environ.get("BENCH_BYTES", 10 * 1024 * 1024)))
    mb = len(yaml_text.encode()) / 1e6
    t_parse = best_of(lambda: velmo_yaml.parse(yaml_text), 3)
    paths = velmo_yaml.parse(yaml_text)._scalar_paths()
    count = min(EDITS, len(paths))
    targets = spread(paths, count)
    del paths
    print(f"edits at scale: YAML {mb:.1f} MB, up to {count} edits of each kind on one document "
          f"(goal <= {GOAL:g} x parse)")
    print(f"  velmo_yaml.parse                    {t_parse * 1e3:9.1f} ms   (best of 3)")

    def report(name, done, seconds, flush):
        projected = seconds / done * count
        note = "" if done == count else f"   (stopped after {done}: {projected:.1f} s projected for {count})"
        print(f"  {name:<36}{seconds * 1e3:9.1f} ms   {projected / t_parse:8.2f} x parse   "
              f"flush {flush * 1e3:6.1f} ms{note}")

    def flushed(doc):
        t = time.perf_counter()
        doc.flush_source()
        return time.perf_counter() - t

    doc = velmo_yaml.parse(yaml_text)
    done, seconds = timed_loop(lambda i: doc._set_path(targets[i], f"set-{i}"), count)
    report("_set_path, distinct keys", done, seconds, flushed(doc))
    check(doc, "_set_path", lambda r: r._copy_path(targets[done - 1]) == f"set-{done - 1}")

    doc = velmo_yaml.parse(yaml_text)
    pairs = [(path, f"many-{i}") for i, path in enumerate(targets)]
    t = time.perf_counter()
    doc._set_many_path(pairs)
    seconds = time.perf_counter() - t
    del pairs
    report(f"_set_many_path, {count} pairs", count, seconds, flushed(doc))
    check(doc, "_set_many_path", lambda r: r._copy_path(targets[-1]) == f"many-{count - 1}")

    doc = velmo_yaml.parse(yaml_text)
    done, seconds = timed_loop(lambda i: doc._set_comment_path(targets[i], f"note {i}"), count)
    report("_set_comment_path, distinct nodes", done, seconds, flushed(doc))
    check(doc, "_set_comment_path", lambda r: r._get_comment(targets[done - 1]) == f"note {done - 1}")

    # Items inserted ahead of those inserted before: at 0 of the many short sequences of the document in turn,
    # then of one long one (whose items the tree holds in one array: each insertion at 0 moves them all).
    lists = [["items", k, "spec", "containers", c, "env"]
             for k, item in enumerate(data["items"]) for c in range(len(item["spec"]["containers"]))]
    del data
    doc = velmo_yaml.parse(yaml_text)
    done, seconds = timed_loop(lambda i: doc._insert_path(lists[i % len(lists)], 0, f"new-{i}"), count)
    report(f"_insert_path at 0, {len(lists)} sequences", done, seconds, flushed(doc))
    last = lists[(done - 1) % len(lists)]
    check(doc, "_insert_path", lambda r: r._copy_path(last + [0]) == f"new-{done - 1}")

    doc = velmo_yaml.parse(yaml_text)
    done, seconds = timed_loop(lambda i: doc._insert_path(["items"], 0, f"new-{i}"), count)
    report("_insert_path at 0 of one sequence", done, seconds, flushed(doc))
    check(doc, "_insert_path", lambda r: r._copy_path(["items", 0]) == f"new-{done - 1}")

    # A second metadata edit of an entry followed by many comment lines writes the entry's lines again: it costs
    # those lines, whatever follows them (doubling the comment lines leaves it as it is).
    for lines in (200_000, 400_000):
        doc = velmo_yaml.parse("a: 1\nb: 2\n" + "# c\n" * lines)
        t = time.perf_counter()
        doc._set_tag_path(["b"], "!t")
        first = time.perf_counter() - t
        t = time.perf_counter()
        doc._set_tag_path(["b"], "!u")
        again = time.perf_counter() - t
        print(f"  _set_tag_path twice, {lines} comment lines after: first {first * 1e3:8.3f} ms, "
              f"second {again * 1e3:8.3f} ms")


if __name__ == "__main__":
    main()
