// What help() and inspect.signature() show for the installer's operations:
// each text starts with the signature line that __text_signature__ is cut from.
#pragma once

namespace tessaro::installer::docstrings {

// What the three insertions share after their own first sentence.
#define TESSARO_INSERTION_OUTCOME                                                              \
    " Rewrites the file with the platform's line\n"                                            \
    "separators and returns None. Never raises: when no line holds target_line it\n"           \
    "prints \"Target line '...' not found in file. Code not added.\", when the file\n"         \
    "cannot be read, decoded or written it prints \"An error occurred: ...\"; a file\n"        \
    "that is not rewritten keeps its exact bytes."

// CPython cuts this text at the marker, a closing parenthesis followed by "\n--\n\n": what stands
// before it gives __text_signature__, what follows gives __doc__. The cut also needs the text to
// open with the function's exact name, so rename both together; otherwise the signature is lost
// and the raw line shows up in the help. inspect.signature() leaves out $module, the bound first
// argument.
inline constexpr char add_code_after_line[] =
    "add_code_after_line($module, file_path, code_to_add, target_line)\n--\n\n"
    "Insert code_to_add right after the first line of file_path holding target_line.\n"
    "\n"
    "The block takes the place of that line's own line end." TESSARO_INSERTION_OUTCOME;
inline constexpr char add_code_after_two_lines[] =
    "add_code_after_two_lines($module, file_path, code_to_add, target_line)\n--\n\n"
    "Insert code_to_add after the line after the first one holding target_line.\n"
    "\n"
    "That next line is repeated after the block." TESSARO_INSERTION_OUTCOME;
inline constexpr char add_code_after_three_lines[] =
    "add_code_after_three_lines($module, file_path, code_to_add, target_line)\n--\n\n"
    "Insert code_to_add after the three lines after the first one holding target_line.\n"
    "\n"
    "Those three lines are repeated after the block." TESSARO_INSERTION_OUTCOME;

#undef TESSARO_INSERTION_OUTCOME

// After the signature, the texts that __doc__ shows, indented like the body of
// a function definition.
inline constexpr char delete_blocks_from_html_file[] =
    "delete_blocks_from_html_file($module, file_path, start_markers)\n--\n\n"
    "\n"
    "    Removes all blocks of code in an HTML file starting with any marker in start_markers\n"
    "    until the corresponding closing tag.\n"
    "    \n"
    "    :param file_path: Path to the HTML file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ";
// The marker uses up both of its newlines, so the lone "\n" after it is what gives __doc__ its
// blank first line. The two adjacent literals join into one line of help.
inline constexpr char delete_blocks_from_js_file[] =
    "delete_blocks_from_js_file($module, file_path, start_markers)\n--\n\n"
    "\n"
    "    Removes all blocks of code in a file starting with any marker in start_markers until the next "
    "closing brace.\n"
    "    \n"
    "    :param file_path: Path to the JavaScript file.\n"
    "    :param start_markers: List of start markers that signify the beginning of a block to remove.\n"
    "    ";

// There is no signature marker here because a module takes no arguments; the whole text is the
// documentation.
inline constexpr char module[] =
    "Importing this module installs the Tessaro Dozens form into the host's\n"
    "index.html and scripts.js (once however often it runs); its functions insert\n"
    "blocks after anchor lines and remove them again.";

}  // namespace tessaro::installer::docstrings
