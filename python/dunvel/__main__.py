"""``python -m dunvel``: the command line, as the console script ``dunvel``."""
import sys

from .cli import main

if __name__ == "__main__":
    sys.exit(main())
