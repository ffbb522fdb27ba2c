// Backslash escapes and HTML entities (ivrel_escapes.h).
//
// Properties: for every text and mode, decoding the escaped text gives the
// text back, and the escaped text is printable ASCII (in the strict mode
// without blanks); the "none when unchanged" flag gives none exactly when
// nothing needed an escape.  The HTML form round-trips the same way, in a
// copy and in place, and holds no byte from 0x80 on and none of '"', '<',
// '>'.  The decoders read no more than the length they are given, and
// never give more bytes than they read.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "ivrel_escapes.h"

namespace {

bool printable_ascii(const std::string &text)
{
    for (unsigned char c : text)
        if (c < 0x20 || c > 0x7E)
            return false;
    return true;
}

void check_escape_round_trip(const std::string &text, int32_t mode)
{
    char *escaped = CvtCharToEsc(text.c_str(), mode, 0);
    FUZZ_CHECK(escaped != nullptr, fuzz::show(text));
    const std::string e = escaped;
    FUZZ_CHECK(printable_ascii(e), fuzz::show(e));
    if (mode != 0)
        FUZZ_CHECK(e.find(' ') == std::string::npos, fuzz::show(e));

    int32_t length = -1;
    char *decoded = CvtEscToChar(escaped, 0, &length);
    if (text.empty()) {
        FUZZ_CHECK(e.empty() && decoded == nullptr && length == 0, fuzz::show(e));
    } else {
        FUZZ_CHECK(decoded != nullptr && length >= 0, fuzz::show(e));
        const std::string back(decoded, static_cast<size_t>(length));
        FUZZ_CHECK(back == text, "mode " + std::to_string(mode) + ": " + fuzz::show(text) + " -> " + fuzz::show(e) +
                                     " -> " + fuzz::show(back));
    }
    std::free(decoded);

    char *unlessUnchanged = CvtCharToEsc(text.c_str(), mode, 1);
    const bool unchanged = text.empty() || (e == text && (mode != 0 || text.find(' ') == std::string::npos));
    FUZZ_CHECK((unlessUnchanged == nullptr) == unchanged, fuzz::show(text) + " -> " + fuzz::show(e));
    if (unlessUnchanged)
        FUZZ_CHECK(e == unlessUnchanged, fuzz::show(unlessUnchanged));
    std::free(unlessUnchanged);
    std::free(escaped);
}

void check_html_round_trip(const std::string &text)
{
    int32_t length = -1;
    char *html = CvtCharToHTML(text.c_str(), 0, &length);
    FUZZ_CHECK(html != nullptr, fuzz::show(text));
    const std::string h = html;
    FUZZ_CHECK(length == static_cast<int32_t>(h.size()), fuzz::show(h));
    for (unsigned char c : h)
        FUZZ_CHECK(c < 0x80 && c != '"' && c != '<' && c != '>', fuzz::show(h));

    int32_t backLength = -1;
    char *back = CvtHTMLToChar(html, 0, &backLength, 0);
    FUZZ_CHECK(back != nullptr && back != html, fuzz::show(h));
    FUZZ_CHECK(text == back, fuzz::show(text) + " -> " + fuzz::show(h) + " -> " + fuzz::show(back));
    FUZZ_CHECK(backLength == static_cast<int32_t>(text.size()), fuzz::show(h));
    std::free(back);

    char *inPlace = CvtHTMLToChar(html, 0, &backLength, 1);
    FUZZ_CHECK(inPlace == html && text == inPlace, fuzz::show(h));
    std::free(html);
}

// The decoders on any text: no read past the given length (the bytes lie in
// a block of exactly that size), no more bytes out than in.
void check_decoders(const std::string &raw, uint8_t lengthOption)
{
    const size_t n = raw.size();
    if (n > 0) {
        const size_t length = 1 + lengthOption % n;
        char *exact = static_cast<char *>(std::malloc(length));
        std::memcpy(exact, raw.data(), length);
        int32_t decodedLength = -1;
        char *decoded = CvtEscToChar(exact, static_cast<int32_t>(length), &decodedLength);
        FUZZ_CHECK(decoded != nullptr, fuzz::show(raw));
        FUZZ_CHECK(decodedLength >= 0 && static_cast<size_t>(decodedLength) <= length, fuzz::show(raw));
        FUZZ_CHECK(decoded[decodedLength] == '\0', fuzz::show(raw));
        std::free(decoded);
        std::free(exact);
    }

    const std::string text = raw.c_str();  // as a text: up to the first NUL
    int32_t length = -1;
    char *copy = CvtHTMLToChar(const_cast<char *>(text.c_str()), 0, &length, 0);
    FUZZ_CHECK(copy != nullptr, fuzz::show(text));
    FUZZ_CHECK(std::strlen(copy) <= text.size() && length == static_cast<int32_t>(std::strlen(copy)), fuzz::show(text));
    std::string buffer = text;
    char *inPlace = CvtHTMLToChar(buffer.data(), 0, &length, 1);
    FUZZ_CHECK(inPlace == buffer.data() && std::strcmp(inPlace, copy) == 0, fuzz::show(text));
    std::free(copy);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    fuzz::quiet_kernel();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input input(data, size);
    const uint8_t modeOption = input.option();
    const uint8_t lengthOption = input.option();
    const std::string raw = input.rest();
    const std::string text = raw.c_str();

    check_escape_round_trip(text, 0);
    check_escape_round_trip(text, 1);
    // Any other mode is the strict one.
    if (modeOption > 1)
        check_escape_round_trip(text, static_cast<int32_t>(modeOption) - 128);
    check_html_round_trip(text);
    check_decoders(raw, lengthOption);

    for (unsigned char low : text) {
        const bool umlaut =
            low == 0xC4 || low == 0xD6 || low == 0xDC || low == 0xDF || low == 0xE4 || low == 0xF6 || low == 0xFC;
        const auto character = static_cast<uint16_t>(lengthOption << 8 | low);  // the high byte does not count
        FUZZ_CHECK(IsUmlaut(character) == (umlaut ? 1 : 0), std::to_string(character));
    }
    return 0;
}
