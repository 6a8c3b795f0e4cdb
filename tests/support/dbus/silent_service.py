'''silent_service.py <name>: takes <name> on the session bus and never answers a call made to it,
as a service that hangs. Prints "owned" once the name is its own, then the member of each call it
leaves unanswered, one a line.'''

import sys

from gi.repository import Gio, GLib


def main():
    name = sys.argv[1]
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def swallow(_connection, message, incoming):
        if incoming and message.get_message_type() == Gio.DBusMessageType.METHOD_CALL:
            print(message.get_member(), flush=True)
            return None
        return message

    bus.add_filter(swallow)
    # Flags 4: do not queue; the caller starts this only where the name is free.
    (answer,) = bus.call_sync('org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus',
                              'RequestName', GLib.Variant('(su)', (name, 4)), GLib.VariantType('(u)'),
                              Gio.DBusCallFlags.NONE, -1, None).unpack()
    if answer != 1:
        sys.exit('the name is taken')
    print('owned', flush=True)
    GLib.MainLoop().run()


main()
