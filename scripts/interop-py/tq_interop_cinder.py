# Cinder volume backend for scripts/interop: the machine has no device-mapper,
# so no LVM. Cinder's own FakeLoggingVolumeDriver (LVM with every command a
# no-op) lacks extend and reads /dev/mapper for image transfers; here each
# volume and snapshot is a sparse file under <state_path>/volumes, so that
# extend, clone, snapshot and the unchanged image up- and download paths work
# on real bytes.
import os
import subprocess

from oslo_config import cfg

from cinder import context, exception, objects
from cinder.tests.fake_driver import FakeLoggingVolumeDriver

# A volume made from a snapshot with this metadata key set to "true" stands
# for a clone on back-ends whose clones depend on their snapshot (Ceph RBD
# without flattening): the snapshot cannot be deleted while it is there.
CLONE_KEY = "tq_interop_clone"

GIB = 1024 ** 3


class SparseFileDriver(FakeLoggingVolumeDriver):
    def _file(self, name):
        folder = os.path.join(cfg.CONF.state_path, "volumes")
        os.makedirs(folder, exist_ok=True)
        return os.path.join(folder, name)

    def _set_size(self, name, size_gb):
        with open(self._file(name), "ab") as data:
            data.truncate(int(size_gb) * GIB)

    def _copy(self, source, target, size_gb=None):
        subprocess.run(["cp", "--sparse=always", self._file(source), self._file(target)], check=True)
        if size_gb is not None:
            self._set_size(target, size_gb)

    def _remove(self, name):
        try:
            os.unlink(self._file(name))
        except FileNotFoundError:
            pass

    def local_path(self, volume, vg=None):
        return self._file(volume["name"])

    def create_volume(self, volume):
        update = super().create_volume(volume)
        self._set_size(volume["name"], volume["size"])
        return update

    def delete_volume(self, volume):
        self._remove(volume["name"])

    def extend_volume(self, volume, new_size):
        self._set_size(volume["name"], new_size)

    def create_snapshot(self, snapshot):
        self._copy(snapshot.volume_name, snapshot.name)

    def delete_snapshot(self, snapshot):
        clones = objects.VolumeList.get_all(context.get_admin_context(), filters={"snapshot_id": snapshot.id})
        if any(volume.metadata.get(CLONE_KEY) == "true" for volume in clones):
            # The volume manager puts the snapshot back to "available".
            raise exception.SnapshotIsBusy(snapshot_name=snapshot.name)
        self._remove(snapshot.name)

    def create_volume_from_snapshot(self, volume, snapshot):
        self._copy(snapshot.name, volume["name"], volume["size"])

    def create_cloned_volume(self, volume, src_vref):
        self._copy(src_vref["name"], volume["name"], volume["size"])

    def revert_to_snapshot(self, context, volume, snapshot):
        self._copy(snapshot.name, volume["name"])
