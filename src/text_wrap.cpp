/*
 * Fills lines greedily: wrap_words takes one word at a time off the front and puts it on the
 * current line if it fits, else on a new one. Widths are counted in UTF-8 characters but strings
 * are cut at byte positions, and the helpers translate between the two.
 */
#include "text_wrap.h"

namespace {

bool continues_a_character(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

std::size_t characters(std::string_view text) {
    std::size_t count = 0;
    for (char byte : text) count += continues_a_character(byte) ? 0 : 1;
    return count;
}

// How many bytes of text make its first `count` characters.
std::size_t bytes_of(std::string_view text, std::size_t count) {
    std::size_t at = 0;
    // Stops at the first byte of the character after the last one wanted, so a multi-byte
    // character is never split.
    for (; at < text.size(); ++at)
        if (!continues_a_character(text[at]) && count-- == 0) break;
    return at;
}

} // namespace

std::string wrap_words(std::string_view text, std::size_t width) {
    // With no width the cutting loop below would never shorten the word.
    if (width == 0) return std::string(text);
    std::string wrapped;
    std::size_t line = 0; // characters on the line being filled
    while (!text.empty()) {
        std::size_t end = text.find(' ');
        std::string_view word = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        std::size_t length = characters(word);
        if (line > 0 && line + 1 + length <= width) {
            wrapped += ' ';
            ++line;
        } else if (line > 0) {
            wrapped += '\n';
            line = 0;
        }
        // The line is empty whenever this runs: at width 4, ten characters become 4, 4 and 2, and
        // the next word may join the last 2.
        while (line + length > width) { // longer than a whole line: cut where the line ends
            std::size_t cut = bytes_of(word, width - line);
            wrapped.append(word.substr(0, cut)).append("\n");
            word.remove_prefix(cut);
            length = characters(word);
            line = 0;
        }
        wrapped += word;
        line += length;
    }
    return wrapped;
}
