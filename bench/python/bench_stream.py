"""Event streams: velmo_yaml's event dictionaries against PyYAML's C event parser on the same text, in one run."""

import collections
import gc
import os
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(__file__))

import velmo_yaml  # noqa: E402
import yaml  # noqa: E402

from corpus import best_of, corpus  # noqa: E402


def consume(iterator):
    """Runs through every item without keeping any, at the least cost Python offers."""
    collections.deque(iterator, maxlen=0)


def parse_stream_iterator(text):
    """One run of parse_stream in its iterator form, every event taken.

    parse_stream parses the whole text natively (lock released) before it returns the iterator, and the iterator
    only builds dictionaries, so timing the call and the iteration apart splits parsing from dictionary building.
    Returns (total, parse part, dictionary part) in seconds."""
    t0 = time.perf_counter()
    it = velmo_yaml.parse_stream(text)
    t1 = time.perf_counter()
    consume(it)
    t2 = time.perf_counter()
    return t2 - t0, t1 - t0, t2 - t1


def pyyaml_parse(text):
    """One run of PyYAML's yaml.parse with its C parser (LibYAML), every event taken. Returns seconds."""
    t = time.perf_counter()
    consume(yaml.parse(text, Loader=yaml.CSafeLoader))
    return time.perf_counter() - t


def load_stream_file_against_pyyaml(text, runs=int(os.environ.get("BENCH_RUNS", 3))):
    """YAML().load_stream_file over `text` written to a temporary file, every event taken, against PyYAML's
    yaml.parse (C parser) over the same file, opened. Returns (our events, our best seconds, PyYAML's events,
    PyYAML's best seconds)."""
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "corpus.yaml")
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        loader = velmo_yaml.YAML()

        def ours():
            consume(loader.load_stream_file(path))

        def pyyaml():
            with open(path, "rb") as f:
                consume(yaml.parse(f, Loader=yaml.CSafeLoader))

        n_ours = sum(1 for _ in loader.load_stream_file(path))
        with open(path, "rb") as f:
            n_pyyaml = sum(1 for _ in yaml.parse(f, Loader=yaml.CSafeLoader))
        # Alternating runs, as above; the best of each is kept.
        t_ours = t_pyyaml = float("inf")
        for _ in range(runs):
            t_ours = min(t_ours, best_of(ours, 1))
            t_pyyaml = min(t_pyyaml, best_of(pyyaml, 1))
        return n_ours, t_ours, n_pyyaml, t_pyyaml


def print_load_stream_file(text):
    n_ours, t_ours, n_pyyaml, t_pyyaml = load_stream_file_against_pyyaml(text)
    rate_ours, rate_pyyaml = n_ours / t_ours, n_pyyaml / t_pyyaml
    print(f"  YAML().load_stream_file  {n_ours:9d} events {t_ours * 1e3:8.1f} ms  {rate_ours / 1e6:6.2f} M events/s  "
          f"{t_ours / n_ours * 1e9:6.1f} ns/event")
    print(f"  PyYAML yaml.parse (C), open file {n_pyyaml:9d} events {t_pyyaml * 1e3:8.1f} ms  "
          f"{rate_pyyaml / 1e6:6.2f} M events/s  {t_pyyaml / n_pyyaml * 1e9:6.1f} ns/event")
    print(f"  load_stream_file / yaml.parse events per second: {rate_ours / rate_pyyaml:5.2f} x (goal >= 3)")


def main():
    _, text, _ = corpus(int(os.environ.get("BENCH_BYTES", 10 * 1024 * 1024)))
    gc.collect()
    print(f"stream benchmark: YAML {len(text.encode()) / 1e6:.1f} MB")
    n_ours = sum(1 for _ in velmo_yaml.parse_stream(text))
    n_pyyaml = sum(1 for _ in yaml.parse(text, Loader=yaml.CSafeLoader))
    # The runs alternate, so that a busy moment of a shared machine weighs on both; the best of each is kept.
    ours, t_pyyaml = (float("inf"),) * 3, float("inf")
    for _ in range(int(os.environ.get("BENCH_RUNS", 3))):
        ours = min(ours, parse_stream_iterator(text))
        t_pyyaml = min(t_pyyaml, pyyaml_parse(text))
    t_ours, t_parse, t_dicts = ours
    rate_ours = n_ours / t_ours
    rate_pyyaml = n_pyyaml / t_pyyaml
    print(f"  velmo_yaml.parse_stream  {n_ours:9d} events {t_ours * 1e3:8.1f} ms  {rate_ours / 1e6:6.2f} M events/s  "
          f"{t_ours / n_ours * 1e9:6.1f} ns/event = parse {t_parse / n_ours * 1e9:5.1f} + dicts "
          f"{t_dicts / n_ours * 1e9:5.1f}")
    print(f"  PyYAML yaml.parse (C)    {n_pyyaml:9d} events {t_pyyaml * 1e3:8.1f} ms  "
          f"{rate_pyyaml / 1e6:6.2f} M events/s  {t_pyyaml / n_pyyaml * 1e9:6.1f} ns/event")
    print(f"  parse_stream / yaml.parse events per second: {rate_ours / rate_pyyaml:5.2f} x (goal >= 4); "
          f"time for the whole text: {t_pyyaml / t_ours:5.2f} x (parse_stream also delivers the comments)")
    print_load_stream_file(text)


if __name__ == "__main__":
    main()
