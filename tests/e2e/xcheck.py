#!/usr/bin/python3
"""Readiness probes for run-e2e.sh; exit status 0 when the piece is up.

    xcheck.py wm     a window manager has announced itself (_NET_SUPPORTING_WM_CHECK)
    xcheck.py tray   a tray host owns the notification-area selection of screen 0
"""

import sys

import Xlib.display
import Xlib.X


def main():
    display = Xlib.display.Display()
    root = display.screen().root
    if sys.argv[1:] == ["wm"]:
        check = root.get_full_property(display.intern_atom("_NET_SUPPORTING_WM_CHECK"),
                                       Xlib.X.AnyPropertyType)
        return 0 if check is not None and check.value else 1
    if sys.argv[1:] == ["tray"]:
        owner = display.get_selection_owner(display.intern_atom("_NET_SYSTEM_TRAY_S0"))
        return 0 if owner != Xlib.X.NONE else 1
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main())
