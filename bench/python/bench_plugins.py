"""Custom types: safe_load of the generated corpus with one custom type registered (for a tag the corpus does not
use) against safe_load with none, in interleaved rounds of one run."""

import gc
import os
import sys
import time

sys.path.insert(0, os.path.dirname(__file__))

import velmo_yaml  # noqa: E402

from corpus import corpus  # noqa: E402


class Unused:
    python_type = None

    def can_parse(self, value):
        return False

    def from_yaml(self, value):
        return value

    def to_yaml(self, obj):
        return str(obj)


def timed(fn):
    t = time.perf_counter()
    fn()
    return time.perf_counter() - t


def main():
    _, yaml_text, _ = corpus(int(os.environ.get("BENCH_BYTES", 10 * 1024 * 1024)))
    assert "!unused" not in yaml_text
    gc.collect()
    rounds = int(os.environ.get("BENCH_ROUNDS", 7))
    velmo_yaml.clear_type_handlers()
    expected = velmo_yaml.safe_load(yaml_text)
    velmo_yaml.register_type("!unused", Unused())
    assert velmo_yaml.safe_load(yaml_text) == expected
    del expected
    gc.collect()
    best = {False: float("inf"), True: float("inf")}
    for i in range(rounds):
        # The order alternates, so that neither side always runs second.
        for registered in (False, True) if i % 2 == 0 else (True, False):
            velmo_yaml.clear_type_handlers()
            if registered:
                velmo_yaml.register_type("!unused", Unused())
            best[registered] = min(best[registered], timed(lambda: velmo_yaml.safe_load(yaml_text)))
    velmo_yaml.clear_type_handlers()
    best_none, best_one = best[False], best[True]
    print(f"custom type benchmark: YAML {len(yaml_text.encode()) / 1e6:.1f} MB, best of {rounds} interleaved rounds")
    print(f"  safe_load, no custom type    {best_none * 1e3:8.1f} ms")
    print(f"  safe_load, one custom type   {best_one * 1e3:8.1f} ms   {best_one / best_none:5.2f} x (goal <= 1.08)")


if __name__ == "__main__":
    main()
