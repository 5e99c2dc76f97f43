#!/usr/bin/env python3
"""dirshift-cli.exe end to end: the real console program under Wine on the test
drives, its standard output and error read back as bytes, its JSON parsed here,
and what it did checked on the disk from Linux (ntfs-3g shows the true reparse
data of a junction).

Usage: cli_end_to_end.py <TestClass> <dirshift-cli.exe> <tools/wine-run>
"""
import hashlib
import json
import os
import secrets
import shutil
import signal
import struct
import subprocess
import sys
import time
import unittest

EXE = None
WINE_RUN = None
BUILD = os.environ.get("DIRSHIFT_BUILD_DIR", "")
VOLUMES = os.path.join(BUILD, "test-volumes")
NTFS = os.path.join(VOLUMES, "ntfs")
DRIVES = {
    "N": NTFS,
    "M": os.path.join(NTFS, "second"),
    "T": os.path.join(VOLUMES, "plain"),
    "S": os.path.join(VOLUMES, "small"),
    "V": os.path.join(VOLUMES, "small-ntfs"),
}
REPARSE_XATTR = "system.ntfs_reparse_data"
MOUNT_POINT_TAG = 0xA0000003

# Exit codes, as the program's help documents them.
DONE, NOTHING_TO_DO, REFUSED, ROLLED_BACK, NOT_RESTORED, CANCELLED, BLOCKED, BAD_USAGE, UNSOUND, ANSWER_NEEDED = range(10)


def unix(path):
    """The Linux path of a Windows path on one of the test drives."""
    drive, rest = path[0].upper(), path[2:]
    return DRIVES[drive] + rest.replace("\\", "/").rstrip("/")


class Run:
    def __init__(self, completed):
        self.code = completed.returncode
        self.out_bytes = completed.stdout
        self.err_bytes = completed.stderr
        self.out = completed.stdout.decode("utf-8")
        self.err = completed.stderr.decode("utf-8", errors="replace")

    def json(self):
        return json.loads(self.out)

    def __repr__(self):
        return f"exit {self.code}\n--- stdout\n{self.out}\n--- stderr\n{self.err}"


def cli(*args, timeout=240):
    return Run(subprocess.run([WINE_RUN, EXE, *args], stdin=subprocess.DEVNULL, capture_output=True,
                              timeout=timeout))


def start_cli(*args):
    return subprocess.Popen([WINE_RUN, EXE, *args], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE)


def cli_process_ids():
    """Linux ids of running dirshift-cli.exe processes of this build. Another
    build's program on the same machine (another checkout's tests) is not ours to
    kill: it is told apart by its path."""
    ours = os.path.realpath(EXE)
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as f:
                words = f.read().split(b"\0")
        except OSError:
            continue
        if any(b"wine-run" in w for w in words):
            continue
        if any(w.endswith(b"dirshift-cli.exe") and os.path.realpath(os.fsdecode(w)) == ours for w in words):
            found.append(int(entry))
    return found


def mount_point_data(target):
    """A junction's reparse data pointing at `target` (a full Windows path)."""
    substitute = ("\\??\\" + target).encode("utf-16-le")
    printed = target.encode("utf-16-le")
    buffer = substitute + b"\0\0" + printed + b"\0\0"
    header = struct.pack("<HHHH", 0, len(substitute), len(substitute) + 2, len(printed))
    body = header + buffer
    return struct.pack("<IHH", MOUNT_POINT_TAG, len(body), 0) + body


def ensure_drive_mapping(letter):
    mapping = os.path.join(NTFS, ".NTFS-3G")
    os.makedirs(mapping, exist_ok=True)
    link = os.path.join(mapping, letter + ":")
    if not os.path.lexists(link):
        os.symlink(os.path.realpath(DRIVES[letter]), link)


