"""The benchmark's baseline: the live run written in plain Python.

This is not part of the product. It renders the same run as the module's
`Tessaro_Dozens_Strategy` in the most direct Python (the run's operations are
closures inside the call, money goes through `round(x, 2)`), so that the
benchmark can set the module's cost per pass beside what the same cycle costs
in the interpreter. It makes the same host calls with the same arguments in the
same order; live_run_bench.py checks that before it times anything.

Settings come from the `number` argument only (no saved form). Like the module,
it looks up `Spinwright`, `Live_Graph`, `time` and `datetime` in its own
namespace at every use, so the benchmark can put its host in place.
"""
import datetime as _datetime
import os
import time

import Live_Graph
import Spinwright

datetime = _datetime.datetime
SUPPORT_MAILBOX = os.environ.get("TESSARO_SUPPORT_MAILBOX", "support@tessaro-dozens.example")  # read at load


def default_progression():
    return [1, 2, 3, 5, 8, 13, 21, 34]


def resolve_settings(number):
    mode = str(number[0]).strip().lower() if isinstance(number, (list, tuple)) and len(number) >= 1 else "hot"
    progression = number[1] if len(number) > 1 and isinstance(number[1], (list, tuple)) else default_progression()
    try:
        progression = [float(v) for v in progression]
    except Exception:
        progression = default_progression()
    extra = number[2] if isinstance(number, (list, tuple)) and len(number) > 2 else None
    dynamic, static_pair = True, None
    if mode == "hot":
        if isinstance(extra, bool):
            dynamic = extra
        elif isinstance(extra, (int, float, str)):
            dynamic = str(extra).strip().lower() in ("1", "true", "yes", "y", "on")
    elif mode == "static":
        sp = extra if extra is not None else [1, 3]
        if not isinstance(sp, (list, tuple)):
            sp = [sp]
        try:
            static_pair = [int(v) for v in sp]
        except Exception:
            static_pair = [1, 3]
        static_pair = [d for d in static_pair if d in (1, 2, 3)]
        for d in (1, 2, 3):
            if len(static_pair) >= 2:
                break
            if d not in static_pair:
                static_pair.append(d)
        static_pair = static_pair[:2]
    elif mode != "ftw":
        mode, dynamic = "hot", True
    return mode, progression, dynamic, static_pair


