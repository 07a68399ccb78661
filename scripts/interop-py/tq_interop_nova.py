# Nova virt driver for scripts/interop: Nova's FakeDriver runs no guest, and
# its snapshot never uploads, so an instance snapshot image would stay
# "queued". This one uploads 1 MiB, as a real driver uploads the disk.
import io

from nova.image import glance
from nova.virt import fake

SNAPSHOT_BYTES = 1 << 20


class SnapshotUploadingDriver(fake.FakeDriver):
    def snapshot(self, context, instance, image_id, update_task_state):
        super().snapshot(context, instance, image_id, update_task_state)
        images = glance.API()
        meta = images.get(context, image_id)
        data = ("snapshot of instance %s\n" % instance.uuid).encode().ljust(SNAPSHOT_BYTES, b"\0")
        images.update(context, image_id,
                      {"disk_format": meta.get("disk_format") or "raw",
                       "container_format": meta.get("container_format") or "bare"},
                      data=io.BytesIO(data))
