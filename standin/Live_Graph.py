"""Stand-in for the host's live statistics window module.

Calls are recorded on the table in use under the names "LiveGraph" (making the
window) and "LiveGraph.<method>".
"""
from host_table import handle


class LiveGraph:
    def __init__(self, title, label, icon_path, initial_balance):
        handle("LiveGraph", title, label, icon_path, initial_balance)

    def update_graph(self, label, spins, balances, amount):
        return handle("LiveGraph.update_graph", label, spins, balances, amount)

    def keep_alive(self):
        return handle("LiveGraph.keep_alive")

    def run(self):
        """Returns when the window is done."""
        return handle("LiveGraph.run")
