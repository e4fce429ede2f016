"""The dry run: the real live run played on the virtual table."""
from tessaro_tools.dry_run.main import command

# Guarded: a batch's worker processes import this module again by its name.
if __name__ == "__main__":
    command()
