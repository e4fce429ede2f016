"""The user's options, shared by the dry run and the odds tool: the form's four,
the money, the table maximum and the wheel, read from the command line with the
default ladder and the bound on amounts that tessaro_odds exports, and the
warnings for settings under which no run means anything."""
from __future__ import annotations

import argparse
import hashlib
import re
from dataclasses import asdict, dataclass, field, replace
from decimal import Decimal, InvalidOperation
from typing import Literal

from tessaro_tools import modules
from tessaro_tools.cli import quote

CURRENCY = "EUR"
Wheel = Literal["single-zero", "double-zero"]
# Each wheel's pockets that lose for every dozen; the other 36 are the numbers 1 to 36.
ZEROS: dict[Wheel, int] = {"single-zero": 1, "double-zero": 2}


def default_progression() -> tuple:
    """The live run's ladder when none is given."""
    return tuple(modules.odds().DEFAULT_PROGRESSION)


def largest_amount_text() -> str:
    """The bound on amounts as the user would write it: 1e9."""
    mantissa, exponent = f"{modules.odds().LARGEST_AMOUNT:.0e}".split("e")
    return f"{mantissa}e{int(exponent)}"


@dataclass(frozen=True)
class Settings:
    """The user's options: the form's four, the money, the table maximum and the wheel."""

    mode: str = "hot"
    progression: tuple = field(default_factory=default_progression)
    auto_switch: bool = True
    static_pair: tuple = (1, 3)
    base_unit: float = 1
    balance: float = 100
    goal: float = 20
    loss_limit: float = 100
    table_max: float = 500
    wheel: Wheel = "single-zero"

    def as_dict(self) -> dict:
        """The settings for a JSON document."""
        return {**asdict(self), "progression": list(self.progression), "static_pair": list(self.static_pair)}

    def number(self) -> list:
        """The settings as the live run takes them in its `number` argument."""
        if self.mode == "hot":
            return ["hot", list(self.progression), self.auto_switch]
        if self.mode == "static":
            return ["static", list(self.progression), list(self.static_pair)]
        return ["ftw", list(self.progression)]

    def describe(self) -> str:
        mode = {"hot": f"hot, auto switch {'on' if self.auto_switch else 'off'}",
                "static": f"static, dozens {self.static_pair[0]} and {self.static_pair[1]}",
                "ftw": "ftw"}[self.mode]
        return (f"mode {mode}; progression {', '.join(map(fmt_number, self.progression))}\n"
                f"base unit {self.base_unit:.2f}, balance {self.balance:.2f}, goal +{self.goal:.2f}, "
                f"loss limit {self.loss_limit:.2f}, table maximum {self.table_max:.2f} ({CURRENCY}); "
                f"a {self.wheel} wheel")

    def first_stake(self) -> float:
        """The stake on each dozen at the ladder's first step."""
        return round(self.base_unit * float(self.progression[0]), 2)

    def first_bet(self) -> float:
        """Both stakes of the first pass."""
        return round(2 * self.first_stake(), 2)

    def flat(self) -> Settings:
        """The same money staked one base unit per dozen every spin."""
        return replace(self, progression=(1,))

    def house_edge(self) -> tuple[int, int]:
        """What a unit staked loses on average on this wheel, as (zeros, pockets): 1/37 or 2/38."""
        zeros = ZEROS[self.wheel]
        return zeros, 36 + zeros

    def house_edge_text(self) -> str:
        zeros, pockets = self.house_edge()
        return f"{zeros}/{pockets} ({zeros / pockets:.2%})"


def fmt_number(x) -> str:
    return f"{x:g}"


def amount(text: str):
    """A positive money amount below the modules' bound: an int when written as one, else a float."""
    try:
        value = Decimal(text.strip())
    except InvalidOperation:
        raise argparse.ArgumentTypeError(f"{quote(text)} is not an amount") from None
    if not value.is_finite():
        raise argparse.ArgumentTypeError(f"{quote(text)} is not a finite amount")
    if value <= 0:
        raise argparse.ArgumentTypeError(f"{quote(text)} is not a positive amount")
    if value >= Decimal(modules.odds().LARGEST_AMOUNT):
        raise argparse.ArgumentTypeError(f"{quote(text)} is not below {largest_amount_text()}, the largest amount "
                                         "kept in exact cents")
    return int(value) if re.fullmatch(r"\s*\d+\s*", text) else float(value)


def progression(text: str) -> tuple:
    values = []
    for part in text.split(","):
        try:
            values.append(amount(part))
        except argparse.ArgumentTypeError as error:
            raise argparse.ArgumentTypeError(
                f"{quote(text)} is not a list of positive multipliers such as 1,2,3,5: {error}") from None
    return tuple(values)


def static_pair(text: str) -> tuple:
    parts = [part.strip() for part in text.split(",")]
    if len(parts) != 2 or not all(part in ("1", "2", "3") for part in parts) or parts[0] == parts[1]:
        raise argparse.ArgumentTypeError(f"{quote(text)} is not two different dozens such as 1,3")
    return int(parts[0]), int(parts[1])


def yes_no(text: str) -> bool:
    answer = text.strip().lower()
    if answer in ("yes", "y", "true", "on", "1"):
        return True
    if answer in ("no", "n", "false", "off", "0"):
        return False
    raise argparse.ArgumentTypeError(f"{quote(text)} is neither yes nor no")


