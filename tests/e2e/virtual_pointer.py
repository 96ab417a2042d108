"""A pointer on a wlroots compositor's seat (sway's), as a test drives it.

The compositor makes the device for a client that asks through its virtual
pointer protocol (zwlr_virtual_pointer_manager_v1); this one speaks the
Wayland wire format itself, the few requests it needs, with no library: a
message is its object's id, its size and opcode in one word, and its
arguments in 32-bit words, strings counted and padded to four bytes.
"""

import os
import socket
import struct
import time

BTN_LEFT = 0x110


class Refused(Exception):
    pass


class VirtualPointer:
    """A pointer device on the seat of the compositor at socket_path, from
    making to close()."""

    def __init__(self, socket_path, timeout=10.0):
        self.timeout = timeout
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.settimeout(timeout)
        self.sock.connect(socket_path)
        self.buffer = b""
        self.last_id = 1  # wl_display
        self.globals = {}
        registry = self.new_id()
        self.send(1, 1, self.u32(registry))  # wl_display.get_registry
        self.registry = registry
        self.round_trip()
        seat = self.bind("wl_seat", 1)
        manager = self.bind("zwlr_virtual_pointer_manager_v1", 1)
        self.pointer = self.new_id()
        self.send(manager, 0, self.u32(seat) + self.u32(self.pointer))  # create_virtual_pointer
        self.round_trip()
        self.start = time.monotonic()

    # ---- the wire ---------------------------------------------------------

    @staticmethod
    def u32(value):
        return struct.pack("=I", value & 0xFFFFFFFF)

    @staticmethod
    def string(text):
        data = text.encode() + b"\0"
        return struct.pack("=I", len(data)) + data + b"\0" * (-len(data) % 4)

    def new_id(self):
        self.last_id += 1
        return self.last_id

    def send(self, obj, opcode, args=b""):
        self.sock.sendall(struct.pack("=II", obj, (8 + len(args)) << 16 | opcode) + args)

    def events(self):
        """Each event as it comes: (object, opcode, arguments)."""
        while True:
            while len(self.buffer) >= 8:
                obj, word = struct.unpack("=II", self.buffer[:8])
                size = word >> 16
                if len(self.buffer) < size:
                    break
                args, self.buffer = self.buffer[8:size], self.buffer[size:]
                yield obj, word & 0xFFFF, args
            data = self.sock.recv(65536)
            if not data:
                raise Refused("the compositor closed the connection")
            self.buffer += data

    def round_trip(self):
        callback = self.new_id()
        self.send(1, 0, self.u32(callback))  # wl_display.sync
        for obj, opcode, args in self.events():
            if obj == 1 and opcode == 0:  # wl_display.error
                raise Refused("the compositor sent an error: %r" % args)
            if obj == self.registry and opcode == 0:  # wl_registry.global
                name, length = struct.unpack("=II", args[:8])
                interface = args[8:8 + length - 1].decode()
                version = struct.unpack("=I", args[8 + length + (-length % 4):][:4])[0]
                self.globals[interface] = (name, version)
            if obj == callback:
                return

    def bind(self, interface, version):
        if interface not in self.globals:
            raise Refused("the compositor offers no %s" % interface)
        name, offered = self.globals[interface]
        obj = self.new_id()
        self.send(self.registry, 0, self.u32(name) + self.string(interface) + self.u32(min(version, offered)) +
                  self.u32(obj))
        return obj

    # ---- the pointer ------------------------------------------------------

    def ms(self):
        return int((time.monotonic() - self.start) * 1000)

    def move_to(self, x, y, width, height):
        """To (x, y) of an output of width x height (in its logical units)."""
        self.send(self.pointer, 1, b"".join(map(self.u32, (self.ms(), x, y, width, height))))  # motion_absolute
        self.send(self.pointer, 4)  # frame
        self.round_trip()

    def click(self, button=BTN_LEFT):
        for state in (1, 0):
            self.send(self.pointer, 2, b"".join(map(self.u32, (self.ms(), button, state))))  # button
            self.send(self.pointer, 4)
        self.round_trip()

    def close(self):
        try:
            self.send(self.pointer, 8)  # destroy
        except OSError:
            pass
        self.sock.close()
