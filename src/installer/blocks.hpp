// The four blocks the install run writes into the host's settings page and
// page script, and the host lines they are anchored to.
//
// Each block starts with a newline and is indented with blanks only. Some lines
// end in trailing blanks that belong to the block (the closing tags of the
// field block's containers): keep editors from stripping them.
//
// The field block and the toggle function end unclosed on purpose. They are
// inserted after lines of the host that the insertion repeats: the repeated
// "</div>" closes td_static_pair_container, and the repeated closing lines of
// the sibling toggle function close the 'ftw' branch, the option listener's
// call and toggleTessaroDozensOptions itself.
#pragma once

#include "installer/line_edit.hpp"

#include <span>
#include <string_view>

namespace tessaro::installer {

// The strategy's entry in the host's strategy drop-down.
inline constexpr std::string_view code1 = R"block(
                                            <option value="Tessaro Dozens">Tessaro Dozens</option>
)block";

// The option fields: mode, progression, auto switch and static pair.
inline constexpr std::string_view code2 = R"block(
                                    <div id="td_mode_container" class="hidden">
                                        <select id="td_mode" name="td_mode">
                                            <option value="" disabled selected>Select an option:</option>
                                            <option value="hot">Hottest Dozens</option>
                                            <option value="ftw">F.T.W. Dozens</option>
                                            <option value="static">Static Dozens</option>
                                        </select>
                                    </div>  
                                    <div id="td_progression_container" class="hidden">
                                        <div class="input-row">
                                          <input type="text" id="td_progression" name="td_progression" placeholder="Enter progressions (e.g. 2,4,6) || By Default (1,2,3,5..)">
                                        </div>
                                    </div>    
                                    <div id="td_dynamic_container" class="hidden">
                                        <select id="td_dynamic" name="td_dynamic">
                                            <option value="" disabled selected>Auto Switch?</option>
                                            <option value="true">Yes</option>
                                            <option value="false">No</option>
                                        </select>
                                    </div>  
                                    <div id="td_static_pair_container" class="hidden">
                                        <div class="input-row">
                                          <input type="text" id="td_static_pair" name="td_static_pair" placeholder="Write the dozens (e.g. 1,3)">
                                        </div>        
)block";

// The call of the toggle function, next to the host's other toggle calls.
inline constexpr std::string_view code3 = R"block(
toggleTessaroDozensOptions();
)block";

