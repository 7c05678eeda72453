"""Loading with a registered custom schema (five pattern rules over core) against loading with core, in one run."""

import gc
import os
import sys

sys.path.insert(0, os.path.dirname(__file__))

import velmo_yaml  # noqa: E402

from corpus import corpus, interleaved_best  # noqa: E402

SCHEMA = """\
extends: core
rules:
  - {pattern: '^0x[0-9a-fA-F]+$', type: int}
  - {pattern: '^(on|off|yes|no)$', type: bool}
  - {pattern: '^[0-9]+(ms|s|m|h)$', type: str}
  - {pattern: '^v[0-9]+\\.[0-9]+\\.[0-9]+$', type: str}
  - {pattern: '^[0-9]+(Ki|Mi|Gi)$', type: str}
"""




def main():
    data, yaml_text, _ = corpus(int(os.environ.get("BENCH_BYTES", 10 * 1024 * 1024)))
    velmo_yaml.register_schema("bench-five-rules", SCHEMA)
    # None of the rules changes a value of this corpus: both loads must agree with the data.
    assert velmo_yaml.safe_load(yaml_text, schema="bench-five-rules") == data
    assert velmo_yaml.safe_load(yaml_text) == data
    del data
    gc.collect()
    print(f"custom schema benchmark: YAML {len(yaml_text.encode()) / 1e6:.1f} MB")
    t_core, t_custom = interleaved_best([
        lambda: velmo_yaml.safe_load(yaml_text, schema="core"),
        lambda: velmo_yaml.safe_load(yaml_text, schema="bench-five-rules"),
    ], 7)
    print(f"  safe_load, core                 {t_core * 1e3:8.1f} ms")
    print(f"  safe_load, five rules over core {t_custom * 1e3:8.1f} ms   {t_custom / t_core:5.2f} x core (goal <= 1.3)")


if __name__ == "__main__":
    main()
