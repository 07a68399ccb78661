#!/usr/bin/python3
"""Lists 10,000 volumes and 10,000 servers through the library's facade and
through openstacksdk, against the same loopback cloud in the same run
(bench_list_cli serve), and prints both times (medians), the ratio and both
peak memories (peak RSS of each client process).

    bench/list/compare_sdk.py [--count N] [--page P] [--runs R] [--build DIR]

The services answer in pages of 1,000 (their default) unless --page says.

Each client lists once first (token, connections, version discovery), then
R times. Debian's python3-openstacksdk is installed when missing; run with
Debian's own Python (/usr/bin/python3)."""
import argparse
import os
import resource
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def sdk_side(url, kind, runs):
    """The openstacksdk half, run in a process of its own."""
    import openstack

    conn = openstack.connect(auth_url=url, username="admin", password="secret", project_name="demo",
                             user_domain_name="Default", project_domain_name="Default",
                             region_name="RegionOne", identity_api_version="3")

    def once():
        if kind == "volumes":
            return len(list(conn.block_storage.volumes(details=True)))
        return len(list(conn.compute.servers(details=True)))

    once()
    for _ in range(runs):
        start = time.perf_counter()
        n = once()
        print("items %d seconds %f" % (n, time.perf_counter() - start), flush=True)
    print("peak_rss_kb %d" % resource.getrusage(resource.RUSAGE_SELF).ru_maxrss, flush=True)


def measure(cmd):
    out = subprocess.run(cmd, check=True, capture_output=True, text=True).stdout.split("\n")
    times = [float(line.split()[3]) for line in out if line.startswith("items ")]
    items = {int(line.split()[1]) for line in out if line.startswith("items ")}
    rss = [int(line.split()[1]) for line in out if line.startswith("peak_rss_kb ")][0]
    return statistics.median(times), items, rss


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--page", type=int, default=0, help="items per page (0: the services' 1,000)")
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--build", default=os.path.join(ROOT, "build"))
    parser.add_argument("--sdk", nargs=3, metavar=("URL", "KIND", "RUNS"), help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.sdk:
        return sdk_side(args.sdk[0], args.sdk[1], int(args.sdk[2]))

    if subprocess.run(["dpkg-query", "-W", "-f=${Status}", "python3-openstacksdk"],
                      capture_output=True, text=True).stdout != "install ok installed":
        subprocess.run([os.path.join(ROOT, "scripts", "install-deps"), "python3-openstacksdk"], check=True)
    cli = os.path.join(args.build, "bench", "bench_list_cli")
    if not os.access(cli, os.X_OK):
        sys.exit("no %s: build the benchmarks first (cmake --build %s)" % (cli, args.build))

    server = subprocess.Popen([cli, "serve", str(args.count), str(args.page)], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                              text=True)
    try:
        url = server.stdout.readline().split()[1]
        print("%d items per list in pages of %s, %d timed lists per client after one to warm up; cloud at %s"
              % (args.count, args.page or "1,000", args.runs, url))
        print("%-8s %12s %14s %8s %16s %16s" % ("list", "library (s)", "openstacksdk (s)", "ratio",
                                               "library RSS MiB", "sdk RSS MiB"))
        for kind in ("volumes", "servers"):
            ours, ours_items, ours_rss = measure([cli, "list", url, kind, str(args.runs)])
            sdk, sdk_items, sdk_rss = measure([sys.executable, os.path.abspath(__file__), "--sdk", url, kind,
                                               str(args.runs)])
            if ours_items != {args.count} or sdk_items != {args.count}:
                sys.exit("a client listed %s / %s items, not %d" % (ours_items, sdk_items, args.count))
            print("%-8s %12.3f %14.3f %7.1fx %16.1f %16.1f" % (kind, ours, sdk, sdk / ours, ours_rss / 1024,
                                                            sdk_rss / 1024), flush=True)
    finally:
        server.stdin.close()
        server.wait()


if __name__ == "__main__":
    main()