def make_junction(link, target, raw_target=None):
    """A junction made from Linux, as NTFS stores one: an empty folder given the
    reparse data of a mount point."""
    if len(target) > 1 and target[1] == ":" and target[0].upper() in DRIVES:
        ensure_drive_mapping(target[0].upper())
    os.makedirs(unix(link))
    os.setxattr(unix(link), REPARSE_XATTR, mount_point_data(raw_target or target))
    try:  # FUSE keeps the folder it had cached until something looks once
        os.lstat(unix(link))
    except OSError:
        pass


def reparse_data(path):
    try:
        return os.getxattr(unix(path), REPARSE_XATTR, follow_symlinks=False)
    except OSError:
        return None


def stored_target(path):
    data = reparse_data(path)
    if data is None or struct.unpack_from("<I", data)[0] != MOUNT_POINT_TAG:
        return None
    offset, length = struct.unpack_from("<HH", data, 8)
    return data[16 + offset:16 + offset + length].decode("utf-16-le")


def write_tree(root, files):
    for name, content in files.items():
        path = os.path.join(unix(root), name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)


def tree_digest(path):
    """Every file below the Linux folder `path` with its checksum; links as links."""
    found = {}
    for folder, dirs, files in os.walk(path):
        for name in dirs + files:
            full = os.path.join(folder, name)
            relative = os.path.relpath(full, path)
            if os.path.islink(full):
                found[relative] = ("link", os.readlink(full))
                if name in dirs:
                    dirs.remove(name)
            elif os.path.isfile(full):
                with open(full, "rb") as f:
                    found[relative] = ("file", hashlib.sha256(f.read()).hexdigest())
    return found


# Every sample holds a folder: Wine's shell refuses to move several files into a
# folder when none of them is a folder (ERROR_CANCELLED), which Windows does.
SAMPLE = {
    "readme.txt": b"hello\n",
    "save/slot1.dat": os.urandom(70000),
    "save/deep/er/config.ini": b"[x]\ny=1\n",
    "\u00e9l\u00e8ve/\u4e2d\u6587.txt": b"unicode\n",
}


def unique(drive, tag):
    return f"{drive}:\\cli-{tag}-{secrets.token_hex(4)}"


class CliTest(unittest.TestCase):
    def assertCode(self, run, code):
        self.assertEqual(run.code, code, repr(run))

    def assertPending(self, expected):
        status = cli("status", "--json").json()
        self.assertEqual(status["pending"], expected, status)


class HelpTests(CliTest):
    def test_help_names_every_command_and_the_exit_codes(self):
        for args in (["help"], [], ["/?"]):
            run = cli(*args)
            self.assertCode(run, DONE)
            for word in ("move", "back", "list", "remove", "status", "recover", "Exit codes", "9  a question"):
                self.assertIn(word, run.out)
        run = cli("move", "--help")
        self.assertCode(run, DONE)
        self.assertIn("--plan", run.out)
        self.assertIn("--from <file>", run.out)

    def test_bad_usage_says_why_on_standard_error_and_changes_nothing(self):
        source = unique("N", "usage")
        write_tree(source, {"a.txt": b"a"})
        before = tree_digest(unix(source))
        for args, says in ((["shift", source, "M:\\x"], "Unknown command"),
                           (["move", source], "move takes two folders"),
                           (["move", "--recurse", source, "M:\\x"], "is not a switch")):
            run = cli(*args)
            self.assertCode(run, BAD_USAGE)
            self.assertIn(says, run.err)
            self.assertEqual(run.out, "")
        run = cli("list", "--json", "--plan", source)
        self.assertCode(run, BAD_USAGE)
        self.assertEqual(run.json()["outcome"], "bad-usage")
        self.assertEqual(tree_digest(unix(source)), before)


