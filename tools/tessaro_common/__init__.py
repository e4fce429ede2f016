"""What the virtual table and the player's tools share: the wheels, the
table's pace and whole-file saves."""
