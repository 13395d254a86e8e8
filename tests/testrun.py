"""Runs one test of a unittest module and tells ctest how it went.

Usage: testrun.py MODULE_FILE TEST_ID

Exit status 0 when the test passed, 1 when it failed or did not run, 77 when it
was skipped (the tests' SKIP_RETURN_CODE), so that ctest shows a skip as one.
With CI=true a skip for a missing tool ("missing tool: ..." as its reason) fails:
CI must have every peer installed. Other skips (a facility the machine does not
offer) stay skips.
"""
import importlib.util
import os
import sys
import unittest

SKIPPED = 77
MISSING_TOOL = "missing tool"


def load(path):
    folder = os.path.dirname(os.path.abspath(path))
    sys.path.insert(0, folder)
    name = os.path.splitext(os.path.basename(path))[0]
    found = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(found)
    sys.modules[name] = module
    found.loader.exec_module(module)
    return module


def main():
    path, test_id = sys.argv[1:3]
    suite = unittest.defaultTestLoader.loadTestsFromName(test_id, load(path))
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    if not result.wasSuccessful() or result.testsRun == 0:
        return 1
    in_ci = os.environ.get("CI") == "true"
    for test, reason in result.skipped:
        print("SKIPPED %s: %s" % (test.id(), reason))
        if in_ci and reason.startswith(MISSING_TOOL):
            print("a missing tool fails the run in CI")
            return 1
    return SKIPPED if result.skipped else 0


if __name__ == "__main__":
    sys.exit(main())