class MoveTests(CliTest):
    def test_move_within_a_volume_leaves_a_junction_and_every_file_once(self):
        source = unique("N", "move")
        target = unique("M", "moved")
        write_tree(source, SAMPLE)
        before = tree_digest(unix(source))
        run = cli("move", source, target)
        self.assertCode(run, DONE)
        self.assertEqual(run.out.count("\n"), 1, run.out)  # the outcome, one line
        self.assertTrue(run.out.endswith("\r\n"))
        self.assertEqual(stored_target(source), "\\??\\" + target)
        self.assertEqual(tree_digest(unix(target)), before)

    def test_move_between_drives_copies_proves_and_links(self):
        source = unique("N", "across")
        target = unique("T", "across")
        write_tree(source, SAMPLE)
        before = tree_digest(unix(source))
        run = cli("move", "--json", "--compare", source, target)
        self.assertCode(run, DONE)
        document = run.json()
        self.assertEqual(document["outcome"], "done")
        self.assertEqual(document["source"], source)
        self.assertEqual(stored_target(source), "\\??\\" + target)
        self.assertEqual(tree_digest(unix(target)), before)

    def test_refusals_change_nothing_and_say_why(self):
        source = unique("N", "refuse")
        write_tree(source, SAMPLE)
        write_tree(unique("N", "x"), {})
        a_file = unique("N", "file")
        write_tree(a_file + "\\..", {})
        with open(unix(a_file), "wb") as f:
            f.write(b"x")
        big = unique("N", "big")
        write_tree(big, {"big.bin": os.urandom(2 << 20)})
        cases = [
            ([unique("N", "missing"), "M:\\anywhere"], REFUSED),
            ([source, source + "\\inside"], REFUSED),
            ([source, a_file], REFUSED),
            ([source, unique("M", "no-parent") + "\\moved"], REFUSED),
            ([big, "S:\\big"], REFUSED),  # 2 MB for a drive of 1 MB
        ]
        for args, code in cases:
            before = {path: tree_digest(unix(path)) for path in (source, big)}
            run = cli("move", *args)
            self.assertCode(run, code)
            self.assertEqual(run.out.count("\n"), 1, run.out)
            self.assertIsNone(reparse_data(args[0]) if os.path.lexists(unix(args[0])) else None)
            self.assertEqual({path: tree_digest(unix(path)) for path in (source, big)}, before, args)
        self.assertFalse(os.path.exists(unix("S:\\big")))

    def test_a_question_with_nobody_to_ask_refuses_unless_yes_was_given(self):
        source = unique("N", "system")
        target = unique("M", "system")
        write_tree(source, {"boot.ini": b"[boot]\n", "save/other.txt": b"x"})
        # Where Wine keeps a file's DOS attributes: SYSTEM.
        os.setxattr(os.path.join(unix(source), "boot.ini"), "user.DOSATTRIB", b"0x4")
        before = tree_digest(unix(source))
        run = cli("move", source, target)
        self.assertCode(run, ANSWER_NEEDED)
        self.assertIn("--yes", run.out)
        self.assertIn("SYSTEM", run.err)  # the question that could not be asked
        self.assertIsNone(reparse_data(source))
        self.assertEqual(tree_digest(unix(source)), before)
        run = cli("move", "--yes", source, target)
        self.assertCode(run, DONE)
        self.assertEqual(tree_digest(unix(target)), before)

    def test_a_pending_relocation_blocks_a_new_one(self):
        # Made by killing a move between drives in the middle of its copy.
        source = unique("N", "blocked")
        write_tree(source, {f"f{i:04}.bin": os.urandom(4096) for i in range(3000)})
        interrupted_move(self, source, unique("T", "blocked"))
        try:
            other = unique("N", "other")
            write_tree(other, {"a.txt": b"a"})
            run = cli("move", other, unique("M", "other"))
            self.assertCode(run, BLOCKED)
            self.assertIsNone(reparse_data(other))
        finally:
            cli("recover", "--undo")
        self.assertPending(False)


