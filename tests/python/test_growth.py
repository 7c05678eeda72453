"""Inputs that once took time growing with the square of their size: each is timed in a process of its own at a
size and at twice that size, best of three, and the larger must take well under four times as long. Each probe's
smaller size takes a few hundredths of a second when linear, seconds when not, so the margins are wide."""

import json
import os
import subprocess
import sys
import textwrap

import pytest

import velmo_yaml as vy

PROBE = textwrap.dedent("""
    import json, sys, time
    import velmo_yaml as vy

    def make(n):
    {make}

    def run(text):
    {run}

    times = []
    for n in (N, 2 * N):
        text = make(n)
        best = float("inf")
        for _ in range(3):
            start = time.perf_counter()
            run(text)
            best = min(best, time.perf_counter() - start)
        times.append(best)
    print(json.dumps(times))
""")


def indent(code):
    return textwrap.indent(textwrap.dedent(code).strip(), "    ")


# (name, size, how the input of size n is made, what is timed)
PROBES = [
    ("comments between entries, as events", 200_000,
     "return 'a: 1\\n' + '# c\\n' * n + 'b: 2\\n'",
     "list(vy.parse_stream(text))"),
    ("alias keys of one anchor, refused as duplicates", 80_000,
     "return 'a: &a x\\n' + ''.join('? *a\\n: %d\\n' % i for i in range(n))",
     """
     try:
         vy.safe_load(text)
     except vy.YamlDuplicateKeyError:
         pass
     """),
    ("a required path of many key segments", 300_000,
     "return 'extends: core\\nvalidate: [{path: \"$' + '.a' * n + '\", required: true}]\\n'",
     """
     try:
         vy.validate_against_schema('a: 1', text)
     except vy.YamlValidateError:
         pass
     """),
]


@pytest.mark.parametrize("name, size, make, run", PROBES, ids=[p[0] for p in PROBES])
def test_doubling_the_input_does_not_quadruple_the_time(name, size, make, run):
    code = PROBE.replace("N", str(size)).format(make=indent(make), run=indent(run))
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(p for p in sys.path if p))
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=300)
    assert out.returncode == 0, out.stderr
    small, large = json.loads(out.stdout)
    # Linear: about 2. Quadratic: about 4.
    assert large < 3 * small + 0.05, (small, large)


@pytest.mark.parametrize("text, line", [
    ("a: &a x\n" + "? *a\n: 1\n" * 5, 4),  # the second alias key, not the last
    ("a: 1\na: 2\na: 3\n", 2),
    ("a: 1\na:\n  b: 1\n  b: 2\n", 2),  # the outer duplicate is found after the inner one, but comes first
    ("k: &k a\nm:\n  a: 1\n  b: {c: 1, c: 2}\n  *k : 2\n", 4),  # an alias key checked last, found first
    ("x: 1\n---\ny: 1\ny: 2\n---\nz: 1\nz: 2\n", 4),
])
def test_the_first_duplicate_key_of_the_text_is_reported(text, line):
    with pytest.raises(vy.YamlDuplicateKeyError) as info:
        vy.safe_loads(text)
    assert info.value.line == line
