#!/usr/bin/python3
"""io-driver rewriting files that other users share: a group-shared folder,
files with ACLs, a folder's default ACL, a shared sticky folder with another
user's links and files, and a filesystem with no free inode. Each row runs
io-driver as one of three users made here with useradd, and checks its exact
status and message and, byte for byte, the file it was pointed at: the old
bytes where the write must fail, and its owner, group, mode, ACL and inode
where it must succeed.

Needs root (to make the users and mount a tmpfs); without it the test skips,
except under CI=true, where it fails.

usage: shared_folders_test.py --io-driver PATH [unittest arguments]"""

import argparse
import grp
import os
import pwd
import shutil
import stat
import subprocess
import sys
import unittest
from dataclasses import dataclass
from typing import Callable, Optional

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "support"))
from harness import TIMEOUT, scratch_dir  # noqa: E402

GROUP = "yuv-io-proj"
ALICE, BOB, MALLORY = "yuv-io-alice", "yuv-io-bob", "yuv-io-mallory"
MEMBERS = {ALICE: [GROUP], BOB: [GROUP], MALLORY: []}
ACL = "system.posix_acl_access"
OLD = b"old contents\n"
NEW = b"1.00000000 2.00000000 \n"  # matrix-store 1 2 of "1 2"
OPEN_FOR_WRITING = "cannot open file for writing"
IO_DRIVER = None  # the copy in each row's folder, which every user may run


def unavailable(why):
    if os.environ.get("CI") == "true":
        raise AssertionError("cannot run the shared-folder rows under CI: " + why)
    raise unittest.SkipTest(why)


def make_users():
    """The group and the three users, made once; alice and bob are in the group."""
    if os.geteuid() != 0:
        unavailable("not root: cannot make users")
    for tool in ("useradd", "groupadd", "setfacl"):
        if shutil.which(tool) is None:
            unavailable(tool + " is missing (scripts/install-deps)")

    def run(command):
        done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                              timeout=TIMEOUT)
        if done.returncode != 0 and b"already exists" not in done.stdout:
            unavailable("%s: %s" % (" ".join(command), done.stdout.decode()))
    try:
        grp.getgrnam(GROUP)
    except KeyError:
        run(["groupadd", "--system", GROUP])
    for user, groups in MEMBERS.items():
        try:
            pwd.getpwnam(user)
        except KeyError:
            run(["useradd", "--system", "--no-create-home", "--shell", "/usr/sbin/nologin",
                 "--user-group"] + (["-G", ",".join(groups)] if groups else []) + [user])


def uid(user):
    return pwd.getpwnam(user).pw_uid


def gid(group):
    return grp.getgrnam(group).gr_gid


def as_user(user):
    """preexec_fn that makes the child user, with its groups."""
    entry = pwd.getpwnam(user)
    groups = os.getgrouplist(user, entry.pw_gid)

    def become():
        os.setgroups(groups)
        os.setgid(entry.pw_gid)
        os.setuid(entry.pw_uid)
    return become


def put(path, data, owner, group, mode):
    with open(path, "wb") as out:
        out.write(data)
    os.chown(path, uid(owner), gid(group))
    os.chmod(path, mode)


def folder(path, owner, group, mode):
    os.mkdir(path)
    os.chown(path, uid(owner), gid(group))
    os.chmod(path, mode)


def setfacl(*args):
    subprocess.run(["setfacl"] + list(args), check=True, timeout=TIMEOUT)


def acl_of(path):
    """The access ACL's bytes as the kernel keeps them, None without one."""
    try:
        return os.getxattr(path, ACL, follow_symlinks=False)
    except OSError:
        return None


def read(path):
    with open(path, "rb") as f:
        return f.read()


# ---- the rows' settings ----------------------------------------------------


def group_shared(d):
    """d/proj: 0775, root:proj, no setgid; alice's file in it."""
    folder(os.path.join(d, "proj"), "root", GROUP, 0o775)
    put(os.path.join(d, "proj", "data.txt"), OLD, ALICE, GROUP, 0o660)