def interrupted_move(test, source, target):
    """Starts a move between drives and kills it once its copy has begun: a
    relocation that did not end."""
    process = start_cli("move", source, target)
    deadline = time.time() + 60
    while time.time() < deadline:
        if os.path.isdir(unix(target)) and len(os.listdir(unix(target))) >= 20:
            break
        time.sleep(0.01)
    for pid in cli_process_ids():
        os.kill(pid, signal.SIGKILL)
    process.wait(timeout=60)
    status = cli("status", "--json")
    test.assertEqual(status.code, BLOCKED, repr(status))
    return status.json()


class PlanTests(CliTest):
    def test_plan_checks_everything_and_changes_nothing(self):
        source = unique("N", "plan")
        target = unique("V", "plan")  # another NTFS drive: it can take the link
        write_tree(source, SAMPLE)
        make_junction(source + "\\link", "N:\\")
        before = tree_digest(unix(source))
        bytes_total = sum(len(content) for content in SAMPLE.values())
        run = cli("move", "--plan", "--json", source, target)
        self.assertCode(run, DONE)
        document = run.json()
        self.assertTrue(document["plan"])
        checks = document["checks"]
        self.assertEqual(checks["from"], source)
        self.assertEqual(checks["to"], target)
        self.assertTrue(checks["betweenDrives"])
        self.assertEqual(checks["bytes"], bytes_total)
        self.assertEqual(checks["links"], 1)
        self.assertGreater(checks["available"], bytes_total)
        self.assertEqual(tree_digest(unix(source)), before)
        self.assertFalse(os.path.exists(unix(target)))
        self.assertIsNone(reparse_data(source))
        self.assertPending(False)

        run = cli("move", "--plan", source, target)
        self.assertCode(run, DONE)
        self.assertIn("Would move " + source + " to " + target, run.out)
        self.assertTrue(run.out.rstrip().endswith("nothing was changed."), run.out)

    def test_a_plan_refuses_as_the_move_would(self):
        big = unique("N", "planbig")
        write_tree(big, {"big.bin": os.urandom(2 << 20)})
        before = tree_digest(unix(big))
        plan = cli("move", "--plan", big, "S:\\planbig")
        real = cli("move", big, "S:\\planbig")
        self.assertCode(plan, REFUSED)
        self.assertCode(real, REFUSED)
        self.assertEqual(plan.out, real.out)
        self.assertEqual(tree_digest(unix(big)), before)

    def test_a_plan_of_a_move_back_leaves_the_junction_byte_for_byte(self):
        source = unique("N", "planback")
        target = unique("M", "planback")
        write_tree(source, SAMPLE)
        self.assertCode(cli("move", source, target), DONE)
        data = reparse_data(source)
        files = tree_digest(unix(target))
        run = cli("back", "--plan", "--json", source)
        self.assertCode(run, DONE)
        self.assertEqual(run.json()["checks"]["to"], target)
        self.assertEqual(reparse_data(source), data)
        self.assertEqual(tree_digest(unix(target)), files)


class BackTests(CliTest):
    def test_back_puts_every_file_in_the_junctions_place(self):
        source = unique("N", "back")
        target = unique("T", "back")
        write_tree(source, SAMPLE)
        before = tree_digest(unix(source))
        self.assertCode(cli("move", source, target), DONE)
        run = cli("back", "--json", source)
        self.assertCode(run, DONE)
        self.assertEqual(run.json()["outcome"], "done")
        self.assertIsNone(reparse_data(source))
        self.assertEqual(tree_digest(unix(source)), before)
        self.assertFalse(os.path.exists(unix(target)))

    def test_back_refuses_what_is_no_junction(self):
        folder = unique("N", "plainback")
        write_tree(folder, {"a.txt": b"a"})
        for path in (folder, folder + "\\a.txt", unique("N", "nothing")):
            run = cli("back", path)
            self.assertCode(run, REFUSED)
        self.assertEqual(tree_digest(unix(folder)), {"a.txt": ("file", hashlib.sha256(b"a").hexdigest())})


