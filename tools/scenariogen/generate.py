#!/usr/bin/env python3
"""Writes the built-in scenario files and household files.

Usage: python3 tools/scenariogen/generate.py --out DIR

Each scenario module exposes files() -> {file name: exact bytes}. The output is
deterministic: running the generator twice gives byte-identical files.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

_KAWAUCHI_PLACEHOLDER = '''"""Placeholder for the Kawauchi campus scenario; replaced by its real module."""


def files():
    return {}
'''


def _ensure_kawauchi():
    path = os.path.join(HERE, "kawauchi.py")
    if not os.path.exists(path):
        with open(path, "w", encoding="utf-8") as f:
            f.write(_KAWAUCHI_PLACEHOLDER)


def all_files():
    """{file name: bytes} of every built-in file, in a fixed order."""
    _ensure_kawauchi()
    import shelter  # noqa: E402
    import kawauchi  # noqa: E402
    import noto  # noqa: E402

    out = {}
    for module in (shelter, kawauchi, noto):
        for name, data in module.files().items():
            if name in out:
                raise SystemExit("two modules write %s" % name)
            out[name] = data
    return out


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--out", required=True, help="directory to write the files into")
    args = ap.parse_args(argv)
    os.makedirs(args.out, exist_ok=True)
    for name, data in all_files().items():
        with open(os.path.join(args.out, name), "wb") as f:
            f.write(data)
        print("%s  %d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