def group_shared_with_acl(d):
    group_shared(d)
    setfacl("-m", "u:%s:r" % MALLORY, os.path.join(d, "proj", "data.txt"))


def own_file_with_acl(d):
    group_shared(d)
    path = os.path.join(d, "proj", "data.txt")
    os.chmod(path, 0o640)
    setfacl("-m", "u:%s:rw" % BOB, path)


def default_acl_folder(d):
    """alice's folder, whose default ACL would give mallory every new file."""
    folder(os.path.join(d, "proj"), ALICE, ALICE, 0o755)
    put(os.path.join(d, "proj", "data.txt"), OLD, ALICE, ALICE, 0o600)
    setfacl("-d", "-m", "u:%s:rw" % MALLORY, os.path.join(d, "proj"))


def others_writable(d):
    """bob may write alice's file through its other bits, but is not in its group."""
    folder(os.path.join(d, "proj"), "root", "root", 0o777)
    put(os.path.join(d, "proj", "data.txt"), OLD, ALICE, ALICE, 0o666)


def sticky_with_link(link_owner):
    """d/shared: 1777, with link_owner's link result.txt to alice's private notes."""
    def setup(d):
        folder(os.path.join(d, "home"), ALICE, ALICE, 0o700)
        put(os.path.join(d, "home", "notes.txt"), OLD, ALICE, ALICE, 0o600)
        folder(os.path.join(d, "shared"), "root", "root", 0o1777)
        link = os.path.join(d, "shared", "result.txt")
        os.symlink(os.path.join(d, "home", "notes.txt"), link)
        os.lchown(link, uid(link_owner), gid(link_owner))
    return setup


def sticky_with_planted_file(d):
    folder(os.path.join(d, "shared"), "root", "root", 0o1777)
    put(os.path.join(d, "shared", "result.txt"), OLD, MALLORY, MALLORY, 0o666)


def no_free_inode(d):
    """A tmpfs of two inodes: its root and the old file."""
    mount = os.path.join(d, "full")
    os.mkdir(mount)
    done = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m,nr_inodes=2", "tmpfs", mount],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=TIMEOUT)
    if done.returncode != 0:
        unavailable("cannot mount a tmpfs: " + done.stdout.decode())
    put(os.path.join(mount, "data.txt"), OLD, "root", "root", 0o644)


def unmount(d):
    subprocess.run(["umount", os.path.join(d, "full")], timeout=TIMEOUT)


# ---- the rows' checks -------------------------------------------------------


def expect(path, data, owner, group, mode, acl=None, same_inode=None, entries=None):
    """A check that path holds data with that owner, group, mode and ACL
    bytes (as before the run when acl is "old"), is (or is not) the old
    inode, and that its folder holds exactly entries."""
    def check(test, d, before):
        full = os.path.join(d, path)
        st = os.stat(full)
        test.assertEqual(read(full), data)
        test.assertEqual((st.st_uid, st.st_gid, stat.S_IMODE(st.st_mode)),
                         (uid(owner), gid(group), mode))
        test.assertEqual(acl_of(full), before["acl"] if acl == "old" else acl)
        if same_inode is not None:
            test.assertEqual(st.st_ino == before["inode"], same_inode)
        if entries is not None:
            test.assertEqual(sorted(os.listdir(os.path.dirname(full))), sorted(entries))
    return check


def readable_by(user, path):
    """path can still be read by user, through io-driver."""
    def check(test, d, before):
        done = subprocess.run([IO_DRIVER, "matrix-read", "1", "2", os.path.join(d, path)],
                              preexec_fn=as_user(user), capture_output=True, timeout=TIMEOUT)
        test.assertEqual((done.returncode, done.stdout), (0, b"1 2\n"), done.stderr)
    return check


@dataclass
class Row:
    name: str
    setup: Callable[[str], None]
    user: str  # who runs io-driver
    path: str  # the output, relative to the row's folder
    status: int
    stderr: str
    checks: tuple
    cleanup: Optional[Callable[[str], None]] = None


