"""How fast the virtual table plays: each round is a betting window, then the spin."""

BETTING_SECONDS = 15.0   # a betting window, when the player has nothing to do in it
SPIN_SECONDS = 20.0      # from "no more bets" until the number is on the board
SECONDS_PER_SPIN = BETTING_SECONDS + SPIN_SECONDS
