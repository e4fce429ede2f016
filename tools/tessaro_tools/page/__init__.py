"""The page tool: the strategy's blocks in a folder of host page files."""
