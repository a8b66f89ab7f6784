"""A Secret Service that keeps silent, for the keyring tests.

Takes org.freedesktop.secrets on the bus it is given and holds every call made
to it until the test, through org.halvorn.KeyringDouble, has it answered:
  Hold()    hold every call from now on; returns how many are held
  Held()    how many calls are held
  Answer()  refuse the held calls and every later one at once; returns how
            many were held
Refusals are D-Bus errors, which is how a keyring that fails answers.
Prints "ready" once it owns both names; ends when the bus goes away.
"""
import sys

import dbus
import dbus.lowlevel
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

CONTROL_NAME = "org.halvorn.KeyringDouble"
CONTROL_PATH = "/org/halvorn/KeyringDouble"

DBusGMainLoop(set_as_default=True)
bus = dbus.bus.BusConnection(sys.argv[1])
loop = GLib.MainLoop()
held = []
holding = True


def refuse(message):
    bus.send_message(dbus.lowlevel.ErrorMessage(message, "org.freedesktop.DBus.Error.Failed",
                                                "refused by the test's keyring"))


def on_message(connection, message):
    # The control object is answered by dbus.service; everything else is the keyring's.
    if message.get_type() != dbus.lowlevel.MESSAGE_TYPE_METHOD_CALL or message.get_path() == CONTROL_PATH:
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED
    if holding:
        held.append(message)
    else:
        refuse(message)
    return dbus.lowlevel.HANDLER_RESULT_HANDLED


class Control(dbus.service.Object):
    @dbus.service.method(CONTROL_NAME, out_signature="u")
    def Hold(self):
        global holding
        holding = True
        return len(held)

    @dbus.service.method(CONTROL_NAME, out_signature="u")
    def Held(self):
        return len(held)

    @dbus.service.method(CONTROL_NAME, out_signature="u")
    def Answer(self):
        global holding
        holding = False
        count = len(held)
        for message in held:
            refuse(message)
        held.clear()
        return count


bus.add_message_filter(on_message)
bus.call_on_disconnection(lambda connection: loop.quit())
names = [dbus.service.BusName(CONTROL_NAME, bus, do_not_queue=True),
         dbus.service.BusName("org.freedesktop.secrets", bus, do_not_queue=True)]
control = Control(bus, CONTROL_PATH)
print("ready", flush=True)
loop.run()