def Tessaro_Dozens_Strategy(casino, table, currency, base_unit, initial_balance, goal, max_loss, number, to_addr,
                            version, liveStats):
    mode, progression, dynamic, static_pair = resolve_settings(number)
    MAX_INDEX = {"straight_up": 0, "split": 1, "street": 2, "corner": 3, "double_street": 4,
                 "dozen_or_column": 5, "even_chance": 6}

    def normalize_result(x):
        try:
            return int(x)
        except Exception:
            return -1

    def dozen_of(n):
        if 1 <= n <= 12:
            return 1
        if 13 <= n <= 24:
            return 2
        if 25 <= n <= 36:
            return 3
        return 0

    def ranking(last13):
        c1 = c2 = c3 = 0
        for x in last13:
            dz = dozen_of(int(x))
            if dz == 1:
                c1 += 1
            elif dz == 2:
                c2 += 1
            elif dz == 3:
                c3 += 1
        return sorted([(c1, 1), (c2, 2), (c3, 3)], key=lambda t: (-t[0], t[1]))

    def pick_hot_pair(last13):
        ranked = ranking(last13)
        return [ranked[0][1], ranked[1][1]]

    def pick_ftw_pair(last13):
        seen = []
        for x in reversed(last13):
            dz = dozen_of(int(x))
            if dz in (1, 2, 3) and dz not in seen:
                seen.append(dz)
                if len(seen) == 2:
                    return seen
        ranked = ranking(last13)
        if seen:
            only = seen[0]
            for _, d in ranked:
                if d != only:
                    return [only, d]
        return [ranked[0][1], ranked[1][1]]

    def extend_fib(seq, upto_len=60):
        s = [float(v) for v in seq] if seq else [1.0]
        while len(s) < upto_len:
            s.append((s[0] if s[0] > 1.0 else 1.0) if len(s) == 1 else float(s[-1] + s[-2]))
        return s

    def safest_index_for_peak(balance_now, last_peak_val):
        if balance_now >= last_peak_val:
            return 0
        need = last_peak_val - balance_now
        for i, mult in enumerate(fib):
            if base_unit * float(mult) >= need - 1e-9:
                return i
        return len(fib) - 1

    def table_limit_ok(kind, stake_per_area):
        stake = round(float(stake_per_area), 2)
        record = Spinwright.max_bets(casino, table)
        return stake <= record[MAX_INDEX[kind]]

    # Start-up.
    start_time = time.time()
    label = "Tessaro Dozens"
    initial_balance = round(initial_balance, 2)
    balance = last_peak = initial_balance
    max_loss, goal = round(max_loss, 2), round(goal, 2)
    spin, spins, balances = 1, [], []
    fib = extend_fib(progression, upto_len=60)
    recent = []
    if Spinwright.bet_time_closed(casino, table):
        time.sleep(0.2)
        if Spinwright.can_I_bet(casino, table):
            for i in range(13, 0, -1):
                recent.append(normalize_result(Spinwright.result_check(casino, table, i)))
    if Spinwright.bet_time_closed(casino, table):
        time.sleep(0.2)
        if Spinwright.can_I_bet(casino, table):
            r_last = normalize_result(Spinwright.result_check(casino, table, 1))
            if not (recent and recent[-1] == r_last):
                recent.append(r_last)
            if len(recent) > 13:
                recent = recent[-13:]
    if mode == "hot":
        active_pair = pick_hot_pair(recent) if recent else [1, 3]
    elif mode == "ftw":
        active_pair = pick_ftw_pair(recent) if recent else [1, 3]
    else:
        p = [d for d in (static_pair or [1, 3]) if d in (1, 2, 3)]
        if len(p) < 2:
            for d in pick_hot_pair(recent) if recent else [1, 3]:
                if d not in p:
                    p.append(d)
        active_pair = p[:2]
    step_idx = 0
    mute_called = message_told = False
    while Spinwright.is_light(casino, table):
        if not mute_called:
            Spinwright.mute(casino, table)
            mute_called = True
        if not message_told:
            Spinwright.speak_message()
            time.sleep(7)
            Spinwright.speak_message()
            message_told = True
    if liveStats:
        live_graph = Live_Graph.LiveGraph("Live Stats", label, "assets/Spinwright_logo.ico", initial_balance)
        live_graph.update_graph(label, [0], [initial_balance], 0)
        live_graph.keep_alive()

    # The spin cycle.
    while True:
        if balance >= last_peak:
            eff_idx = 0
        else:
            safe_idx = safest_index_for_peak(balance, last_peak)
            eff_idx = step_idx if step_idx <= safe_idx else safe_idx
        stake_per_dozen = round(base_unit * float(fib[eff_idx]), 2)
        bet_amount = round(2 * stake_per_dozen, 2)
        if balance - bet_amount < initial_balance - max_loss:
            break
        if balance >= initial_balance + goal:
            break
        if not table_limit_ok("dozen_or_column", stake_per_area=stake_per_dozen):
            break

        if mode == "hot" and dynamic and recent:
            active_pair = pick_hot_pair(recent)
        elif mode == "ftw" and recent:
            active_pair = pick_ftw_pair(recent)
        if len(active_pair) < 2 or active_pair[0] == active_pair[1]:
            hot = pick_hot_pair(recent) if recent else [1, 3]
            for d in hot:
                if d not in active_pair:
                    active_pair = [active_pair[0], d] if active_pair else hot
                    break
            active_pair = active_pair[:2] if len(active_pair) >= 2 else [1, 3]
        d1, d2 = active_pair[0], active_pair[1]
        winning_dozens = [d1, d2]

        placed_bet = False
        if Spinwright.can_I_bet(casino, table):
            spins.append(spin - 1)
            balances.append(balance)
            if liveStats:
                live_graph.update_graph(label, spins, balances, bet_amount)
                live_graph.keep_alive()
            amount = round(bet_amount, 2)
            if Spinwright.optimize_bet_placement(casino, table, currency, 2, amount, version) == "Old way":
                unit_counts_dict = Spinwright.find_best_combination(casino, table, currency,
                                                                    round(bet_amount / 2, 2), version)
                for base_unit_1, count in unit_counts_dict.items():
                    Spinwright.click_at_base_unit(casino, table, currency, base_unit_1, balance, initial_balance,
                                                  version)
                    for nb in winning_dozens:
                        for _ in range(count):
                            Spinwright.click_on_twelve(casino, table, nb)
                            time.sleep(0.05)
            else:
                bets, doubles = Spinwright.optimize_bet_placement(casino, table, currency, 2, amount, version)
                for i in range(len(bets)):
                    if bets[i] != 0:
                        Spinwright.click_at_base_unit(casino, table, currency, bets[i], balance, initial_balance,
                                                      version)
                        for nb in winning_dozens:
                            Spinwright.click_on_twelve(casino, table, nb)
                            time.sleep(0.05)
                    if doubles[i] != 0:
                        for _ in range(doubles[i]):
                            time.sleep(0.5 if casino == "Stake_us" else 0.2)
                            Spinwright.click_at_double(casino, table, initial_balance, version)
            balance = round(balance - bet_amount, 2)
            placed_bet = True

        if Spinwright.bet_time_closed(casino, table):
            time.sleep(0.2)
            if Spinwright.can_I_bet(casino, table):
                spin += 1
                r = normalize_result(Spinwright.result_check(casino, table, 1))
                recent.append(r)
                if len(recent) > 13:
                    recent = recent[-13:]
                if placed_bet:
                    dz = dozen_of(r)
                    if dz == d1 or dz == d2:
                        balance = round(balance + round(3 * stake_per_dozen, 2), 2)
                        if balance >= last_peak:
                            last_peak = balance
                            step_idx = 0
                    else:
                        step_idx = min(step_idx + 1, len(fib) - 1)
        if balance < initial_balance - max_loss:
            break
        if balance >= initial_balance + goal:
            break

    # The end.
    spins.append(spin - 1)
    balances.append(balance)
    if liveStats:
        live_graph.update_graph(label, spins, balances, 0)
        live_graph.keep_alive()
    if balance >= initial_balance + goal:
        outcome = "Won"
    elif balance < initial_balance - max_loss:
        outcome = "Lost"
    elif balance == initial_balance:
        outcome = "Tied"
    else:
        outcome = "Table Limit"
    end_time = time.time()
    total_time = Spinwright.format_time(int(end_time - start_time))
    formatted_date = datetime.now().strftime("%d/%m/%Y")
    Spinwright.save_balance(spins)
    Spinwright.save_balance(balances)
    Spinwright.save_data([formatted_date, casino, "Tessaro Dozens", base_unit, initial_balance, goal, balance,
                          outcome, total_time])
    Spinwright.send_email(casino, table, to_addr, outcome, currency, base_unit, initial_balance, balance, goal,
                          total_time, "Tessaro Dozens",
                          from_addr=SUPPORT_MAILBOX)
    if liveStats:
        live_graph.run()
