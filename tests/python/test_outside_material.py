"""Inputs and values from outside the project: each case was a wrong result, a lost value or a stall."""

import pytest

import velmo_yaml as vy


# --- %TAG directives: a document may declare many handles, each found by a lookup, not a scan.

def many_tag_directives(count):
    return "".join(f"%TAG !t{i}! tag:example.com,2026:t{i}/\n" for i in range(count))


@pytest.mark.parametrize("handle", ["!t0!", "!t50000!", "!t99999!"])
def test_many_tag_directives_load(handle):
    # 100,000 directives took a quarter of a minute when each new one was compared with all before it.
    text = many_tag_directives(100_000) + f"---\n- {handle}x a\n- b\n"
    assert vy.safe_load(text) == ["a", "b"]


def test_a_repeated_tag_handle_is_refused_among_many():
    text = many_tag_directives(50_000) + "%TAG !t7! tag:other:\n--- a\n"
    with pytest.raises(vy.YamlParseError, match="at most once per handle"):
        vy.safe_load(text)


def test_an_undeclared_handle_is_refused_among_many():
    with pytest.raises(vy.YamlParseError, match="wasn't declared"):
        vy.safe_load(many_tag_directives(1000) + "--- !u!x a\n")
