"""Editing: single-value edits and the flush of a large document, against the parse of the same text."""

import copy
import os
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))

import velmo_yaml  # noqa: E402

from corpus import corpus, best_of  # noqa: E402

EDITS = 200


def spread(paths, count):
    """`count` distinct paths evenly spread over `paths` (document order)."""
    step = len(paths) / count
    return [paths[int(i * step + step / 2)] for i in range(count)]


def set_at(data, path, value):
    for seg in path[:-1]:
        data = data[seg]
    data[path[-1]] = value


def main():
    data, yaml_text, _ = corpus(int(os.environ.get("BENCH_BYTES", 10 * 1024 * 1024)))
    mb = len(yaml_text.encode()) / 1e6
    t_parse = best_of(lambda: velmo_yaml.parse(yaml_text), 5)

    doc = velmo_yaml.parse(yaml_text)
    targets = spread(doc._scalar_paths(), EDITS)
    times = []
    for i, path in enumerate(targets):
        value = f"edited-{i}"
        t = time.perf_counter()
        doc._set_path(list(path), value)
        times.append(time.perf_counter() - t)
    # The flush joins the pieces into the new source; source() then only hands that text to Python.
    t = time.perf_counter()
    doc.flush_source()
    t_flush = time.perf_counter() - t
    t = time.perf_counter()
    text = doc.source()
    t_source = time.perf_counter() - t

    t_edit = statistics.median(times[1:])
    print(f"edit benchmark: YAML {mb:.1f} MB, {EDITS} single-value edits spread over the document")
    print(f"  velmo_yaml.parse         {t_parse * 1e3:8.1f} ms   (best of 5)")
    print(f"  first edit               {times[0] * 1e3:8.3f} ms")
    print(f"  later edits, median      {t_edit * 1e3:8.3f} ms   {t_edit / t_parse:7.4f} x parse (goal <= 0.002)")
    print(f"  flush after them         {t_flush * 1e3:8.1f} ms   {t_flush / t_parse:7.4f} x parse (goal <= 0.25)")
    print(f"  source() then            {t_source * 1e3:8.1f} ms   {(t_flush + t_source) / t_parse:7.4f} x parse "
          "with the flush")

    expected = copy.deepcopy(data)
    for i, path in enumerate(targets):
        set_at(expected, path, f"edited-{i}")
    if velmo_yaml.safe_loads(text) != [expected]:
        print("  FAILED: the spliced source does not load to the edited data")
        sys.exit(1)
    print("  the spliced source loads to the edited data")
    transactions(doc, targets, t_parse)


ROUNDS = 50


def transactions(doc, targets, t_parse):
    """`with doc:` around one edit, kept and rolled back; the document is the large one, already edited."""
    doc._set_path(list(targets[0]), "warm")  # the first edit after a flush moves the tree's ranges once
    kept = []
    for i in range(ROUNDS):
        path = list(targets[i % len(targets)])
        t = time.perf_counter()
        with doc:
            doc._set_path(path, f"kept-{i}")
        kept.append(time.perf_counter() - t)
    before = doc.source()
    revision = doc._revision()
    rolled = []
    for i in range(ROUNDS):
        path = list(targets[(i * 7) % len(targets)])
        t = time.perf_counter()
        try:
            with doc:
                doc._set_path(path, f"dropped-{i}")
                raise LookupError
        except LookupError:
            pass
        rolled.append(time.perf_counter() - t)
    t_kept = statistics.median(kept)
    t_rolled = statistics.median(rolled)
    print(f"  with doc: + one edit     {t_kept * 1e3:8.3f} ms   {t_kept / t_parse:8.5f} x parse (goal <= 0.01)")
    print(f"  the same, rolled back    {t_rolled * 1e3:8.3f} ms   {t_rolled / t_parse:8.5f} x parse (goal <= 0.01)")
    if doc.source() != before or doc._revision() != revision:
        print("  FAILED: a rollback did not restore the text and the revision")
        sys.exit(1)
    print("  every rollback restored the exact text and revision")


if __name__ == "__main__":
    main()
