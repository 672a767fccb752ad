// Long messages broken at spaces for a console of a given width.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// text (UTF-8, one line) with a '\n' wherever a line must end to stay within width characters:
// between words, or inside a word (a long path) that is longer than a line.
std::string wrap_words(std::string_view text, std::size_t width);