// The toggle function: shows, hides, requires and clears the fields as the
// strategy and its mode change.
inline constexpr std::string_view code4 = R"block(
function toggleTessaroDozensOptions() {
    var strategyDropdown = document.getElementById('option_menu_strategy');
    var TessaroDozensOptionsContainer = document.getElementById('td_mode_container');
    var TessaroDozensOptionsMenu = document.getElementById('td_mode');
    //
    var TessaroDozensProgOptions = document.getElementById('td_progression_container');
    var TessaroDozensProg = document.getElementById('td_progression');
    //
    var TessaroDozensDynamicOptions = document.getElementById('td_dynamic_container');
    var TessaroDozensDynamic = document.getElementById('td_dynamic');
    //
    var TessaroDozensPairOptions = document.getElementById('td_static_pair_container');
    var TessaroDozensPair = document.getElementById('td_static_pair');
    
    // Event listener for strategy selection
    strategyDropdown.addEventListener('change', function () {
        if (this.value === 'Tessaro Dozens') {
            TessaroDozensOptionsContainer.classList.remove('hidden');
            TessaroDozensOptionsMenu.setAttribute('required', 'required');
            TessaroDozensProgOptions.classList.remove('hidden');
        } else {
            TessaroDozensOptionsContainer.classList.add('hidden');
            TessaroDozensOptionsMenu.removeAttribute('required');
            TessaroDozensOptionsMenu.value = "";
            ////////////////////////////////////////////////////
            TessaroDozensProgOptions.classList.add('hidden');
            TessaroDozensProg.removeAttribute('required');
            TessaroDozensProg.value = "";
            ////////////////////////////////////////////////////
            TessaroDozensDynamicOptions.classList.add('hidden');
            TessaroDozensDynamic.removeAttribute('required');
            TessaroDozensDynamic.value = "";
            ////////////////////////////////////////////////////
            TessaroDozensPairOptions.classList.add('hidden');
            TessaroDozensPair.removeAttribute('required');
            TessaroDozensPair.value = "";
        }
    });
    // Event listener for option selection
    TessaroDozensOptionsMenu.addEventListener('change', function () {
        if (this.value === 'hot') {
            TessaroDozensOptionsContainer.classList.remove('hidden');
            TessaroDozensOptionsMenu.setAttribute('required', 'required');
            //
            TessaroDozensProgOptions.classList.remove('hidden');
            //
            TessaroDozensDynamicOptions.classList.remove('hidden');
            TessaroDozensDynamic.setAttribute('required', 'required');
            //
            TessaroDozensPairOptions.classList.add('hidden');
            TessaroDozensPair.removeAttribute('required');
            TessaroDozensPair.value = "";
        } else if (this.value === 'static'){
            TessaroDozensOptionsContainer.classList.remove('hidden');
            TessaroDozensOptionsMenu.setAttribute('required', 'required');
            //
            TessaroDozensProgOptions.classList.remove('hidden');
            //
            TessaroDozensDynamicOptions.classList.add('hidden');
            TessaroDozensDynamic.removeAttribute('required');
            TessaroDozensDynamic.value = "";
            //
            TessaroDozensPairOptions.classList.remove('hidden');
            TessaroDozensPair.setAttribute('required', 'required');
        } else if (this.value === 'ftw'){
            TessaroDozensOptionsContainer.classList.remove('hidden');
            TessaroDozensOptionsMenu.setAttribute('required', 'required');
            //
            TessaroDozensProgOptions.classList.remove('hidden');
            //
            TessaroDozensDynamicOptions.classList.add('hidden');
            TessaroDozensDynamic.removeAttribute('required');
            TessaroDozensDynamic.value = "";
            //
            TessaroDozensPairOptions.classList.add('hidden');
            TessaroDozensPair.removeAttribute('required');
            TessaroDozensPair.value = "";
            
)block";

// Anchor texts: the sibling strategy's drop-down entry (with its trailing
// blank), the sibling's input field (with its 40 blanks of indentation), the
// sibling's toggle call and the statement that clears the sibling's input.
inline constexpr std::string_view strategy_entry_anchor = R"(<option value="Zentarik">Zentarik</option> )";
inline constexpr std::string_view option_fields_anchor =
    R"(                                        <input type="number" id="velmarPick_center_input" name="velmarPick_center" placeholder="Your velmar pick" min="1" max="36">)";
inline constexpr std::string_view toggle_call_anchor = R"(toggleQuadrixOptions();)";
inline constexpr std::string_view toggle_function_anchor = R"(velmarNumInput.value = "";)";

// Where each block goes, in the order the install run inserts them: the one
// table the install run, the tessaro_page module and the page tool read.
struct InstallStep {
    const char* block;      // the module attribute that holds its text
    const char* file;       // the page file it goes into
    const char* operation;  // the insertion it does, named in its error messages
    core::Placement placement;
    std::string_view text;
    std::string_view anchor;
    // What the removal operation of its file takes the block out by: its
    // first line's, and for the field block each container's, opening text.
    std::span<const std::string_view> markers;
};

namespace markers {
inline constexpr std::string_view entry[] = {R"(<option value="Tessaro Dozens">)"};
inline constexpr std::string_view fields[] = {
    R"(<div id="td_mode_container")", R"(<div id="td_progression_container")", R"(<div id="td_dynamic_container")",
    R"(<div id="td_static_pair_container")"};
inline constexpr std::string_view call[] = {"toggleTessaroDozensOptions();"};
inline constexpr std::string_view function[] = {"function toggleTessaroDozensOptions()"};
}  // namespace markers

inline constexpr InstallStep install_steps[] = {
    {"code1", "index.html", "add_code_after_line", core::Placement::after_line, code1, strategy_entry_anchor,
     markers::entry},
    {"code2", "index.html", "add_code_after_two_lines", core::Placement::after_two_lines, code2,
     option_fields_anchor, markers::fields},
    {"code3", "scripts.js", "add_code_after_line", core::Placement::after_line, code3, toggle_call_anchor,
     markers::call},
    {"code4", "scripts.js", "add_code_after_three_lines", core::Placement::after_three_lines, code4,
     toggle_function_anchor, markers::function},
};
inline constexpr std::span<const InstallStep> page_steps{install_steps, 2};
inline constexpr std::span<const InstallStep> script_steps{install_steps + 2, 2};

}  // namespace tessaro::installer