def whole_number(minimum: int, below_minimum: str, maximum: int, above_maximum: str):
    """An argparse type for whole numbers from `minimum` to `maximum`."""

    def parse(text: str) -> int:
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError(f"{quote(text)} is not a whole number") from None
        if value < minimum:
            raise argparse.ArgumentTypeError(f"{quote(text)} {below_minimum}")
        if value > maximum:
            raise argparse.ArgumentTypeError(f"{quote(text)} {above_maximum}")
        return value

    return parse


seed = whole_number(0, "is negative", 2**64 - 1, "is above 2**64 - 1, the largest seed")


def derived_seed(seed: int, part: int) -> int:
    """The seed of part `part` (from 1) of a seeded batch: the first part plays the
    batch's own seed, each other part a seed of its own, written out so the part
    can be played again by itself."""
    if part == 1:
        return seed
    return int.from_bytes(hashlib.sha256(f"{seed}/{part}".encode()).digest()[:6], "big")


def add_settings_arguments(parser: argparse.ArgumentParser) -> None:
    """The form's options and the money options."""
    d = Settings()
    strategy = parser.add_argument_group("strategy (the form's options)")
    strategy.add_argument("--mode", choices=("hot", "ftw", "static"),
                          help="hot: the two dozens that hit most in the last 13 results; ftw: the two "
                               "that hit most recently; static: the two you name (default: hot)")
    strategy.add_argument("--progression", type=progression, default=d.progression, metavar="LIST",
                          help="stake multipliers, extended by the Fibonacci rule "
                               f"(default: {','.join(map(fmt_number, d.progression))})")
    strategy.add_argument("--auto-switch", type=yes_no, metavar="yes|no",
                          help="hot mode: choose the hottest pair again before every bet (default: yes)")
    strategy.add_argument("--static-pair", type=static_pair, metavar="D1,D2",
                          help="static mode: the two dozens to play, 1 to 3 (default: 1,3); "
                               "implies --mode static")
    money = parser.add_argument_group(f"money (in the table's currency, each above 0 and below "
                                      f"{largest_amount_text()})")
    money.add_argument("--base-unit", type=amount, default=d.base_unit, metavar="AMOUNT",
                       help=f"stake on each dozen at the first step (default: {d.base_unit})")
    money.add_argument("--balance", type=amount, default=d.balance, metavar="AMOUNT",
                       help=f"balance at the start (default: {d.balance})")
    money.add_argument("--goal", type=amount, default=d.goal, metavar="AMOUNT",
                       help=f"profit at which the run stops (default: {d.goal})")
    money.add_argument("--loss-limit", type=amount, metavar="AMOUNT",
                       help="loss at which the run stops, at most the balance (default: the whole balance)")
    money.add_argument("--table-max", type=amount, default=d.table_max, metavar="AMOUNT",
                       help=f"the table's maximum stake on a dozen (default: {d.table_max})")
    parser.add_argument("--wheel", choices=tuple(ZEROS), default=d.wheel,
                        help="single-zero (37 pockets, the default) or double-zero (38, whose 0 and 00 lose for "
                             "every dozen)")


def settings_from_arguments(parser: argparse.ArgumentParser, args: argparse.Namespace) -> Settings:
    mode = args.mode or ("static" if args.static_pair else "hot")
    if args.static_pair and mode != "static":
        parser.error(f"--static-pair applies to --mode static, not --mode {mode}")
    if args.auto_switch is not None and mode != "hot":
        parser.error(f"--auto-switch applies to --mode hot, not --mode {mode}")
    loss_limit = args.loss_limit if args.loss_limit is not None else args.balance
    if loss_limit > args.balance:
        parser.error(f"--loss-limit {loss_limit} is more than the balance {args.balance}: "
                     "the table cannot take the balance below zero")
    smallest = min(round(args.base_unit * m, 2) for m in args.progression)
    if smallest < 0.01:
        parser.error(f"--base-unit {args.base_unit} with the multiplier {min(args.progression):g} "
                     "stakes less than one cent")
    return Settings(mode=mode, progression=args.progression,
                    auto_switch=True if args.auto_switch is None else args.auto_switch,
                    static_pair=args.static_pair or (1, 3), base_unit=args.base_unit,
                    balance=args.balance, goal=args.goal, loss_limit=loss_limit,
                    table_max=args.table_max, wheel=args.wheel)


def pointless_settings(s: Settings) -> list[str]:
    """Why a run with these settings cannot mean anything, in the order the run checks."""
    problems = []
    loss_limit = round(s.loss_limit, 2)
    if s.first_bet() > loss_limit:
        problems.append(f"no bet is possible: the first bet, {s.first_stake():.2f} on each of two dozens, "
                        f"would take the balance past the loss limit of {loss_limit:.2f}")
    if round(s.goal, 2) == 0:
        problems.append(f"the goal +{fmt_number(s.goal)} rounds to 0.00: the run is at its goal before any bet")
    elif s.goal < 0.01:
        problems.append(f"the goal +{fmt_number(s.goal)} is below a cent: the run plays for +0.01")
    if s.first_stake() > s.table_max:
        problems.append(f"no bet is possible: the first stake on each dozen, {s.first_stake():.2f}, "
                        f"is above the table maximum of {s.table_max:.2f}")
    return problems
