"""The dry run: the real live run played on the virtual table."""
