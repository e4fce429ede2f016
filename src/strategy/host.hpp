// The host application's operations, as the strategy calls them.
//
// Each operation is looked up at every call: first the host module in the
// strategy module's namespace, then the operation on it. Nothing of the host
// is cached, so a host that replaces an operation (or a test that replaces a
// whole module) is seen at the next call. Answers are returned as they come;
// the callers decide what they need of them.
#pragma once

#include "pyapi/call.hpp"

namespace tessaro {

class Host {
public:
    // `casino` and `table` are passed first to every table operation.
    Host(pyapi::Borrowed module, pyapi::Borrowed casino, pyapi::Borrowed table)
        : module_(module.new_reference()), casino_(casino.new_reference()), table_(table.new_reference()) {}

    // --- watching the table
    bool bet_time_closed() const { return pyapi::truthy(table_call("bet_time_closed")); }
    bool can_I_bet() const { return pyapi::truthy(table_call("can_I_bet")); }
    pyapi::Ref result_check(int position) const { return table_call("result_check", position); }
    bool is_light() const { return pyapi::truthy(table_call("is_light")); }
    void mute() const { table_call("mute"); }
    void speak_message() const { pyapi::call(operation("speak_message")); }

    // --- placing chips
    pyapi::Ref optimize_bet_placement(pyapi::Borrowed currency, int areas, pyapi::Borrowed amount,
                                      pyapi::Borrowed version) const {
        return table_call("optimize_bet_placement", currency, areas, amount, version);
    }
    pyapi::Ref find_best_combination(pyapi::Borrowed currency, pyapi::Borrowed amount,
                                     pyapi::Borrowed version) const {
        return table_call("find_best_combination", currency, amount, version);
    }
    void click_at_base_unit(pyapi::Borrowed currency, pyapi::Borrowed unit, pyapi::Borrowed balance,
                            pyapi::Borrowed initial_balance, pyapi::Borrowed version) const {
        table_call("click_at_base_unit", currency, unit, balance, initial_balance, version);
    }
    void click_on_twelve(int dozen) const { table_call("click_on_twelve", dozen); }
    void click_at_double(pyapi::Borrowed initial_balance, pyapi::Borrowed version) const {
        table_call("click_at_double", initial_balance, version);
    }

    // --- limits and base units
    pyapi::Ref max_bets() const { return table_call("max_bets"); }
    pyapi::Ref get_base_units(pyapi::Borrowed currency) const { return table_call("get_base_units", currency); }

    // --- history and report
    pyapi::Ref format_time(pyapi::Borrowed seconds) const { return pyapi::call(operation("format_time"), seconds); }
    void save_balance(pyapi::Borrowed values) const { pyapi::call(operation("save_balance"), values); }
    void save_data(pyapi::Borrowed row) const { pyapi::call(operation("save_data"), row); }
    // The eleven report values by position, then the sender by keyword.
    template <class... Values>
    void send_email(pyapi::Borrowed from_addr, const Values&... report) const {
        static_assert(sizeof...(Values) == 9, "send_email takes casino, table and nine report values");
        pyapi::call_with_keyword(operation("send_email"), "from_addr", casino_, table_, report..., from_addr);
    }

    // The casino as the caller named it.
    pyapi::Borrowed casino() const { return casino_; }

    // --- the live statistics window (module Live_Graph)
    pyapi::Ref live_graph(pyapi::Borrowed title, pyapi::Borrowed label, pyapi::Borrowed icon_path,
                          pyapi::Borrowed initial_balance) const {
        return pyapi::call(pyapi::attr(pyapi::global(module_, "Live_Graph"), "LiveGraph"), title, label,
                           icon_path, initial_balance);
    }

private:
    pyapi::Ref operation(const char* name) const {
        return pyapi::attr(pyapi::global(module_, "Spinwright"), name);
    }
    template <class... Args>
    pyapi::Ref table_call(const char* name, const Args&... args) const {
        return pyapi::call(operation(name), casino_, table_, args...);
    }

    pyapi::Ref module_;
    pyapi::Ref casino_;
    pyapi::Ref table_;
};

}  // namespace tessaro
