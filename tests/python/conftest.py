import pytest

import velmo_yaml
from shared_data import missing_message


def pytest_configure(config):
    # Without the shared test data, one message saying where it belongs, instead of an error per module that reads it.
    message = missing_message()
    if message is not None:
        raise pytest.UsageError(message)


@pytest.fixture(autouse=True)
def english_messages():
    """The message language is process-wide: every test starts and ends in English."""
    velmo_yaml.set_language("en")
    yield
    velmo_yaml.set_language("en")
