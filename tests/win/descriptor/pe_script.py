"""What the PE checks of Quorvandine.krm share: reading the one file named on
the command line, and reporting the problems found."""
import sys

import pefile


def read_pe(script):
    """(path, pefile.PE) of the one argument, or None after saying why not."""
    if len(sys.argv) != 2:
        print("usage: %s PLUGIN.krm" % script)
        return None
    path = sys.argv[1]
    try:
        return path, pefile.PE(path)
    except (OSError, pefile.PEFormatError) as e:
        print("%s: cannot read as a PE file: %s" % (path, e))
        return None


def report(path, problems, fine):
    """Prints every problem (or, if none, the line `fine` gives) and gives the exit status."""
    for p in problems:
        print("%s: %s" % (path, p))
    if not problems:
        print("%s: %s" % (path, fine()))
    return 1 if problems else 0
