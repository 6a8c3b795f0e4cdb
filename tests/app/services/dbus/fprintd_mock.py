'''A fprintd stand-in for the fingerprint tests: one reader (or none), its enrolled fingers and
the answer a verification gives.

Parameters: "device" (bool, default true), "fingers" (list of finger names, default one),
"results" (the VerifyStatus results sent one by one after VerifyStart, the last one with
done = true; empty: none is sent, as when the user never touches the reader).
'''

import dbus
from gi.repository import GLib

BUS_NAME = 'net.reactivated.Fprint'
MAIN_OBJ = '/net/reactivated/Fprint/Manager'
MAIN_IFACE = 'net.reactivated.Fprint.Manager'
SYSTEM_BUS = True

DEVICE_PATH = '/net/reactivated/Fprint/Device/0'
DEVICE_IFACE = 'net.reactivated.Fprint.Device'
ERROR = 'net.reactivated.Fprint.Error.'


def fprint_error(name, text):
    return dbus.exceptions.DBusException(text, name=ERROR + name)


def load(mock, parameters):
    has_device = parameters.get('device', True)
    fingers = parameters.get('fingers', ['right-index-finger'])
    results = parameters.get('results', ['verify-match'])

    def get_default_device(_self):
        if not has_device:
            raise fprint_error('NoSuchDevice', 'No devices available')
        return dbus.ObjectPath(DEVICE_PATH)

    mock.AddMethod(MAIN_IFACE, 'GetDefaultDevice', '', 'o', get_default_device)
    if not has_device:
        return

    def list_enrolled(_self, _user):
        if not fingers:
            raise fprint_error('NoEnrolledPrints', 'No enrolled prints')
        return dbus.Array(fingers, signature='s')

    def verify_start(self, _finger):
        if not fingers:
            raise fprint_error('NoEnrolledPrints', 'No enrolled prints')
        pending = list(results)

        def send():
            if not pending:
                return False
            result = pending.pop(0)
            self.EmitSignal(DEVICE_IFACE, 'VerifyStatus', 'sb', [result, not pending])
            return bool(pending)

        if pending:
            GLib.timeout_add(20, send)

    mock.AddObject(DEVICE_PATH, DEVICE_IFACE, {'name': 'Test reader', 'num-enroll-stages': dbus.Int32(5),
                                               'scan-type': 'press'}, [
        ('ListEnrolledFingers', 's', 'as', list_enrolled),
        ('Claim', 's', '', ''),
        ('Release', '', '', ''),
        ('VerifyStart', 's', '', verify_start),
        ('VerifyStop', '', '', ''),
    ])