class ListTests(CliTest):
    def make_links_in_every_state(self, root):
        os.makedirs(unix(root + "\\ok-target"))
        with open(unix(root + "\\a-file"), "wb") as f:
            f.write(b"x")
        links = {
            "ok": (root + "\\ok-target", "ok"),
            "missing": (root + "\\gone", "target-missing"),
            "file": (root + "\\a-file", "target-not-folder"),
            "chain": (root + "\\ok", "target-is-link"),
            "loop": (root, "points-into-itself"),
            "nodrive": ("Q:\\nowhere", "drive-not-there"),
        }
        for name, (target, _) in links.items():
            make_junction(f"{root}\\{name}", target)
        make_junction(root + "\\share", "\\\\server\\share", raw_target="UNC\\server\\share")
        links["share"] = ("\\\\server\\share", "on-another-computer")
        return links

    def test_every_state_is_named_as_the_manager_names_it(self):
        root = unique("N", "list")
        links = self.make_links_in_every_state(root)
        nested = root + "\\ok-target\\deeper"
        make_junction(nested, root + "\\ok-target")
        run = cli("list", "--recurse", "--json", root)
        self.assertCode(run, DONE)
        rows = {row["path"]: row for row in run.json()["rows"]}
        for name, (target, state) in links.items():
            row = rows[f"{root}\\{name}"]
            self.assertEqual(row["state"], state, row)
        self.assertEqual(rows[nested]["state"], "points-into-itself")
        self.assertEqual(len(rows), len(links) + 1)
        self.assertEqual(rows[root + "\\ok"]["target"], root + "\\ok-target")
        self.assertEqual(rows[root + "\\missing"]["stateText"], "Target missing")

        run = cli("list", root)
        self.assertCode(run, DONE)
        self.assertNotIn(nested, run.out)  # not without --recurse
        self.assertIn(f"{root}\\missing -> {root}\\gone  [Target missing]", run.out)
        self.assertIn("7 links, 6 not sound.", run.out)
        self.assertCode(cli("list", "--check", root), UNSOUND)

    def test_check_passes_a_sound_tree_and_list_refuses_what_is_no_folder(self):
        root = unique("N", "sound")
        os.makedirs(unix(root + "\\target"))
        make_junction(root + "\\link", root + "\\target")
        run = cli("list", "--check", root)
        self.assertCode(run, DONE)
        self.assertIn("1 link, 0 not sound.", run.out)
        with open(unix(root + "\\target\\f.txt"), "wb") as f:
            f.write(b"x")
        self.assertCode(cli("list", root + "\\target\\f.txt"), REFUSED)
        self.assertCode(cli("list", root + "\\absent"), REFUSED)


class RemoveTests(CliTest):
    def test_remove_takes_the_link_only(self):
        root = unique("N", "remove")
        write_tree(root + "\\target", SAMPLE)
        before = tree_digest(unix(root + "\\target"))
        make_junction(root + "\\link", root + "\\target")
        run = cli("remove", "--json", root + "\\link")
        self.assertCode(run, DONE)
        self.assertEqual(run.json()["target"], root + "\\target")
        self.assertFalse(os.path.lexists(unix(root + "\\link")))
        self.assertEqual(tree_digest(unix(root + "\\target")), before)

    def test_remove_refuses_folders_files_roots_and_nothing(self):
        root = unique("N", "noremove")
        write_tree(root + "\\folder", {"a.txt": b"a"})
        make_junction(root + "\\toroot", "N:\\")
        for path in (root + "\\folder", root + "\\folder\\a.txt", root + "\\toroot", root + "\\absent"):
            run = cli("remove", path)
            self.assertCode(run, REFUSED)
            self.assertIn("nothing was removed", run.out)
        self.assertTrue(os.path.isfile(unix(root + "\\folder\\a.txt")))
        self.assertEqual(stored_target(root + "\\toroot"), "\\??\\N:\\")


