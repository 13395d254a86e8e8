"""Prints "PASSED FAILED SKIPPED" from the JUnit file of a ctest run.

A test counts as skipped only when ctest says so (a GTEST_SKIP, a Python test's
exit status 77). With CI=true a test skipped for a missing tool (its output says
"missing tool") counts as failed and is named on stderr: CI must have every
peer installed. Other skips (a facility the machine does not offer, such as a
mount it forbids) stay skips.
"""
import os
import sys
import xml.etree.ElementTree as ET


def main():
    in_ci = os.environ.get("CI") == "true"
    passed = failed = skipped = 0
    for case in ET.parse(sys.argv[1]).getroot().iter("testcase"):
        output = "".join(e.text or "" for e in case.iter("system-out"))
        if case.find("skipped") is not None or case.get("status") == "disabled":
            if in_ci and "missing tool" in output:
                print("CI: %s was skipped for a missing tool" % case.get("name"), file=sys.stderr)
                failed += 1
            else:
                skipped += 1
        elif case.get("status") == "run":
            passed += 1
        else:
            failed += 1
    print(passed, failed, skipped)


if __name__ == "__main__":
    main()
