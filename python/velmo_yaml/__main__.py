"""`python -m velmo_yaml`: the `velmo-yaml` command."""

import sys

from velmo_yaml.cli import main

if __name__ == "__main__":
    sys.exit(main())