ROWS = [
    Row("bob rewrites alice's file in a group-shared folder", group_shared, BOB,
        "proj/data.txt", 0, "",
        (expect("proj/data.txt", NEW, BOB, GROUP, 0o660, same_inode=False,
                entries=["data.txt"]),
         readable_by(ALICE, "proj/data.txt"))),
    Row("bob rewrites alice's file with an ACL entry: in place", group_shared_with_acl, BOB,
        "proj/data.txt", 0, "",
        (expect("proj/data.txt", NEW, ALICE, GROUP, 0o660, acl="old", same_inode=True,
                entries=["data.txt"]),)),
    Row("alice rewrites her own file with an ACL entry: the ACL copied", own_file_with_acl,
        ALICE, "proj/data.txt", 0, "",
        (expect("proj/data.txt", NEW, ALICE, GROUP, 0o660, acl="old", same_inode=False,
                entries=["data.txt"]),
         readable_by(BOB, "proj/data.txt"))),
    Row("a folder's default ACL does not reach a rewritten file", default_acl_folder, ALICE,
        "proj/data.txt", 0, "",
        (expect("proj/data.txt", NEW, ALICE, ALICE, 0o600, acl=None, same_inode=False,
                entries=["data.txt"]),)),
    Row("bob rewrites alice's file outside its group: in place", others_writable, BOB,
        "proj/data.txt", 0, "",
        (expect("proj/data.txt", NEW, ALICE, ALICE, 0o666, same_inode=True,
                entries=["data.txt"]),)),
    Row("mallory's link in a sticky folder is not followed", sticky_with_link(MALLORY), ALICE,
        "shared/result.txt", 1, OPEN_FOR_WRITING,
        (expect("home/notes.txt", OLD, ALICE, ALICE, 0o600, same_inode=True,
                entries=["notes.txt"]),)),
    Row("alice's own link in a sticky folder is followed", sticky_with_link(ALICE), ALICE,
        "shared/result.txt", 0, "",
        (expect("home/notes.txt", NEW, ALICE, ALICE, 0o600, same_inode=False,
                entries=["notes.txt"]),)),
    Row("mallory's 0666 file planted in a sticky folder", sticky_with_planted_file, ALICE,
        "shared/result.txt", 1, OPEN_FOR_WRITING,
        (expect("shared/result.txt", OLD, MALLORY, MALLORY, 0o666, same_inode=True,
                entries=["result.txt"]),)),
    Row("no free inode on the filesystem", no_free_inode, "root", "full/data.txt", 1,
        OPEN_FOR_WRITING,
        (expect("full/data.txt", OLD, "root", "root", 0o644, same_inode=True,
                entries=["data.txt"]),),
        cleanup=unmount),
]


class SharedFoldersTest(unittest.TestCase):
    driver = None

    @classmethod
    def setUpClass(cls):
        make_users()

    def test_rows(self):
        global IO_DRIVER
        for row in ROWS:
            with self.subTest(row.name):
                d = scratch_dir(self, "io-shared-")
                os.chmod(d, 0o755)
                IO_DRIVER = os.path.join(d, "io-driver")
                shutil.copy(self.driver, IO_DRIVER)
                if row.cleanup:
                    self.addCleanup(row.cleanup, d)
                row.setup(d)
                target = os.path.realpath(os.path.join(d, row.path))
                before = {"acl": acl_of(target), "inode": os.stat(target).st_ino}
                done = subprocess.run([IO_DRIVER, "matrix-store", "1", "2",
                                       os.path.join(d, row.path)], input=b"1 2",
                                      preexec_fn=as_user(row.user), capture_output=True,
                                      timeout=TIMEOUT)
                self.assertEqual((done.returncode, done.stderr.decode()),
                                 (row.status, row.stderr))
                for check in row.checks:
                    check(self, d, before)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--io-driver", required=True)
    options, rest = parser.parse_known_args()
    SharedFoldersTest.driver = os.path.abspath(options.io_driver)
    program = unittest.main(argv=[sys.argv[0]] + rest, exit=False)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
