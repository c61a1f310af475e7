#!/usr/bin/env python3
"""Drops files on a window the way a file manager does, through the X drag-and-drop protocol
(version 3): enter, position, drop, answering the target's requests for the files as a
text/uri-list, until the target says it has finished.

Usage: XdndDrop.py <target window id> <root x> <root y> <file>...
Ends with status 0 once the target has finished, 1 when it refuses the drop or does not answer
within 20 seconds."""

import ctypes
import ctypes.util
import select
import sys
import time
import urllib.parse

x = ctypes.cdll.LoadLibrary("libX11.so.6")
Display = ctypes.c_void_p
Window = Atom = ctypes.c_ulong

x.XOpenDisplay.restype = Display
x.XOpenDisplay.argtypes = [ctypes.c_char_p]
x.XInternAtom.restype = Atom
x.XInternAtom.argtypes = [Display, ctypes.c_char_p, ctypes.c_int]
x.XDefaultRootWindow.restype = Window
x.XDefaultRootWindow.argtypes = [Display]
x.XCreateSimpleWindow.restype = Window
x.XCreateSimpleWindow.argtypes = [Display, Window, ctypes.c_int, ctypes.c_int, ctypes.c_uint, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x.XSetSelectionOwner.argtypes = [Display, Atom, Window, ctypes.c_ulong]
x.XChangeProperty.argtypes = [Display, Window, Atom, Atom, ctypes.c_int, ctypes.c_int, ctypes.c_char_p, ctypes.c_int]
x.XFlush.argtypes = [Display]
x.XPending.argtypes = [Display]
x.XConnectionNumber.argtypes = [Display]
x.XCloseDisplay.argtypes = [Display]


class ClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", Display), ("window", Window), ("message_type", Atom),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class SelectionRequest(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", Display), ("owner", Window), ("requestor", Window), ("selection", Atom),
                ("target", Atom), ("property", Atom), ("time", ctypes.c_ulong)]


class SelectionNotify(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", Display), ("requestor", Window), ("selection", Atom), ("target", Atom),
                ("property", Atom), ("time", ctypes.c_ulong)]


class Event(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", ClientMessage), ("xselectionrequest", SelectionRequest),
                ("xselection", SelectionNotify), ("pad", ctypes.c_long * 24)]


x.XSendEvent.argtypes = [Display, Window, ctypes.c_int, ctypes.c_long, ctypes.POINTER(Event)]
x.XNextEvent.argtypes = [Display, ctypes.POINTER(Event)]

CLIENT_MESSAGE, SELECTION_REQUEST, SELECTION_NOTIFY = 33, 30, 31


def main():
    target = int(sys.argv[1], 0)
    root_x, root_y = int(sys.argv[2]), int(sys.argv[3])
    files = sys.argv[4:]
    uris = "".join("file://" + urllib.parse.quote(f) + "\r\n" for f in files).encode()

    display = x.XOpenDisplay(None)
    if not display:
        sys.exit("no display")

    def atom(name):
        return x.XInternAtom(display, name.encode(), 0)

    selection, uri_list = atom("XdndSelection"), atom("text/uri-list")
    source = x.XCreateSimpleWindow(display, x.XDefaultRootWindow(display), 0, 0, 1, 1, 0, 0, 0)
    x.XSetSelectionOwner(display, selection, source, 0)

    def send(name, data):
        event = Event()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.display = display
        event.xclient.window = target
        event.xclient.message_type = atom(name)
        event.xclient.format = 32
        for i, value in enumerate(data):
            event.xclient.data[i] = value
        x.XSendEvent(display, target, 0, 0, ctypes.byref(event))
        x.XFlush(display)

    send("XdndEnter", [source, 3 << 24, uri_list, 0, 0])
    send("XdndPosition", [source, 0, (root_x << 16) | root_y, 0, atom("XdndActionCopy")])

    dropped = False
    deadline = time.monotonic() + 20.0
    event = Event()
    while time.monotonic() < deadline:
        if not x.XPending(display):
            select.select([x.XConnectionNumber(display)], [], [], 0.1)
            continue
        x.XNextEvent(display, ctypes.byref(event))
        if event.type == SELECTION_REQUEST:
            request = event.xselectionrequest
            reply = Event()
            reply.xselection.type = SELECTION_NOTIFY
            reply.xselection.display = display
            reply.xselection.requestor = request.requestor
            reply.xselection.selection = request.selection
            reply.xselection.target = request.target
            reply.xselection.time = request.time
            reply.xselection.property = request.property
            x.XChangeProperty(display, request.requestor, request.property, request.target, 8, 0, uris, len(uris))
            x.XSendEvent(display, request.requestor, 0, 0, ctypes.byref(reply))
            x.XFlush(display)
        elif event.type == CLIENT_MESSAGE:
            name = event.xclient.message_type
            if name == atom("XdndStatus") and not dropped:
                if not (event.xclient.data[1] & 1):
                    sys.exit("the window refuses the drop")
                send("XdndDrop", [source, 0, 0, 0, 0])
                dropped = True
            elif name == atom("XdndFinished"):
                x.XCloseDisplay(display)
                return 0
    sys.exit("the window did not finish the drop")


if __name__ == "__main__":
    sys.exit(main())