class BatchTests(CliTest):
    def batch(self, pairs, name="batch.txt"):
        folder = unique("N", "batchfile")
        os.makedirs(unix(folder))
        path = folder + "\\" + name
        with open(unix(path), "w", encoding="utf-8") as f:
            f.write("# moved by a deployment script\n")
            for source, target in pairs:
                f.write(f"{source}\t{target}\n")
        return path

    def test_one_bad_pair_does_not_stop_the_others(self):
        sources = [unique("N", "b1"), unique("N", "b2-missing"), unique("N", "b3")]
        targets = [unique("M", "b1"), unique("M", "b2"), unique("M", "b3")]
        for source in (sources[0], sources[2]):
            write_tree(source, SAMPLE)
        run = cli("move", "--from", self.batch(zip(sources, targets)))
        self.assertCode(run, REFUSED)
        self.assertIn("2 of 3 moved, 1 failed, 0 not tried.", run.out)
        self.assertIn("Line 3: ", run.out)
        for source, target in ((sources[0], targets[0]), (sources[2], targets[2])):
            self.assertEqual(stored_target(source), "\\??\\" + target)

    def test_stop_on_error_leaves_the_rest_untried(self):
        sources = [unique("N", "s1-missing"), unique("N", "s2")]
        write_tree(sources[1], SAMPLE)
        run = cli("move", "--json", "--stop-on-error", "--from",
                  self.batch(zip(sources, [unique("M", "s1"), unique("M", "s2")])))
        self.assertCode(run, REFUSED)
        document = run.json()
        self.assertEqual((document["moved"], document["failed"], document["notTried"]), (0, 1, 1))
        self.assertEqual(document["results"][0]["line"], 2)
        self.assertEqual(document["results"][0]["outcome"], "refused")
        self.assertIsNone(reparse_data(sources[1]))

    def test_a_malformed_file_moves_nothing(self):
        source = unique("N", "malformed")
        write_tree(source, SAMPLE)
        path = self.batch([(source, unique("M", "malformed"))])
        with open(unix(path), "a", encoding="utf-8") as f:
            f.write("a line without a tab\n")
        run = cli("move", "--from", path)
        self.assertCode(run, BAD_USAGE)
        self.assertIn("Line 3: no TAB", run.err)
        self.assertIsNone(reparse_data(source))


class RecoveryTests(CliTest):
    def test_status_names_a_relocation_that_did_not_end_and_recover_undoes_it(self):
        self.assertCode(cli("status"), DONE)
        source = unique("N", "killed")
        target = unique("T", "killed")
        files = {f"f{i:04}.bin": os.urandom(4096) for i in range(3000)}
        write_tree(source, files)
        before = tree_digest(unix(source))
        status = interrupted_move(self, source, target)
        try:
            self.assertEqual(status["kind"], "relocation")
            self.assertEqual((status["source"], status["target"]), (source, target))
            self.assertTrue(status["canFinishOrUndo"])
            text = cli("status")
            self.assertIn("A relocation did not end: " + source + " -> " + target, text.out)
            # Discarding a record that can still be acted on is refused.
            self.assertCode(cli("recover", "--discard"), REFUSED)
            run = cli("recover", "--undo", "--json")
            self.assertCode(run, DONE)
        finally:
            cli("recover", "--undo")
        self.assertEqual(tree_digest(unix(source)), before)
        self.assertIsNone(reparse_data(source))
        self.assertPending(False)
        self.assertCode(cli("recover", "--finish"), NOTHING_TO_DO)

    def test_recover_finish_completes_the_relocation(self):
        source = unique("N", "finish")
        target = unique("T", "finish")
        write_tree(source, {f"f{i:04}.bin": os.urandom(4096) for i in range(3000)})
        before = tree_digest(unix(source))
        interrupted_move(self, source, target)
        try:
            self.assertCode(cli("recover", "--finish"), DONE)
        finally:
            cli("recover", "--undo")
        self.assertEqual(stored_target(source), "\\??\\" + target)
        self.assertEqual(tree_digest(unix(target)), before)
        self.assertPending(False)


