'''A Secret Service stand-in whose collection starts locked and whose unlock prompt the user
accepts, for what GNOME Keyring cannot show without a screen: an unlock through the prompt.

Parameters: "items" (list of attribute dictionaries, each one item holding the secret "key").
Only the plain transfer is offered: every client can use it, and the secrets stay on this bus.
'''

import dbus
from dbusmock import mockobject
from gi.repository import GLib

BUS_NAME = 'org.freedesktop.secrets'
MAIN_OBJ = '/org/freedesktop/secrets'
MAIN_IFACE = 'org.freedesktop.Secret.Service'
SYSTEM_BUS = False

COLLECTION = '/org/freedesktop/secrets/collection/login'
COLLECTION_IFACE = 'org.freedesktop.Secret.Collection'
ITEM_IFACE = 'org.freedesktop.Secret.Item'
PROMPT_IFACE = 'org.freedesktop.Secret.Prompt'
PROMPT = '/org/freedesktop/secrets/prompt/1'
SESSION = '/org/freedesktop/secrets/session/1'


def load(mock, parameters):
    state = {'locked': True, 'items': {}}
    for index, attributes in enumerate(parameters.get('items', [])):
        state['items'][COLLECTION + '/' + str(index + 1)] = dict(attributes)

    def set_locked(locked):
        state['locked'] = locked
        for path in state['items']:
            mockobject.objects[path].Set(ITEM_IFACE, 'Locked', dbus.Boolean(locked))
        mockobject.objects[COLLECTION].Set(COLLECTION_IFACE, 'Locked', dbus.Boolean(locked))

    def open_session(_self, algorithm, _input):
        if algorithm != 'plain':
            raise dbus.exceptions.DBusException('plain only', name='org.freedesktop.DBus.Error.NotSupported')
        return (dbus.String('', variant_level=1), dbus.ObjectPath(SESSION))

    def search(_self, wanted):
        found = [dbus.ObjectPath(path) for path, attributes in state['items'].items()
                 if all(attributes.get(k) == v for k, v in wanted.items())]
        empty = dbus.Array([], signature='o')
        if state['locked']:
            return (empty, dbus.Array(found, signature='o'))
        return (dbus.Array(found, signature='o'), empty)

    def unlock(_self, _objects):
        return (dbus.Array([], signature='o'), dbus.ObjectPath(PROMPT))

    def lock(_self, objects):
        set_locked(True)
        return (dbus.Array(objects, signature='o'), dbus.ObjectPath('/'))

    def read_alias(_self, name):
        return dbus.ObjectPath(COLLECTION if name in ('default', 'login') else '/')

    # The user accepts the keyring's prompt a moment later.
    def prompt(self, _window):
        def answer():
            set_locked(False)
            unlocked = dbus.Array([dbus.ObjectPath(COLLECTION)] + [dbus.ObjectPath(p) for p in state['items']],
                                  signature='o')
            self.EmitSignal(PROMPT_IFACE, 'Completed', 'bv', [False, dbus.Array(unlocked, variant_level=1)])
            return False
        GLib.timeout_add(20, answer)

    def make_delete(path):
        def delete(_self):
            if state['locked']:
                raise dbus.exceptions.DBusException('Cannot delete a locked item',
                                                    name='org.freedesktop.Secret.Error.IsLocked')
            del state['items'][path]
            mock.RemoveObject(path)
            return dbus.ObjectPath('/')
        return delete

    def get_secret(_self, session):
        return dbus.Struct((dbus.ObjectPath(session), dbus.ByteArray(b''), dbus.ByteArray(b'key'), 'text/plain'),
                           signature='oayays')

    mock.AddProperties(MAIN_IFACE, {'Collections': dbus.Array([dbus.ObjectPath(COLLECTION)], signature='o')})
    mock.AddMethod(MAIN_IFACE, 'OpenSession', 'sv', 'vo', open_session)
    mock.AddMethod(MAIN_IFACE, 'SearchItems', 'a{ss}', 'aoao', search)
    mock.AddMethod(MAIN_IFACE, 'Unlock', 'ao', 'aoo', unlock)
    mock.AddMethod(MAIN_IFACE, 'Lock', 'ao', 'aoo', lock)
    mock.AddMethod(MAIN_IFACE, 'ReadAlias', 's', 'o', read_alias)

    mock.AddObject(PROMPT, PROMPT_IFACE, {}, [('Prompt', 's', '', prompt), ('Dismiss', '', '', '')])
    mock.AddObject(COLLECTION, COLLECTION_IFACE, {
        'Items': dbus.Array([dbus.ObjectPath(p) for p in state['items']], signature='o'),
        'Label': 'Login', 'Locked': dbus.Boolean(True),
        'Created': dbus.UInt64(0), 'Modified': dbus.UInt64(0)}, [
        ('SearchItems', 'a{ss}', 'ao', lambda self, wanted: search(self, wanted)[0 if not state['locked'] else 1]),
    ])
    for path, attributes in state['items'].items():
        mock.AddObject(path, ITEM_IFACE, {
            'Locked': dbus.Boolean(True), 'Attributes': dbus.Dictionary(attributes, signature='ss'),
            'Label': 'Tirelo', 'Created': dbus.UInt64(0), 'Modified': dbus.UInt64(0)}, [
            ('Delete', '', 'o', make_delete(path)),
            ('GetSecret', 'o', '(oayays)', get_secret),
        ])
