# Loaded by every Python service that scripts/interop starts with this folder
# on PYTHONPATH (Cinder, Neutron, Placement, Nova).
#
# 1. sqlite written by several processes. Each of these services runs as
#    several processes (API, scheduler, volume, conductor, ...) that write one
#    sqlite file. oslo.db opens every transaction with a deferred "BEGIN";
#    a transaction that has read and then writes, while another process
#    committed in between, fails at once with "database is locked" instead of
#    waiting. Here "BEGIN" becomes "BEGIN IMMEDIATE", so writers queue up.
#    The queue is a Python loop with sleeps, which eventlet turns into
#    switches to other green threads: sqlite's own busy wait would block the
#    whole process, the holder of the lock included. A green thread that
#    already holds the lock and opens a nested transaction on a second
#    connection (Neutron does, for security group rules) gets a plain "BEGIN"
#    there, or it would wait for itself.
#
# 2. Nova imports its virt driver as "nova.virt.<compute_driver>": the
#    driver module of this folder is served under that name.
import importlib.abc
import importlib.util
import os
import sqlite3
import sqlite3.dbapi2
import sys
import time

try:
    from greenlet import getcurrent as _current_thread
except ImportError:  # a service without eventlet: plain threads
    from threading import current_thread as _current_thread

_LOCK_WAIT_SECONDS = 60.0
_open_writes = {}  # id of a (green) thread -> write transactions it holds


def _me():
    return id(_current_thread())


class _QueuedCursor(sqlite3.Cursor):
    def execute(self, sql, *args):
        plain_begin = isinstance(sql, str) and sql.strip().upper() == "BEGIN"
        me = _me()
        if not plain_begin or _open_writes.get(me):
            return super().execute(sql, *args)
        deadline = time.monotonic() + _LOCK_WAIT_SECONDS
        pause = 0.002
        while True:
            try:
                result = super().execute("BEGIN IMMEDIATE", *args)
                break
            except sqlite3.OperationalError as error:
                if "locked" not in str(error) or time.monotonic() > deadline:
                    raise
                time.sleep(pause)
                pause = min(pause * 2, 0.05)
        self.connection.writer = me
        _open_writes[me] = _open_writes.get(me, 0) + 1
        return result


class _QueuedConnection(sqlite3.Connection):
    writer = None

    def cursor(self, factory=_QueuedCursor):
        return super().cursor(factory)

    def _end_write(self):
        writer, self.writer = self.writer, None
        if writer is None:
            return
        left = _open_writes.get(writer, 1) - 1
        if left > 0:
            _open_writes[writer] = left
        else:
            _open_writes.pop(writer, None)

    def commit(self):
        try:
            return super().commit()
        finally:
            if not self.in_transaction:
                self._end_write()

    def rollback(self):
        try:
            return super().rollback()
        finally:
            self._end_write()

    def close(self):
        try:
            return super().close()
        finally:
            self._end_write()


_sqlite_connect = sqlite3.dbapi2.connect


def _connect(*args, **kwargs):
    kwargs.setdefault("factory", _QueuedConnection)
    # Short: waiting is the loop's job, not sqlite's (see above).
    kwargs["timeout"] = 0.05
    return _sqlite_connect(*args, **kwargs)


sqlite3.connect = sqlite3.dbapi2.connect = _connect


class _NovaVirtDriver(importlib.abc.MetaPathFinder):
    NAME = "nova.virt.tq_interop_nova"

    def find_spec(self, name, path=None, target=None):
        if name != self.NAME:
            return None
        here = os.path.dirname(os.path.abspath(__file__))
        return importlib.util.spec_from_file_location(name, os.path.join(here, "tq_interop_nova.py"))


sys.meta_path.insert(0, _NovaVirtDriver())
