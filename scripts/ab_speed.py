"""Times two builds of the module side by side: safe_load, safe_dump and parse of the bench corpus, in CPU time,
in interleaved rounds of fresh processes (best of each), and prints the second build's time over the first's.

Run: python3 scripts/ab_speed.py OLD_BUILD/python NEW_BUILD/python [ROUNDS] [MEGABYTES]
"""

import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ONE_ROUND = """
import json, sys, time
sys.path.insert(0, {bench!r})
import corpus
import velmo_yaml
data = corpus.make_data(int({mb} * 1024 * 1024))
text = corpus.to_yaml(data)
def best(fn, n=5):
    b = float("inf")
    for _ in range(n):
        t = time.process_time(); fn(); b = min(b, time.process_time() - t)
    return b
print(json.dumps({{"safe_load": best(lambda: velmo_yaml.safe_load(text)),
                  "safe_dump": best(lambda: velmo_yaml.safe_dump(data)),
                  "parse": best(lambda: velmo_yaml.parse(text))}}))
"""


def main(argv):
    old, new = argv[1], argv[2]
    rounds = int(argv[3]) if len(argv) > 3 else 12
    mb = float(argv[4]) if len(argv) > 4 else 2
    code = ONE_ROUND.format(bench=os.path.join(ROOT, "bench", "python"), mb=mb)
    times = {old: [], new: []}
    for r in range(rounds):
        for build in (old, new) if r % 2 == 0 else (new, old):
            env = dict(os.environ, PYTHONPATH=build)
            out = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, check=True)
            times[build].append(json.loads(out.stdout))
    for op in ("safe_load", "safe_dump", "parse"):
        a = min(t[op] for t in times[old])
        b = min(t[op] for t in times[new])
        print(f"{op:10} old {a * 1e3:8.2f} ms  new {b * 1e3:8.2f} ms  new/old {b / a:.3f}")


if __name__ == "__main__":
    main(sys.argv)
