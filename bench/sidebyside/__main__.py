"""Runs the figures: /usr/bin/python3 bench/sidebyside --build DIR [options] (see cli.py)."""
import os
import sys

if not __package__:
    # Started as a folder (python3 bench/sidebyside): the package is found from its parent, and its
    # own modules are never taken for top-level ones.
    sys.path[0] = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    __package__ = "sidebyside"

from sidebyside import BenchError, log  # noqa: E402
from sidebyside.cli import main  # noqa: E402

try:
    sys.exit(main())
except BenchError as error:
    log(f"stopped: {error}")
    sys.exit(1)
