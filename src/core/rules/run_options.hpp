// The words the live run's settings are written in: its three modes and the
// texts it reads as a true or a false flag. The settings readers fold a value
// to its text form (str(), stripped, lower-cased) before they look it up here.
// The installer's page offers the same modes in its own text.
#pragma once

#include "core/rules/pairs.hpp"

#include <array>
#include <cstring>
#include <optional>
#include <span>

namespace tessaro::core {

inline constexpr std::array<const char*, 5> true_words = {"1", "true", "yes", "y", "on"};
inline constexpr std::array<const char*, 5> false_words = {"0", "false", "no", "n", "off"};

// The mode words as tokens, so that the modules' docstrings name them from here.
#define TESSARO_MODE_HOT "hot"
#define TESSARO_MODE_FTW "ftw"
#define TESSARO_MODE_STATIC "static"

inline constexpr std::array<const char*, 3> mode_words = {TESSARO_MODE_HOT, TESSARO_MODE_FTW, TESSARO_MODE_STATIC};
inline constexpr std::array<Mode, 3> named_modes = {Mode::hot, Mode::ftw, Mode::static_pair};

// The mode `word` names, when it is one of mode_words.
inline std::optional<Mode> mode_named(const char* word) noexcept {
    for (std::size_t i = 0; i < mode_words.size(); ++i) {
        if (std::strcmp(word, mode_words[i]) == 0) return named_modes[i];
    }
    return std::nullopt;
}

inline const char* mode_word(Mode mode) noexcept {
    for (std::size_t i = 0; i < named_modes.size(); ++i) {
        if (named_modes[i] == mode) return mode_words[i];
    }
    return mode_words[0];
}

}  // namespace tessaro::core
