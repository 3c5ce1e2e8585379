#!/usr/bin/python3
"""An XApp status icon monitor, as Cinnamon's panel runs one in its status applet: libxapp's
own XAppStatusIconMonitor, which owns a name under org.x.StatusIconMonitor on the session bus
while it runs. XApp's StatusNotifierItem watcher (xapp-sn-watcher) hands every item it reads
on to such monitors as an XApp status icon; this one writes a line for each icon it is
handed, and for each name the icon takes (the watcher names it after the item once it has
read the item's properties), and shows none.

    xapp_monitor.py
"""

import gi

gi.require_version("XApp", "1.0")
from gi.repository import GLib, XApp  # noqa: E402


def added(_monitor, icon):
    print(f"icon added: {icon.props.name}", flush=True)
    icon.connect("notify::name",
                 lambda icon, _spec: print(f"icon named: {icon.props.name}", flush=True))


def main():
    monitor = XApp.StatusIconMonitor.new()
    monitor.connect("icon-added", added)
    monitor.connect("icon-removed",
                    lambda _monitor, icon: print(f"icon removed: {icon.props.name}", flush=True))
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
