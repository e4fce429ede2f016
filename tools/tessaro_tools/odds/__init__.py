"""The odds tool: the exact odds, the Monte Carlo, sweeps and the report page."""
