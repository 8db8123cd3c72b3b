# Runs the Python package's pytest suite and ends with the summary line
# the CI counts: "N passed, N failed" (errors count as failures).
import sys

import pytest


class Count:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def pytest_runtest_logreport(self, report):
        if report.when == "call" and report.passed:
            self.passed += 1
        elif report.failed:
            self.failed += 1

    def pytest_collectreport(self, report):
        if report.failed:
            self.failed += 1


# guarded: worker processes started by spawning import this file again
if __name__ == "__main__":
    c = Count()
    rc = pytest.main(["-q", "-p", "no:cacheprovider", *sys.argv[1:]], plugins=[c])
    if rc not in (0, 5) and c.failed == 0:  # usage or internal error
        c.failed = 1
    print(f"{c.passed} passed, {c.failed} failed")
    sys.exit(0 if c.failed == 0 else 1)
