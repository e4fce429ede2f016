"""The player's tools: the dry run, the odds and the page tool, with what they share."""