class TextTests(CliTest):
    def test_any_name_prints_whole_as_utf8_when_redirected(self):
        name = "\u00dcn\u00efc\u00f8d\u00e9 \u4e2d\u6587 \U0001F600 \u0627\u0644\u0639\u0631\u0628\u064a\u0629"
        root = unique("N", "text")
        source = root + "\\" + name
        target = unique("M", "text") + "\\" + name
        write_tree(source, {name + ".txt": b"x"})
        os.makedirs(os.path.dirname(unix(target)))
        run = cli("move", source, target)
        self.assertCode(run, DONE)
        self.assertIn(source, run.out)
        run = cli("list", "--json", root)
        self.assertEqual(run.json()["rows"][0]["path"], source)
        self.assertEqual(run.json()["rows"][0]["target"], target)
        self.assertIn(name.encode("utf-8"), run.out_bytes)

    def test_a_name_only_linux_can_make_ends_up_exactly_once(self):
        source = unique("N", "linuxname")
        target = unique("M", "linuxname")
        write_tree(source, {"plain.txt": b"p", "colon:name.txt": b"c", "trailing.": b"t", "sub/x.txt": b"x"})
        run = cli("move", source, target)
        self.assertIn(run.code, (DONE, REFUSED), repr(run))
        moved = tree_digest(unix(target)) if os.path.isdir(unix(target)) else {}
        stayed = {} if run.code == DONE else tree_digest(unix(source))
        for name in ("plain.txt", "colon:name.txt", "trailing."):
            self.assertEqual((name in moved) + (name in stayed), 1, (name, repr(run)))


def open_paths(pid):
    """The Linux paths the process `pid` holds open."""
    paths = []
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                paths.append(os.readlink(f"/proc/{pid}/fd/{fd}"))
            except OSError:
                pass
    except OSError:
        pass
    return paths


class InterruptTests(CliTest):
    def test_ctrl_c_during_the_check_changes_nothing(self):
        source = unique("N", "interrupt")
        target = unique("T", "interrupt")
        write_tree(source, {f"d{i // 100:02}/f{i:04}.bin": b"x" * 512 for i in range(4000)})
        before = tree_digest(unix(source))
        process = start_cli("move", source, target)
        # The check opens every file of the tree: once the program holds one open,
        # it is stopped where it is, and if the copy has not begun, Ctrl+C (which
        # Wine hands a console program as SIGINT) is pressed there.
        deadline = time.time() + 60
        caught = None
        while caught is None and time.time() < deadline and process.poll() is None:
            for pid in cli_process_ids():
                if any(path.startswith(unix(source) + "/") for path in open_paths(pid)):
                    os.kill(pid, signal.SIGSTOP)
                    caught = pid
                    break
        self.assertIsNotNone(caught, "the check was never seen running")
        copying = os.path.exists(unix(target))
        os.kill(caught, signal.SIGINT)
        os.kill(caught, signal.SIGCONT)
        out, err = process.communicate(timeout=120)
        self.assertFalse(copying, "the program was caught copying, not checking")
        self.assertEqual(process.returncode, CANCELLED, (out, err))
        self.assertIn(b"Cancelled: nothing was changed.", out)
        self.assertEqual(tree_digest(unix(source)), before)
        self.assertFalse(os.path.exists(unix(target)))
        self.assertIsNone(reparse_data(target))
        self.assertPending(False)


if __name__ == "__main__":
    group, EXE, WINE_RUN = sys.argv[1], sys.argv[2], sys.argv[3]
    suite = unittest.defaultTestLoader.loadTestsFromName(group, sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    sys.exit(0 if result.wasSuccessful() else 1)
