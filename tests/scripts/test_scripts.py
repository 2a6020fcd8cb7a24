"""The project's scripts refuse what they do not know before they do anything: an option
mistyped must not format the tree, build and run every test, or reach git."""
import os
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

# script, arguments, the start of the one line it says on standard error
CASES = [
    ("format.sh", ["--chek"], "format.sh: unknown arguments '--chek'"),
    ("format.sh", ["--check", "extra"], "format.sh: unknown arguments '--check extra'"),
    ("test.sh", ["-R", "NoSuchTest"], "test.sh: unknown arguments '-R NoSuchTest'"),
    ("tsan.sh", ["--bogus"], "tsan.sh: unknown arguments '--bogus'"),
    ("tsan.sh", ["-R"], "tsan.sh: unknown arguments '-R'"),
    ("ci-time.sh", ["--cahced"], "ci-time.sh: unknown option '--cahced'"),
    ("ci-time.sh", ["--cached", "-x"], "ci-time.sh: unknown option '-x'"),
    ("ci-time.sh", ["HEAD", "HEAD"], "ci-time.sh: too many arguments 'HEAD HEAD'"),
    ("ci-time.sh", ["no-such-commit"], "ci-time.sh: 'no-such-commit' names no commit"),
    ("record.sh", ["--all"], "record.sh: unknown arguments '--all'"),
    ("release-check.sh", ["-q"], "release-check.sh: unknown arguments '-q'"),
    ("setup.sh", ["--yes"], "setup.sh: unknown arguments '--yes'"),
]


class Scripts(unittest.TestCase):
    def test_unknown_arguments_are_refused_before_anything_runs(self):
        # Called from another folder, as the scripts allow.
        with tempfile.TemporaryDirectory() as elsewhere:
            for script, args, said in CASES:
                with self.subTest(script=script, args=args):
                    before = subprocess.run(["git", "-C", ROOT, "status", "--porcelain"],
                                            capture_output=True, text=True).stdout
                    r = subprocess.run(["bash", os.path.join(ROOT, "scripts", script)] + args,
                                       capture_output=True, text=True, cwd=elsewhere,
                                       timeout=60)
                    self.assertEqual(r.returncode, 2, r.stdout + r.stderr)
                    self.assertEqual(r.stdout, "")
                    lines = r.stderr.splitlines()
                    self.assertEqual(len(lines), 1, r.stderr)
                    self.assertTrue(lines[0].startswith(said), r.stderr)
                    self.assertIn("usage" if script in ("format.sh", "ci-time.sh", "tsan.sh")
                                  else "", lines[0])
                    after = subprocess.run(["git", "-C", ROOT, "status", "--porcelain"],
                                           capture_output=True, text=True).stdout
                    self.assertEqual(before, after, "the tree changed")


if __name__ == "__main__":
    sys.exit(unittest.main(argv=sys.argv[:1] + sys.argv[1:]))
